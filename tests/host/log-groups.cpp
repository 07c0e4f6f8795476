/* The group language: which groups an item reaches and which bits it sets or clears. */
#include "log-test-util.h"

#include <string>

namespace {

/* Groups: DEFAULT, RT_FILE, grp, mmio, MMHeap, MM_PHYS, other. */
TEST(LogGroupSettings, Table)
{
    static const struct
    {
        const char *pszSettings;
        uint32_t    afExpect[TST_LOG_GROUPS];
    } s_aCases[] =
    {
        { "+grp.enabled.level1",  { 0, 0, 0x15, 0, 0, 0, 0 } },
        { "grp",                  { 0, 0, 0x11, 0, 0, 0, 0 } },
        { "all.e",                { 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15 } },
        { "ALL",                  { 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11 } },
        { "all=5",                { 5, 5, 5, 5, 5, 5, 5 } },
        /* "-mm*" clears enabled and level 1 in every group starting with mm, in any case. */
        { "all.e -mm*",           { 0x15, 0x15, 0x15, 0x04, 0x04, 0x04, 0x15 } },
        { "*",                    { 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11 } },
        { "rt_*",                 { 0, 0x11, 0, 0, 0, 0, 0 } },
        { "*m*m*",                { 0, 0, 0, 0x11, 0x11, 0x11, 0 } },
        { "m*_*s",                { 0, 0, 0, 0, 0, 0x11, 0 } },
        { "grp=0x22",             { 0, 0, 0x22, 0, 0, 0, 0 } },
        { "grp=~0",               { 0, 0, 0xffffffff, 0, 0, 0, 0 } },
        { "grp=~0xf0",            { 0, 0, 0xffffff0f, 0, 0, 0, 0 } },
        { "grp=zz",               { 0, 0, 0, 0, 0, 0, 0 } },
        { "grp.f.w.l3",           { 0, 0, 0x46, 0, 0, 0, 0 } },
        { "grp.level12.l11",      { 0, 0, 0xc000, 0, 0, 0, 0 } },
        { "grp.l",                { 0, 0, 0x20, 0, 0, 0, 0 } },
        { "grp.eo.flow.warning",  { 0, 0, 0x07, 0, 0, 0, 0 } },
        { "grp.restrict",         { 0, 0, 0x40000000, 0, 0, 0, 0 } },
        { "GRP.E",                { 0, 0, 0x15, 0, 0, 0, 0 } },
        { "grp.unknown",          { 0, 0, 0, 0, 0, 0, 0 } },
        { "grp.e.bogus.l2",       { 0, 0, 0x35, 0, 0, 0, 0 } },
        { "grp -grp",             { 0, 0, 0, 0, 0, 0, 0 } },
        { "grp.e;-grp.l1",        { 0, 0, 0x05, 0, 0, 0, 0 } },
        { "-+grp",                { 0, 0, 0x11, 0, 0, 0, 0 } },
        { "all.e +-grp",          { 0x15, 0x15, 0x04, 0x15, 0x15, 0x15, 0x15 } },
        /* ';' and line ends separate items as blanks do. */
        { "other;grp",            { 0, 0, 0x11, 0, 0, 0, 0x11 } },
        { "other\ngrp\r\n",       { 0, 0, 0x11, 0, 0, 0, 0x11 } },
        /* A pattern matches whole names only. */
        { "gr grpx",              { 0, 0, 0, 0, 0, 0, 0 } },
        { "",                     { 0, 0, 0, 0, 0, 0, 0 } },
        { " \t;+- ",              { 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const auto &Case : s_aCases)
    {
        TstLogRecord Rec;
        ASSERT_NE(Rec.pLogger, nullptr);
        EXPECT_EQ(rtLogGroupSettingsApply(Rec.pLogger, Case.pszSettings), VINF_SUCCESS) << Case.pszSettings;
        for (unsigned i = 0; i < TST_LOG_GROUPS; i++)
            EXPECT_EQ(Rec.pLogger->pafGroups[i], Case.afExpect[i]) << Case.pszSettings << " group " << g_apszTstLogGroups[i];
    }
}

TEST(LogGroupSettings, InvalidText)
{
    TstLogRecord Rec;
    EXPECT_EQ(rtLogGroupSettingsApply(Rec.pLogger, nullptr), VERR_INVALID_POINTER);
}

/* Many stars against a long name that fails only at its end: the matcher
 * must not backtrack exponentially (the test would not finish otherwise). */
TEST(LogGroupSettings, ManyStarsStayCheap)
{
    static std::string s_strName(4000, 'a');
    const char *apszGroups[] = { s_strName.c_str() };
    PRTLOGGER pLogger = nullptr;
    ASSERT_EQ(rtLogRecordAlloc(&pLogger, 0, 1, apszGroups, 0, 0, nullptr, 0, 0, 0, 0, nullptr, nullptr), VINF_SUCCESS);
    std::string strPattern;
    for (int i = 0; i < 200; i++)
        strPattern += "*a";
    EXPECT_EQ(rtLogGroupSettingsApply(pLogger, (strPattern + "*b").c_str()), VINF_SUCCESS);
    EXPECT_EQ(pLogger->pafGroups[0], 0u);
    EXPECT_EQ(rtLogGroupSettingsApply(pLogger, strPattern.c_str()), VINF_SUCCESS);
    EXPECT_EQ(pLogger->pafGroups[0], 0x11u);
    rtLogRecordFree(pLogger);
}

} /* namespace */
