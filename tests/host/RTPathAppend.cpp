/* Tests of appending to a path in place. */
#include <tulo/path.h>
#include <tulo/string.h>
#include <tulo/err.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t DOS  = RTPATH_STR_F_STYLE_DOS;
constexpr uint32_t UNIX = RTPATH_STR_F_STYLE_UNIX;

/** Appends in a heap buffer of cb bytes holding strPath; returns the status
 * and leaves the buffer's string in *pstrOut. */
int appendEx(const std::string &strPath, size_t cb, const char *pszAppend, size_t cchMax, uint32_t fFlags,
             std::string *pstrOut)
{
    // The buffer is filled with 'Z' before the path is copied in, so every byte past the string
    // has a known value and a write anywhere in the buffer shows in the comparison below; when cb
    // is at least the path length plus one, the terminator is copied as well.
    char *psz = (char *)malloc(cb);
    memset(psz, 'Z', cb);
    memcpy(psz, strPath.c_str(), std::min(cb, strPath.size() + 1));
    // Snapshot of all cb bytes, padding included, taken before the call.
    std::string const strWas(psz, cb);
    int const rc = RTPathAppendEx(psz, cb, pszAppend, cchMax, fFlags);
    *pstrOut = std::string(psz, strnlen(psz, cb));
    // Only a failure is checked byte for byte, because a success legitimately rewrites the string
    // and its terminator.
    if (RT_FAILURE(rc))
    {
        EXPECT_EQ(std::string(psz, cb), strWas) << "a failed append leaves every byte of the buffer as it was";
    }
    free(psz);
    return rc;
}

// One table row: the starting path, the text to append, how many characters of that text may be
// used, the style flags and the string expected afterwards.
struct APPENDCASE
{
    const char *pszPath;
    const char *pszAppend;
    // RTSTR_MAX uses the whole text; the row with 4 keeps "file" of "file.txt", and the row with 0
    // appends nothing and adds no separator.
    size_t      cchMax;
    uint32_t    fFlags;
    const char *pszExpect;
};

// Separators where the two parts meet collapse to one, so "a\\\" plus "x" gives "a\x". A DOS "C:"
// takes no separator ("C:x"), while "ab:" and "1:" are treated as names and get one. A leading
// "\\" is kept as it is. In Unix style '\' is an ordinary character, so "a\" plus "\x" gives
// "a\/\x".
const APPENDCASE g_aCases[] =
{
    { R"(C:)",          "x",            RTSTR_MAX,  DOS,    R"(C:x)" },
    { R"(C:)",          R"(\x)",        RTSTR_MAX,  DOS,    R"(C:\x)" },
    { R"(C:\)",         R"(\x)",        RTSTR_MAX,  DOS,    R"(C:\x)" },
    { R"(C:\\\)",       R"(x)",         RTSTR_MAX,  DOS,    R"(C:\x)" },
    { R"(C:\)",         R"(\\\)",       RTSTR_MAX,  DOS,    R"(C:\)" },
    { R"(C:/)",         R"(x)",         RTSTR_MAX,  DOS,    R"(C:/x)" },
    { R"(a\\\)",        "x",            RTSTR_MAX,  DOS,    R"(a\x)" },
    { R"(a//)",         "/x",           RTSTR_MAX,  DOS,    R"(a/x)" },
    { R"(a)",           R"(\\x)",       RTSTR_MAX,  DOS,    R"(a\x)" },
    { R"(a)",           R"(/\x)",       RTSTR_MAX,  DOS,    R"(a\x)" },
    { "",               "x",            RTSTR_MAX,  DOS,    "x" },
    { "",               R"(\\x)",       RTSTR_MAX,  DOS,    R"(\\x)" },
    { "a",              "b",            RTSTR_MAX,  DOS,    R"(a\b)" },
    { "ab:",            "c",            RTSTR_MAX,  DOS,    R"(ab:\c)" },
    { "1:",             "c",            RTSTR_MAX,  DOS,    R"(1:\c)" },
    { R"(\)",           R"(\x)",        RTSTR_MAX,  DOS,    R"(\x)" },
    { R"(\\)",          "x",            RTSTR_MAX,  DOS,    R"(\\x)" },
    { R"(\\srv\)",      "x",            RTSTR_MAX,  DOS,    R"(\\srv\x)" },
    { R"(\\srv\\)",     "x",            RTSTR_MAX,  DOS,    R"(\\srv\\x)" },
    { R"(\\srv\share\\\)", "x",         RTSTR_MAX,  DOS,    R"(\\srv\share\x)" },
    { R"(\\srv)",       "share",        RTSTR_MAX,  DOS,    R"(\\srv\share)" },
    { "dir",            "file.txt",     4,          DOS,    R"(dir\file)" },
    { "dir",            "file",         0,          DOS,    "dir" },
    { "dir",            "",             RTSTR_MAX,  DOS,    "dir" },
    { "dir",            nullptr,        RTSTR_MAX,  DOS,    "dir" },
    /* Unix style: no drives, '\' is part of a name. */
    { "/",              "x",            RTSTR_MAX,  UNIX,   "/x" },
    { "///",            "//x",          RTSTR_MAX,  UNIX,   "/x" },
    { "a///",           "x",            RTSTR_MAX,  UNIX,   "a/x" },
    { "a",              "//x",          RTSTR_MAX,  UNIX,   "a/x" },
    { "C:",             "x",            RTSTR_MAX,  UNIX,   "C:/x" },
    { R"(a\)",          R"(\x)",        RTSTR_MAX,  UNIX,   R"(a\/\x)" },
    { "a",              "b",            RTSTR_MAX,  RTPATH_STR_F_STYLE_HOST, "a/b" },
};

