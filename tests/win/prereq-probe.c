/*
 * A prerequisite for the launcher's end-to-end tests: a program the launcher
 * packs as an .exe package and runs. It records how it was started and exits
 * with the code its test chose.
 *
 * PREREQ_PROBE_DIR names a directory (set for the launcher, inherited by the
 * probe). The probe appends a record of each run to DIR\NAME.record, NAME
 * being its own file name: the lines "cmdline=" (the command line as the
 * process got it), "cwd=" (its current directory), "exe=" (its own path),
 * "argc=" and "argN=" (the arguments as the C runtime splits them), then
 * "end"; UTF-8, a carriage return or line feed in a value written as \r or
 * \n, a backslash as \\. The exit code is the decimal number in DIR\NAME.exit,
 * else the one in DIR\default.exit, else 0. Without PREREQ_PROBE_DIR it only
 * exits with 0.
 *
 * Processes that outlive it: given "--spawn EXE MS [EXE2 MS2 ...]" (EXE a
 * copy of the probe), it starts "EXE" --child MS [EXE2 MS2 ...] after its
 * record, waits until that child runs, and exits as above. A child records
 * no run: it starts the next child of the list the same way, writes
 * DIR\NAME.started (its process id), sleeps MS milliseconds, writes
 * DIR\NAME.ended (its process id, a blank and the UTC time it ended, as the
 * launcher's run log writes times) and exits with 0. 93 is the exit code of
 * a probe whose child did not start or never said it runs.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/** Writes the text as UTF-8, escaped so that one value stays one line. */
static void writeValue(FILE *pFile, const wchar_t *pwsz)
{
    for (; *pwsz; pwsz++)
    {
        if (*pwsz == L'\\')
            fputs("\\\\", pFile);
        else if (*pwsz == L'\n')
            fputs("\\n", pFile);
        else if (*pwsz == L'\r')
            fputs("\\r", pFile);
        else
        {
            char achUtf8[8];
            int cch;
            /* A surrogate pair goes out as one character. */
            if (*pwsz >= 0xd800 && *pwsz <= 0xdbff && pwsz[1] >= 0xdc00 && pwsz[1] <= 0xdfff)
            {
                cch = WideCharToMultiByte(CP_UTF8, 0, pwsz, 2, achUtf8, sizeof(achUtf8), NULL, NULL);
                pwsz++;
            }
            else
                cch = WideCharToMultiByte(CP_UTF8, 0, pwsz, 1, achUtf8, sizeof(achUtf8), NULL, NULL);
            fwrite(achUtf8, 1, (size_t)(cch > 0 ? cch : 0), pFile);
        }
    }
}

static void writeLine(FILE *pFile, const char *pszKey, const wchar_t *pwszValue)
{
    fputs(pszKey, pFile);
    writeValue(pFile, pwszValue);
    fputc('\n', pFile);
}

/** The number in the file, or -1 when there is none. */
static long long readCode(const wchar_t *pwszPath)
{
    FILE *pFile = _wfopen(pwszPath, L"rb");
    if (!pFile)
        return -1;
    char szText[32] = "";
    size_t const cb = fread(szText, 1, sizeof(szText) - 1, pFile);
    fclose(pFile);
    szText[cb] = '\0';
    return strtoll(szText, NULL, 10);
}

/** The file name of a path. */
static const wchar_t *fileName(const wchar_t *pwszPath)
{
    const wchar_t *pwszName = wcsrchr(pwszPath, L'\\');
    return pwszName ? pwszName + 1 : pwszPath;
}

/** Writes the text to DIR\NAME.SUFFIX whole: under another name first, so
 * that a test never reads half of it. */
static int writeMarker(const wchar_t *pwszDir, const wchar_t *pwszName, const wchar_t *pwszSuffix, const char *pszText)
{
    wchar_t wszTmp[4096];
    wchar_t wszPath[4096];
    _snwprintf(wszTmp, 4096, L"%ls\\%ls.%ls.tmp", pwszDir, pwszName, pwszSuffix);
    wszTmp[4095] = 0;
    _snwprintf(wszPath, 4096, L"%ls\\%ls.%ls", pwszDir, pwszName, pwszSuffix);
    wszPath[4095] = 0;
    FILE *pFile = _wfopen(wszTmp, L"wb");
    if (!pFile)
        return 0;
    fputs(pszText, pFile);
    if (fclose(pFile) != 0)
        return 0;
    return MoveFileExW(wszTmp, wszPath, MOVEFILE_REPLACE_EXISTING) != 0;
}

/** Starts papwszList[0] as a child with "--child" and the rest of the list
 * (cList items: EXE MS pairs), and waits until it has written its .started
 * marker; nothing to do for an empty list. False on failure. */
