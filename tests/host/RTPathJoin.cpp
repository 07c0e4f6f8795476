/* Tests of joining two paths: RTPathJoin and RTPathJoinA. */
#include <tulo/path.h>
#include <tulo/string.h>
#include <tulo/err.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

/* The host build's style is Unix. */
struct JOINCASE
{
    const char *pszFirst;
    const char *pszSecond;
    const char *pszExpect;
};

const JOINCASE g_aCases[] =
{
    { "/usr",       "lib",      "/usr/lib" },
    { "/usr//",     "//lib",    "/usr/lib" },
    { "usr",        "/lib",     "usr/lib" },
    { "",           "lib",      "lib" },
    { "/usr",       "",         "/usr" },
    { "/usr",       nullptr,    "/usr" },
    { "/",          "/",        "/" },
    { "C:",         "x",        "C:/x" },
    /* Shorter than the first path, which must still fit the destination. */
    { "a///",       "x",        "a/x" },
    { "a//",        "//",       "a/" },
};

/** Fills a destination of cb bytes with an earlier path and a pattern
 * behind it, so that any byte a failed join touches shows. */
void fillDestination(char *pch, size_t cb)
{
    static const char s_szOld[] = "/old/path";
    for (size_t i = 0; i < cb; i++)
        pch[i] = i < sizeof(s_szOld) ? s_szOld[i] : (char)(0xa5 ^ (i * 7));
    if (cb && cb <= sizeof(s_szOld))
        pch[cb - 1] = '\0';
}

TEST(RTPathJoin, Table)
{
    for (const JOINCASE &Case : g_aCases)
    {
        SCOPED_TRACE(testing::Message() << "'" << Case.pszFirst << "' + '" << (Case.pszSecond ? Case.pszSecond : "(none)") << "'");
        /* The first path must fit as well as the result. */
        size_t const cbNeed = std::max(strlen(Case.pszFirst), strlen(Case.pszExpect)) + 1;
        for (size_t cb = 0; cb <= cbNeed; cb++)
        {
            SCOPED_TRACE(cb);
            char *psz     = (char *)malloc(cb ? cb : 1);
            char *pszWas  = (char *)malloc(cb ? cb : 1);
            fillDestination(psz, cb ? cb : 1);
            memcpy(pszWas, psz, cb ? cb : 1);
            int const rc = RTPathJoin(psz, cb, Case.pszFirst, Case.pszSecond);
            if (cb >= cbNeed)
            {
                EXPECT_EQ(rc, VINF_SUCCESS);
                EXPECT_STREQ(psz, Case.pszExpect);
            }
            else
            {
                EXPECT_EQ(rc, VERR_BUFFER_OVERFLOW);
                EXPECT_EQ(memcmp(psz, pszWas, cb ? cb : 1), 0) << "a failed join leaves the destination as it was";
            }

            /* The same onto the first path in its own buffer. */
            if (cb > strlen(Case.pszFirst))
            {
                memcpy(psz, Case.pszFirst, strlen(Case.pszFirst) + 1);
                memcpy(pszWas, psz, cb);
                int const rcInPlace = RTPathJoin(psz, cb, psz, Case.pszSecond);
                EXPECT_EQ(rcInPlace, rc);
                if (RT_SUCCESS(rcInPlace))
                {
                    EXPECT_STREQ(psz, Case.pszExpect);
                }
                else
                {
                    EXPECT_EQ(memcmp(psz, pszWas, cb), 0) << "a failed join in place keeps the first path";
                }
            }
            free(pszWas);
            free(psz);
        }

        char *pszJoined = RTPathJoinA(Case.pszFirst, Case.pszSecond);
        ASSERT_NE(pszJoined, nullptr);
        EXPECT_STREQ(pszJoined, Case.pszExpect);
        RTStrRelease(pszJoined);
    }
}

/* Joining onto the first path in place; a failure keeps it. */
TEST(RTPathJoin, InPlace)
{
    char sz[10];
    strcpy(sz, "/usr");
    EXPECT_EQ(RTPathJoin(sz, sizeof(sz), sz, "lib"), VINF_SUCCESS);
    EXPECT_STREQ(sz, "/usr/lib");
    sz[9] = 'Q';
    EXPECT_EQ(RTPathJoin(sz, sizeof(sz), sz, "x"), VERR_BUFFER_OVERFLOW);
    EXPECT_EQ(memcmp(sz, "/usr/lib\0Q", sizeof(sz)), 0);
}

TEST(RTPathJoin, ArgumentErrors)
{
    char sz[16];
    memset(sz, 'Z', sizeof(sz));
    EXPECT_EQ(RTPathJoin(nullptr, sizeof(sz), "a", "b"), VERR_INVALID_POINTER);
    EXPECT_EQ(RTPathJoin(sz, sizeof(sz), nullptr, "b"), VERR_INVALID_POINTER);
    EXPECT_EQ(RTPathJoin(sz, sizeof(sz), "a", (const char *)-1), VERR_INVALID_POINTER);
    EXPECT_EQ(sz[0], 'Z');
    EXPECT_EQ(RTPathJoinA(nullptr, "b"), nullptr);
    EXPECT_EQ(RTPathJoinA("a", (const char *)1), nullptr);
}

/* The worst case of RTPathJoinA's size: a separator added between. */
TEST(RTPathJoinA, LongPaths)
{
    std::string const strFirst(5000, 'a');
    std::string const strSecond(3000, 'b');
    char *psz = RTPathJoinA(strFirst.c_str(), strSecond.c_str());
    ASSERT_NE(psz, nullptr);
    EXPECT_EQ(std::string(psz), strFirst + "/" + strSecond);
    RTStrRelease(psz);
}

} /* namespace */
