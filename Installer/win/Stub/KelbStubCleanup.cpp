/*
 * Cleanup records: every file and directory the run puts on disk or holds
 * open, newest first. The records hold the handles that keep the extracted
 * files unchanged until the installer has run, and at the end they drive the
 * removal, which is retried for a while because the installer (or a virus
 * scanner) may still hold a file for a moment after it returns.
 */
#include "KelbStub.h"

#include <tulo/err.h>
#include <tulo/mem.h>
#include <tulo/thread.h>

#include <string.h>

RTLISTANCHOR g_CleanupList;

/** Passes over the list, and the waits after each but the last. */
#define STUB_CLEANUP_PASSES 5
static const RTMSINTERVAL g_acMsStubCleanupWait[STUB_CLEANUP_PASSES - 1] = { 100, 3000, 3000, 3000 };

PSTUB_CLEANUP_REC StubAddCleanupRecord(const char *pszPath, bool fFile)
{
    size_t const cchPath = strlen(pszPath);
    PSTUB_CLEANUP_REC pRec = (PSTUB_CLEANUP_REC)RTMemAllocZ(RT_UOFFSETOF(STUB_CLEANUP_REC, szPath) + cchPath + 1);
    if (!pRec)
    {
        StubShowError("Out of memory!");
        return nullptr;
    }
    pRec->idxPkg      = -1;
    pRec->fFile       = fFile;
    pRec->fDontDelete = false;
    pRec->hHold       = NIL_RTFILE;
    if (fFile)
        pRec->hFile = NIL_RTFILE;
    else
        pRec->hDir  = NIL_RTDIR;
    memcpy(pRec->szPath, pszPath, cchPath + 1);
    RTListPrepend(&g_CleanupList, &pRec->ListEntry);
    return pRec;
}

static void stubReleaseRecord(PSTUB_CLEANUP_REC pRec)
{
    RTListNodeRemove(&pRec->ListEntry);
    RTMemFree(pRec);
}

/** Gone already counts as removed. */
static bool stubIsGone(int rc)
{
    return RT_SUCCESS(rc) || rc == VERR_FILE_NOT_FOUND || rc == VERR_PATH_NOT_FOUND;
}

/** One record of one pass: closes its handle, removes its object and
 * releases it when that worked (or was never to be done). */
static void stubCleanUpRecord(PSTUB_CLEANUP_REC pRec, bool fLastPass)
{
    if (pRec->fFile)
    {
        if (pRec->hFile != NIL_RTFILE)
        {
            if (RTFileIsValid(pRec->hFile))
            {
                int const rc = RTFileClose(pRec->hFile);
                if (RT_FAILURE(rc))
                    StubConsoleError("Cleanup file '%s' for #%u: RTFileClose(%p) failed: %Rrc", pRec->szPath,
                                     pRec->idxPkg, (void *)pRec->hFile, rc);
            }
            pRec->hFile = NIL_RTFILE;
        }
        if (pRec->fDontDelete)
        {
            stubReleaseRecord(pRec);
            return;
        }
        int const rc = RTFileDelete(pRec->szPath);
        if (stubIsGone(rc))
            stubReleaseRecord(pRec);
        else if (fLastPass)
            StubShowError("Failed to delete temporary file '%s': %Rrc", pRec->szPath, rc);
        return;
    }

    if (pRec->hDir != NIL_RTDIR)
    {
        if (RTDirIsValid(pRec->hDir))
        {
            int const rc = RTDirClose(pRec->hDir);
            if (RT_FAILURE(rc))
                StubConsoleError("Cleanup dir '%s' for #%u: RTDirClose(%p) failed: %Rrc", pRec->szPath, pRec->idxPkg,
                                 (void *)pRec->hDir, rc);
        }
        pRec->hDir = NIL_RTDIR;
    }
    if (pRec->hHold != NIL_RTFILE)
    {
        int const rc = RTFileClose(pRec->hHold);
        if (RT_FAILURE(rc))
            StubConsoleError("Cleanup dir '%s': closing the held handle failed: %Rrc", pRec->szPath, rc);
        pRec->hHold = NIL_RTFILE;
    }
    if (pRec->fDontDelete)
    {
        stubReleaseRecord(pRec);
        return;
    }
    int const rc = RTDirRemove(pRec->szPath);
    if (rc == VERR_DIR_NOT_EMPTY)
    {
        /* Something not ours is left inside (the installer's log, say): it
           stays, and so does the directory, without a word. */
        if (fLastPass)
            stubReleaseRecord(pRec);
    }
    else if (stubIsGone(rc))
        stubReleaseRecord(pRec);
    else if (fLastPass)
        StubShowError("Failed to delete temporary directory '%s': %Rrc", pRec->szPath, rc);
}

void StubCleanUp(const char *pszDir)
{
    for (unsigned iPass = 0; iPass < STUB_CLEANUP_PASSES; iPass++)
    {
        bool const fLastPass = iPass == STUB_CLEANUP_PASSES - 1;
        /* Newest first, so a directory's files go before the directory. */
        PRTLISTNODE pNext;
        for (PRTLISTNODE pNode = g_CleanupList.pNext; pNode != &g_CleanupList; pNode = pNext)
        {
            pNext = pNode->pNext;
            stubCleanUpRecord(RT_FROM_MEMBER(pNode, STUB_CLEANUP_REC, ListEntry), fLastPass);
        }

        if (RTListIsEmpty(&g_CleanupList) || fLastPass)
        {
            if (pszDir)
            {
                int const rc = RTDirRemove(pszDir);
                if (!stubIsGone(rc) && !fLastPass)
                {
                    RTThreadSleep(g_acMsStubCleanupWait[iPass]);
                    continue;
                }
            }
            return;
        }
        RTThreadSleep(g_acMsStubCleanupWait[iPass]);
    }
}

void StubReleaseCleanupList(void)
{
    while (!RTListIsEmpty(&g_CleanupList))
    {
        PSTUB_CLEANUP_REC pRec = RT_FROM_MEMBER(g_CleanupList.pNext, STUB_CLEANUP_REC, ListEntry);
        /* A run that only extracted still holds its directory: let it go. */
        if (pRec->hHold != NIL_RTFILE)
            RTFileClose(pRec->hHold);
        stubReleaseRecord(pRec);
    }
}
