/*
 * The ring buffer destination: one block whose first and last 16 bytes are
 * markers (so that the text can be found in a memory dump) and whose middle
 * is written circularly. Only a flush writes its text elsewhere, and only the
 * text not written out before, so nothing is written twice.
 */
#include "common/log/log-internal.h"

#include <tulo/err.h>
#include <tulo/mem.h>

#include <string.h>

static uint32_t rtLogRingBufCapacity(uint32_t cbRingBuf)
{
    return cbRingBuf - 2 * RTLOG_RINGBUF_MARKER_SIZE;
}

uint32_t rtLogRingBufSize(uint64_t cbRequested)
{
    if (cbRequested == 0)
        return RTLOG_RINGBUF_DEFAULT_SIZE;
    if (cbRequested < RTLOG_RINGBUF_MIN_SIZE)
        return RTLOG_RINGBUF_MIN_SIZE;
    if (cbRequested > RTLOG_RINGBUF_MAX_SIZE)
        return RTLOG_RINGBUF_MAX_SIZE;
    return (uint32_t)((cbRequested + 63) & ~(uint64_t)63);
}

int rtLogRingBufAlloc(PRTLOGGER pLogger, uint32_t cbRingBuf)
{
    if (cbRingBuf < RTLOG_RINGBUF_MIN_SIZE || cbRingBuf > RTLOG_RINGBUF_MAX_SIZE)
        return VERR_OUT_OF_RANGE;
    if (pLogger->pchRingBuf && pLogger->cbRingBuf == cbRingBuf)
        return VINF_SUCCESS;

    char *pchNew = (char *)RTMemAllocZTag(cbRingBuf, "log-ringbuf");
    if (!pchNew)
        return VERR_NO_MEMORY;
    memcpy(pchNew, RTLOG_RINGBUF_EYE_CATCHER, RTLOG_RINGBUF_MARKER_SIZE);
    memcpy(&pchNew[cbRingBuf - RTLOG_RINGBUF_MARKER_SIZE], RTLOG_RINGBUF_EYE_CATCHER_END, RTLOG_RINGBUF_MARKER_SIZE);

    char *pchOld = pLogger->pchRingBuf;
    uint32_t const cbOldCap = pchOld ? rtLogRingBufCapacity(pLogger->cbRingBuf) : 0;
    uint32_t const offOldWrite = pLogger->offRingBufWrite;
    uint64_t const cbOldUnflushed = pLogger->cbRingBufUnflushed;

    pLogger->pchRingBuf         = pchNew;
    pLogger->cbRingBuf          = cbRingBuf;
    pLogger->offRingBufWrite    = 0;
    pLogger->cbRingBufUnflushed = 0;
    if (!pchOld)
        return VINF_SUCCESS;

    /* Keep the most recent text, the part ending at the old write position,
     * by writing it into the new ring: first what was written out already,
     * then (after the marker, when unflushed text is lost here) the rest. */
    uint32_t const cbNewCap = rtLogRingBufCapacity(cbRingBuf);
    uint32_t const cbKeep = cbOldCap < cbNewCap ? cbOldCap : cbNewCap;
    uint32_t const cbKeepUnflushed = cbOldUnflushed < cbKeep ? (uint32_t)cbOldUnflushed : cbKeep;
    const char *pchOldData = &pchOld[RTLOG_RINGBUF_MARKER_SIZE];
    char *pchText = (char *)RTMemAllocTag(cbKeep ? cbKeep : 1, "log-ringbuf");
    if (!pchText)
    {
        pLogger->pchRingBuf         = pchOld;
        pLogger->cbRingBuf          = cbOldCap + 2 * RTLOG_RINGBUF_MARKER_SIZE;
        pLogger->offRingBufWrite    = offOldWrite;
        pLogger->cbRingBufUnflushed = cbOldUnflushed;
        RTMemFree(pchNew);
        return VERR_NO_MEMORY;
    }
    if (cbKeep <= offOldWrite)
        memcpy(pchText, &pchOldData[offOldWrite - cbKeep], cbKeep);
    else
    {
        uint32_t const cbTail = cbKeep - offOldWrite;
        memcpy(pchText, &pchOldData[cbOldCap - cbTail], cbTail);
        memcpy(&pchText[cbTail], pchOldData, offOldWrite);
    }
    uint32_t const cbFlushed = cbKeep - cbKeepUnflushed;
    rtLogRingBufWrite(pLogger, pchText, cbFlushed);
    pLogger->cbRingBufUnflushed = 0;
    if (cbOldUnflushed > cbKeep)
        rtLogRingBufWrite(pLogger, RTLOG_RINGBUF_FLUSH_MARKER, sizeof(RTLOG_RINGBUF_FLUSH_MARKER) - 1);
    rtLogRingBufWrite(pLogger, &pchText[cbFlushed], cbKeepUnflushed);
    RTMemFree(pchText);
    RTMemFree(pchOld);
    return VINF_SUCCESS;
}

void rtLogRingBufWrite(PRTLOGGER pLogger, const char *pch, size_t cch)
{
    if (!pLogger->pchRingBuf || !cch)
        return;
    uint32_t const cbCap = rtLogRingBufCapacity(pLogger->cbRingBuf);
    char *pchData = &pLogger->pchRingBuf[RTLOG_RINGBUF_MARKER_SIZE];
    pLogger->cbRingBufUnflushed += cch;
    /* Of a text longer than the ring only its end survives. */
    if (cch > cbCap)
    {
        pch += cch - cbCap;
        cch = cbCap;
    }
    uint32_t off = pLogger->offRingBufWrite;
    while (cch)
    {
        size_t const cbChunk = cch < (size_t)(cbCap - off) ? cch : (size_t)(cbCap - off);
        memcpy(&pchData[off], pch, cbChunk);
        pch += cbChunk;
        cch -= cbChunk;
        off += (uint32_t)cbChunk;
        if (off == cbCap)
            off = 0;
    }
    pLogger->offRingBufWrite = off;
}

void rtLogRingBufDrain(PRTLOGGER pLogger, void (*pfnOutput)(PRTLOGGER pLogger, const char *pch, size_t cch))
{
    uint64_t const cbUnflushed = pLogger->cbRingBufUnflushed;
    if (!pLogger->pchRingBuf || !cbUnflushed)
        return;
    pLogger->cbRingBufUnflushed = 0;
    uint32_t const cbCap = rtLogRingBufCapacity(pLogger->cbRingBuf);
    const char *pchData = &pLogger->pchRingBuf[RTLOG_RINGBUF_MARKER_SIZE];
    uint32_t const offWrite = pLogger->offRingBufWrite;
    if (cbUnflushed > cbCap)
    {
        /* Some text was overwritten before it was written out: say so, then
         * the whole ring, oldest part first. */
        pfnOutput(pLogger, RTLOG_RINGBUF_FLUSH_MARKER, sizeof(RTLOG_RINGBUF_FLUSH_MARKER) - 1);
        pfnOutput(pLogger, &pchData[offWrite], cbCap - offWrite);
        pfnOutput(pLogger, pchData, offWrite);
    }
    else if (cbUnflushed <= offWrite)
        pfnOutput(pLogger, &pchData[offWrite - (uint32_t)cbUnflushed], (size_t)cbUnflushed);
    else
    {
        uint32_t const cbTail = (uint32_t)cbUnflushed - offWrite;
        pfnOutput(pLogger, &pchData[cbCap - cbTail], cbTail);
        pfnOutput(pLogger, pchData, offWrite);
    }
}
