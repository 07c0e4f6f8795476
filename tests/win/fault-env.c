/*
 * Starts a program with some environment variables set or removed, for the
 * fault cases of the launcher: Wine keeps TMP, TEMP and USERPROFILE of the
 * Linux environment away from Windows programs, so a test cannot set them
 * from outside.
 *
 *   fault-env.exe [NAME=VALUE | -NAME]... -- PROGRAM [arguments...]
 *
 * The program's command line is its path followed by the rest of ours after
 * "--", unchanged; its standard handles are ours. Exits with the program's
 * exit code, or 120 and up when it could not be started.
 */
#include <windows.h>
#include <stdio.h>
#include <string.h>

/* Skips one argument of a command line by the Microsoft quoting rules. */
static const wchar_t *skipArg(const wchar_t *pwsz)
{
    while (*pwsz == L' ' || *pwsz == L'\t')
        pwsz++;
    int fQuoted = 0;
    while (*pwsz && (fQuoted || (*pwsz != L' ' && *pwsz != L'\t')))
    {
        if (*pwsz == L'\\')
        {
            while (*pwsz == L'\\')
                pwsz++;
            continue;
        }
        if (*pwsz == L'"')
            fQuoted = !fQuoted;
        pwsz++;
    }
    return pwsz;
}

int wmain(int argc, wchar_t **argv)
{
    int iArg = 1;
    for (; iArg < argc && wcscmp(argv[iArg], L"--"); iArg++)
    {
        wchar_t *pwszEq = wcschr(argv[iArg], L'=');
        BOOL fOk;
        if (argv[iArg][0] == L'-')
            fOk = SetEnvironmentVariableW(argv[iArg] + 1, NULL) || GetLastError() == ERROR_ENVVAR_NOT_FOUND;
        else if (pwszEq)
        {
            *pwszEq = 0;
            fOk = SetEnvironmentVariableW(argv[iArg], pwszEq + 1);
        }
        else
            fOk = FALSE;
        if (!fOk)
        {
            fwprintf(stderr, L"fault-env: cannot apply '%ls': error %lu\n", argv[iArg], GetLastError());
            return 120;
        }
    }
    if (iArg + 1 >= argc)
    {
        fwprintf(stderr, L"usage: fault-env [NAME=VALUE | -NAME]... -- PROGRAM [arguments...]\n");
        return 121;
    }

    /* Our own command line past "--" and the program: the program's arguments as given. */
    const wchar_t *pwszTail = GetCommandLineW();
    for (int i = 0; i <= iArg + 1; i++)
        pwszTail = skipArg(pwszTail);
    const wchar_t *pwszProg = argv[iArg + 1];
    size_t const cwcProg = wcslen(pwszProg);
    size_t const cwcTail = wcslen(pwszTail);
    wchar_t *pwszCmdLine = (wchar_t *)HeapAlloc(GetProcessHeap(), 0, (cwcProg + cwcTail + 4) * sizeof(wchar_t));
    if (!pwszCmdLine)
        return 122;
    pwszCmdLine[0] = L'"';
    memcpy(&pwszCmdLine[1], pwszProg, cwcProg * sizeof(wchar_t));
    pwszCmdLine[cwcProg + 1] = L'"';
    memcpy(&pwszCmdLine[cwcProg + 2], pwszTail, (cwcTail + 1) * sizeof(wchar_t));

    STARTUPINFOW StartupInfo;
    memset(&StartupInfo, 0, sizeof(StartupInfo));
    StartupInfo.cb = sizeof(StartupInfo);
    StartupInfo.dwFlags    = STARTF_USESTDHANDLES;
    StartupInfo.hStdInput  = GetStdHandle(STD_INPUT_HANDLE);
    StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    StartupInfo.hStdError  = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION ProcInfo;
    if (!CreateProcessW(pwszProg, pwszCmdLine, NULL, NULL, TRUE, 0, NULL, NULL, &StartupInfo, &ProcInfo))
    {
        fwprintf(stderr, L"fault-env: cannot start %ls: error %lu\n", pwszProg, GetLastError());
        return 123;
    }
    WaitForSingleObject(ProcInfo.hProcess, INFINITE);
    DWORD uExitCode = 0;
    GetExitCodeProcess(ProcInfo.hProcess, &uExitCode);
    CloseHandle(ProcInfo.hThread);
    CloseHandle(ProcInfo.hProcess);
    return (int)uExitCode;
}
