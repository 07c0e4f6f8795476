/*
 * The log file: opening it (with retries while another process holds it)
 * and rotating it into numbered history files by size or by time.
 *
 * A rotation must neither lose a line nor overwrite a history file it should
 * have moved. It runs only between statements (the caller flushes first). A
 * missing history file does not make it delete the next one. When a file
 * cannot be moved, the moves already made are undone and the current file
 * is opened again for appending, so every file keeps its text; the next
 * period tries again.
 */
#include "common/log/log-internal.h"

#include <tulo/err.h>
#include <tulo/errinfo.h>
#include <tulo/format.h>
#include <tulo/thread.h>
#include <tulo/time.h>

const uint32_t g_acMsLogBackoff[21] =
{
    10, 10, 10, 20, 50, 100, 200, 200, 200, 200, 500, 500, 500, 500,
    1000, 1000, 1000, 1000, 1000, 1000, 1000
};

/** Room for the file name and a history suffix. */
#define RTLOG_HISTORY_NAME_SIZE (RTLOG_FILENAME_SIZE + 16)

int rtLogFileOpen(PRTLOGGER pLogger, PRTERRINFO pErrInfo)
{
    PCRTLOGOUTPUTIF const pIf = pLogger->pOutputIf;
    void * const pvUser = pLogger->pvOutputIfUser;
    bool const fAppend = (pLogger->fFlags & RTLOGFLAGS_APPEND) != 0;

    uint32_t fOpen = (uint32_t)RTFILE_O_WRITE;
    if (fAppend)
        fOpen |= (uint32_t)(RTFILE_O_APPEND | RTFILE_O_OPEN_CREATE);
    else
    {
        pIf->pfnDelete(pIf, pvUser, pLogger->szFilename);
        fOpen |= (uint32_t)RTFILE_O_CREATE;
    }
    if (pLogger->fFlags & RTLOGFLAGS_WRITE_THROUGH)
        fOpen |= (uint32_t)RTFILE_O_WRITE_THROUGH;
    fOpen |= (uint32_t)((pLogger->fDestFlags & RTLOGDEST_F_NO_DENY) ? RTFILE_O_DENY_NOT_DELETE : RTFILE_O_DENY_NONE);

    int rc;
    for (unsigned iTry = 0;; iTry++)
    {
        rc = pIf->pfnOpen(pIf, pvUser, pLogger->szFilename, fOpen);
        if (RT_SUCCESS(rc))
            break;
        bool const fRetry = rc == VERR_SHARING_VIOLATION || (rc == VERR_ALREADY_EXISTS && !fAppend);
        if (!fRetry || iTry >= RT_ELEMENTS(g_acMsLogBackoff))
            break;
        RTThreadSleep(g_acMsLogBackoff[iTry]);
        if (!fAppend)
            pIf->pfnDelete(pIf, pvUser, pLogger->szFilename);
    }

    if (RT_FAILURE(rc))
    {
        pLogger->fLogOpened = false;
        RTErrInfoSetF(pErrInfo, rc, "could not open file '%s' (fOpen=%#x)", pLogger->szFilename, fOpen);
        return rc;
    }
    pLogger->fLogOpened = true;
    uint64_t cbFile = 0;
    if (RT_FAILURE(pIf->pfnQuerySize(pIf, pvUser, &cbFile)))
        cbFile = 0;
    pLogger->cbHistoryFileWritten = cbFile;
    return VINF_SUCCESS;
}

/** Moves one file to its history name, retrying while it is held elsewhere. */
static int rtLogRenameWithRetry(PRTLOGGER pLogger, const char *pszSrc, const char *pszDst)
{
    PCRTLOGOUTPUTIF const pIf = pLogger->pOutputIf;
    for (unsigned iTry = 0;; iTry++)
    {
        int const rc = pIf->pfnRename(pIf, pLogger->pvOutputIfUser, pszSrc, pszDst, RTPATHRENAME_FLAGS_REPLACE);
        if (rc != VERR_SHARING_VIOLATION || iTry >= RT_ELEMENTS(g_acMsLogBackoff))
            return rc;
        RTThreadSleep(g_acMsLogBackoff[iTry]);
    }
}

/** The name of history file i (0: the current file). */
static void rtLogHistoryName(PRTLOGGER pLogger, uint32_t i, char *pszBuf, size_t cbBuf)
{
    if (i == 0)
        RTFmtBuf(pszBuf, cbBuf, "%s", pLogger->szFilename);
    else
        RTFmtBuf(pszBuf, cbBuf, "%s.%u", pLogger->szFilename, i);
}

/**
 * Shifts name, name.1, ... name.(cHistory - 1) up by one; the oldest file,
 * name.(cHistory), is replaced. A file that does not exist is passed over.
 * When a file cannot be moved, the moves made so far are undone, so that a
 * failed rotation leaves every file where it was; false then.
 */
