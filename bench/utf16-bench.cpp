/*
 * RTStrToUtf16 against a straightforward one-pass conversion: decode each
 * sequence with the same checks and write into a block sized for the worst
 * case (one unit per byte). RTStrToUtf16 validates and measures in one pass
 * and converts in a second, and in return allocates exactly; this shows what
 * that costs on ASCII and on mixed multi-byte text of 16, 64 and 260
 * characters (a path, the launcher's case) and of 64 KiB.
 *
 * It has its own timing loop rather than Google Benchmark's, so that the
 * Windows builds have it too and the numbers under Wine come about the same
 * way as on the host. The two conversions take turns sample by sample, so
 * that a machine loaded by others slows both alike; the figures are medians.
 *
 *   utf16-bench [samples]      (default 101)
 *   utf16-bench --count N CASE [rt|ref]
 *
 * The second form runs case CASE (0 to 7, in the order of the table) N times
 * with each conversion and no clock, for an instruction counter such as
 * valgrind --tool=callgrind: the inclusive costs of RtUtf8ToUtf16 and
 * RefUtf8ToUtf16 divided by N are the instructions per conversion, which a
 * loaded machine does not disturb. With rt or ref only that conversion runs,
 * for a counter of the whole process such as perf stat -e instructions:u
 * under Wine: the difference between the counts of two values of N, divided
 * by the difference of the Ns, is the cost of one conversion.
 */
#include <tulo/string.h>
#include <tulo/mem.h>
#include <tulo/err.h>

#include <algorithm>
#include <chrono>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

/** The reference: one pass, allocation by the byte count, no shrinking. It
 * uses the runtime's allocator, so that only the conversions differ. */
__attribute__((noinline)) int RefUtf8ToUtf16(const char *psz, RTUTF16 **ppwsz)
{
    *ppwsz = nullptr;
    size_t const cb = strlen(psz);
    RTUTF16 *pwsz = (RTUTF16 *)RTMemAlloc((cb + 1) * sizeof(RTUTF16));
    if (!pwsz)
        return VERR_NO_UTF16_MEMORY;
    const uint8_t *pb = (const uint8_t *)psz;
    RTUTF16 *pwc = pwsz;
    for (;;)
    {
        uint32_t b = *pb;
        if (b < 0x80)
        {
            if (!b)
                break;
            *pwc++ = (RTUTF16)b;
            pb++;
            continue;
        }
        uint32_t uCp, uMin;
        unsigned cbSeq;
        if ((b & 0xe0) == 0xc0)      { cbSeq = 2; uCp = b & 0x1f; uMin = 0x80; }
        else if ((b & 0xf0) == 0xe0) { cbSeq = 3; uCp = b & 0x0f; uMin = 0x800; }
        else if ((b & 0xf8) == 0xf0) { cbSeq = 4; uCp = b & 0x07; uMin = 0x10000; }
        else
        {
            RTMemFree(pwsz);
            return VERR_INVALID_UTF8_ENCODING;
        }
        for (unsigned i = 1; i < cbSeq; i++)
        {
            if ((pb[i] & 0xc0) != 0x80)
            {
                RTMemFree(pwsz);
                return VERR_INVALID_UTF8_ENCODING;
            }
            uCp = (uCp << 6) | (pb[i] & 0x3f);
        }
        if (uCp < uMin || uCp > 0x10ffff || (uCp >= 0xd800 && uCp <= 0xdfff) || uCp == 0xfffe || uCp == 0xffff)
        {
            RTMemFree(pwsz);
            return VERR_INVALID_UTF8_ENCODING;
        }
        if (uCp < 0x10000)
            *pwc++ = (RTUTF16)uCp;
        else
        {
            uCp -= 0x10000;
            *pwc++ = (RTUTF16)(0xd800 + (uCp >> 10));
            *pwc++ = (RTUTF16)(0xdc00 + (uCp & 0x3ff));
        }
        pb += cbSeq;
    }
    *pwc = 0;
    *ppwsz = pwsz;
    return VINF_SUCCESS;
}

