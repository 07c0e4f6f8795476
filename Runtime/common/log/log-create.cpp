/*
 * Creating and destroying loggers: the record, the settings from the
 * creator and from the environment, the file (rotating what an earlier run
 * left unless appending), the ring buffer, the lock and the begin and end
 * phases.
 */
#include "common/log/log-internal.h"

#include <tulo/env.h>
#include <tulo/err.h>
#include <tulo/errinfo.h>
#include <tulo/format.h>
#include <tulo/string.h>

#include <string.h>

/** Longest environment base: room for the longest suffix and the terminator. */
#define RTLOG_ENV_NAME_SIZE 128u

/** The value of the variable base + suffix, or NULL. */
static const char *rtLogEnvGet(const char *pszBase, const char *pszSuffix)
{
    char szName[RTLOG_ENV_NAME_SIZE];
    // With the length check in RTLogCreateExV the longest base is 112 bytes, so 112 + 14 for
    // "_MAX_PER_GROUP" + 1 terminator = 127 fits the 128-byte buffer; on a negative result no
    // variable is looked up at all.
    if (RTFmtBufChecked(szName, sizeof(szName), "%s%s", pszBase, pszSuffix) < 0)
        return nullptr;
    return RTEnvGet(szName);
}

/** Settings from the environment. A setting that is refused is reported in
 * the error information and creation goes on, so that a typo does not
 * silence the logger. The destinations before a refused one in the same text
 * stay applied; a refused group text changes no group. */
static void rtLogApplyEnv(PRTLOGGER pLogger, const char *pszBase, PRTERRINFO pErrInfo)
{
    // The four variables are read in a fixed order: destinations, flags, the group text under the
    // bare base name, then the per-group limit.
    const char *pszValue = rtLogEnvGet(pszBase, "_DEST");
    if (pszValue)
    {
        int const rc = rtLogDestinationsApply(pLogger, pszValue);
        if (RT_FAILURE(rc))
            RTErrInfoSetF(pErrInfo, rc, "%s_DEST: setting refused: '%s'", pszBase, pszValue);
    }
    pszValue = rtLogEnvGet(pszBase, "_FLAGS");
    if (pszValue)
        rtLogFlagsApply(pLogger, pszValue);
    // The empty suffix reads the variable named by the base itself, such as KELB_LOG.
    pszValue = rtLogEnvGet(pszBase, "");
    if (pszValue)
    {
        int const rc = rtLogGroupSettingsApply(pLogger, pszValue);
        if (RT_FAILURE(rc))
            RTErrInfoSetF(pErrInfo, rc, "%s: setting refused: '%s'", pszBase, pszValue);
    }
    pszValue = rtLogEnvGet(pszBase, "_MAX_PER_GROUP");
    if (pszValue)
    {
        uint32_t cMax = 0;
        // Any status other than VINF_SUCCESS is refused, including non-failure ones, which are
        // reported as VERR_INVALID_PARAMETER so that the error information always holds a failure
        // code; a value of 0 is stored as UINT32_MAX.
        int const rc = RTStrParseU32Whole(pszValue, 10, &cMax);
        if (rc == VINF_SUCCESS)
            pLogger->cMaxEntriesPerGroup = cMax ? cMax : UINT32_MAX;
        else
            RTErrInfoSetF(pErrInfo, RT_FAILURE(rc) ? rc : VERR_INVALID_PARAMETER,
                          "%s_MAX_PER_GROUP: not a decimal number: '%s'", pszBase, pszValue);
    }
}

/** Opens the file at creation. Without appending, a rotation that could not
 * open the new file is followed by one more open. */
static void rtLogCreateOpenFile(PRTLOGGER pLogger, PRTERRINFO pErrInfo)
{
    rtLogFileOpenFirst(pLogger, pErrInfo);
    // The written-byte count is reset before the retry so that the second open starts the size
    // count from zero.
    if (!(pLogger->fFlags & RTLOGFLAGS_APPEND) && !pLogger->fLogOpened)
    {
        pLogger->cbHistoryFileWritten = 0;
        rtLogFileOpen(pLogger, pErrInfo);
    }
}

