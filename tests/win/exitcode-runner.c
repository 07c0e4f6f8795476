/*
 * Starts a program and writes its full 32-bit exit code to a file, because a
 * Unix exit status keeps only 8 bits of what a Windows process returns.
 *
 * Usage: exitcode-runner.exe <result-file> <program> [arguments...]
 *        exitcode-runner.exe <result-file> <program> --raw <command-line tail>
 *        exitcode-runner.exe <result-file> <program> --raw-units <command-line tail>
 * The program's command line is the program path followed by the rest of the
 * runner's own command line, unchanged, so quoting reaches the program as given;
 * with --raw the tail is the one argument after it, taken literally, so a test
 * can hand the program any command line at all. --raw-units also replaces
 * every \uXXXX in the tail by that UTF-16 unit, so that a command line can
 * hold what no argument of ours can carry, an unpaired surrogate say.
 */
#include <windows.h>
#include <stdio.h>

#include "child-process.h"

static int hexDigit(wchar_t wc)
{
    if (wc >= L'0' && wc <= L'9')
        return wc - L'0';
    if (wc >= L'a' && wc <= L'f')
        return wc - L'a' + 10;
    if (wc >= L'A' && wc <= L'F')
        return wc - L'A' + 10;
    return -1;
}

/* Replaces each \uXXXX (four hex digits) by its unit, in place. */
static void decodeUnits(wchar_t *pwsz)
{
    wchar_t *pwszDst = pwsz;
    while (*pwsz)
    {
        if (pwsz[0] == L'\\' && pwsz[1] == L'u')
        {
            int uUnit = 0;
            int i;
            for (i = 0; i < 4 && hexDigit(pwsz[2 + i]) >= 0; i++)
                uUnit = uUnit * 16 + hexDigit(pwsz[2 + i]);
            if (i == 4)
            {
                *pwszDst++ = (wchar_t)uUnit;
                pwsz += 6;
                continue;
            }
        }
        *pwszDst++ = *pwsz++;
    }
    *pwszDst = 0;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3)
    {
        fwprintf(stderr, L"usage: exitcode-runner <result-file> <program> [arguments...]\n");
        return 120;
    }

    const wchar_t *pwszTail = childSkipArg(childSkipArg(childSkipArg(GetCommandLineW())));
    int const fUnits = argc == 5 && !wcscmp(argv[3], L"--raw-units");
    int const fRaw = fUnits || (argc == 5 && !wcscmp(argv[3], L"--raw"));
    if (fUnits)
        decodeUnits(argv[4]);
    if (fRaw)
        pwszTail = argv[4];
    /* A raw tail is separated from the program path by one space; our own
       tail starts with the blank that ended the program's argument. */
    wchar_t *pwszCmdLine = childCommandLine(argv[2], pwszTail, fRaw);
    if (!pwszCmdLine)
        return 121;
    DWORD uExitCode = 0;
    /* Wine under load now and then fails a process start with
       ERROR_INTERNAL_ERROR (seen in full test runs and in benchmarks); the
       program never ran, so it is started again. Nothing else is retried. */
    BOOL fStarted = FALSE;
    DWORD uError = 0;
    for (int iTry = 0; iTry < 3 && !fStarted; iTry++)
    {
        fStarted = childRun(argv[2], pwszCmdLine, &uExitCode);
        uError = fStarted ? 0 : GetLastError();
        if (!fStarted && uError != ERROR_INTERNAL_ERROR)
            break;
        if (!fStarted)
            Sleep(500);
    }
    if (!fStarted)
    {
        fwprintf(stderr, L"exitcode-runner: cannot start %ls: error %lu\n", argv[2], uError);
        return 122;
    }

    FILE *pFile = _wfopen(argv[1], L"w");
    if (!pFile)
        return 123;
    fprintf(pFile, "%lu\n", uExitCode);
    fclose(pFile);
    return 0;
}