TEST(RTPathAppendEx, Table)
{
    for (const APPENDCASE &Case : g_aCases)
    {
        // Labels any failure with the row's inputs; a null text is printed as "(none)".
        SCOPED_TRACE(testing::Message() << "path '" << Case.pszPath << "' text '"
                                        << (Case.pszAppend ? Case.pszAppend : "(none)") << "' max " << Case.cchMax
                                        << " style " << Case.fFlags);
        size_t const cchExpect = strlen(Case.pszExpect);
        std::string  strOut;
        // 64 bytes is more than any row needs.
        EXPECT_EQ(appendEx(Case.pszPath, 64, Case.pszAppend, Case.cchMax, Case.fFlags, &strOut), VINF_SUCCESS);
        EXPECT_EQ(strOut, Case.pszExpect);

        /* Exactly large enough, and one byte less: then the path is untouched. */
        size_t const cbFit = std::max(cchExpect, strlen(Case.pszPath)) + 1;
        // cbFit must hold the starting path as well as the result: "C:\\\" (5 characters) plus "x"
        // gives "C:\x" (4), so cbFit is 6.
        EXPECT_EQ(appendEx(Case.pszPath, cbFit, Case.pszAppend, Case.cchMax, Case.fFlags, &strOut), VINF_SUCCESS);
        EXPECT_EQ(strOut, Case.pszExpect);
        // Runs only when the result is longer than the starting path. Otherwise a buffer of
        // cchExpect bytes could not hold the starting path itself. For "a" plus "b", the result is
        // "a\b" and a 3-byte buffer holds "a" but not "a\b" with its terminator.
        if (cchExpect >= strlen(Case.pszPath) + 1)
        {
            // cchExpect bytes is one short of the result plus its terminator, and appendEx also
            // checks that the failure left every byte unchanged.
            EXPECT_EQ(appendEx(Case.pszPath, cchExpect, Case.pszAppend, Case.cchMax, Case.fFlags, &strOut),
                      VERR_BUFFER_OVERFLOW);
            EXPECT_EQ(strOut, Case.pszPath);
        }
    }
}

// RTPathAppend takes no flags; its results are expected to match the Unix-style rows of the table.
TEST(RTPathAppend, HostStyle)
{
    /* The host build's style is Unix. */
    struct
    {
        const char *pszPath;
        const char *pszAppend;
        const char *pszExpect;
    } const s_aCases[] =
    {
        { "/usr",   "lib",      "/usr/lib" },
        { "/usr/",  "/lib",     "/usr/lib" },
        { "C:",     "x",        "C:/x" },
        { R"(a\)",  "x",        R"(a\/x)" },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.pszPath);
        char sz[32];
        strcpy(sz, Case.pszPath);
        EXPECT_EQ(RTPathAppend(sz, sizeof(sz), Case.pszAppend), VINF_SUCCESS);
        EXPECT_STREQ(sz, Case.pszExpect);
        strcpy(sz, Case.pszPath);
        // strlen(pszExpect) bytes is one byte short of the result, so the call must fail and leave
        // the original path in sz.
        EXPECT_EQ(RTPathAppend(sz, strlen(Case.pszExpect), Case.pszAppend), VERR_BUFFER_OVERFLOW);
        EXPECT_STREQ(sz, Case.pszPath);
    }
}

TEST(RTPathAppendEx, ArgumentErrors)
{
    char sz[8];
    // With no terminator within the size, the call must reject the buffer and leave all 8 bytes as
    // they were.
    memcpy(sz, "abcdefgh", 8);      /* no terminator within the size */
    EXPECT_EQ(RTPathAppendEx(sz, sizeof(sz), "x", RTSTR_MAX, DOS), VERR_INVALID_PARAMETER);
    EXPECT_EQ(memcmp(sz, "abcdefgh", 8), 0);
    // A size of zero is rejected the same way.
    EXPECT_EQ(RTPathAppendEx(sz, 0, "x", RTSTR_MAX, DOS), VERR_INVALID_PARAMETER);
    strcpy(sz, "a");
    // A reserved style value and RTPATH_STR_F_NO_END are both expected to be refused as flags.
    EXPECT_EQ(RTPathAppendEx(sz, sizeof(sz), "x", RTSTR_MAX, RTPATH_STR_F_STYLE_RESERVED), VERR_INVALID_FLAGS);
    EXPECT_EQ(RTPathAppendEx(sz, sizeof(sz), "x", RTSTR_MAX, DOS | RTPATH_STR_F_NO_END), VERR_INVALID_FLAGS);
    // A null buffer and a text pointer of 100 are expected to fail as pointers; sz must still read
    // "a" after all of these calls.
    EXPECT_EQ(RTPathAppendEx(nullptr, sizeof(sz), "x", RTSTR_MAX, DOS), VERR_INVALID_POINTER);
    EXPECT_EQ(RTPathAppendEx(sz, sizeof(sz), (const char *)100, RTSTR_MAX, DOS), VERR_INVALID_POINTER);
    EXPECT_STREQ(sz, "a");
}

/* The text need not be terminated within its maximum length. */
TEST(RTPathAppendEx, UnterminatedText)
{
    // Exactly 3 bytes with no terminator, so any read past cchMax would leave the allocation.
    char *pachText = (char *)malloc(3);
    memcpy(pachText, "xyz", 3);
    std::string strOut;
    EXPECT_EQ(appendEx("d", 16, pachText, 3, UNIX, &strOut), VINF_SUCCESS);
    EXPECT_EQ(strOut, "d/xyz");
    free(pachText);
}

} /* namespace */