/** Keeps the compiler from dropping a conversion whose result is unused. */
inline void KeepResult(void *pv)
{
    __asm__ __volatile__("" : : "r"(pv) : "memory");
}

/** The piece repeated to cchChars characters (code points), or, when that
 * is 0, to the most whole pieces' characters that fit in cbMax bytes. */
std::string MakeText(const char *pszPiece, size_t cchChars, size_t cbMax)
{
    std::string str;
    size_t      cChars = 0;
    for (const char *pch = pszPiece;; )
    {
        if (!*pch)
            pch = pszPiece;
        size_t cbSeq = 1;
        while ((pch[cbSeq] & 0xc0) == 0x80)
            cbSeq++;
        if (cchChars ? cChars >= cchChars : str.size() + cbSeq > cbMax)
            break;
        str.append(pch, cbSeq);
        pch += cbSeq;
        cChars++;
    }
    return str;
}

struct BENCHCASE
{
    const char *pszKind;
    const char *pszSize;
    std::string str;
};

std::vector<BENCHCASE> MakeCases()
{
    static const char s_szAscii[] = "C:\\Program Files\\Corvane\\Installer\\package-";
    /* Latin letters with accents, CJK, an emoji: 2, 3 and 4 byte sequences. */
    static const char s_szMixed[] = "Gr\xc3\xbc\xc3\x9f" "e, \xe4\xb8\x96\xe7\x95\x8c! \xf0\x9f\x98\x80 caf\xc3\xa9 ";
    static const struct { const char *pszName; size_t cch, cbMax; } s_aSizes[] =
    {
        { "16",     16,  0 },
        { "64",     64,  0 },
        { "260",    260, 0 },
        { "64 KiB", 0,   64 * 1024 },
    };
    std::vector<BENCHCASE> aCases;
    for (const char *pszPiece : { s_szAscii, s_szMixed })
        for (const auto &Size : s_aSizes)
            aCases.push_back({ pszPiece == s_szAscii ? "ASCII" : "mixed", Size.pszName,
                               MakeText(pszPiece, Size.cch, Size.cbMax) });
    return aCases;
}

typedef int FNCONVERT(const char *psz, RTUTF16 **ppwsz);

__attribute__((noinline)) int RtUtf8ToUtf16(const char *psz, RTUTF16 **ppwsz)
{
    return RTStrToUtf16(psz, ppwsz);
}

/** Runs cIterations conversions; returns nanoseconds per conversion, or a
 * negative value when one fails. */
double TimeBatch(FNCONVERT *pfn, const char *psz, unsigned cIterations)
{
    auto const tsStart = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < cIterations; i++)
    {
        RTUTF16 *pwsz;
        if (RT_FAILURE(pfn(psz, &pwsz)))
            return -1.0;
        KeepResult(pwsz);
        RTMemFree(pwsz);
    }
    auto const tsEnd = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(tsEnd - tsStart).count() / cIterations;
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    size_t const n = a.size();
    return n % 2 ? a[n / 2] : (a[n / 2 - 1] + a[n / 2]) / 2;
}

/* Both must produce the same units, or the comparison means nothing. */
bool SameResults(const std::string &str)
{
    RTUTF16 *pwsz1 = nullptr;
    RTUTF16 *pwsz2 = nullptr;
    bool fSame = false;
    if (RT_SUCCESS(RTStrToUtf16(str.c_str(), &pwsz1)) && RT_SUCCESS(RefUtf8ToUtf16(str.c_str(), &pwsz2)))
    {
        size_t cwc = 0;
        while (pwsz1[cwc] && pwsz1[cwc] == pwsz2[cwc])
            cwc++;
        fSame = pwsz1[cwc] == pwsz2[cwc];
    }
    RTMemFree(pwsz1);
    RTMemFree(pwsz2);
    return fSame;
}

} /* namespace */

