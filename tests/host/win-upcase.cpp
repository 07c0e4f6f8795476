/* Tests of Windows' upper case of file names: the mapping against the
 * Unicode database of the system's Python (an independent source), and
 * names that are and are not one file. */
#include "win-upcase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

/** The blocks kpWinUpcase covers, as [first, last]. */
const std::pair<unsigned, unsigned> g_aBlocks[] =
{
    { 0x0000, 0x007f }, { 0x0080, 0x00ff }, { 0x0100, 0x017f }, { 0x0180, 0x024f }, { 0x0370, 0x03ff },
    { 0x0400, 0x04ff }, { 0x0500, 0x052f }, { 0x0530, 0x058f }, { 0x1e00, 0x1eff }, { 0xff00, 0xffef },
};

/* Every unit of the blocks maps as Unicode's simple upper case has it: a
 * letter whose upper case is one character maps to it, every other unit to
 * itself. Python's str.upper() gives the full mapping; where that is one
 * character it is the simple one, in these blocks. */
TEST(KpWinUpcase, MatchesTheUnicodeDatabase)
{
    std::string Script = "import sys\nfor lo, hi in [";
    for (const auto &[uFirst, uLast] : g_aBlocks)
        Script += "(" + std::to_string(uFirst) + "," + std::to_string(uLast) + "),";
    Script += "]:\n for c in range(lo, hi + 1):\n  u = chr(c).upper()\n  print(c, ord(u) if len(u) == 1 else c)\n";
    std::string const Command = std::string(KELB_DEBIAN_PYTHON) + " -c '" + Script + "'";
    std::unique_ptr<FILE, int (*)(FILE *)> pPipe(popen(Command.c_str(), "r"), pclose);
    ASSERT_TRUE(pPipe);
    unsigned uUnit = 0, uUpper = 0, cUnits = 0, cMapped = 0;
    while (std::fscanf(pPipe.get(), "%u %u", &uUnit, &uUpper) == 2)
    {
        EXPECT_EQ((unsigned)kpWinUpcase((char16_t)uUnit), uUpper) << std::hex << "U+" << uUnit;
        cUnits++;
        cMapped += uUnit != uUpper;
    }
    unsigned cExpected = 0;
    for (const auto &[uFirst, uLast] : g_aBlocks)
        cExpected += uLast - uFirst + 1;
    EXPECT_EQ(cUnits, cExpected) << "Python's answer is cut short";
    EXPECT_GT(cMapped, 500u);
}

/* Outside the blocks, and surrogates: as they are. */
TEST(KpWinUpcase, OtherUnitsUnchanged)
{
    for (unsigned u : { 0x0250u, 0x0345u, 0x10d0u, 0x1f00u, 0x2170u, 0x24d0u, 0xd801u, 0xdc28u, 0xfffdu })
        EXPECT_EQ((unsigned)kpWinUpcase((char16_t)u), u) << std::hex << u;
}

TEST(KpSameFileName, Table)
{
    struct { const char *pszA; const char *pszB; bool fSame; } const aCases[] =
    {
        { "Setup.msi",                "SETUP.MSI",                true },
        { "\xc3\xa9t\xc3\xa9.msi",    "\xc3\x89T\xc3\x89.MSI",    true },     /* été ÉTÉ */
        { "\xc5\x93uvre.cab",         "\xc5\x92UVRE.cab",         true },     /* œ Œ */
        { "\xc8\x99\xc8\x9b.msi",     "\xc8\x98\xc8\x9a.msi",     true },     /* ș ț: Latin Extended-B */
        { "\xce\xac.msi",             "\xce\x86.msi",             true },     /* ά Ά */
        { "\xd5\xa1.msi",             "\xd4\xb1.msi",             true },     /* Armenian ա Ա */
        { "\xe1\xba\xa1.msi",         "\xe1\xba\xa0.msi",         true },     /* ạ Ạ */
        { "\xc5\xbf.msi",             "s.msi",                    true },     /* long s ſ is S */
        { "a.msi",                    "a.msi ",                   false },
        { "a.msi",                    "b.msi",                    false },
        { "\xc3\x9f.msi",             "\xe1\xba\x9e.msi",         false },    /* ß ẞ: no simple mapping */
        { "\xf0\x90\x90\xa8.msi",     "\xf0\x90\x90\x80.msi",     false },    /* Deseret, beyond the BMP */
        { "\xc3\xa9.msi",             "e\xcc\x81.msi",            false },    /* composed and decomposed */
    };
    for (const auto &Case : aCases)
    {
        EXPECT_EQ(kpSameFileName(Case.pszA, Case.pszB), Case.fSame) << Case.pszA << " " << Case.pszB;
        EXPECT_EQ(kpSameFileName(Case.pszB, Case.pszA), Case.fSame) << Case.pszB << " " << Case.pszA;
    }
}

} /* anonymous namespace */
