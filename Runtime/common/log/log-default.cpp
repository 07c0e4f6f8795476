/*
 * The default logger: created once, the first time a logging call names no
 * logger, entirely from the environment (KELB_LOG, KELB_LOG_DEST,
 * KELB_LOG_FLAGS, KELB_LOG_MAX_PER_GROUP), with a file in the current
 * directory named after the time, the program and the process.
 *
 * Callers that arrive while another thread creates it wait for the result
 * instead of losing their statement; the creating thread itself, should
 * something in the creation log without a logger, gets none at once.
 */
#include "common/log/log-default.h"
#include "common/log/log-internal.h"

#include "common/misc/atomic-internal.h"

#include <tulo/errinfo.h>
#include <tulo/once.h>
#include <tulo/process.h>
#include <tulo/thread.h>
#include <tulo/time.h>

static RTONCE                   g_DefaultLoggerOnce      = RTONCE_INITIALIZER;
static RTNATIVETHREAD volatile  g_hDefaultLoggerCreator  = NIL_RTNATIVETHREAD;

static int rtLogDefaultCreate(void *pvUser)
{
    (void)pvUser;
    rtAtomicWrite(&g_hDefaultLoggerCreator, RTThreadNativeSelf());

    rtLogDefaultCheckGroups(g_apszRTLogDefaultGroups, g_aRTLogProductGroupDefs,
                            RT_ELEMENTS(g_aRTLogProductGroupDefs));

    const char *pszProgram = g_szExePath[0] ? &g_szExePath[g_offExeName] : "";
    if (!*pszProgram)
        pszProgram = "Kelb";
    uint32_t const uPid = rtLogNativeProcessId();
    RTTIMESPEC Now;
    RTTIME Time = {};
    RTTimeExplode(&Time, RTTimeNow(&Now));

    /* Milliseconds after the seconds, so that the three digits are all used. */
    PRTLOGGER pLogger = nullptr;
    char szErr[512];
    RTERRINFO ErrInfo;
    RTErrInfoInit(&ErrInfo, szErr, sizeof(szErr));
    int const rc = RTLogCreateEx(&pLogger, "KELB_LOG", 0, nullptr, RTLOG_DEFAULT_GROUP_COUNT, g_apszRTLogDefaultGroups,
                                 UINT32_MAX, 0, nullptr, RTLOGDEST_FILE, nullptr, 0, 0, 0, nullptr, nullptr, &ErrInfo,
                                 "./%04d-%02d-%02d-%02d-%02d-%02d.%03d-%s-%d.log",
                                 (int)Time.i32Year, (int)Time.u8Month, (int)Time.u8MonthDay, (int)Time.u8Hour,
                                 (int)Time.u8Minute, (int)Time.u8Second, (int)(Time.u32Nanosecond / 1000000),
                                 pszProgram, (int)uPid);
    if (RT_SUCCESS(rc))
    {
        char szTime[80];
        if (!RTTimeSpecToString(&Now, szTime, sizeof(szTime)))
            szTime[0] = '\0';
        uint32_t const uParentPid = rtLogNativeParentProcessId();
        RTLogLoggerEx(pLogger, 0, UINT32_MAX,
                      "Log created: %s\nProcess ID:  %d (%#x)\nParent PID:  %d (%#x)\nExecutable:  %s\n",
                      szTime, (int)uPid, uPid, (int)uParentPid, uParentPid, g_szExePath);
        RTLogLoggerEx(pLogger, 0, UINT32_MAX, "Commandline: %ls\n", rtLogNativeCommandLine());
        /* A setting the environment got wrong is said where the user looks. */
        if (ErrInfo.fFlags & RTERRINFO_FLAGS_SET)
            RTLogLoggerEx(pLogger, 0, UINT32_MAX, "Settings:    %s (%Rrc)\n", szErr, ErrInfo.rc);
        if (!rtLogInstancePublishDefault(pLogger))
            RTLogDestroy(pLogger);
    }

    rtAtomicWrite(&g_hDefaultLoggerCreator, NIL_RTNATIVETHREAD);
    /* A failed creation is remembered too: it is not retried on every call. */
    return VINF_SUCCESS;
}

PRTLOGGER RTLogDefaultInit(void)
{
    PRTLOGGER const pLogger = RTLogGetDefaultInstance();
    if (pLogger)
        return pLogger;
    if (rtAtomicRead(&g_hDefaultLoggerCreator) == RTThreadNativeSelf())
        return nullptr;
    RTOnce(&g_DefaultLoggerOnce, rtLogDefaultCreate, nullptr, nullptr);
    return RTLogGetDefaultInstance();
}
