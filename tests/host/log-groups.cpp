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

/* A number after '=' is taken whole or the setting is refused: a longer one
 * than the parser takes fails with VERR_OUT_OF_RANGE, and no item of the
 * text, not even one before it, changes a group. */
TEST(LogGroupSettings, OverlongNumberIsRefusedAndChangesNothing)
{
    std::string const strZeros22(22, '0');
    std::string const strZeros23(23, '0');
    /* 23 characters are taken, 24 are not. */
    std::string const strNum23 = "0x" + std::string(19, '0') + "22";
    std::string const strNum24 = "0x" + std::string(20, '0') + "22";
    static const uint32_t s_afBefore[TST_LOG_GROUPS] = { 0, 0, 0x15, 0, 0, 0, 0 };
    const struct
    {
        std::string strSettings;
        int         rcExpect;
        uint32_t    afExpect[TST_LOG_GROUPS];
    } aCases[] =
    {
        { "other=" + strNum23,                 VINF_SUCCESS,      { 0, 0, 0x15, 0, 0, 0, 0x22 } },
        { "other=" + strZeros22 + "5",         VINF_SUCCESS,      { 0, 0, 0x15, 0, 0, 0, 0x05 } },
        { "-grp=" + strZeros22 + "4",          VINF_SUCCESS,      { 0, 0, 0x11, 0, 0, 0, 0 } },
        { "other=" + strNum24,                 VERR_OUT_OF_RANGE, { 0, 0, 0x15, 0, 0, 0, 0 } },
        { "other=" + strZeros23 + "5",         VERR_OUT_OF_RANGE, { 0, 0, 0x15, 0, 0, 0, 0 } },
        { "other=~" + strZeros23 + "1",        VERR_OUT_OF_RANGE, { 0, 0, 0x15, 0, 0, 0, 0 } },
        { "-grp=" + strZeros23 + "4",          VERR_OUT_OF_RANGE, { 0, 0, 0x15, 0, 0, 0, 0 } },
        { "other=" + strNum24 + ".e",          VERR_OUT_OF_RANGE, { 0, 0, 0x15, 0, 0, 0, 0 } },
        { "other.e=" + strNum24,               VERR_OUT_OF_RANGE, { 0, 0, 0x15, 0, 0, 0, 0 } },
        /* The items before and after the refused one are not applied either. */
        { "all.e.l2 other=" + strNum24,        VERR_OUT_OF_RANGE, { 0, 0, 0x15, 0, 0, 0, 0 } },
        { "-grp other=" + strNum24 + " mmio",  VERR_OUT_OF_RANGE, { 0, 0, 0x15, 0, 0, 0, 0 } },
        { "mmio;-all=" + strNum24,             VERR_OUT_OF_RANGE, { 0, 0, 0x15, 0, 0, 0, 0 } },
    };
    for (const auto &Case : aCases)
    {
        TstLogRecord Rec;
        ASSERT_NE(Rec.pLogger, nullptr);
        ASSERT_EQ(rtLogGroupSettingsApply(Rec.pLogger, "grp.e"), VINF_SUCCESS);
        for (unsigned i = 0; i < TST_LOG_GROUPS; i++)
            ASSERT_EQ(Rec.pLogger->pafGroups[i], s_afBefore[i]) << i;
        EXPECT_EQ(rtLogGroupSettingsApply(Rec.pLogger, Case.strSettings.c_str()), Case.rcExpect) << Case.strSettings;
        for (unsigned i = 0; i < TST_LOG_GROUPS; i++)
            EXPECT_EQ(Rec.pLogger->pafGroups[i], Case.afExpect[i]) << Case.strSettings << " group " << g_apszTstLogGroups[i];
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
