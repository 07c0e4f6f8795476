/*
 * Times one run of a program from inside Wine: from just before
 * CreateProcessW to the moment its process handle is signalled, so the
 * runner's own start-up is not in the figure. Writes the full 32-bit exit
 * code, the time in seconds and the program's user and kernel time in
 * seconds (GetProcessTimes) to a file (a Unix exit status keeps 8 bits).
 *
 * Usage: bench-runner.exe [--sync] <result-file> <program> <command line>
 * The command line is handed to the program as it is, already quoted.
 *
 * --sync: the caller takes its own readings (the CPU time of the Wine
 * processes around us) at the two ends of the timed span. The runner writes
 * "start" on standard output and waits for a line on standard input before
 * it starts the clock and the program, and does the same with "end" once the
 * program has ended. The program then gets an empty standard input and the
 * runner's standard error for its output, so nothing it writes or reads can
 * get between the two.
 *
 * Under Wine, GetProcessTimes of another process reports zero user and
 * kernel time (only a process's own times are kept); the caller then has to
 * take the program's CPU time from the host.
 */
#include <windows.h>
#include <stdio.h>

/* Writes LINE to standard output and waits for a line on standard input. */
static BOOL runnerSync(const char *pszLine)
{
    HANDLE const hOut = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE const hIn  = GetStdHandle(STD_INPUT_HANDLE);
    DWORD cb = 0;
    DWORD const cbLine = (DWORD)strlen(pszLine);
    if (!WriteFile(hOut, pszLine, cbLine, &cb, NULL) || cb != cbLine)
        return FALSE;
    char ch = 0;
    do
        if (!ReadFile(hIn, &ch, 1, &cb, NULL) || cb != 1)
            return FALSE;
    while (ch != '\n');
    return TRUE;
}

static double runnerSeconds(FILETIME const *pTime)
{
    ULARGE_INTEGER u;
    u.LowPart  = pTime->dwLowDateTime;
    u.HighPart = pTime->dwHighDateTime;
    return (double)u.QuadPart / 1e7;
}

int wmain(int argc, wchar_t **argv)
{
    int const fSync = argc > 1 && !wcscmp(argv[1], L"--sync");
    if (argc != 4 + fSync)
    {
        fwprintf(stderr, L"usage: bench-runner [--sync] <result-file> <program> <command line>\n");
        return 120;
    }
    const wchar_t *pwszResult = argv[1 + fSync];
    const wchar_t *pwszProg   = argv[2 + fSync];
    wchar_t       *pwszCmd    = argv[3 + fSync];

    STARTUPINFOW StartupInfo;
    memset(&StartupInfo, 0, sizeof(StartupInfo));
    StartupInfo.cb         = sizeof(StartupInfo);
    StartupInfo.dwFlags    = STARTF_USESTDHANDLES;
    StartupInfo.hStdInput  = GetStdHandle(STD_INPUT_HANDLE);
    StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    StartupInfo.hStdError  = GetStdHandle(STD_ERROR_HANDLE);
    if (fSync)
    {
        SECURITY_ATTRIBUTES Inherit = { sizeof(Inherit), NULL, TRUE };
        StartupInfo.hStdInput  = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                                             OPEN_EXISTING, 0, NULL);
        StartupInfo.hStdOutput = StartupInfo.hStdError;
        if (StartupInfo.hStdInput == INVALID_HANDLE_VALUE)
            return 124;
        if (!runnerSync("start\n"))
            return 125;
    }

    LARGE_INTEGER Freq, Start, End;
    QueryPerformanceFrequency(&Freq);
    QueryPerformanceCounter(&Start);
    PROCESS_INFORMATION ProcInfo;
    if (!CreateProcessW(pwszProg, pwszCmd, NULL, NULL, TRUE, 0, NULL, NULL, &StartupInfo, &ProcInfo))
    {
        fwprintf(stderr, L"bench-runner: cannot start %ls: error %lu\n", pwszProg, GetLastError());
        return 122;
    }
    WaitForSingleObject(ProcInfo.hProcess, INFINITE);
    QueryPerformanceCounter(&End);
    if (fSync && !runnerSync("end\n"))
        return 125;

    DWORD uExitCode = 0;
    GetExitCodeProcess(ProcInfo.hProcess, &uExitCode);
    FILETIME Created, Exited, Kernel, User;
    memset(&Kernel, 0, sizeof(Kernel));
    memset(&User, 0, sizeof(User));
    GetProcessTimes(ProcInfo.hProcess, &Created, &Exited, &Kernel, &User);
    CloseHandle(ProcInfo.hThread);
    CloseHandle(ProcInfo.hProcess);

    FILE *pFile = _wfopen(pwszResult, L"w");
    if (!pFile)
        return 123;
    fprintf(pFile, "%lu %.6f %.6f %.6f\n", uExitCode, (double)(End.QuadPart - Start.QuadPart) / (double)Freq.QuadPart,
            runnerSeconds(&User), runnerSeconds(&Kernel));
    fclose(pFile);
    return 0;
}
