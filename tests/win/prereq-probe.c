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
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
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

int wmain(int argc, wchar_t **argv)
{
    wchar_t wszDir[1024];
    DWORD const cwcDir = GetEnvironmentVariableW(L"PREREQ_PROBE_DIR", wszDir, 1024);
    if (!cwcDir || cwcDir >= 1024)
        return 0;

    wchar_t wszExe[2048];
    DWORD const cwcExe = GetModuleFileNameW(NULL, wszExe, 2048);
    if (!cwcExe || cwcExe >= 2048)
        return 90;
    const wchar_t *pwszName = wcsrchr(wszExe, L'\\');
    pwszName = pwszName ? pwszName + 1 : wszExe;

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
