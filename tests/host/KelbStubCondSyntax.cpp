/* Tests of the skip condition syntax shared by the launcher and kelb-pack:
 * a table of conditions with what the parser makes of them or why it refuses
 * them, each parsed from the end of its own heap block so that
 * AddressSanitizer stops any read past the terminator; and the version
 * numbers conditions compare. */
#include "KelbStubCondSyntax.h"
#include "KelbStubFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using VERSION = std::vector<uint32_t>;

// One table row: the condition text, the refusal text expected from StubCondErrorText or nullptr
// when accepted, and, for accepted rows only, the fields the parser must fill. Refused rows give
// just the first two members, since nothing else is compared for them.
struct COND_CASE
{
    // Copied with its terminator into a heap block of exactly that size before parsing, so the
    // parser sees only these bytes.
    std::string  Text;
    const char  *pszReason = nullptr;   /**< nullptr: accepted */
    STUBCONDKIND enmKind = (STUBCONDKIND)0;
    // Compared with the pchText/cchText span; for registry rows this is the key without its hive,
    // so "reg:HKLM\\Software\\KelbTest\\Hello" expects "Software\\KelbTest\\Hello".
    std::string  Main = {};             /**< product code, key or path */
    // Expected true only for rows spelt with the reg32: prefix.
    bool         f32Bit = false;
    STUBCONDHIVE enmHive = (STUBCONDHIVE)0;
    // The rows expect EXISTS when the value has no operator, EQ for '=' and GE for '>='. The first
    // '=' or '>=' after the value name decides it, so "Path=C:\\a=b:c>=d" is EQ with everything
    // after the first '=' as its data.
    STUBCONDTEST enmTest = (STUBCONDTEST)0;
    // The value name after the first ':' that follows the key; later colons stay in it, as
    // "reg:HKLM\\K:a:b" expects the value "a:b".
    std::string  Value = {};
    // The raw text after the operator; for GE rows it is also expected parsed into Version.
    std::string  Data = {};
    // Expected empty for every row that is not GE, which the test checks as a zero part count.
    VERSION      Version = {};
};

// These texts must match StubCondErrorText byte for byte, because the test compares them with
// EXPECT_STREQ.
const char *const g_pszPrefix   = "does not begin with msi-product:, reg:, reg32: or file:";
const char *const g_pszGuid     = "does not name a product code as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
const char *const g_pszHive     = "does not begin its key with HKLM\\, HKCU\\, HKCR\\ or HKU\\";
const char *const g_pszNoKey    = "names no key below its hive";
const char *const g_pszKeyEnds  = "has a key that begins or ends with '\\'";
const char *const g_pszKeyEmpty = "has a key with an empty component";
const char *const g_pszNoValue  = "names no value after the key's ':'";
const char *const g_pszVersion  = "compares with a version that is not 1 to 4 dotted numbers";
const char *const g_pszNoFile   = "names no file";
const char *const g_pszRelative = "names a file that is not an absolute path, nor in one of the folders";
// Two adjacent literals, joined by the compiler into one string.
const char *const g_pszFolder   = "names a folder other than %ProgramFiles%, %ProgramFiles(x86)%, %CommonProgramFiles% and"
                                  " %SystemRoot%, or one not at its start";
const char *const g_pszFolderSep = "has a folder name not followed by '\\'";
const char *const g_pszPathChar = "names a file with a character not allowed in paths";
const char *const g_pszControl  = "contains a control character";
// The last two table rows sit on either side of this limit.
const char *const g_pszLong     = "is longer than a launcher reads";

// Short aliases keep each table row on one or two lines; FILE_ carries an underscore because FILE
// is already the C standard I/O stream type.
const STUBCONDKIND MSI = STUBCONDKIND_MSI_PRODUCT, REG = STUBCONDKIND_REG, FILE_ = STUBCONDKIND_FILE;
const STUBCONDTEST EXISTS = STUBCONDTEST_EXISTS, GE = STUBCONDTEST_VERSION_AT_LEAST, EQ = STUBCONDTEST_EQUALS;
// Zero values expected where a kind has neither hive nor test, as in the product rows.
const STUBCONDHIVE NOHIVE = (STUBCONDHIVE)0;
const STUBCONDTEST NOTEST = (STUBCONDTEST)0;