static int spawnChild(const wchar_t *pwszDir, wchar_t **papwszList, int cList)
{
    if (cList < 2)
        return cList == 0;
    wchar_t wszCmdLine[8192];
    size_t off = (size_t)_snwprintf(wszCmdLine, 8192, L"\"%ls\" --child", papwszList[0]);
    for (int i = 1; i < cList && off < 8000; i++)
        off += (size_t)_snwprintf(&wszCmdLine[off], 8192 - off, i % 2 ? L" %ls" : L" \"%ls\"", papwszList[i]);
    wszCmdLine[8191] = 0;

    wchar_t wszStarted[4096];
    _snwprintf(wszStarted, 4096, L"%ls\\%ls.started", pwszDir, fileName(papwszList[0]));
    wszStarted[4095] = 0;
    STARTUPINFOW StartupInfo;
    memset(&StartupInfo, 0, sizeof(StartupInfo));
    StartupInfo.cb = sizeof(StartupInfo);
    PROCESS_INFORMATION ProcInfo;
    /* In DIR: a process whose current directory is the launcher's
       extraction directory would keep the launcher from removing it. */
    if (!CreateProcessW(papwszList[0], wszCmdLine, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, pwszDir, &StartupInfo,
                        &ProcInfo))
        return 0;
    CloseHandle(ProcInfo.hThread);
    /* Up to a minute: a loaded machine under Wine starts processes slowly. */
    int fStarted = 0;
    for (int i = 0; i < 6000 && !fStarted; i++)
    {
        fStarted = GetFileAttributesW(wszStarted) != INVALID_FILE_ATTRIBUTES;
        if (!fStarted && WaitForSingleObject(ProcInfo.hProcess, 10) == WAIT_OBJECT_0)
            break;
    }
    CloseHandle(ProcInfo.hProcess);
    return fStarted;
}

/** A child: starts the rest of its list, says it runs, sleeps, says it ended. */
static int childMain(const wchar_t *pwszDir, int argc, wchar_t **argv)
{
    wchar_t wszExe[2048];
    DWORD const cwcExe = GetModuleFileNameW(NULL, wszExe, 2048);
    if (argc < 3 || !cwcExe || cwcExe >= 2048 || !spawnChild(pwszDir, &argv[3], argc - 3))
        return 93;
    char szText[64];
    snprintf(szText, sizeof(szText), "%lu\n", GetCurrentProcessId());
    if (!writeMarker(pwszDir, fileName(wszExe), L"started", szText))
        return 93;
    Sleep((DWORD)wcstoul(argv[2], NULL, 10));
    SYSTEMTIME Time;
    GetSystemTime(&Time);
    snprintf(szText, sizeof(szText), "%lu %04u-%02u-%02uT%02u:%02u:%02u.%03uZ\n", GetCurrentProcessId(), Time.wYear,
             Time.wMonth, Time.wDay, Time.wHour, Time.wMinute, Time.wSecond, Time.wMilliseconds);
    return writeMarker(pwszDir, fileName(wszExe), L"ended", szText) ? 0 : 93;
}

int wmain(int argc, wchar_t **argv)
{
    wchar_t wszDir[1024];
    DWORD const cwcDir = GetEnvironmentVariableW(L"PREREQ_PROBE_DIR", wszDir, 1024);
    if (!cwcDir || cwcDir >= 1024)
        return 0;
    if (argc >= 2 && !wcscmp(argv[1], L"--child"))
        return childMain(wszDir, argc, argv);

    wchar_t wszExe[2048];
    DWORD const cwcExe = GetModuleFileNameW(NULL, wszExe, 2048);
    if (!cwcExe || cwcExe >= 2048)
        return 90;
    const wchar_t *pwszName = fileName(wszExe);

    wchar_t wszPath[4096];
    _snwprintf(wszPath, 4096, L"%ls\\%ls.record", wszDir, pwszName);
    wszPath[4095] = 0;
    FILE *pFile = _wfopen(wszPath, L"ab");
    if (!pFile)
        return 91;
    wchar_t wszCwd[2048];
    DWORD const cwcCwd = GetCurrentDirectoryW(2048, wszCwd);
    if (!cwcCwd || cwcCwd >= 2048)
        wszCwd[0] = 0;
    writeLine(pFile, "cmdline=", GetCommandLineW());
    writeLine(pFile, "cwd=", wszCwd);
    writeLine(pFile, "exe=", wszExe);
    fprintf(pFile, "argc=%d\n", argc);
    for (int i = 0; i < argc; i++)
    {
        char szKey[32];
        snprintf(szKey, sizeof(szKey), "arg%d=", i);
        writeLine(pFile, szKey, argv[i]);
    }
    fputs("end\n", pFile);
    if (fclose(pFile) != 0)
        return 92;

    if (argc >= 2 && !wcscmp(argv[1], L"--spawn") && !spawnChild(wszDir, &argv[2], argc - 2))
        return 93;

    _snwprintf(wszPath, 4096, L"%ls\\%ls.exit", wszDir, pwszName);
    wszPath[4095] = 0;
    long long llCode = readCode(wszPath);
    if (llCode < 0)
    {
        _snwprintf(wszPath, 4096, L"%ls\\default.exit", wszDir);
        wszPath[4095] = 0;
        llCode = readCode(wszPath);
    }
    return llCode < 0 ? 0 : (int)(unsigned long)llCode;
}
