/*
 * Times one run of a program from inside Wine: from just before
 * CreateProcessW to the moment its process handle is signalled, so the
 * runner's own start-up is not in the figure. Writes the full 32-bit exit
 * code and the time in seconds to a file (a Unix exit status keeps 8 bits).
 *
 * Usage: bench-runner.exe <result-file> <program> <command line>
 * The command line is handed to the program as it is, already quoted.
 */
#include <windows.h>
#include <stdio.h>

#include "../tests/win/child-process.h"

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4)
    {
        fwprintf(stderr, L"usage: bench-runner <result-file> <program> <command line>\n");
        return 120;
    }

    LARGE_INTEGER Freq, Start, End;
    QueryPerformanceFrequency(&Freq);
    QueryPerformanceCounter(&Start);
    DWORD uExitCode = 0;
    if (!childRun(argv[2], argv[3], &uExitCode))
    {
        fwprintf(stderr, L"bench-runner: cannot start %ls: error %lu\n", argv[2], GetLastError());
        return 122;
    }
    QueryPerformanceCounter(&End);

    FILE *pFile = _wfopen(argv[1], L"w");
    if (!pFile)
        return 123;
    fprintf(pFile, "%lu %.6f\n", uExitCode, (double)(End.QuadPart - Start.QuadPart) / (double)Freq.QuadPart);
    fclose(pFile);
    return 0;
}