// Rows are grouped by kind; within each group, accepted rows come first, then refused ones. Edge
// cases include 4294967295 as the largest accepted part and 4294967296 refused, and a trailing
// space after a product code or a space before the prefix refused. Also covered are a UTF-8 value
// name and data, and lengths: "file:C:\\" is 8 characters, so 8 + (STUB_PKG_CONDITION_MAX - 9) =
// MAX - 1 characters are accepted and MAX are refused.
const std::vector<COND_CASE> g_aCases =
{
    /* Products. */
    { "msi-product:{12345678-ABCD-ef01-2345-6789abcdef01}", nullptr, MSI, "{12345678-ABCD-ef01-2345-6789abcdef01}",
      false, NOHIVE, NOTEST, "", "", {} },
    { "MSI-Product:{00000000-0000-0000-0000-000000000000}", nullptr, MSI, "{00000000-0000-0000-0000-000000000000}",
      false, NOHIVE, NOTEST, "", "", {} },
    { "msi-product:12345678-ABCD-ef01-2345-6789abcdef01", g_pszGuid },
    { "msi-product:{12345678-ABCD-ef01-2345-6789abcdef0}", g_pszGuid },
    { "msi-product:{12345678-ABCD-ef01-2345-6789abcdef011}", g_pszGuid },
    { "msi-product:{12345678-ABCD-ef01-2345_6789abcdef01}", g_pszGuid },
    { "msi-product:{12345678-ABCD-ef01-2345-6789abcdeg01}", g_pszGuid },
    { "msi-product:{12345678-ABCD-ef01-2345-6789abcdef01} ", g_pszGuid },
    { "msi-product:", g_pszGuid },
    /* Registry keys and values. */
    { "reg:HKLM\\Software\\KelbTest\\Hello", nullptr, REG, "Software\\KelbTest\\Hello", false, STUBCONDHIVE_HKLM, EXISTS,
      "", "", {} },
    { "reg32:hkcu\\Software\\X:Installed", nullptr, REG, "Software\\X", true, STUBCONDHIVE_HKCU, EXISTS, "Installed", "", {} },
    { "reg:HKCR\\.kelb", nullptr, REG, ".kelb", false, STUBCONDHIVE_HKCR, EXISTS, "", "", {} },
    { "reg:HKU\\.DEFAULT\\Software", nullptr, REG, ".DEFAULT\\Software", false, STUBCONDHIVE_HKU, EXISTS, "", "", {} },
    { "reg:HKLM\\SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64:Version>=14.30.30704",
      nullptr, REG, "SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64", false, STUBCONDHIVE_HKLM, GE, "Version",
      "14.30.30704", { 14, 30, 30704 } },
    { "reg:HKLM\\K:Installed=1", nullptr, REG, "K", false, STUBCONDHIVE_HKLM, EQ, "Installed", "1", {} },
    { "reg:HKLM\\K:Path=C:\\a=b:c>=d", nullptr, REG, "K", false, STUBCONDHIVE_HKLM, EQ, "Path", "C:\\a=b:c>=d", {} },
    { "reg:HKLM\\K:Empty=", nullptr, REG, "K", false, STUBCONDHIVE_HKLM, EQ, "Empty", "", {} },
    { "reg:HKLM\\K:a:b", nullptr, REG, "K", false, STUBCONDHIVE_HKLM, EXISTS, "a:b", "", {} },
    { "reg:HKLM\\K:V>=4294967295.0.0.1", nullptr, REG, "K", false, STUBCONDHIVE_HKLM, GE, "V", "4294967295.0.0.1",
      { 4294967295u, 0, 0, 1 } },
    { "reg:HKLM\\K:V>=7", nullptr, REG, "K", false, STUBCONDHIVE_HKLM, GE, "V", "7", { 7 } },
    { "reg:HKLM\\K:G\xc3\xb6\xc3\x9f""e=Gr\xc3\xbc\xc3\x9f""e", nullptr, REG, "K", false, STUBCONDHIVE_HKLM, EQ,
      "G\xc3\xb6\xc3\x9f""e", "Gr\xc3\xbc\xc3\x9f""e", {} },
    { "reg:HKXX\\Software", g_pszHive },
    { "reg:HKEY_LOCAL_MACHINE\\Software", g_pszHive },
    { "reg:HKLM", g_pszHive },
    { "reg:HKLM/Software", g_pszHive },
    { "reg:HKLM\\", g_pszNoKey },
    { "reg:HKLM\\:V", g_pszNoKey },
    { "reg:HKLM\\\\Software", g_pszKeyEnds },
    { "reg:HKLM\\Software\\", g_pszKeyEnds },
    { "reg:HKLM\\Software\\:V", g_pszKeyEnds },
    { "reg:HKLM\\Software\\\\X", g_pszKeyEmpty },
    { "reg:HKLM\\K:", g_pszNoValue },
    { "reg:HKLM\\K:=1", g_pszNoValue },
    { "reg:HKLM\\K:>=1", g_pszNoValue },
    { "reg:HKLM\\K:V>=", g_pszVersion },
    { "reg:HKLM\\K:V>=1.2.3.4.5", g_pszVersion },
    { "reg:HKLM\\K:V>=1..2", g_pszVersion },
    { "reg:HKLM\\K:V>=1.2.", g_pszVersion },
    { "reg:HKLM\\K:V>=v14.30", g_pszVersion },
    { "reg:HKLM\\K:V>=4294967296", g_pszVersion },
    { "reg:HKLM\\K:V>= 1", g_pszVersion },
    { "reg:HKLM\\K:V>=-1", g_pszVersion },
    /* Files. */
    { "file:%ProgramFiles%\\Vendor\\runtime.dll", nullptr, FILE_, "%ProgramFiles%\\Vendor\\runtime.dll" },
    { "file:%programfiles(X86)%\\Vendor", nullptr, FILE_, "%programfiles(X86)%\\Vendor" },
    { "file:%CommonProgramFiles%/Vendor/x.dll", nullptr, FILE_, "%CommonProgramFiles%/Vendor/x.dll" },
    { "file:%SystemRoot%", nullptr, FILE_, "%SystemRoot%" },
    { "file:C:\\Kelb Test\\J\xc3\xb6rg.txt", nullptr, FILE_, "C:\\Kelb Test\\J\xc3\xb6rg.txt" },
    { "file:z:/tmp/x", nullptr, FILE_, "z:/tmp/x" },
    { "file:\\\\server\\share\\x.txt", nullptr, FILE_, "\\\\server\\share\\x.txt" },
    { "file:", g_pszNoFile },
    { "file:Vendor\\x.dll", g_pszRelative },
    { "file:\\Vendor\\x.dll", g_pszRelative },
    { "file:C:Vendor", g_pszRelative },
    { "file:\\\\\\x", g_pszRelative },
    { "file:%ProgramFiles", g_pszRelative },
    { "file:%windir%\\x", g_pszRelative },
    { "file:%ProgramFiles%\\%SystemRoot%", g_pszFolder },
    { "file:C:\\%ProgramFiles%", g_pszFolder },
    { "file:%ProgramFiles%\\100%", g_pszFolder },
    { "file:%ProgramFiles%x", g_pszFolderSep },
    { "file:C:\\a*.dll", g_pszPathChar },
    { "file:C:\\a?.dll", g_pszPathChar },
    { "file:C:\\a\"b", g_pszPathChar },
    { "file:C:\\a:stream", g_pszPathChar },
    { "file:C:\\a|b", g_pszPathChar },
    /* Anything else. */
    { "", g_pszPrefix },
    { "product:{12345678-ABCD-ef01-2345-6789abcdef01}", g_pszPrefix },
    { "registry:HKLM\\Software", g_pszPrefix },
    { " reg:HKLM\\Software", g_pszPrefix },
    { "reg64:HKLM\\Software", g_pszPrefix },
    { "reg:HKLM\\Soft\tware", g_pszControl },
    { "file:C:\\a\nb", g_pszControl },
    { "file:C:\\" + std::string(STUB_PKG_CONDITION_MAX - 9, 'x'), nullptr, FILE_,
      "C:\\" + std::string(STUB_PKG_CONDITION_MAX - 9, 'x') },
    { "file:C:\\" + std::string(STUB_PKG_CONDITION_MAX - 8, 'x'), g_pszLong },
};

