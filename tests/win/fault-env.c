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

#include "child-process.h"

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
        pwszTail = childSkipArg(pwszTail);
    const wchar_t *pwszProg = argv[iArg + 1];
    wchar_t *pwszCmdLine = childCommandLine(pwszProg, pwszTail, 0);
    if (!pwszCmdLine)
        return 122;
    DWORD uExitCode = 0;
    if (!childRun(pwszProg, pwszCmdLine, &uExitCode))
    {
        fwprintf(stderr, L"fault-env: cannot start %ls: error %lu\n", pwszProg, GetLastError());
        return 123;
    }
    return (int)uExitCode;
}
