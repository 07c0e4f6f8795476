/*
 * Tests of the runtime's lean %R printer table (format-rt-printers-none.cpp),
 * linked ahead of the runtime library as the launcher links it: integers,
 * booleans and status codes print as with the full table, every other %R
 * type prints "<missing:%R" and its keyword ">" and still takes exactly its
 * own arguments, so that the conversions after it print what they were
 * given. Formats sit at the end of a readable page, as in format-rt.cpp's
 * tests, and every result also goes through an output callback whose sums
 * are checked.
 */
#include <tulo/errinfo.h>
#include <tulo/format.h>
#include <tulo/err.h>

#include "common/string/format-rt-internal.h"

#include <gtest/gtest.h>

#include "guarded-page.h"

#include <stdarg.h>
#include <string.h>

#include <string>

namespace {

GuardedPage g_Page;

size_t collectTripled(void *pvArg, const char *pach, size_t cch)
{
    if (pach)
        ((std::string *)pvArg)->append(pach, cch);
    return cch * 3;
}

std::string fmt(const char *pszFormat, ...)
{
    EXPECT_TRUE(g_Page.IsValid());
    const char *pszGuarded = g_Page.Place(pszFormat);
    va_list va, va2;
    va_start(va, pszFormat);
    va_copy(va2, va);
    char szBuf[1024];
    ptrdiff_t const cch = RTFmtBufCheckedV(szBuf, sizeof(szBuf), pszGuarded, va);
    va_end(va);
    EXPECT_GE(cch, 0) << pszFormat;
    std::string const str(szBuf, cch >= 0 ? (size_t)cch : 0);

    std::string Collected;
    size_t const cchTripled = RTFmtV(collectTripled, &Collected, nullptr, nullptr, pszGuarded, va2);
    va_end(va2);
    EXPECT_EQ(Collected, str) << pszFormat;
    EXPECT_EQ(cchTripled, 3 * str.size()) << pszFormat;
    return str;
}

alignas(16) uint8_t g_abData[64];

} /* namespace */

/* The table linked is the lean one: no entry is a printer of the full table. */
TEST(FormatRtLean, TheLeanTableIsLinked)
{
    for (unsigned i = 1; i < kRTFmtRtPrinter_Count; i++)
        EXPECT_EQ(g_apfnRTFmtRtPrinters[i], g_apfnRTFmtRtPrinters[0]) << i;
}

/* What the launcher prints comes out as with the full table. */
TEST(FormatRtLean, LauncherFormats)
{
    struct { std::string Got; const char *pszExpect; } const aRows[] =
    {
        { fmt("Wrote %'RU64 bytes", UINT64_C(110100480)),          "Wrote 110 100 480 bytes" },
        { fmt("%'RU32 of %'RU32", 1000u, 1000000u),                "1 000 of 1 000 000" },
        { fmt("code %#RX32", 0x80070005u),                         "code 0x80070005" },
        { fmt("%#RX64", UINT64_C(0xfffff80000000000)),             "0xfffff80000000000" },
        { fmt("[%08RX32]", 0x3010u),                               "[00003010]" },
        { fmt("%RTbool/%RTbool", 1, 0),                            "true/false" },
        { fmt("%Rrc", VERR_FILE_NOT_FOUND),                        "VERR_FILE_NOT_FOUND" },
        { fmt("%Rrc", -424242),                                    "-424242" },
        /* The names-only status table keeps the option parser's messages. */
        { fmt("%Rrs", VERR_GETOPT_REQUIRED_ARGUMENT_MISSING),      "An option that takes a value is the last argument." },
        { fmt("%Rrs", VERR_NO_MEMORY),                             "VERR_NO_MEMORY" },
        { fmt("%RI32 %RX8 %RU16", -5, 0x1ff, 65535),               "-5 ff 65535" },
    };
    for (const auto &Row : aRows)
        EXPECT_EQ(Row.Got, Row.pszExpect);
}

/* Every type the lean table leaves out: named, its arguments taken, and the
 * conversion after it in step. */