// Turns a pointer and length from the parsed condition into a string; a null pointer yields "", so
// a field the parser leaves unset compares equal to an empty expectation.
std::string text(const char *pch, size_t cch)
{
    return pch ? std::string(pch, cch) : std::string();
}

TEST(StubParseCondition, Table)
{
    for (const COND_CASE &Case : g_aCases)
    {
        // Only the first 80 characters are traced, so the two long rows do not flood failure
        // output.
        SCOPED_TRACE(Case.Text.substr(0, 80));
        // The size includes the terminator, so the block ends right after the NUL and
        // AddressSanitizer reports any read past it.
        size_t const cb = Case.Text.size() + 1;
        std::unique_ptr<char[]> pszCopy(new char[cb]);
        std::memcpy(pszCopy.get(), Case.Text.c_str(), cb);
        STUB_CONDITION Cond;
        // The 0xa5 fill makes any byte the parser fails to write stand out, both after a refusal
        // and in fields it should set on success.
        std::memset(&Cond, 0xa5, sizeof(Cond));
        STUBCONDERR const enmErr = StubParseCondition(pszCopy.get(), &Cond);
        // Mapping success to nullptr lets one EXPECT_STREQ cover both outcomes; gtest treats two
        // null pointers as equal there.
        const char *pszReason = enmErr == STUBCONDERR_OK ? nullptr : StubCondErrorText(enmErr);
        EXPECT_STREQ(pszReason, Case.pszReason);
        if (pszReason)
        {
            // The comparison is byte for byte over the whole struct, padding included, so a
            // refusal must clear every byte of the record rather than just its fields.
            STUB_CONDITION Zero;
            std::memset(&Zero, 0, sizeof(Zero));
            EXPECT_EQ(std::memcmp(&Cond, &Zero, sizeof(Cond)), 0) << "not all zero after a refusal";
            continue;
        }
        EXPECT_EQ(Cond.enmKind, Case.enmKind);
        EXPECT_EQ(text(Cond.pchText, Cond.cchText), Case.Main);
        EXPECT_EQ(Cond.f32BitView, Case.f32Bit);
        EXPECT_EQ(Cond.enmHive, Case.enmHive);
        EXPECT_EQ(Cond.enmTest, Case.enmTest);
        EXPECT_EQ(text(Cond.pchValue, Cond.cchValue), Case.Value);
        EXPECT_EQ(text(Cond.pchData, Cond.cchData), Case.Data);
        // Builds a vector from the first cVersionParts entries, so non-GE rows pass only with a
        // count of zero.
        EXPECT_EQ(VERSION(Cond.auVersion, Cond.auVersion + Cond.cVersionParts), Case.Version);
        /* The texts are the condition's own bytes. */
        for (const char *pch : { Cond.pchText, Cond.pchValue, Cond.pchData })
            if (pch)
                EXPECT_TRUE(pch >= pszCopy.get() && pch < pszCopy.get() + cb);
    }
}

