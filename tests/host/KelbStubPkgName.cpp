/* Tests of the package file name check shared by the launcher and kelb-pack. */
#include "KelbStubPkgName.h"
#include "KelbStubFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NAME_CASE
{
    std::string Name;       /**< the bytes before the terminator */
    const char *pszReason;  /**< nullptr: accepted */
};

std::string Repeat(char ch, size_t cch) { return std::string(cch, ch); }

const char *const g_pszNoTerm    = "has no terminator within its field";
const char *const g_pszEmpty     = "is empty";
const char *const g_pszTooLong   = "is longer than 223 bytes";
const char *const g_pszUtf8      = "is not valid UTF-8";
const char *const g_pszSep       = "contains a path separator";
const char *const g_pszColon     = "contains a colon (drive or stream)";
const char *const g_pszDots      = "is '.' or '..'";
const char *const g_pszBadChar   = "contains a character not allowed in file names";
const char *const g_pszTrailing  = "ends with a dot or a space";
const char *const g_pszDevice    = "is a reserved device name";
const char *const g_pszShowsOther = "contains a control or text-direction character";

const std::vector<NAME_CASE> g_aCases =
{
    /* Plain names, including those close to a refused one. */
    { "Product-amd64.msi",          nullptr },
    { "common.cab",                 nullptr },
    { "a",                          nullptr },
    { "x.y.z.msi",                  nullptr },
    { " leading space.msi",         nullptr },
    { "...x",                       nullptr },
    { "Jörg Łukasz 中文😀.msi",      nullptr },
    { "CONSOLE.msi",                nullptr },
    { "NULL.cab",                   nullptr },
    { "COM10.msi",                  nullptr },
    { "LPT.msi",                    nullptr },
    { "xCON.msi",                   nullptr },
    { "COM\xc2\xb4.msi",            nullptr },  /* U+00B4 is no superscript digit */
    /* Characters next to the refused controls and direction marks. */
    { "a\xc2\xa0" "b.msi",          nullptr },  /* U+00A0 */
    { "a\xe2\x80\xa9" "b.msi",      nullptr },  /* U+2029 */
    { "a\xe2\x80\xaf" "b.msi",      nullptr },  /* U+202F */
    { "a\xe2\x81\xa5" "b.msi",      nullptr },  /* U+2065 */
    { "a\xe2\x81\xaa" "b.msi",      nullptr },  /* U+206A */
    { "a\xe1\x80\xaa" "b.msi",      nullptr },  /* U+102A: the same last bytes after another lead */
    { Repeat('a', 223),             nullptr },
    { "\xef\xbf\xbf.msi",           nullptr },  /* U+FFFF: a noncharacter, still UTF-8 */
    { "\xf4\x8f\xbf\xbf.msi",       nullptr },  /* U+10FFFF */
    /* Length. */
    { "",                           g_pszEmpty },
    { Repeat('a', 224),             g_pszTooLong },
    /* Not UTF-8. */
    { "\x80.msi",                   g_pszUtf8 },    /* lone continuation byte */
    { "\xc3.msi",                   g_pszUtf8 },    /* lead byte without continuation */
    { "a\xc3",                      g_pszUtf8 },    /* sequence cut by the terminator */
    { "\xc0\xaf.msi",               g_pszUtf8 },    /* overlong '/' */
    { "\xe0\x80\xaf.msi",           g_pszUtf8 },    /* overlong '/', three bytes */
    { "\xf0\x80\x80\xaf.msi",       g_pszUtf8 },    /* overlong '/', four bytes */
    { "\xc1\xbf.msi",               g_pszUtf8 },    /* overlong DEL */
    { "\xed\xa0\x80.msi",           g_pszUtf8 },    /* surrogate U+D800 */
    { "\xed\xbf\xbf.msi",           g_pszUtf8 },    /* surrogate U+DFFF */
    { "\xf4\x90\x80\x80.msi",       g_pszUtf8 },    /* U+110000 */
    { "\xf8\x88\x80\x80\x80.msi",   g_pszUtf8 },    /* five-byte form */
    { "\xff.msi",                   g_pszUtf8 },
    /* Other directories. */
    { "..\\evil.msi",               g_pszSep },
    { "../evil.msi",                g_pszSep },
    { "sub/x.msi",                  g_pszSep },
    { "\\\\server\\share\\x.msi",   g_pszSep },
    { "x.msi\\",                    g_pszSep },
    /* Drives and streams. */
    { "C:x.msi",                    g_pszColon },
    { "x.msi:stream",               g_pszColon },
    { "x.msi::$DATA",               g_pszColon },
    { "CON:",                       g_pszColon },
    { ".",                          g_pszDots },
    { "..",                         g_pszDots },
    /* Characters Windows does not allow in names. */
    { "a\tb.msi",                   g_pszBadChar },
    { "a\x01" "b.msi",              g_pszBadChar },
    { "a\x1f" "b.msi",              g_pszBadChar },
    { "a<b.msi",                    g_pszBadChar },
    { "a>b.msi",                    g_pszBadChar },
    { "a\"b.msi",                   g_pszBadChar },
    { "a|b.msi",                    g_pszBadChar },
    { "a?b.msi",                    g_pszBadChar },
    { "*.msi",                      g_pszBadChar },
    /* Characters Windows allows that make a name show as something else. */
    { "a\x7f" "b.msi",              g_pszShowsOther },  /* DEL */
    { "a\xc2\x80" "b.msi",          g_pszShowsOther },  /* U+0080, the first C1 control */
    { "a\xc2\x85" "b.msi",          g_pszShowsOther },  /* U+0085 */
    { "a\xc2\x9f",                  g_pszShowsOther },  /* U+009F, the last, at the end */
    { "Setup\xe2\x80\xae" "gpj.msi", g_pszShowsOther }, /* U+202E: shows as "Setupism.jpg" */
    { "\xe2\x80\xaa" "a.msi",       g_pszShowsOther },  /* U+202A, first of the embeddings */
    { "a\xe2\x80\xac" "b.msi",      g_pszShowsOther },  /* U+202C */
    { "a\xe2\x81\xa6" "b.msi",      g_pszShowsOther },  /* U+2066, first of the isolates */
    { "a\xe2\x81\xa9",              g_pszShowsOther },  /* U+2069, the last, at the end */
    /* Names Windows would change. */
    { "x.msi.",                     g_pszTrailing },
    { "x.msi ",                     g_pszTrailing },
    { "...",                        g_pszTrailing },
    { " ",                          g_pszTrailing },
    /* Devices, in any case, with any extension. */
    { "CON",                        g_pszDevice },
    { "con.msi",                    g_pszDevice },
    { "NUL.cab",                    g_pszDevice },
    { "nul .cab",                   g_pszDevice },
    { "Prn.x.y",                    g_pszDevice },
    { "aux",                        g_pszDevice },
    { "COM1",                       g_pszDevice },
    { "com9.msi",                   g_pszDevice },
    { "COM0.msi",                   g_pszDevice },
    { "LPT1.cab",                   g_pszDevice },
    { "lpt9",                       g_pszDevice },
    { "LPT0.msi",                   g_pszDevice },
    { "COM\xc2\xb9.msi",            g_pszDevice },
    { "LPT\xc2\xb2",                g_pszDevice },
    { "com\xc2\xb3.cab",            g_pszDevice },
    { "CONIN$.msi",                 g_pszDevice },
    { "conout$",                    g_pszDevice },
};