static bool rtLogShiftHistory(PRTLOGGER pLogger, uint32_t cHistory)
{
    PCRTLOGOUTPUTIF const pIf = pLogger->pOutputIf;
    char szSrc[RTLOG_HISTORY_NAME_SIZE];
    char szDst[RTLOG_HISTORY_NAME_SIZE];
    for (uint32_t i = cHistory; i-- > 0;)
    {
        rtLogHistoryName(pLogger, i, szSrc, sizeof(szSrc));
        rtLogHistoryName(pLogger, i + 1, szDst, sizeof(szDst));
        int const rc = rtLogRenameWithRetry(pLogger, szSrc, szDst);
        if (RT_SUCCESS(rc) || rc == VERR_FILE_NOT_FOUND || rc == VERR_PATH_NOT_FOUND)
            continue;

        /* Above i every file moved up by one or was not there: move back
         * what is there, never replacing anything. */
        for (uint32_t j = i + 1; j < cHistory; j++)
        {
            rtLogHistoryName(pLogger, j + 1, szSrc, sizeof(szSrc));
            rtLogHistoryName(pLogger, j, szDst, sizeof(szDst));
            pIf->pfnRename(pIf, pLogger->pvOutputIfUser, szSrc, szDst, 0);
        }
        return false;
    }

    /* History files beyond the count, left by a run that kept more. */
    for (uint32_t i = cHistory + 1; i < RTLOG_MAX_HISTORY; i++)
    {
        rtLogHistoryName(pLogger, i, szDst, sizeof(szDst));
        if (RT_FAILURE(pIf->pfnDelete(pIf, pLogger->pvOutputIfUser, szDst)))
            break;
    }
    return true;
}

int rtLogRotate(PRTLOGGER pLogger, uint32_t uTimeSlot, bool fForce, bool fFirstOpen, PRTERRINFO pErrInfo)
{
    if (pLogger->fRotating)
        return VINF_SUCCESS;
    if (   !fForce
        && pLogger->cbHistoryFileWritten < pLogger->cbHistoryFileMax
        && uTimeSlot == pLogger->uHistoryTimeSlotStart)
        return VINF_SUCCESS;

    /* Nothing is logged and nothing rotates again while the files move. */
    uint64_t const fSavedFlags = pLogger->fFlags;
    uint32_t const cHistory = pLogger->cHistory;
    pLogger->fFlags |= RTLOGFLAGS_DISABLED;
    pLogger->cHistory = 0;
    pLogger->fRotating = true;

    PCRTLOGOUTPUTIF const pIf = pLogger->pOutputIf;
    /* The rotation that comes with the first open is not reported: at
     * creation it would come before the begin phase, and when a delayed file
     * opens, the text that waited for it belongs in the new file, not in the
     * one an earlier run left. */
    PFNRTLOGPHASE const pfnPhase = pLogger->fCreated && !fFirstOpen ? pLogger->pfnPhase : nullptr;
    if (pLogger->fLogOpened)
    {
        if (pfnPhase)
            pfnPhase(pLogger, RTLOGPHASE_PREROTATE, rtLogPhaseMsg);
        pIf->pfnClose(pIf, pLogger->pvOutputIfUser);
        pLogger->fLogOpened = false;
    }

    bool const fMoved = rtLogShiftHistory(pLogger, cHistory);
    pLogger->cbHistoryFileWritten  = 0;
    pLogger->uHistoryTimeSlotStart = uTimeSlot;
    /* What did not move is opened again and appended to, never replaced. */
    if (!fMoved)
        pLogger->fFlags |= RTLOGFLAGS_APPEND;
    int const rc = rtLogFileOpen(pLogger, pErrInfo);
    if (!fMoved)
        pLogger->cbHistoryFileWritten = 0;

    if (pfnPhase && pLogger->fLogOpened)
        pfnPhase(pLogger, RTLOGPHASE_POSTROTATE, rtLogPhaseMsg);

    pLogger->fFlags = fSavedFlags;
    pLogger->cHistory = cHistory;
    pLogger->fRotating = false;
    return rc;
}

int rtLogFileOpenFirst(PRTLOGGER pLogger, PRTERRINFO pErrInfo)
{
    uint32_t const uSlot = pLogger->cSecsHistoryTimeSlot == UINT32_MAX
                         ? 0 : RTTimeProgramSecTS() / pLogger->cSecsHistoryTimeSlot;
    pLogger->uHistoryTimeSlotStart = uSlot;
    if (pLogger->fFlags & RTLOGFLAGS_APPEND)
    {
        int rc = rtLogFileOpen(pLogger, pErrInfo);
        if (RT_SUCCESS(rc) && pLogger->cHistory)
            rc = rtLogRotate(pLogger, uSlot, false /*fForce*/, true /*fFirstOpen*/, pErrInfo);
        return rc;
    }
    pLogger->cbHistoryFileWritten = UINT64_MAX;
    return rtLogRotate(pLogger, uSlot, true /*fForce*/, true /*fFirstOpen*/, pErrInfo);
}
