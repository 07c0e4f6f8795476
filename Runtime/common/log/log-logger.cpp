/*
 * Logging statements and flushing: the filter by logger, destination and
 * group, the muting of restricted groups, and the flush that also empties
 * the ring buffer.
 */
#include "common/log/log-internal.h"

#include <tulo/err.h>

/** Destinations that produce output somewhere. */
#define RTLOGDEST_OUTPUT_MASK (RTLOGDEST_FILE | RTLOGDEST_STDOUT | RTLOGDEST_STDERR | RTLOGDEST_DEBUGGER \
                               | RTLOGDEST_COM | RTLOGDEST_RINGBUF | RTLOGDEST_VMM | RTLOGDEST_VMM_REL | RTLOGDEST_USER)

/** Formats one statement with the lock held. */
static void rtLogFormatOne(PRTLOGGER pLogger, unsigned fFlags, unsigned iGroup, const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    rtLogFormatLocked(pLogger, fFlags, iGroup, pszFormat, va);
    va_end(va);
}

int RTLogLoggerExV(PRTLOGGER pLogger, unsigned fFlags, unsigned iGroup, const char *pszFormat, va_list va)
{
    if (!pLogger)
    {
        pLogger = RTLogDefaultInstance();
        if (!pLogger)
            return VINF_LOG_NO_LOGGER;
    }
    int rc = rtLogRecordCheck(pLogger);
    if (RT_FAILURE(rc))
        return rc;
    if (!RT_VALID_PTR(pszFormat))
        return VERR_INVALID_POINTER;

    /* A logger without groups has no group words to filter with. */
    if (iGroup != UINT32_MAX)
    {
        if (!pLogger->cGroups)
            iGroup = UINT32_MAX;
        else if (iGroup >= pLogger->cGroups)
            iGroup = 0;
    }
    uint32_t const fNeeded = fFlags | RTLOGGRPFLAGS_ENABLED;
    if (   (pLogger->fFlags & RTLOGFLAGS_DISABLED)
        || !(pLogger->fDestFlags & RTLOGDEST_OUTPUT_MASK)
        || !*pszFormat
        || (iGroup != UINT32_MAX && (pLogger->pafGroups[iGroup] & fNeeded) != fNeeded))
        return VINF_LOG_DISABLED;

    rc = rtLogLock(pLogger);
    if (RT_FAILURE(rc))
        return rc;

    bool fMuteNow = false;
    uint32_t cEntries = 0;
    if (   (pLogger->fFlags & RTLOGFLAGS_RESTRICT_GROUPS)
        && pLogger->pacEntriesPerGroup
        && iGroup != UINT32_MAX
        && (pLogger->pafGroups[iGroup] & RTLOGGRPFLAGS_RESTRICT))
    {
        cEntries = pLogger->pacEntriesPerGroup[iGroup];
        if (cEntries >= pLogger->cMaxEntriesPerGroup)
        {
            rtLogUnlock(pLogger);
            return VINF_LOG_DISABLED;
        }
        pLogger->pacEntriesPerGroup[iGroup] = ++cEntries;
        fMuteNow = cEntries == pLogger->cMaxEntriesPerGroup;
    }

    rtLogFormatLocked(pLogger, fFlags, iGroup, pszFormat, va);
    if (fMuteNow)
    {
        const char *pszName = pLogger->papszGroups[iGroup];
        if (pszName)
            rtLogFormatOne(pLogger, fFlags, iGroup, "%u messages from group %s (#%u), muting it.\n",
                           cEntries, pszName, iGroup);
        else
            rtLogFormatOne(pLogger, fFlags, iGroup, "%u messages from group #%u, muting it.\n", cEntries, iGroup);
    }
    rtLogStatementEnd(pLogger);
    rtLogUnlock(pLogger);
    return VINF_SUCCESS;
}

int RTLogLoggerEx(PRTLOGGER pLogger, unsigned fFlags, unsigned iGroup, const char *pszFormat, ...)
{
    va_list va;
    va_start(va, pszFormat);
    int const rc = RTLogLoggerExV(pLogger, fFlags, iGroup, pszFormat, va);
    va_end(va);
    return rc;
}

void rtLogPhaseMsg(PRTLOGGER pLogger, const char *pszFormat, ...)
{
    /* Called from phase callbacks with the lock held, also while the logger
     * is disabled for a rotation: the text goes straight out. */
    va_list va;
    va_start(va, pszFormat);
    rtLogFormatLocked(pLogger, 0, UINT32_MAX, pszFormat, va);
    va_end(va);
    rtLogFlushLocked(pLogger, false);
}

int RTLogFlush(PRTLOGGER pLogger)
{
    int const rc = rtLogResolveAndLock(&pLogger);
    if (rc != VINF_SUCCESS)
        return rc;
    rtLogFlushLocked(pLogger, true);
    rtLogRingBufDrain(pLogger, rtLogWriteDestinations);
    rtLogUnlock(pLogger);
    return VINF_SUCCESS;
}
