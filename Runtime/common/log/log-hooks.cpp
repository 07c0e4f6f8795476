/*
 * What the always-present parts of the runtime do with the loggers once a
 * default or release logger exists: assertion texts go to both loggers and
 * are flushed at once, the exit callback flushes both, and error conversion
 * reports NT statuses it has no mapping for to the release logger. The parts
 * reach this code only through pointers set here, so that a program that
 * never creates a logger links none of it.
 */
#include "common/log/log-internal.h"

#include <tulo/assert.h>

#include "common/status/errconv-internal.h"
#include "r3/init.h"

/** Writes a text to one logger and flushes it; nothing without the logger. */
static void rtLogHookWriteFlush(PRTLOGGER pLogger, const char *pszFormat, va_list va)
{
    if (!pLogger)
        return;
    va_list vaCopy;
    va_copy(vaCopy, va);
    RTLogLoggerExV(pLogger, 0, UINT32_MAX, pszFormat, vaCopy);
    va_end(vaCopy);
    RTLogFlush(pLogger);
}

static void rtLogAssertHook(const char *pszFormat, va_list va)
{
    /* Only loggers that exist: an assertion must not create one. */
    PRTLOGGER const pLogger = RTLogGetDefaultInstance();
    rtLogHookWriteFlush(pLogger, pszFormat, va);
    PRTLOGGER const pRelLogger = RTLogRelGetDefaultInstance();
    if (pRelLogger != pLogger)
        rtLogHookWriteFlush(pRelLogger, pszFormat, va);
}

static void rtLogExitFlush(void)
{
    PRTLOGGER const pLogger = RTLogGetDefaultInstance();
    if (pLogger)
        RTLogFlush(pLogger);
    PRTLOGGER const pRelLogger = RTLogRelGetDefaultInstance();
    if (pRelLogger && pRelLogger != pLogger)
        RTLogFlush(pRelLogger);
}

static void rtLogErrConvertReport(int32_t rcNt, unsigned uLine)
{
    PRTLOGGER const pRelLogger = RTLogRelGetDefaultInstance();
    if (!pRelLogger)
        return;
    RTLogLoggerEx(pRelLogger, 0, UINT32_MAX, "AssertLogRel %s(%d) %s: %s\n", "Runtime/nt/RTErrConvertFromNtStatus.cpp",
                  (int)uLine, "int __cdecl RTErrConvertFromNtStatus(long)", (const char *)nullptr);
    RTLogLoggerEx(pRelLogger, 0, UINT32_MAX, "Unhandled error %#lx (%lu)\n", (unsigned long)(uint32_t)rcNt,
                  (unsigned long)(uint32_t)rcNt);
}

void rtLogInstallRuntimeHooks(void)
{
    /* Hooks a program installed itself stay. */
    if (!g_pfnAssertMsg1Hook)
        g_pfnAssertMsg1Hook = rtLogAssertHook;
    if (!g_pfnAssertMsg2Hook)
        g_pfnAssertMsg2Hook = rtLogAssertHook;
    g_pfnrtR3ExitLogFlush  = rtLogExitFlush;
    g_pfnrtErrConvertLogRel = rtLogErrConvertReport;
}