int RTLogCreateExV(PRTLOGGER *ppLogger, const char *pszEnvVarBase, uint64_t fFlags, const char *pszGroupSettings,
                   uint32_t cGroups, const char * const *papszGroups, uint32_t cMaxEntriesPerGroup,
                   uint32_t cBufDescs, PRTLOGBUFFERDESC paBufDescs, uint32_t fDestFlags, PFNRTLOGPHASE pfnPhase,
                   uint32_t cHistory, uint64_t cbHistoryFileMax, uint32_t cSecsHistoryTimeSlot,
                   PCRTLOGOUTPUTIF pOutputIf, void *pvOutputIfUser, PRTERRINFO pErrInfo,
                   const char *pszFilenameFmt, va_list va)
{
    if (pszEnvVarBase && !RT_VALID_PTR(pszEnvVarBase))
        return VERR_INVALID_POINTER;
    if (pszGroupSettings && !RT_VALID_PTR(pszGroupSettings))
        return VERR_INVALID_POINTER;
    if (pszFilenameFmt && !RT_VALID_PTR(pszFilenameFmt))
        return VERR_INVALID_POINTER;
    // sizeof("_MAX_PER_GROUP") is 15 with its terminator, so bases of 113 bytes or more are
    // refused before anything is allocated.
    if (pszEnvVarBase && strlen(pszEnvVarBase) >= RTLOG_ENV_NAME_SIZE - sizeof("_MAX_PER_GROUP"))
        return VERR_BUFFER_OVERFLOW;

    PRTLOGGER pLogger = nullptr;
    int rc = rtLogRecordAlloc(&pLogger, fFlags, cGroups, papszGroups, cMaxEntriesPerGroup, cBufDescs, paBufDescs,
                              fDestFlags, cHistory, cbHistoryFileMax, cSecsHistoryTimeSlot, pOutputIf, pvOutputIfUser);
    if (RT_FAILURE(rc))
        return rc;
    // Without a caller interface, the file interface is used with the record itself as user value,
    // which the rtLogFileIf functions cast back to the logger.
    if (!pLogger->pOutputIf)
    {
        pLogger->pOutputIf      = &g_RTLogFileOutputIf;
        pLogger->pvOutputIfUser = pLogger;
    }
    pLogger->pfnPhase = pfnPhase;
    // The creator's group text goes in before rtLogApplyEnv applies the environment's, which comes
    // later.
    if (pszGroupSettings)
        rtLogGroupSettingsApply(pLogger, pszGroupSettings);

    if (pszFilenameFmt)
    {
        /* A cut file name would be another file: refuse it. */
        if (RTFmtBufCheckedV(pLogger->szFilename, sizeof(pLogger->szFilename), pszFilenameFmt, va) < 0)
        {
            rc = RTErrInfoSet(pErrInfo, VERR_FILENAME_TOO_LONG, "the log file name is too long");
            rtLogRecordFree(pLogger);
            return rc;
        }
        // An empty formatted name leaves RTLOGDEST_FILE as the flags already had it.
        if (pLogger->szFilename[0])
            pLogger->fDestFlags |= RTLOGDEST_FILE;
    }
    if (pszEnvVarBase)
        rtLogApplyEnv(pLogger, pszEnvVarBase, pErrInfo);

    // A delay only means something for a file, so it is dropped without one; otherwise a file
    // destination is opened now unless delayed.
    if ((pLogger->fDestFlags & RTLOGDEST_F_DELAY_FILE) && !(pLogger->fDestFlags & RTLOGDEST_FILE))
        pLogger->fDestFlags &= ~RTLOGDEST_F_DELAY_FILE;
    if ((pLogger->fDestFlags & RTLOGDEST_FILE) && !(pLogger->fDestFlags & RTLOGDEST_F_DELAY_FILE))
        rtLogCreateOpenFile(pLogger, pErrInfo);
    // A ring buffer requested without one, through the flags or a bare "ringbuf" word, is
    // allocated here at the record's current size.
    if ((pLogger->fDestFlags & RTLOGDEST_RINGBUF) && !pLogger->pchRingBuf)
        rc = rtLogRingBufAlloc(pLogger, pLogger->cbRingBuf);

    if (RT_SUCCESS(rc) && !(fFlags & RTLOGFLAGS_NO_LOCKING))
    {
        // fHaveLock is set only after a successful init; rtLogLock and rtLogUnlock do nothing
        // while it is clear.
        rc = RTCritSectInit(&pLogger->Lock);
        if (RT_SUCCESS(rc))
            pLogger->fHaveLock = true;
        else
            RTErrInfoSet(pErrInfo, rc, "failed to create semaphore");
    }
    // No lock needs deleting here: a failure either comes from the ring buffer, which skips the
    // lock, or from the lock's own initialisation.
    if (RT_FAILURE(rc))
    {
        if (pLogger->fLogOpened)
            pLogger->pOutputIf->pfnClose(pLogger->pOutputIf, pLogger->pvOutputIfUser);
        rtLogRecordFree(pLogger);
        return rc;
    }

    // The begin phase runs under the lock; fCreated is set afterwards, and RTLogDestroy calls the
    // end phase only when it is set.
    if (pfnPhase)
    {
        rtLogLock(pLogger);
        pfnPhase(pLogger, RTLOGPHASE_BEGIN, rtLogPhaseMsg);
        rtLogUnlock(pLogger);
    }
    pLogger->fCreated = true;
    *ppLogger = pLogger;
    return VINF_SUCCESS;
}

