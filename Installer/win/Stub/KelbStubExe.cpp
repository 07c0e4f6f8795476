/*
 * Executable packages: a prerequisite's installer, run as a program. The file
 * is the package file the extraction wrote, verified and still held with a
 * handle that shares reading only: Windows maps the image through its own
 * read and execute access, which that handle shares, while writing, renaming
 * and deleting stay denied until cleanup. It runs by its full path (no search
 * path, no shell, no handles inherited), in the extraction directory, with the
 * arguments it was packed with; its exit code means what its settings say.
 */
#include "KelbStub.h"

#include <tulo/err.h>
#include <tulo/errconv.h>
#include <tulo/format.h>
#include <tulo/mem.h>
#include <tulo/message.h>
#include <tulo/string.h>
#include <tulo/time.h>
#include <tulo/utf16.h>

#include <windows.h>
#include <string.h>

/** Starts the program with the command line in the directory and waits for
 * it; its exit code in *puExit. A status code; *puWinError is the Windows
 * error of a failed start or wait. */
static int stubExeStartAndWait(const char *pszExe, const char *pszCmdLine, const char *pszDir, uint32_t *puExit,
                               uint32_t *puWinError)
{
    PRTUTF16 pwszExe = nullptr;
    PRTUTF16 pwszCmdLine = nullptr;
    PRTUTF16 pwszDir = nullptr;
    int rc = RTStrToUtf16(pszExe, &pwszExe);
    if (RT_SUCCESS(rc))
        rc = RTStrToUtf16(pszCmdLine, &pwszCmdLine);
    if (RT_SUCCESS(rc))
        rc = RTStrToUtf16(pszDir, &pwszDir);
    if (RT_SUCCESS(rc))
    {
        /* A console program gets no window of its own in a silent run. */
        STARTUPINFOW StartupInfo;
        memset(&StartupInfo, 0, sizeof(StartupInfo));
        StartupInfo.cb = sizeof(StartupInfo);
        PROCESS_INFORMATION ProcInfo;
        DWORD uExit = 0;
        if (!CreateProcessW((LPCWSTR)pwszExe, (LPWSTR)pwszCmdLine, NULL, NULL, FALSE /*bInheritHandles*/,
                            g_fSilent ? CREATE_NO_WINDOW : 0, NULL, (LPCWSTR)pwszDir, &StartupInfo, &ProcInfo))
            *puWinError = GetLastError();
        else
        {
            CloseHandle(ProcInfo.hThread);
            if (   WaitForSingleObject(ProcInfo.hProcess, INFINITE) != WAIT_OBJECT_0
                || !GetExitCodeProcess(ProcInfo.hProcess, &uExit))
                *puWinError = GetLastError();
            CloseHandle(ProcInfo.hProcess);
        }
        rc = *puWinError ? RTErrConvertFromWin32(*puWinError) : VINF_SUCCESS;
        *puExit = uExit;
    }
    RTMemFree(pwszDir);
    RTMemFree(pwszCmdLine);
    RTMemFree(pwszExe);
    return rc;
}

int StubRunExe(const char *pszExe, const char *pszDir, unsigned iPackage, const char *pszName,
               const STUB_PKG_SETTINGS_VIEW *pSettings, uint32_t fFlags)
{
    const char *pszArgs = (fFlags & STUB_INSTALL_F_PASSIVE) && pSettings->pszArgsPassive ? pSettings->pszArgsPassive
                        : pSettings->pszArgs;
    /* The path in double quotes (a Windows file name has none), then the
       arguments as they were packed. */
    bool const fArgs = pszArgs && *pszArgs;
    size_t const cbCmdLine = strlen(pszExe) + (fArgs ? strlen(pszArgs) : 0) + 4;
    char *pszCmdLine = (char *)RTMemAlloc(cbCmdLine);
    if (!pszCmdLine)
        return StubShowError("Could not run '%s': %Rrc", pszExe, VERR_NO_MEMORY);
    RTFmtBuf(pszCmdLine, cbCmdLine, "\"%s\"%s%s", pszExe, fArgs ? " " : "", fArgs ? pszArgs : "");

    StubTestPause("install", pszExe);
    StubRunLogVerbose("Package #%u '%s': running %s", iPackage, pszName, pszCmdLine);
    uint64_t const nsStart = RTTimeNanoTS();
    uint32_t uExit = 0;
    uint32_t uWinError = 0;
    int const rc = stubExeStartAndWait(pszExe, pszCmdLine, pszDir, &uExit, &uWinError);
    uint64_t const msTaken = (RTTimeNanoTS() - nsStart) / RT_NS_1MS;
    RTMemFree(pszCmdLine);
    if (RT_FAILURE(rc))
        return StubShowError("Could not run '%s': %Rrc (Windows error %u)", pszExe, rc, uWinError);

    /* A restart the program has started is on its way: as the installer's 1641. */
    int rcResult = 0;
    const char *pszMeaning = "success";
    bool const fReboot = StubIsCodeListed(pSettings->auRebootCodes, pSettings->cRebootCodes, uExit);
    bool const fInitiated = fReboot && uExit == STUB_PKG_CODE_REBOOT_INITIATED;
    if (fReboot)
    {
        rcResult   = fInitiated ? (int)STUB_PKG_CODE_REBOOT_INITIATED : (int)ERROR_SUCCESS_REBOOT_REQUIRED;
        pszMeaning = fInitiated ? "success, the program has started a restart" : "success, a restart is needed";
    }
    else if (!StubIsCodeListed(pSettings->auSuccessCodes, pSettings->cSuccessCodes, uExit))
        pszMeaning = nullptr;
    StubRunLogVerbose("The program exited with %u after %RU64 ms: %s", uExit, msTaken, pszMeaning ? pszMeaning : "failure");
    /* /norestart reaches the Windows Installer only: a program's own restart
       switch is in the arguments it was packed with. */
    if (fInitiated && (fFlags & STUB_INSTALL_F_NO_RESTART))
        StubRunLogVerbose("Package #%u '%s' started a restart although /norestart was given", iPackage, pszName);
    if (fReboot && g_fSilent)
        RTMsgInfo(fInitiated ? "Reboot initiated (by %s)\n" : "Reboot required (by %s)\n", pszExe);
    if (pszMeaning)
        return rcResult;
    StubShowError("Installation failed! Error: %u", uExit);
    return StubFailureExitCode(uExit, fFlags);
}