TEST(StubParseVersion, Texts)
{
    // Leading zeros are accepted ("007.1" gives 7 and 1). Refused inputs include empty parts, more
    // than four parts, values above 32 bits, and any sign, space, comma or letter.
    struct { const char *psz; bool fOk; VERSION Parts; } const aCases[] =
    {
        { "1", true, { 1 } }, { "14.38.33135.00", true, { 14, 38, 33135, 0 } }, { "0.0", true, { 0, 0 } },
        { "4294967295", true, { 4294967295u } }, { "007.1", true, { 7, 1 } },
        { "", false, {} }, { ".", false, {} }, { "1.", false, {} }, { ".1", false, {} }, { "1..1", false, {} },
        { "1.2.3.4.5", false, {} }, { "4294967296", false, {} }, { "99999999999999999999", false, {} },
        { "v1", false, {} }, { "1 ", false, {} }, { "1,2", false, {} }, { "+1", false, {} },
    };
    for (const auto &Case : aCases)
    {
        // The part array starts zeroed and the count at 99, so a success that leaves the count
        // unset shows as a wrong vector.
        uint32_t au[STUB_COND_VERSION_PARTS] = {};
        unsigned c = 99;
        /* Exactly its bytes, no terminator, from the end of a heap block. */
        size_t const cch = std::strlen(Case.psz);
        // The text is copied without a terminator to the block's end, so the parser must stop at
        // cch. An empty case still gets a one-byte block, but with cch 0 nothing is copied or
        // meant to be read.
        std::unique_ptr<char[]> pch(new char[cch ? cch : 1]);
        std::memcpy(pch.get(), Case.psz, cch);
        EXPECT_EQ(StubParseVersion(pch.get(), cch, au, &c), Case.fOk) << Case.psz;
        // After a refusal, the part array and count are not examined.
        if (Case.fOk)
            EXPECT_EQ(VERSION(au, au + c), Case.Parts) << Case.psz;
    }
}

