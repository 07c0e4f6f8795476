/*
 * Starting a child program from the small Windows test tools
 * (exitcode-runner, fault-env): the command-line splitting they
 * use to find their own arguments' tail, and one way to run a program with
 * our standard handles and collect its full exit code.
 */
#ifndef KELB_TESTS_WIN_CHILD_PROCESS_H
#define KELB_TESTS_WIN_CHILD_PROCESS_H

#include <windows.h>
#include <string.h>
#include <wchar.h>

/* Skips one argument of a command line by the Microsoft quoting rules: an odd
   run of backslashes before a quote escapes it, an even one does not. */
static inline const wchar_t *childSkipArg(const wchar_t *pwsz)
{
    while (*pwsz == L' ' || *pwsz == L'\t')
        pwsz++;
    int fQuoted = 0;
    while (*pwsz && (fQuoted || (*pwsz != L' ' && *pwsz != L'\t')))
    {
        if (*pwsz == L'\\')
        {
            unsigned cBackslashes = 0;
            while (*pwsz == L'\\')
            {
                cBackslashes++;
                pwsz++;
            }
            if (*pwsz == L'"')
            {
                if (!(cBackslashes & 1))
                    fQuoted = !fQuoted;
                pwsz++;
            }
            continue;
        }
        if (*pwsz == L'"')
            fQuoted = !fQuoted;
        pwsz++;
    }
    return pwsz;
}

/* "PROG" followed by TAIL (with one space between them when fSpace and the
   tail is not empty), on the process heap; NULL without memory. */
static inline wchar_t *childCommandLine(const wchar_t *pwszProg, const wchar_t *pwszTail, int fSpace)
{
    size_t const cwcProg = wcslen(pwszProg);
    size_t const cwcTail = wcslen(pwszTail);
    size_t const cwcSpace = fSpace && cwcTail ? 1 : 0;
    wchar_t *pwszCmdLine = (wchar_t *)HeapAlloc(GetProcessHeap(), 0, (cwcProg + cwcSpace + cwcTail + 3) * sizeof(wchar_t));
    if (!pwszCmdLine)
        return NULL;
    pwszCmdLine[0] = L'"';
    memcpy(&pwszCmdLine[1], pwszProg, cwcProg * sizeof(wchar_t));
    pwszCmdLine[cwcProg + 1] = L'"';
    if (cwcSpace)
        pwszCmdLine[cwcProg + 2] = L' ';
    memcpy(&pwszCmdLine[cwcProg + 2 + cwcSpace], pwszTail, (cwcTail + 1) * sizeof(wchar_t));
    return pwszCmdLine;
}

/* Runs PROG with the command line CMDLINE and our standard handles (a
   windowed program gets none unless handed them), waits for it and stores
   its full 32-bit exit code. FALSE, with the last error set, when it cannot
   be started. */
static inline BOOL childRun(const wchar_t *pwszProg, wchar_t *pwszCmdLine, DWORD *puExitCode)
{
    STARTUPINFOW StartupInfo;
    memset(&StartupInfo, 0, sizeof(StartupInfo));
    StartupInfo.cb         = sizeof(StartupInfo);
    StartupInfo.dwFlags    = STARTF_USESTDHANDLES;
    StartupInfo.hStdInput  = GetStdHandle(STD_INPUT_HANDLE);
    StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    StartupInfo.hStdError  = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION ProcInfo;
    if (!CreateProcessW(pwszProg, pwszCmdLine, NULL, NULL, TRUE, 0, NULL, NULL, &StartupInfo, &ProcInfo))
        return FALSE;
    WaitForSingleObject(ProcInfo.hProcess, INFINITE);
    *puExitCode = 0;
    GetExitCodeProcess(ProcInfo.hProcess, puExitCode);
    CloseHandle(ProcInfo.hThread);
    CloseHandle(ProcInfo.hProcess);
    return TRUE;
}

#endif
