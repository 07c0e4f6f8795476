/*
 * Fuzz target of the loggers' three setting languages.
 *
 * The first byte picks the language order and the record's starting flags;
 * the rest is split at NUL bytes into up to three texts, each in an exactly
 * sized heap block so that AddressSanitizer reports any read past its end.
 * Each text goes through its language on a record with groups; afterwards
 * the record must still be consistent: the file name terminated within its
 * buffer, the counts within their limits, the ring buffer's markers intact.
 */
#include <tulo/err.h>

#include "common/log/log-internal.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char * const g_apszFuzzGroups[] =
{
    "DEFAULT", "RT_FILE", "RT_PATH", "grp", "mmio", "MMHeap", "MM_PHYS", "DEV_ACPI", "a", "",
};

void fuzzCheck(bool fOk)
{
    if (!fOk)
        __builtin_trap();
}

int fuzzApply(PRTLOGGER pLogger, unsigned iLanguage, const char *psz)
{
    switch (iLanguage % 3)
    {
        case 0:  return rtLogGroupSettingsApply(pLogger, psz);
        case 1:  return rtLogFlagsApply(pLogger, psz);
        default: return rtLogDestinationsApply(pLogger, psz);
    }
}

char   g_achFuzzDrained[64];
size_t g_cchFuzzDrained;

void fuzzCollect(PRTLOGGER, const char *pch, size_t cch)
{
    fuzzCheck(g_cchFuzzDrained + cch <= sizeof(g_achFuzzDrained));
    memcpy(&g_achFuzzDrained[g_cchFuzzDrained], pch, cch);
    g_cchFuzzDrained += cch;
}

/** Whether the text asks for a ring buffer larger than a fuzz run should
 * allocate (a value of more than 8 characters: over 95 MiB is possible). */
bool fuzzWantsHugeRing(const uint8_t *pb, size_t cb)
{
    static const char s_szWord[] = "ringbuf";
    size_t const cchWord = sizeof(s_szWord) - 1;
    for (size_t off = 0; off + cchWord < cb; off++)
    {
        if (memcmp(&pb[off], s_szWord, cchWord) != 0 || (pb[off + cchWord] != '=' && pb[off + cchWord] != ':'))
            continue;
        size_t offValue = off + cchWord + 1;
        while (offValue < cb && (pb[offValue] == ' ' || pb[offValue] == '\t' || pb[offValue] == '\n' || pb[offValue] == '\r'))
            offValue++;
        size_t cch = 0;
        while (offValue + cch < cb && pb[offValue + cch] && pb[offValue + cch] != ';' && pb[offValue + cch] != ' '
               && pb[offValue + cch] != '\t' && pb[offValue + cch] != '\n' && pb[offValue + cch] != '\r')
            cch++;
        if (cch > 8)
            return true;
    }
    return false;
}

} /* namespace */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pbData, size_t cbData)
{
    if (cbData < 1 || cbData > 8192)
        return 0;
    uint8_t const bControl = pbData[0];
    pbData++;
    cbData--;
    if (fuzzWantsHugeRing(pbData, cbData))
        return 0;

    uint32_t const fDest = (bControl & 0x10 ? RTLOGDEST_FIXED_FILE : 0) | (bControl & 0x20 ? RTLOGDEST_FIXED_DIR : 0);
    PRTLOGGER pLogger = nullptr;
    int rc = rtLogRecordAlloc(&pLogger, bControl & 0x40 ? RTLOGFLAGS_RESTRICT_GROUPS : 0,
                              RT_ELEMENTS(g_apszFuzzGroups), g_apszFuzzGroups, 0, 0, nullptr, fDest, 0, 0, 0,
                              nullptr, nullptr);
    fuzzCheck(rc == VINF_SUCCESS);
    if (bControl & 0x80)
        memcpy(pLogger->szFilename, "dir/old.log", sizeof("dir/old.log"));

    size_t off = 0;
    for (unsigned iText = 0; iText < 3 && off <= cbData; iText++)
    {
        const uint8_t *pbEnd = (const uint8_t *)memchr(&pbData[off], 0, cbData - off);
        size_t const cch = pbEnd ? (size_t)(pbEnd - &pbData[off]) : cbData - off;
        char *psz = (char *)malloc(cch + 1);
        if (!psz)
            abort();
        memcpy(psz, &pbData[off], cch);
        psz[cch] = '\0';

        rc = fuzzApply(pLogger, (bControl & 3) + iText, psz);
        /* The languages answer with statuses, never with informational codes. */
        fuzzCheck(rc <= VINF_SUCCESS);

        free(psz);
        off += cch + 1;
    }

    fuzzCheck(memchr(pLogger->szFilename, '\0', sizeof(pLogger->szFilename)) != nullptr);
    fuzzCheck(pLogger->cHistory < RTLOG_MAX_HISTORY);
    fuzzCheck(pLogger->cbHistoryFileMax != 0 && pLogger->cSecsHistoryTimeSlot != 0);
    fuzzCheck((pLogger->fFlags & RTLOGFLAGS_NO_LOCKING) == 0);
    /* A fixed file name and a fixed directory leave the name alone whatever the text. */
    if ((fDest & RTLOGDEST_FIXED_FILE) && (fDest & RTLOGDEST_FIXED_DIR))
        fuzzCheck(strcmp(pLogger->szFilename, bControl & 0x80 ? "dir/old.log" : "") == 0);
    if (pLogger->pchRingBuf)
    {
        fuzzCheck(pLogger->cbRingBuf >= RTLOG_RINGBUF_MIN_SIZE && pLogger->cbRingBuf <= RTLOG_RINGBUF_MAX_SIZE);
        fuzzCheck(pLogger->cbRingBuf % 64 == 0);
        fuzzCheck(memcmp(pLogger->pchRingBuf, RTLOG_RINGBUF_EYE_CATCHER, RTLOG_RINGBUF_MARKER_SIZE) == 0);
        fuzzCheck(memcmp(&pLogger->pchRingBuf[pLogger->cbRingBuf - RTLOG_RINGBUF_MARKER_SIZE],
                         RTLOG_RINGBUF_EYE_CATCHER_END, RTLOG_RINGBUF_MARKER_SIZE) == 0);
        /* Writing and draining a text that wraps must stay inside the block. */
        static const char s_szLine[] = "fuzz line\n";
        for (unsigned i = 0; i < 3; i++)
            rtLogRingBufWrite(pLogger, s_szLine, sizeof(s_szLine) - 1);
        g_cchFuzzDrained = 0;
        rtLogRingBufDrain(pLogger, fuzzCollect);
        fuzzCheck(g_cchFuzzDrained == 3 * (sizeof(s_szLine) - 1));
        fuzzCheck(memcmp(g_achFuzzDrained, "fuzz line\nfuzz line\nfuzz line\n", g_cchFuzzDrained) == 0);
        fuzzCheck(pLogger->cbRingBufUnflushed == 0);
    }
    rtLogRecordFree(pLogger);
    return 0;
}
