/*
 * The process-wide loggers: the default logger, created from the
 * environment on first use, and the release logger, which only its owner
 * sets. Both are published and withdrawn atomically.
 */
#include "common/log/log-internal.h"

#include "common/misc/atomic-internal.h"

static PRTLOGGER volatile g_pLogger    = nullptr;
static PRTLOGGER volatile g_pRelLogger = nullptr;

PRTLOGGER RTLogGetDefaultInstance(void)
{
    return rtAtomicRead(&g_pLogger);
}

PRTLOGGER RTLogDefaultInstance(void)
{
    PRTLOGGER const pLogger = rtAtomicRead(&g_pLogger);
    return pLogger ? pLogger : RTLogDefaultInit();
}

bool rtLogInstancePublishDefault(PRTLOGGER pLogger)
{
    if (!rtAtomicCmpXchg(&g_pLogger, pLogger, (PRTLOGGER)nullptr))
        return false;
    rtLogInstallRuntimeHooks();
    return true;
}

PRTLOGGER RTLogRelGetDefaultInstance(void)
{
    return rtAtomicRead(&g_pRelLogger);
}

PRTLOGGER RTLogRelSetDefaultInstance(PRTLOGGER pLogger)
{
    if (pLogger)
        rtLogInstallRuntimeHooks();
    return rtAtomicXchg(&g_pRelLogger, pLogger);
}

void rtLogInstanceForget(PRTLOGGER pLogger)
{
    rtAtomicCmpXchg(&g_pLogger, (PRTLOGGER)nullptr, pLogger);
    rtAtomicCmpXchg(&g_pRelLogger, (PRTLOGGER)nullptr, pLogger);
}