TEST(StubCompareVersions, Pairs)
{
    // Missing parts count as zero: {14,30} equals {14,30,0,0}, {} equals {0,0}, and {1,0,0,1} is
    // above {1}. Parts compare as numbers, so {2} is below {10}.
    struct { VERSION A, B; int iExpect; } const aCases[] =
    {
        { { 14, 30 }, { 14, 30, 0, 0 }, 0 }, { { 14, 38, 33135 }, { 14, 30 }, 1 }, { { 14, 29, 99999 }, { 14, 30 }, -1 },
        { { 2 }, { 10 }, -1 }, { { 1, 0, 0, 1 }, { 1 }, 1 }, { { 4294967295u }, { 0 }, 1 }, { {}, { 0, 0 }, 0 },
        { { 0, 0, 0, 1 }, {}, 1 },
    };
    for (const auto &Case : aCases)
    {
        int const i = StubCompareVersions(Case.A.data(), (unsigned)Case.A.size(), Case.B.data(), (unsigned)Case.B.size());
        // Swapping the operands must flip the sign, checking that the comparison is antisymmetric
        // for every pair.
        int const j = StubCompareVersions(Case.B.data(), (unsigned)Case.B.size(), Case.A.data(), (unsigned)Case.A.size());
        // Only the sign matters: (i > 0) - (i < 0) maps, for instance, 5 to 1 - 0 = 1 and -3 to 0
        // - 1 = -1.
        EXPECT_EQ((i > 0) - (i < 0), Case.iExpect);
        EXPECT_EQ((j > 0) - (j < 0), -Case.iExpect);
    }
}

TEST(StubMatchCondFolder, Names)
{
    // The expected length is that of the matched name including both '%' signs, e.g. 14 for
    // "%ProgramFiles%", with any text after it ignored. Names match in any letter case; an unknown
    // or unclosed name expects 0 and STUBCONDFOLDER_COUNT.
    struct { const char *psz; size_t cch; STUBCONDFOLDER enmFolder; } const aCases[] =
    {
        { "%ProgramFiles%\\x", 14, STUBCONDFOLDER_PROGRAM_FILES },
        { "%PROGRAMFILES(X86)%", 19, STUBCONDFOLDER_PROGRAM_FILES_X86 },
        { "%commonprogramfiles%", 20, STUBCONDFOLDER_COMMON_PROGRAM_FILES },
        { "%SystemRoot%\\System32", 12, STUBCONDFOLDER_SYSTEM_ROOT },
        { "%SystemRoot", 0, STUBCONDFOLDER_COUNT }, { "%windir%", 0, STUBCONDFOLDER_COUNT },
        { "ProgramFiles%", 0, STUBCONDFOLDER_COUNT },
    };
    for (const auto &Case : aCases)
    {
        // Starting at STUBCONDFOLDER_COUNT means a no-match row passes whether the function writes
        // that value or leaves the variable untouched.
        STUBCONDFOLDER enmFolder = STUBCONDFOLDER_COUNT;
        EXPECT_EQ(StubMatchCondFolder(Case.psz, std::strlen(Case.psz), &enmFolder), Case.cch) << Case.psz;
        EXPECT_EQ(enmFolder, Case.enmFolder) << Case.psz;
    }
}

} /* anonymous namespace */
