/*
 * Executable packages: a prerequisite's installer, run as a program. The file
 * is the package file the extraction wrote, verified and still held with a
 * handle that shares reading only: Windows maps the image through its own
 * read and execute access, which that handle shares, while writing, renaming
 * and deleting stay denied until cleanup. It runs by its full path (no search
 * path, no shell, no handles inherited), in the extraction directory, with the
 * arguments it was packed with; its exit code means what its settings say.
 *
 * It starts suspended and joins a job object of its own before it runs, so
 * that every process it starts, and theirs, is in that job (one a service,
 * COM or the task scheduler starts for it is not). The job has no limits:
 * nothing in it is killed when the launcher lets go of it. What still runs
 * when the program has exited is named in the run log; with the package's
 * wait-for-children flag the launcher goes on once all of it has ended.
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

/** The program once it has exited: its exit code, and while the caller has
 * them, its process and its job (null when it has none). */
typedef struct STUBEXERUN
{
    HANDLE      hProcess;
    HANDLE      hJob;
    DWORD       uExit;
} STUBEXERUN;

/** Starts the program with the command line in the directory, in a job of
 * its own where it can have one, and waits for it; on success *pRun holds
 * its handles for the caller to close. A status code; *puWinError is the
 * Windows error of a failed start or wait. */
static int stubExeStartAndWait(const char *pszExe, const char *pszCmdLine, const char *pszDir, STUBEXERUN *pRun,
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
#ifdef KELB_STUB_TEST_SEAMS
        /* As for a launcher that runs in a job on Windows 7, which nests none. */
        HANDLE const hJob = StubTestJobFails("create") ? (SetLastError(ERROR_ACCESS_DENIED), nullptr)
                          : CreateJobObjectW(NULL, NULL);
#else
        HANDLE const hJob = CreateJobObjectW(NULL, NULL);
#endif
        const char *pszJobFailed = hJob ? nullptr : "CreateJobObjectW";
        DWORD uJobError = GetLastError();
        if (!CreateProcessW((LPCWSTR)pwszExe, (LPWSTR)pwszCmdLine, NULL, NULL, FALSE /*bInheritHandles*/,
                            CREATE_SUSPENDED | (g_fSilent ? CREATE_NO_WINDOW : 0), NULL, (LPCWSTR)pwszDir,
                            &StartupInfo, &ProcInfo))
            *puWinError = GetLastError();
        else
        {
#ifdef KELB_STUB_TEST_SEAMS
            if (hJob && StubTestJobFails("assign"))
            {
                pszJobFailed = "AssignProcessToJobObject";
                uJobError = ERROR_ACCESS_DENIED;
            }
            else
#endif
            if (hJob && !AssignProcessToJobObject(hJob, ProcInfo.hProcess))
            {
                pszJobFailed = "AssignProcessToJobObject";
                uJobError = GetLastError();
            }
            /* Then the program runs as it would without a job, and its job,
               if any, stays empty. */
            if (pszJobFailed)
                StubRunLogVerbose("The program runs outside a job: %s failed (Windows error %u)", pszJobFailed,
                                  uJobError);
            if (ResumeThread(ProcInfo.hThread) == (DWORD)-1)
            {
                /* It never ran: nothing of it is left waiting for ever. */
                *puWinError = GetLastError();
                TerminateProcess(ProcInfo.hProcess, 1);
            }
            else if (   WaitForSingleObject(ProcInfo.hProcess, INFINITE) != WAIT_OBJECT_0
                     || !GetExitCodeProcess(ProcInfo.hProcess, &pRun->uExit))
                *puWinError = GetLastError();
            CloseHandle(ProcInfo.hThread);
            pRun->hProcess = ProcInfo.hProcess;
        }
        pRun->hJob = hJob;
        if (*puWinError)
        {
            if (pRun->hProcess)
                CloseHandle(pRun->hProcess);
            if (hJob)
                CloseHandle(hJob);
            rc = RTErrConvertFromWin32(*puWinError);
        }
    }
    RTMemFree(pwszDir);
    RTMemFree(pwszCmdLine);
    RTMemFree(pwszExe);
    return rc;
}

/** Names each process of the job; the list holds only those that run, so
 * not the program, which has exited. */
static void stubExeNameProcesses(HANDLE hJob)
{
    /* Windows fills what fits of a longer list (ERROR_MORE_DATA); more names
       than these would help nobody. */
    struct
    {
        JOBOBJECT_BASIC_PROCESS_ID_LIST List;
        ULONG_PTR                       auMore[31];
    } Ids;
    Ids.List.NumberOfProcessIdsInList = 0;
    QueryInformationJobObject(hJob, JobObjectBasicProcessIdList, &Ids, sizeof(Ids), NULL);
    for (DWORD i = 0; i < Ids.List.NumberOfProcessIdsInList && i < 32; i++)
    {
        DWORD const idProcess = (DWORD)Ids.List.ProcessIdList[i];
        WCHAR wszImage[1024];
        DWORD cwcImage = RT_ELEMENTS(wszImage);
        HANDLE const hProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, idProcess);
        if (!hProcess || !QueryFullProcessImageNameW(hProcess, 0, wszImage, &cwcImage))
            wszImage[0] = '\0';
        if (hProcess)
            CloseHandle(hProcess);
        StubRunLogVerbose("The program left process %u '%ls' running", idProcess, wszImage);
    }
}

/** After the program has exited: names what still runs in its job, and with
 * fWait waits until nothing does; closes its handles. */
static void stubExeFinishJob(STUBEXERUN *pRun, bool fWait)
{
    HANDLE const hJob = pRun->hJob;
    if (hJob)
    {
        /* The job's own count decides, looked at again and again: a
           completion port's messages may be lost. A console program's host
           (conhost.exe) is in the job too and ends a moment after it, so the
           job has four looks to empty before anything is named. Static: its
           64-bit members would have the x86 frame realigned. */
        static JOBOBJECT_BASIC_ACCOUNTING_INFORMATION s_Info;
        unsigned iLook = 0;
        while (   QueryInformationJobObject(hJob, JobObjectBasicAccountingInformation, &s_Info, sizeof(s_Info), NULL)
               && s_Info.ActiveProcesses)
        {
            if (iLook == 4)
            {
                stubExeNameProcesses(hJob);
                if (!fWait)
                    break;
            }
            Sleep(50);
            iLook++;
        }
        /* Named, then waited for; the run log's time stamps say how long. */
        if (iLook > 4)
            StubRunLogVerbose("Waited until the program's processes had ended");
        CloseHandle(hJob);
    }
    CloseHandle(pRun->hProcess);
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
    STUBEXERUN Run;
    memset(&Run, 0, sizeof(Run));
    uint32_t uWinError = 0;
    int const rc = stubExeStartAndWait(pszExe, pszCmdLine, pszDir, &Run, &uWinError);
    uint64_t const msTaken = (RTTimeNanoTS() - nsStart) / RT_NS_1MS;
    RTMemFree(pszCmdLine);
    if (RT_FAILURE(rc))
        return StubShowError("Could not run '%s': %Rrc (Windows error %u)", pszExe, rc, uWinError);
    uint32_t const uExit = Run.uExit;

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
    stubExeFinishJob(&Run, (pSettings->fFlags & STUB_PKG_SETTINGS_F_WAIT_FOR_CHILDREN) != 0);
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
