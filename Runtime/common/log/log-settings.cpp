/*
 * Changing a logger's settings after creation: the three setting languages,
 * the custom prefix callback, and the end of a delayed file.
 */
#include "common/log/log-internal.h"

#include <tulo/err.h>

/** Runs one setting language on a resolved, locked logger. */
static int rtLogApplySetting(PRTLOGGER pLogger, const char *pszValue, int (*pfnApply)(PRTLOGGER, const char *))
{
    int rc = rtLogResolve(&pLogger);
    if (rc != VINF_SUCCESS)
        return rc;
    if (!RT_VALID_PTR(pszValue))
        return VERR_INVALID_POINTER;
    rc = rtLogLock(pLogger);
    if (RT_FAILURE(rc))
        return rc;
    rc = pfnApply(pLogger, pszValue);
    rtLogUnlock(pLogger);
    return rc;
}

int RTLogGroupSettings(PRTLOGGER pLogger, const char *pszValue)
{
    return rtLogApplySetting(pLogger, pszValue, rtLogGroupSettingsApply);
}

int RTLogFlags(PRTLOGGER pLogger, const char *pszValue)
{
    return rtLogApplySetting(pLogger, pszValue, rtLogFlagsApply);
}

int RTLogDestinations(PRTLOGGER pLogger, const char *pszValue)
{
    return rtLogApplySetting(pLogger, pszValue, rtLogDestinationsApply);
}

int RTLogSetCustomPrefixCallback(PRTLOGGER pLogger, PFNRTLOGPREFIX pfnCallback, void *pvUser)
{
    int const rc = rtLogResolveAndLock(&pLogger);
    if (rc != VINF_SUCCESS)
        return rc;
    pLogger->pfnPrefix       = pfnCallback;
    pLogger->pvPrefixUserArg = pvUser;
    rtLogUnlock(pLogger);
    return VINF_SUCCESS;
}

int RTLogClearFileDelayFlag(PRTLOGGER pLogger, PRTERRINFO pErrInfo)
{
    int rc = rtLogResolveAndLock(&pLogger);
    if (rc != VINF_SUCCESS)
        return rc;
    if (pLogger->fDestFlags & RTLOGDEST_F_DELAY_FILE)
    {
        pLogger->fDestFlags &= ~RTLOGDEST_F_DELAY_FILE;
        /* The open creation would have done: the files of an earlier run
         * move into the history rather than being replaced. */
        if ((pLogger->fDestFlags & RTLOGDEST_FILE) && !pLogger->fLogOpened)
            rc = rtLogFileOpenFirst(pLogger, pErrInfo);
        /* What waited goes out now, to the file when it opened. */
        rtLogFlushLocked(pLogger, true);
    }
    rtLogUnlock(pLogger);
    return rc;
}