std::string Printable(const std::string &Str)
{
    std::string Out;
    for (unsigned char ch : Str)
    {
        if (ch >= 0x20 && ch < 0x7f)
            Out += (char)ch;
        else
        {
            char szHex[8];
            snprintf(szHex, sizeof(szHex), "\\x%02x", ch);
            Out += szHex;
        }
    }
    return Out.size() > 40 ? Out.substr(0, 20) + "...(" + std::to_string(Str.size()) + " bytes)" : Out;
}

/* Each name in a field of the header's size, zero-padded as kelb-pack writes it. */
TEST(StubCheckPackageFileName, TableInHeaderField)
{
    for (const NAME_CASE &Case : g_aCases)
    {
        SCOPED_TRACE(Printable(Case.Name));
        std::vector<char> Field(sizeof(STUB_PKG_HEADER::szFileName), 'Z');
        ASSERT_LE(Case.Name.size(), Field.size());
        std::copy(Case.Name.begin(), Case.Name.end(), Field.begin());
        if (Case.Name.size() < Field.size())
            Field[Case.Name.size()] = '\0';
        const char *pszReason = StubCheckPackageFileName(Field.data(), Field.size());
        if (Case.Name.size() == Field.size())
            EXPECT_STREQ(pszReason, g_pszNoTerm);
        else
            EXPECT_STREQ(pszReason, Case.pszReason);
    }
}

/* The same answers from a field that ends right after the terminator: the
 * check must not depend on what follows the name. */
TEST(StubCheckPackageFileName, TableInTightField)
{
    for (const NAME_CASE &Case : g_aCases)
    {
        SCOPED_TRACE(Printable(Case.Name));
        std::vector<char> Field(Case.Name.begin(), Case.Name.end());
        Field.push_back('\0');
        EXPECT_STREQ(StubCheckPackageFileName(Field.data(), Field.size()), Case.pszReason);
    }
}

/* A field without a terminator is never read past its end: each field sits
 * at the end of its own heap block, so AddressSanitizer stops a read beyond. */
TEST(StubCheckPackageFileName, NoTerminatorWithinField)
{
    for (size_t cb : { 0, 1, 2, 28, 223, 224, 300 })
    {
        SCOPED_TRACE(cb);
        std::unique_ptr<char[]> pchField(new char[cb ? cb : 1]);
        for (size_t i = 0; i < cb; i++)
            pchField[i] = 'a';
        EXPECT_STREQ(StubCheckPackageFileName(pchField.get(), cb), g_pszNoTerm);
    }
    /* The terminator at the last byte is inside the field. */
    std::unique_ptr<char[]> pchField(new char[5]{ 'a', '.', 'm', 's', '\0' });
    EXPECT_EQ(StubCheckPackageFileName(pchField.get(), 5), nullptr);
    EXPECT_STREQ(StubCheckPackageFileName(pchField.get(), 4), g_pszNoTerm);
}

/* Bytes after the terminator do not count, whatever they are. */
TEST(StubCheckPackageFileName, IgnoresBytesAfterTerminator)
{
    const char achField[] = "x.msi\0..\\CON:\xff";
    EXPECT_EQ(StubCheckPackageFileName(achField, sizeof(achField)), nullptr);
}

} /* anonymous namespace */