int main(int argc, char **argv)
{
    if ((argc == 4 || argc == 5) && !strcmp(argv[1], "--count"))
    {
        /* A fifth word, rt or ref, runs that conversion alone: for a counter
         * of the whole process (perf stat under Wine), whose difference
         * between two counts of runs is the cost of the runs alone. */
        bool const fRt  = argc == 4 || !strcmp(argv[4], "rt");
        bool const fRef = argc == 4 || !strcmp(argv[4], "ref");
        unsigned const cIterations = (unsigned)strtoul(argv[2], nullptr, 10);
        size_t const   iCase       = strtoul(argv[3], nullptr, 10);
        std::vector<BENCHCASE> const aCases = MakeCases();
        if (!cIterations || iCase >= aCases.size() || (!fRt && !fRef))
        {
            fprintf(stderr, "utf16-bench: --count needs a number of runs, a case from 0 to %zu and optionally "
                            "rt or ref\n", aCases.size() - 1);
            return 2;
        }
        const char *psz = aCases[iCase].str.c_str();
        if (   (fRt && TimeBatch(RtUtf8ToUtf16, psz, cIterations) < 0)
            || (fRef && TimeBatch(RefUtf8ToUtf16, psz, cIterations) < 0))
        {
            fprintf(stderr, "utf16-bench: a conversion failed\n");
            return 1;
        }
        printf("%s %s: %u conversions each\n", aCases[iCase].pszKind, aCases[iCase].pszSize, cIterations);
        return 0;
    }

    unsigned cSamples = 101;
    if (argc > 2 || (argc == 2 && (cSamples = (unsigned)strtoul(argv[1], nullptr, 10)) == 0))
    {
        fprintf(stderr, "usage: utf16-bench [samples]\n"
                        "       utf16-bench --count N CASE [rt|ref]\n");
        return 2;
    }

    std::vector<BENCHCASE> const aCases = MakeCases();
    for (const BENCHCASE &Case : aCases)
        if (!SameResults(Case.str))
        {
            fprintf(stderr, "utf16-bench: RTStrToUtf16 and the reference disagree on %s %s\n",
                    Case.pszKind, Case.pszSize);
            return 1;
        }

    printf("%-6s %-7s %7s %14s %14s %8s %8s\n", "text", "chars", "bytes", "RTStrToUtf16", "reference",
           "ratio", "paired");
    for (const BENCHCASE &Case : aCases)
    {
        const char *psz = Case.str.c_str();

        /* Batches of about 50 microseconds: long enough for the clock, short
         * enough that most are not interrupted on a busy machine. */
        unsigned cIterations = 1;
        while (cIterations < (1u << 24) && TimeBatch(RefUtf8ToUtf16, psz, cIterations) * cIterations < 50000.0)
            cIterations *= 2;

        std::vector<double> aRt, aRef, aRatio;
        for (unsigned iSample = 0; iSample < cSamples; iSample++)
        {
            double dRt, dRef;
            if (iSample & 1)
            {
                dRt  = TimeBatch(RtUtf8ToUtf16, psz, cIterations);
                dRef = TimeBatch(RefUtf8ToUtf16, psz, cIterations);
            }
            else
            {
                dRef = TimeBatch(RefUtf8ToUtf16, psz, cIterations);
                dRt  = TimeBatch(RtUtf8ToUtf16, psz, cIterations);
            }
            if (dRt < 0 || dRef < 0)
            {
                fprintf(stderr, "utf16-bench: a conversion failed\n");
                return 1;
            }
            aRt.push_back(dRt);
            aRef.push_back(dRef);
            aRatio.push_back(dRt / dRef);
        }
        double const dRt  = Median(aRt);
        double const dRef = Median(aRef);
        printf("%-6s %-7s %7zu %11.1f ns %11.1f ns %8.2f %8.2f\n", Case.pszKind, Case.pszSize, Case.str.size(),
               dRt, dRef, dRt / dRef, Median(aRatio));
    }
    return 0;
}