TEST(FormatRtLean, OtherTypesAreNamedAndTakeTheirArguments)
{
    char szMsg[16];
    RTERRINFO ErrInfo;
    RTErrInfoSet(RTErrInfoInit(&ErrInfo, szMsg, sizeof(szMsg)), VERR_ACCESS_DENIED, "nope");
    int64_t const i64Ns = 1500;
    struct { std::string Got; const char *pszExpect; } const aRows[] =
    {
        { fmt("%.*Rhxs|%d", 4, g_abData, 7),                       "<missing:%Rhxs>|7" },
        { fmt("%.*Rhxd|%d", 16, g_abData, 7),                      "<missing:%Rhxd>|7" },
        { fmt("%.*RhXd|%d", 16, g_abData, UINT64_C(0x1000), 7),    "<missing:%RhXd>|7" },
        { fmt("%Rhcb|%d", UINT64_C(2048), 7),                      "<missing:%Rhcb>|7" },
        { fmt("%Rhui|%d", UINT64_C(2048), 7),                      "<missing:%Rhui>|7" },
        { fmt("%RMas|%d", "a<b", 7),                               "<missing:%RMas>|7" },
        { fmt("%RMjs|%d", "\"", 7),                                "<missing:%RMjs>|7" },
        { fmt("%RMpq|%d", "a b", 7),                               "<missing:%RMpq>|7" },
        { fmt("%Rbn|%d", "/a/b.txt", 7),                           "<missing:%Rbn>|7" },
        { fmt("%Rfn|%d", "int f(void)", 7),                        "<missing:%Rfn>|7" },
        { fmt("%lRbs|%d", g_abData, 7),                            "<missing:%Rbs>|7" },
        { fmt("%RTnaipv4|%d", 0x0100007fu, 7),                     "<missing:%RTnaipv4>|7" },
        { fmt("%RTnaipv6|%d", g_abData, 7),                        "<missing:%RTnaipv6>|7" },
        { fmt("%RTmac|%d", g_abData, 7),                           "<missing:%RTmac>|7" },
        { fmt("%RTnaddr|%d", g_abData, 7),                         "<missing:%RTnaddr>|7" },
        { fmt("%RTuuid|%d", g_abData, 7),                          "<missing:%RTuuid>|7" },
        { fmt("%RTeic|%d", &ErrInfo, 7),                      "<missing:%RTeic>|7" },
        { fmt("%RTeim|%d", &ErrInfo, 7),                      "<missing:%RTeim>|7" },
        { fmt("%RTfp16|%d", 0x12345678u, 7),                       "<missing:%RTfp16>|7" },
        { fmt("%RTfp32|%d", UINT64_C(0x0000123412345678), 7),      "<missing:%RTfp32>|7" },
        { fmt("%RTfp64|%d", UINT64_C(1), 2u, 7),                   "<missing:%RTfp64>|7" },
        { fmt("%RAx86[cr0]|%d", UINT64_C(0x80000011), 7),          "<missing:%RAx86[cr0]>|7" },
        { fmt("%RAx86[cr4]|%d", UINT64_C(0x20), 7),                "<missing:%RAx86[cr4]>|7" },
        { fmt("%RDtimespec|%d", &i64Ns, 7),                        "<missing:%RDtimespec>|7" },
        /* What is decided before the printer stays: a bad time spec pointer,
         * and an unknown form or register, which takes no argument. */
        { fmt("%RDtimespec|%d", (void *)nullptr, 7),               "<NULL>|7" },
        { fmt("%RMps|%d", 7),                                      "|7" },
        { fmt("%RAx86[cr3]|%d", 7),                                "|7" },
    };
    for (const auto &Row : aRows)
        EXPECT_EQ(Row.Got, Row.pszExpect);
}

/* The mix of format-rt.cpp's ArgumentsStayInStep, with the lean table. */
TEST(FormatRtLean, ArgumentsStayInStep)
{
    static const uint8_t s_abV6[16] = { 0,0, 0,0, 0,0, 0,0, 0,0, 0,0, 0,0, 0,1 };
    int64_t const i64Ns = 42;
    EXPECT_EQ(fmt("%RU8|%RI16|%RX64|%RTfp64|%RTnaipv6|%RDtimespec|%R[x]|%Rhcb|%RAx86[cr0]|%Rrc|%s",
                  0x1ff, -2, UINT64_C(0xabc), UINT64_C(1), 2u, s_abV6, &i64Ns, (void *)nullptr, UINT64_C(2048),
                  UINT64_C(1), VERR_INVALID_PARAMETER, "end"),
              "255|-2|abc|<missing:%RTfp64>|<missing:%RTnaipv6>|<missing:%RDtimespec>|<missing:%R[x]>|"
              "<missing:%Rhcb>|<missing:%RAx86[cr0]>|VERR_INVALID_PARAMETER|end");
}
