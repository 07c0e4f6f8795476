/*
 * Line prefixes: at the start of each line, the times, ids and names the
 * logger's flags ask for, each followed by one blank, always in the same
 * order so that columns line up.
 */
#include "common/log/log-internal.h"

#include <tulo/format.h>
#include <tulo/thread.h>
#include <tulo/time.h>

#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
# include <cpuid.h>
# include <x86intrin.h>
#endif

namespace {

/** Appends a text of at most cchMax characters, padded with blanks to cchMin, and a blank. */
size_t rtLogPrefixText(char *pch, const char *psz, size_t cchMin, size_t cchMax)
{
    // The copy stops at cchMax characters or at the terminator, and a null psz copies nothing; for
    // example "main" with cchMin 9 and cchMax 16 gives 4 characters, 5 pad blanks and the closing
    // blank, so 10 is returned.
    size_t cch = 0;
    if (psz)
        while (cch < cchMax && psz[cch])
        {
            pch[cch] = psz[cch];
            cch++;
        }
    while (cch < cchMin)
        pch[cch++] = ' ';
    pch[cch++] = ' ';
    return cch;
}

/** Appends a number and a blank. */
size_t rtLogPrefixNumber(char *pch, uint64_t u64, unsigned uBase, int cchWidth, unsigned fFlags)
{
    char szNum[64];
    // RTFmtNumber returns the length it formatted; only those characters are copied, and the blank
    // goes where the terminator would be, so the result is that length plus one.
    int const cch = RTFmtNumber(szNum, u64, uBase, cchWidth, 0, fFlags);
    memcpy(pch, szNum, (size_t)cch);
    pch[cch] = ' ';
    return (size_t)cch + 1;
}

/** A time stamp: 16 hex digits, or 16 blank-padded decimal digits with "dec";
 * with "rel" the difference to the previous one (never below 0). */
size_t rtLogPrefixStamp(PRTLOGGER pLogger, char *pch, uint64_t u64Now, uint64_t *pu64Last)
{
    uint64_t u64 = u64Now;
    if (pLogger->fFlags & RTLOGFLAGS_REL_TS)
    {
        // In relative mode the stamp is the distance to the reading saved in *pu64Last; a reading
        // below the saved one gives 0. The saved value starts at 0 in the zero-filled record, so
        // the first relative stamp equals the absolute reading.
        u64 = u64Now >= *pu64Last ? u64Now - *pu64Last : 0;
        *pu64Last = u64Now;
    }
    // Decimal stamps are padded with blanks to width 16; hex stamps get 16 zero-padded digits, so
    // both keep the same column width.
    if (pLogger->fFlags & RTLOGFLAGS_DECIMAL_TS)
        return rtLogPrefixNumber(pch, u64, 10, 16, 0);
    return rtLogPrefixNumber(pch, u64, 16, 16, RTFMT_F_ZEROPAD);
}

/** Hours (at least two digits), minutes, seconds and microseconds. */
size_t rtLogPrefixClock(char *pch, uint64_t cHours, unsigned cMinutes, unsigned cSeconds, unsigned cMicros)
{
    // Hours use at least two digits but are not capped, so 100 hours gives "100:05:07.000250"; the
    // blank overwrites the terminator RTFmtBuf wrote.
    size_t cch = RTFmtBuf(pch, 64, "%02llu:%02u:%02u.%06u", (unsigned long long)cHours, cMinutes, cSeconds, cMicros);
    pch[cch++] = ' ';
    return cch;
}

// Only x86 builds read the time stamp counter; elsewhere the TSC prefix always shows 0.
uint64_t rtLogReadTsc(void)
{
#if defined(__i386__) || defined(__x86_64__)
    return __rdtsc();
#else
    return 0;
#endif
}

// CPUID leaf 1 reports the initial APIC id in EBX bits 24 to 31; 0 is returned when the leaf is
// unavailable or the build is not x86.
unsigned rtLogApicId(void)
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned uEax = 0, uEbx = 0, uEcx = 0, uEdx = 0;
    if (__get_cpuid(1, &uEax, &uEbx, &uEcx, &uEdx))
        return (uEbx >> 24) & 0xff;
#endif
    return 0;
}

