/*
 * Reaching a logger: NULL stands for the default logger, every record is
 * checked before use, and the lock (absent for loggers created without one)
 * is taken around every operation.
 */
#include "common/log/log-internal.h"

#include <tulo/err.h>

int rtLogResolve(PRTLOGGER *ppLogger)
{
    if (!*ppLogger)
    {
        *ppLogger = RTLogDefaultInstance();
        if (!*ppLogger)
            return VINF_LOG_NO_LOGGER;
    }
    return rtLogRecordCheck(*ppLogger);
}

int rtLogLock(PRTLOGGER pLogger)
{
    if (!pLogger->fHaveLock)
        return VINF_SUCCESS;
    return RTCritSectEnter(&pLogger->Lock);
}

void rtLogUnlock(PRTLOGGER pLogger)
{
    if (pLogger->fHaveLock)
        RTCritSectLeave(&pLogger->Lock);
}

int rtLogResolveAndLock(PRTLOGGER *ppLogger)
{
    int rc = rtLogResolve(ppLogger);
    if (rc != VINF_SUCCESS)
        return rc;
    rc = rtLogLock(*ppLogger);
    return RT_FAILURE(rc) ? rc : VINF_SUCCESS;
}
