/*
 * The extraction directory of a run that names none. An unelevated run works
 * in a private directory under the user's temporary directory, as it always
 * has. An elevated run must not: its token carries the same user SID as the
 * user's unelevated processes, the user owns %TEMP% (and may rename anything
 * in it) and writes the environment that names it. So an elevated run, and
 * one as the system account, works under the system's own temporary
 * directory, found from the Windows directory and never from the
 * environment, in a directory made and opened in one step that only SYSTEM
 * and Administrators may touch, held open without delete sharing until
 * cleanup.
 */
#include "KelbStub.h"

#include <tulo/err.h>
#include <tulo/errconv.h>
#include <tulo/path.h>
#include <tulo/pathspecial.h>
#include <tulo/dir.h>
#include <tulo/string.h>
#include <tulo/utf16.h>

#include <windows.h>

/** Unique extraction directories: 24 random characters. */
#define STUB_DIR_TEMPLATE   "XXXXXXXXXXXXXXXXXXXXXXXX"

/** The unelevated run's directory: the user's temporary directory (the
 * runtime's lookup order), and in it a private directory unless only
 * extracting. */
static int stubPrepareUserDir(STUB_SETTINGS *pSettings, PSTUB_CLEANUP_REC *ppDirRec)
{
    int rc = RTPathTemp(pSettings->szExtractPath, sizeof(pSettings->szExtractPath));
    if (RT_FAILURE(rc))
        return StubShowError("Failed to find temporary directory: %Rrc", rc);
    if (pSettings->fExtractOnly)
        return 0;

    rc = RTPathAppend(pSettings->szExtractPath, sizeof(pSettings->szExtractPath), STUB_DIR_TEMPLATE);
    /* 0700 gives it an access list of its own: the temporary directory of a
       run as SYSTEM lets every user add files to what it holds. */
    if (RT_SUCCESS(rc))
        rc = RTDirCreateTemp(pSettings->szExtractPath, 0700);
    if (RT_FAILURE(rc))
        return StubShowError("Failed to create extraction path: %Rrc", rc);
    *ppDirRec = StubAddCleanupRecord(pSettings->szExtractPath, false /*fFile*/);
    return 0;
}

/** Makes the protected directory under <Windows>\<pszBase>; on failure the
 * path is left empty and the status returned. */
static int stubCreateProtectedIn(const char *pszWinDir, const char *pszBase, uint32_t fFlags, char *pszPath,
                                 size_t cbPath, RTFILE *phDir)
{
    int rc = RTStrCopyTo(pszPath, cbPath, pszWinDir);
    if (RT_SUCCESS(rc))
        rc = RTPathAppend(pszPath, cbPath, pszBase);
    if (RT_SUCCESS(rc))
        rc = RTPathAppend(pszPath, cbPath, STUB_DIR_TEMPLATE);
    if (RT_SUCCESS(rc))
        rc = RTDirCreateTempProtected(pszPath, fFlags, phDir);
    if (RT_FAILURE(rc))
        *pszPath = '\0';
    return rc;
}

/** The elevated run's directory under the system's temporary directory:
 * SystemTemp for the system account where a directory can be made there
 * (as Windows' own choice for it), else Temp. */
static int stubPrepareSystemDir(STUB_SETTINGS *pSettings, RTPROCTOKENKIND enmToken, PSTUB_CLEANUP_REC *ppDirRec)
{
    /* Not %SystemRoot%: the user may set that in the environment, while this
       asks the system, and is not redirected per user on a terminal server. */
    WCHAR wszWinDir[MAX_PATH];
    UINT const cwcWinDir = GetSystemWindowsDirectoryW(wszWinDir, RT_ELEMENTS(wszWinDir));
    char szWinDir[STUB_PATH_BUF_SIZE];
    char *pszWinDir = szWinDir;
    int rc = !cwcWinDir ? RTErrConvertFromWin32(GetLastError())
           : cwcWinDir >= RT_ELEMENTS(wszWinDir) ? VERR_BUFFER_OVERFLOW
           : RTUtf16ToUtf8Ex(wszWinDir, cwcWinDir, &pszWinDir, sizeof(szWinDir), nullptr);
    if (RT_FAILURE(rc))
        return StubShowError("Failed to find the Windows directory: %Rrc", rc);

    bool const fSystem = enmToken == RTPROCTOKENKIND_SYSTEM;
    uint32_t const fFlags = fSystem ? RTDIRCREATEPROT_F_OWNER_SYSTEM : 0;
    RTFILE hDir = NIL_RTFILE;
    rc = VERR_NOT_FOUND;
    if (fSystem)
    {
        rc = stubCreateProtectedIn(szWinDir, "SystemTemp", fFlags, pSettings->szExtractPath,
                                   sizeof(pSettings->szExtractPath), &hDir);
        if (RT_FAILURE(rc))
            StubRunLog("No private directory in %s\\SystemTemp (%Rrc): using %s\\Temp", szWinDir, rc, szWinDir);
    }
    if (RT_FAILURE(rc))
        rc = stubCreateProtectedIn(szWinDir, "Temp", fFlags, pSettings->szExtractPath, sizeof(pSettings->szExtractPath),
                                   &hDir);
    if (RT_FAILURE(rc))
        return StubShowError("Failed to create extraction path in %s\\Temp: %Rrc", szWinDir, rc);

    PSTUB_CLEANUP_REC pRec = StubAddCleanupRecord(pSettings->szExtractPath, false /*fFile*/);
    if (!pRec)
    {
        RTFileClose(hDir);
        RTDirRemove(pSettings->szExtractPath);
        return 1;
    }
    pRec->hHold = hDir;
    *ppDirRec = pRec;
    return 0;
}

int StubPreparePrivateDir(STUB_SETTINGS *pSettings, PSTUB_CLEANUP_REC *ppDirRec)
{
    /* Extracting only runs nothing: the files go where they always went. */
    RTPROCTOKENKIND const enmToken = StubGetTokenKind();
    int rc;
    bool const fUserDir = pSettings->fExtractOnly || enmToken == RTPROCTOKENKIND_LIMITED;
    rc = fUserDir ? stubPrepareUserDir(pSettings, ppDirRec) : stubPrepareSystemDir(pSettings, enmToken, ppDirRec);
    /* An extract-only run says where its files went once it has written them. */
    if (rc == 0 && !pSettings->fExtractOnly)
        StubRunLog("Private directory: %s (%s: the %s temporary directory)", pSettings->szExtractPath,
                   StubGetTokenKindName(), fUserDir ? "user's" : "system's");
    /* Before the first package is written: a test may try to swap it here. */
    if (rc == 0)
        StubTestPause("private-dir", pSettings->szExtractPath);
    return rc;
}
