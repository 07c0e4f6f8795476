/*
 * A program of the launcher's kind, linked without the C runtime, that shows
 * what process entry did: its arguments, its static constructor, and its exit
 * callbacks (which print when they run). The first argument selects a check:
 *
 *   args ...      print each argument in brackets on standard output
 *   atexit        register 8193 callbacks; the last registration must fail;
 *                 the first three print "3", "2", "1" in that order at exit
 *   exit <n>      return n from main
 *   memcmp        compare the runtime's memcmp, and both of the ways it may
 *                 take (words, and vectors where the processor has SSE2),
 *                 with a byte-by-byte reference on every length, alignment
 *                 and place of a difference up to a few rounds; prints the
 *                 number of cases, exits 1 on a wrong one
 * With KELB_TEST_INIT_FAIL set in the environment a result-returning
 * initialiser fails with 5 before main runs.
 */
#include <windows.h>
#include <string.h>

#include "r3/win/nocrt-internal.h"

extern "C" int atexit(void (*pfn)(void));

static int g_iConstructed;

struct STATICOBJ
{
    STATICOBJ() { g_iConstructed = 42; }
};
static STATICOBJ g_StaticObj;

static int testInitFail(void)
{
    char szBuf[8];
    return GetEnvironmentVariableA("KELB_TEST_INIT_FAIL", szBuf, sizeof(szBuf)) ? 5 : 0;
}
__attribute__((section(".CRT$XIU"), used)) static int (* const g_pfnTestInit)(void) = testInitFail;

static void out(const char *psz)
{
    DWORD cb;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), psz, lstrlenA(psz), &cb, nullptr);
}

static void cb1(void) { out("1\n"); }
static void cb2(void) { out("2\n"); }
static void cb3(void) { out("3\n"); }
static void cbNop(void) { }

/** The order of the first differing byte, the plain way. */
static int refCompare(const unsigned char *pb1, const unsigned char *pb2, size_t cb)
{
    for (size_t i = 0; i < cb; i++)
        if (pb1[i] != pb2[i])
            return pb1[i] < pb2[i] ? -1 : 1;
    return 0;
}

static int sign(int i)
{
    return i < 0 ? -1 : i > 0 ? 1 : 0;
}

/* Called through a pointer the compiler cannot see through, so that it does
   not expand the comparisons inline and the runtime's own code is tested. */
typedef int FNMEMCMP(const void *, const void *, size_t);
static FNMEMCMP *volatile g_apfnMemCmp[] = { memcmp, rtNoCrtMemCmpWords, rtNoCrtMemCmpSse2 };

static int testMemCmp(void)
{
    /* Up to two rounds of 32 bytes (words: of 8 or 16) and a tail. */
    static unsigned char s_ab1[96 + 16], s_ab2[96 + 16];
    unsigned cCases = 0;
    for (size_t cb = 0; cb <= 80; cb++)
        for (size_t off1 = 0; off1 < 8; off1++)
            for (size_t off2 = 0; off2 < 8; off2 += 3)
                for (size_t iDiff = 0; iDiff <= cb; iDiff++)   /* iDiff == cb: equal blocks */
                    for (int iDelta = -1; iDelta <= 1; iDelta += 2)
                    {
                        unsigned char *pb1 = &s_ab1[off1], *pb2 = &s_ab2[off2];
                        for (size_t i = 0; i < cb + 8; i++)
                            pb1[i] = pb2[i] = (unsigned char)(i * 37 + 0x80);
                        /* Past the end the blocks differ: nothing may look there. */
                        pb2[cb] = (unsigned char)(pb1[cb] + 1);
                        if (iDiff < cb)
                            pb2[iDiff] = (unsigned char)(pb1[iDiff] + iDelta);
                        int const iWant = refCompare(pb1, pb2, cb);
                        for (FNMEMCMP *pfn : g_apfnMemCmp)
                            if (sign(pfn(pb1, pb2, cb)) != iWant || sign(pfn(pb2, pb1, cb)) != -iWant)
                            {
                                out("memcmp: wrong order\n");
                                return 1;
                            }
                        cCases++;
                    }
    char szNum[16];
    char *pch = &szNum[sizeof(szNum) - 1];
    *pch = '\0';
    *--pch = '\n';
    do
        *--pch = (char)('0' + cCases % 10);
    while ((cCases /= 10) != 0);
    out(pch);
    return 0;
}

static bool strEq(const char *psz1, const char *psz2)
{
    return lstrcmpA(psz1, psz2) == 0;
}

int main(int argc, char **argv)
{
    if (g_iConstructed != 42)
    {
        out("static constructor did not run\n");
        return 10;
    }
    if (argc >= 2 && strEq(argv[1], "args"))
    {
        for (int i = 2; i < argc; i++)
        {
            out("[");
            out(argv[i]);
            out("]\n");
        }
        return argc;
    }
    if (argc == 2 && strEq(argv[1], "atexit"))
    {
        if (atexit(cb1) || atexit(cb2) || atexit(cb3))
            return 11;
        for (int i = 3; i < 8192; i++)
            if (atexit(cbNop) != 0)
                return 12;
        if (atexit(cbNop) != -1)
            return 13;
        return 0;
    }
    if (argc == 3 && strEq(argv[1], "exit"))
    {
        int rc = 0;
        for (const char *psz = argv[2]; *psz >= '0' && *psz <= '9'; psz++)
            rc = rc * 10 + (*psz - '0');
        return rc;
    }
    if (argc == 2 && strEq(argv[1], "memcmp"))
        return testMemCmp();
    out("usage: nocrt-startup args|atexit|exit <n>|memcmp\n");
    return 2;
}
