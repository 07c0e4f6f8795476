/*
 * The scratch buffer and the destinations: formatted text goes into the
 * current buffer (with line prefixes when asked for), and a flush hands the
 * buffer to the ring buffer, or keeps it while the file is delayed, or
 * writes it to the file, the standard streams, the debugger and the
 * hypervisor channels.
 */
#include "common/log/log-internal.h"

#include <tulo/err.h>
#include <tulo/format.h>
#include <tulo/stream.h>
#include <tulo/time.h>

#include <string.h>

/** Flags that need the prefixing writer. */
#define RTLOG_PREFIXING_FLAGS (RTLOGFLAGS_PREFIX_MASK | RTLOGFLAGS_USECRLF)

static const char g_szDropMarker[]     = "\n[DROP DROP DROP]\n";
static const char g_szDropMarkerCrLf[] = "\r\n[DROP DROP DROP]\r\n";

static PRTLOGBUFFERDESC rtLogCurBuf(PRTLOGGER pLogger)
{
    return &pLogger->paBufDescs[pLogger->idxBufDesc];
}

/**
 * Writes the bytes to a standard stream and flushes it: the streams buffer
 * fully when they are not a console, and what the logger flushes must be out,
 * as it is in the file. A stream takes text through the format engine, where
 * a string ends at its first NUL, so the runs between NUL bytes go as counted
 * strings and each NUL as a character: the stream gets every byte the file gets.
 */
static void rtLogWriteStream(PRTSTREAM pStream, const char *pch, size_t cch)
{
    while (cch)
    {
        const char *pchNul = (const char *)memchr(pch, '\0', cch);
        size_t const cchRun = pchNul ? (size_t)(pchNul - pch) : cch;
        if (cchRun)
            RTStrmPrintf(pStream, "%.*s", (int)cchRun, pch);
        if (!pchNul)
            break;
        RTStrmPrintf(pStream, "%c", 0);
        pch += cchRun + 1;
        cch -= cchRun + 1;
    }
    RTStrmFlush(pStream);
}

void rtLogWriteDestinations(PRTLOGGER pLogger, const char *pch, size_t cch)
{
    if (!cch)
        return;
    uint32_t const fDest = pLogger->fDestFlags;
    if ((fDest & RTLOGDEST_FILE) && pLogger->fLogOpened)
    {
        PCRTLOGOUTPUTIF const pIf = pLogger->pOutputIf;
        size_t cbWritten = 0;
        if (RT_SUCCESS(pIf->pfnWrite(pIf, pLogger->pvOutputIfUser, pch, cch, &cbWritten)))
            pLogger->cbHistoryFileWritten += cbWritten;
        if (pLogger->fFlags & RTLOGFLAGS_FLUSH)
            pIf->pfnFlush(pIf, pLogger->pvOutputIfUser);
    }
    if (fDest & RTLOGDEST_STDOUT)
        rtLogWriteStream(g_pStdOut, pch, cch);
    if (fDest & RTLOGDEST_STDERR)
        rtLogWriteStream(g_pStdErr, pch, cch);
    if (fDest & RTLOGDEST_DEBUGGER)
        rtLogNativeWriteDebugger(pch, cch);
    if (fDest & RTLOGDEST_VMM)
        rtLogWriteVmm(pch, cch, false);
    if (fDest & RTLOGDEST_VMM_REL)
        rtLogWriteVmm(pch, cch, true);
}

/** The time slot rotation compares with the current file's. */
static uint32_t rtLogTimeSlot(PRTLOGGER pLogger)
{
    if (pLogger->cSecsHistoryTimeSlot == UINT32_MAX)
        return 0;
    return RTTimeProgramSecTS() / pLogger->cSecsHistoryTimeSlot;
}

/** Whether a rotation may happen now. Only between lines: a line written by
 * several statements (or flushed in the middle) stays in one file. */
static bool rtLogRotationWanted(PRTLOGGER pLogger)
{
    return pLogger->cHistory
        && (pLogger->fDestFlags & RTLOGDEST_FILE)
        && !(pLogger->fDestFlags & RTLOGDEST_F_DELAY_FILE)
        && !pLogger->fRotating
        && pLogger->fPendingPrefix;
}

void rtLogFlushLocked(PRTLOGGER pLogger, bool fStatementEnd)
{
    PRTLOGBUFFERDESC const pBuf = rtLogCurBuf(pLogger);
    uint32_t const cb = pBuf->offBuf;
    if ((pLogger->fDestFlags & RTLOGDEST_RINGBUF) && pLogger->pchRingBuf)
    {
        rtLogRingBufWrite(pLogger, pBuf->pchBuf, cb);
        pBuf->offBuf = 0;
    }
    else if (pLogger->fDestFlags & RTLOGDEST_F_DELAY_FILE)
    {
        /* Waiting for the file: keep the oldest half and mark the cut. */
        if (cb > pBuf->cbBuf / 2)
        {
            bool const fCrLf = (pLogger->fFlags & RTLOGFLAGS_USECRLF) != 0;
            const char *pszMarker = fCrLf ? g_szDropMarkerCrLf : g_szDropMarker;
            size_t const cchMarker = fCrLf ? sizeof(g_szDropMarkerCrLf) - 1 : sizeof(g_szDropMarker) - 1;
            uint32_t const off = pBuf->cbBuf / 2;
            memcpy(&pBuf->pchBuf[off], pszMarker, cchMarker);
            pBuf->offBuf = off + (uint32_t)cchMarker;
        }
        return;
    }
    else
    {
        pBuf->offBuf = 0;
        rtLogWriteDestinations(pLogger, pBuf->pchBuf, cb);
    }

    if (fStatementEnd && rtLogRotationWanted(pLogger))
        rtLogRotate(pLogger, rtLogTimeSlot(pLogger), false /*fForce*/, false /*fFirstOpen*/, nullptr);
}