int RTLogCreateEx(PRTLOGGER *ppLogger, const char *pszEnvVarBase, uint64_t fFlags, const char *pszGroupSettings,
                  uint32_t cGroups, const char * const *papszGroups, uint32_t cMaxEntriesPerGroup,
                  uint32_t cBufDescs, PRTLOGBUFFERDESC paBufDescs, uint32_t fDestFlags, PFNRTLOGPHASE pfnPhase,
                  uint32_t cHistory, uint64_t cbHistoryFileMax, uint32_t cSecsHistoryTimeSlot,
                  PCRTLOGOUTPUTIF pOutputIf, void *pvOutputIfUser, PRTERRINFO pErrInfo,
                  const char *pszFilenameFmt, ...)
{
    va_list va;
    va_start(va, pszFilenameFmt);
    int const rc = RTLogCreateExV(ppLogger, pszEnvVarBase, fFlags, pszGroupSettings, cGroups, papszGroups,
                                  cMaxEntriesPerGroup, cBufDescs, paBufDescs, fDestFlags, pfnPhase, cHistory,
                                  cbHistoryFileMax, cSecsHistoryTimeSlot, pOutputIf, pvOutputIfUser, pErrInfo,
                                  pszFilenameFmt, va);
    va_end(va);
    return rc;
}

// The group text comes before the environment base here, unlike RTLogCreateEx; no limit per group,
// no buffers, phase, history, interface or error information.
int RTLogCreate(PRTLOGGER *ppLogger, uint64_t fFlags, const char *pszGroupSettings, const char *pszEnvVarBase,
                unsigned cGroups, const char * const *papszGroups, uint32_t fDestFlags,
                const char *pszFilenameFmt, ...)
{
    va_list va;
    va_start(va, pszFilenameFmt);
    int const rc = RTLogCreateExV(ppLogger, pszEnvVarBase, fFlags, pszGroupSettings, cGroups, papszGroups,
                                  UINT32_MAX, 0, nullptr, fDestFlags, nullptr, 0, 0, 0, nullptr, nullptr, nullptr,
                                  pszFilenameFmt, va);
    va_end(va);
    return rc;
}

int RTLogDestroy(PRTLOGGER pLogger)
{
    if (!pLogger)
        return VINF_SUCCESS;
    int rc = rtLogRecordCheck(pLogger);
    if (RT_FAILURE(rc))
        return rc;
    /* Nobody reaches it through the process-wide pointers any more. */
    rtLogInstanceForget(pLogger);

    rc = rtLogLock(pLogger);
    if (RT_FAILURE(rc))
        return rc;
    // Teardown runs under the lock in a fixed order: disable, flush, drain the ring buffer into
    // the destinations, end phase, close the file.
    pLogger->fFlags |= RTLOGFLAGS_DISABLED;
    rtLogFlushLocked(pLogger, false);
    rtLogRingBufDrain(pLogger, rtLogWriteDestinations);
    if (pLogger->pfnPhase && pLogger->fCreated)
        pLogger->pfnPhase(pLogger, RTLOGPHASE_END, rtLogPhaseMsg);
    if (pLogger->fLogOpened)
    {
        pLogger->pOutputIf->pfnClose(pLogger->pOutputIf, pLogger->pvOutputIfUser);
        pLogger->fLogOpened = false;
    }
    rtLogUnlock(pLogger);
    if (pLogger->fHaveLock)
    {
        // The flag is cleared before deletion, so any later rtLogLock or rtLogUnlock on this
        // record skips the lock.
        pLogger->fHaveLock = false;
        RTCritSectDelete(&pLogger->Lock);
    }
    rtLogRecordFree(pLogger);
    return VINF_SUCCESS;
}
