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

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4)
    {
        fwprintf(stderr, L"usage: bench-runner <result-file> <program> <command line>\n");
        return 120;
    }

    STARTUPINFOW StartupInfo;
    memset(&StartupInfo, 0, sizeof(StartupInfo));
    StartupInfo.cb = sizeof(StartupInfo);
    /* A windowed program gets no standard handles unless handed them. */
    StartupInfo.dwFlags    = STARTF_USESTDHANDLES;
    StartupInfo.hStdInput  = GetStdHandle(STD_INPUT_HANDLE);
    StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    StartupInfo.hStdError  = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION ProcInfo;
    LARGE_INTEGER Freq, Start, End;
    QueryPerformanceFrequency(&Freq);
    QueryPerformanceCounter(&Start);
    if (!CreateProcessW(argv[2], argv[3], NULL, NULL, TRUE, 0, NULL, NULL, &StartupInfo, &ProcInfo))
    {
        fwprintf(stderr, L"bench-runner: cannot start %ls: error %lu\n", argv[2], GetLastError());
        return 122;
    }
    WaitForSingleObject(ProcInfo.hProcess, INFINITE);
    QueryPerformanceCounter(&End);
    DWORD uExitCode = 0;
    GetExitCodeProcess(ProcInfo.hProcess, &uExitCode);
    CloseHandle(ProcInfo.hThread);
    CloseHandle(ProcInfo.hProcess);

    FILE *pFile = _wfopen(argv[1], L"w");
    if (!pFile)
        return 123;
    fprintf(pFile, "%lu %.6f\n", uExitCode, (double)(End.QuadPart - Start.QuadPart) / (double)Freq.QuadPart);
    fclose(pFile);
    return 0;
}