void rtLogStatementEnd(PRTLOGGER pLogger)
{
    if (!(pLogger->fFlags & RTLOGFLAGS_BUFFERED))
        rtLogFlushLocked(pLogger, true);
    else if (   rtLogRotationWanted(pLogger)
             && (   pLogger->cbHistoryFileWritten >= pLogger->cbHistoryFileMax
                 || rtLogTimeSlot(pLogger) != pLogger->uHistoryTimeSlotStart))
        /* The buffered rest of the file's last line goes out before the file
         * is moved, so that no line is cut in two. */
        rtLogFlushLocked(pLogger, true);
}

/** Copies text into the scratch buffer, flushing whenever it fills. */
static void rtLogBufAppend(PRTLOGGER pLogger, const char *pch, size_t cch)
{
    while (cch)
    {
        PRTLOGBUFFERDESC const pBuf = rtLogCurBuf(pLogger);
        size_t const cbFree = pBuf->cbBuf - pBuf->offBuf;
        if (!cbFree)
        {
            rtLogFlushLocked(pLogger, false);
            continue;
        }
        size_t const cbChunk = cch < cbFree ? cch : cbFree;
        memcpy(&pBuf->pchBuf[pBuf->offBuf], pch, cbChunk);
        pBuf->offBuf += (uint32_t)cbChunk;
        pch += cbChunk;
        cch -= cbChunk;
    }
}

/** Makes sure cb bytes are free in the scratch buffer. */
static PRTLOGBUFFERDESC rtLogBufReserve(PRTLOGGER pLogger, uint32_t cb)
{
    PRTLOGBUFFERDESC pBuf = rtLogCurBuf(pLogger);
    if (pBuf->cbBuf - pBuf->offBuf < cb)
    {
        rtLogFlushLocked(pLogger, false);
        pBuf = rtLogCurBuf(pLogger);
    }
    return pBuf;
}

/** The prefixing writer: prefixes at each line start, CR LF line ends. */
static __attribute__((noinline)) void rtLogOutputPrefixed(PRTLOGGER pLogger, const char *pach, size_t cch)
{
    while (cch)
    {
        if (pLogger->fPendingPrefix)
        {
            /* The buffer holds at least 1 KiB, so the room is always there after a flush. */
            PRTLOGBUFFERDESC const pBuf = rtLogBufReserve(pLogger, RTLOG_PREFIX_ROOM);
            if (pLogger->fFlags & RTLOGFLAGS_PREFIX_MASK)
                pBuf->offBuf += (uint32_t)rtLogWritePrefixes(pLogger, &pBuf->pchBuf[pBuf->offBuf]);
            pLogger->fPendingPrefix = false;
        }
        const char *pchNewLine = (const char *)memchr(pach, '\n', cch);
        size_t const cchLine = pchNewLine ? (size_t)(pchNewLine - pach) : cch;
        rtLogBufAppend(pLogger, pach, cchLine);
        pach += cchLine;
        cch -= cchLine;
        if (pchNewLine)
        {
            if (pLogger->fFlags & RTLOGFLAGS_USECRLF)
                rtLogBufAppend(pLogger, "\r\n", 2);
            else
                rtLogBufAppend(pLogger, "\n", 1);
            pach++;
            cch--;
            pLogger->fPendingPrefix = true;
        }
    }
}

size_t rtLogOutput(void *pvArg, const char *pach, size_t cch)
{
    PRTLOGGER const pLogger = (PRTLOGGER)pvArg;
    if (!pach || !cch)
        return 0;
    if (pLogger->fFlags & RTLOG_PREFIXING_FLAGS)
        rtLogOutputPrefixed(pLogger, pach, cch);
    else
    {
        /* The engine hands over short pieces (literal runs, numbers): copy
         * them straight in while they fit. */
        PRTLOGBUFFERDESC const pBuf = rtLogCurBuf(pLogger);
        uint32_t const offBuf = pBuf->offBuf;
        if (cch <= pBuf->cbBuf - offBuf)
        {
            char *pchDst = &pBuf->pchBuf[offBuf];
            if (cch <= 16)
                for (size_t i = 0; i < cch; i++)
                    pchDst[i] = pach[i];
            else
                memcpy(pchDst, pach, cch);
            pBuf->offBuf = offBuf + (uint32_t)cch;
        }
        else
            rtLogBufAppend(pLogger, pach, cch);
        /* Where lines end matters here too: rotation waits for one. */
        pLogger->fPendingPrefix = pach[cch - 1] == '\n';
    }
    return cch;
}

/** The engine calls this for conversions it does not know: they print nothing. */
static size_t rtLogFormatUnknownType(void *pvArg, PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput,
                                     const char **ppszFormat, va_list *pArgs, int cchWidth, int cchPrecision,
                                     unsigned fFlags, char chArgSize)
{
    (void)pvArg; (void)pfnOutput; (void)pvArgOutput; (void)pArgs;
    (void)cchWidth; (void)cchPrecision; (void)fFlags; (void)chArgSize;
    (*ppszFormat)++;
    return 0;
}

void rtLogFormatLocked(PRTLOGGER pLogger, unsigned fFlags, unsigned iGroup, const char *pszFormat, va_list va)
{
    pLogger->fStmtFlags = fFlags;
    pLogger->iStmtGroup = iGroup;
    RTFmtV(rtLogOutput, pLogger, rtLogFormatUnknownType, nullptr, pszFormat, va);
}