/** The name of the statement's flag within its group. */
const char *rtLogFlagName(uint32_t fFlags)
{
    static const char * const s_apszLevels[12] =
    {
        "level 1", "level 2", "level 3", "level 4", "level 5", "level 6",
        "level 7", "level 8", "level 9", "level 10", "level 11", "level 12"
    };
    // No flag set gives dashes; a value with more than one bit set fails the x & (x - 1) test (6 &
    // 5 = 4) and gives question marks.
    if (!fFlags)
        return "--------";
    if (fFlags & (fFlags - 1))
        return "????????";
    switch (fFlags)
    {
        case RTLOGGRPFLAGS_ENABLED: return "enabled";
        case RTLOGGRPFLAGS_FLOW:    return "flow";
        case RTLOGGRPFLAGS_WARN:    return "warn";
        default:                    break;
    }
    // The level bits are taken as LEVEL_1 shifted left by i, so LEVEL_1 << 2 maps to "level 3";
    // any other single bit falls through to the question marks.
    for (unsigned i = 0; i < 12; i++)
        if (fFlags == (RTLOGGRPFLAGS_LEVEL_1 << i))
            return s_apszLevels[i];
    return "????????";
}

} /* namespace */

// Appends, in one fixed order, a prefix for each prefix flag set in the logger's flags (read once
// here) at pch and returns the number of characters written; each prefix ends with one blank, and
// nothing else, such as a terminator, is appended after the last blank.
size_t rtLogWritePrefixes(PRTLOGGER pLogger, char *pch)
{
    uint64_t const fFlags = pLogger->fFlags;
    size_t off = 0;

    if (fFlags & RTLOGFLAGS_PREFIX_TS)
        off += rtLogPrefixStamp(pLogger, &pch[off], RTTimeNanoTS(), &pLogger->u64LastTs);
    if (fFlags & RTLOGFLAGS_PREFIX_TSC)
        off += rtLogPrefixStamp(pLogger, &pch[off], rtLogReadTsc(), &pLogger->u64LastTsc);
    if (fFlags & RTLOGFLAGS_PREFIX_MS_PROG)
        off += rtLogPrefixNumber(&pch[off], RTTimeProgramMilliTS(), 10, 9, RTFMT_F_ZEROPAD);
    if (fFlags & RTLOGFLAGS_PREFIX_TIME)
    {
        RTTIMESPEC Now;
        RTTIME Time;
        // When the time cannot be split into fields, a zero clock is written so the column still
        // appears; nanoseconds are divided by 1000 to give microseconds.
        if (RTTimeExplode(&Time, RTTimeNow(&Now)))
            off += rtLogPrefixClock(&pch[off], Time.u8Hour, Time.u8Minute, Time.u8Second, Time.u32Nanosecond / 1000);
        else
            off += rtLogPrefixClock(&pch[off], 0, 0, 0, 0);
    }
    if (fFlags & RTLOGFLAGS_PREFIX_TIME_PROG)
    {
        uint64_t const cMicros = RTTimeProgramMicroTS();
        // For example 3,725,000,123 microseconds gives 3725 seconds, shown as "01:02:05.000123".
        uint64_t const cSecs = cMicros / 1000000;
        off += rtLogPrefixClock(&pch[off], cSecs / 3600, (unsigned)(cSecs / 60 % 60), (unsigned)(cSecs % 60),
                                (unsigned)(cMicros % 1000000));
    }
    if (fFlags & RTLOGFLAGS_PREFIX_PID)
        off += rtLogPrefixNumber(&pch[off], rtLogNativeProcessId(), 16, 8, RTFMT_F_ZEROPAD);
    if (fFlags & RTLOGFLAGS_PREFIX_TID)
        off += rtLogPrefixNumber(&pch[off], (uint32_t)RTThreadNativeSelf(), 16, 8, RTFMT_F_ZEROPAD);
    if (fFlags & RTLOGFLAGS_PREFIX_THREAD)
        off += rtLogPrefixText(&pch[off], RTThreadSelfName(), 9, 16);
    if (fFlags & RTLOGFLAGS_PREFIX_CPUID)
        off += rtLogPrefixNumber(&pch[off], rtLogApicId(), 16, 2, RTFMT_F_ZEROPAD);
    if (fFlags & RTLOGFLAGS_PREFIX_CUSTOM)
    {
        if (pLogger->pfnPrefix)
        {
            char szCustom[RTLOG_CUSTOM_PREFIX_MAX + 1];
            // The callback's returned length is clamped to the size it was given, so the copy
            // never reads past szCustom; the blank is written even without a callback.
            size_t cch = pLogger->pfnPrefix(pLogger, szCustom, RTLOG_CUSTOM_PREFIX_MAX, pLogger->pvPrefixUserArg);
            if (cch > RTLOG_CUSTOM_PREFIX_MAX)
                cch = RTLOG_CUSTOM_PREFIX_MAX;
            memcpy(&pch[off], szCustom, cch);
            off += cch;
        }
        pch[off++] = ' ';
    }
    if (fFlags & RTLOGFLAGS_PREFIX_LOCK_COUNTS)
    {
        RTTHREAD const hSelf = RTThreadSelf();
        // With no thread handle, "?/?" with cchMin 0 and cchMax 3 gives three characters and a
        // blank.
        if (hSelf == NIL_RTTHREAD)
            off += rtLogPrefixText(&pch[off], "?/?", 0, 3);
        else
        {
            int32_t cRead  = RTLockValidatorReadLockGetCount(hSelf);
            int32_t cWrite = RTLockValidatorWriteLockGetCount(hSelf);
            // Clamping each count to 0..4095 keeps it within three hex digits, so the text is at
            // most "fff/fff".
            cRead  = cRead < 0 ? 0 : cRead > 4095 ? 4095 : cRead;
            cWrite = cWrite < 0 ? 0 : cWrite > 4095 ? 4095 : cWrite;
            size_t const cch = RTFmtBuf(&pch[off], 16, "%x/%x", (unsigned)cRead, (unsigned)cWrite);
            off += cch;
            pch[off++] = ' ';
        }
    }
    if (fFlags & RTLOGFLAGS_PREFIX_FLAG_NO)
        off += rtLogPrefixNumber(&pch[off], pLogger->fStmtFlags, 16, 8, RTFMT_F_ZEROPAD);
    if (fFlags & RTLOGFLAGS_PREFIX_FLAG)
    {
        uint32_t const iGroup = pLogger->iStmtGroup;
        // UINT32_MAX stands for no group, and an index at or past cGroups also yields null, which
        // prints only nine pad blanks.
        const char *pszName = iGroup != UINT32_MAX && iGroup < pLogger->cGroups ? pLogger->papszGroups[iGroup] : nullptr;
        off += rtLogPrefixText(&pch[off], pszName, 9, 16);
    }
    if (fFlags & RTLOGFLAGS_PREFIX_GROUP_NO)
    {
        // Without a group the column shows "-1" padded to three characters, the width of the hex
        // group number.
        if (pLogger->iStmtGroup == UINT32_MAX)
            off += rtLogPrefixText(&pch[off], "-1", 3, 3);
        else
            off += rtLogPrefixNumber(&pch[off], pLogger->iStmtGroup, 16, 3, RTFMT_F_ZEROPAD);
    }
    if (fFlags & RTLOGFLAGS_PREFIX_GROUP)
        off += rtLogPrefixText(&pch[off], rtLogFlagName(pLogger->fStmtFlags), 9, 16);
    return off;
}
