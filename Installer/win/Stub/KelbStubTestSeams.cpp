/*
 * Test builds only (KelbStubTest.exe): a run waits at a named point so that
 * a test can act from another process meanwhile, for example try to change a
 * file the launcher holds. KELB_TEST_PAUSE names the point, KELB_TEST_PAUSE_DIR
 * a directory: the launcher writes "<point>.ready" there, holding the text it
 * was given (a path) and its process id, and waits until "<point>.go" appears.
 * At the point "console" the text is instead what the process's console
 * shows, read back from the screen buffer: Wine lets no other process attach
 * to a console that a process without a terminal made for itself.
 *
 * The host and the certificate stores: KELB_TEST_PRODUCT_TYPE makes the host
 * a workstation (1), a domain controller (2) or a server (3);
 * KELB_TEST_CERT_FAIL names a store operation that fails, "context", "open"
 * or "add", for every certificate or, as "add:2", only for the second one
 * the run adds. KELB_TEST_MSI_RESULT gives the number every installation
 * reports instead of the installer's own, once it has run. KELB_TEST_TOKEN
 * makes the launcher's token "limited", "elevated" or "system": Wine gives
 * a process only the token its tree gives every process, and never the system
 * account's. KELB_TEST_RESOURCE_FAIL names a resource that is found but
 * will not load. KELB_TEST_JOB_FAIL makes the job of an executable package
 * fail to be made ("create") or to take the program ("assign"), as where the
 * launcher itself runs in a job on Windows 7, which nests none: Wine has no
 * way to refuse a job. The product build has none of this.
 */
#include "KelbStub.h"

#include <tulo/err.h>
#include <tulo/string.h>

#include <windows.h>
#include <string.h>

/** The path of "<point><suffix>" in the pause directory; false when unset or too long. */
static bool stubTestPausePath(const char *pszPoint, const char *pszSuffix, WCHAR *pwszPath, size_t cwcPath)
{
    DWORD const cwcDir = GetEnvironmentVariableW(L"KELB_TEST_PAUSE_DIR", pwszPath, (DWORD)cwcPath);
    if (!cwcDir || cwcDir + 64 >= cwcPath)
        return false;
    size_t off = cwcDir;
    pwszPath[off++] = L'\\';
    for (const char *psz = pszPoint; *psz && off < cwcPath - 32; psz++)
        pwszPath[off++] = (WCHAR)(unsigned char)*psz;
    for (const char *psz = pszSuffix; *psz; psz++)
        pwszPath[off++] = (WCHAR)(unsigned char)*psz;
    pwszPath[off] = 0;
    return true;
}

/** Writes the rows of our console up to the cursor, as UTF-8 lines. */
static void stubTestWriteConsoleText(HANDLE hFile)
{
    HANDLE hCon = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    CONSOLE_SCREEN_BUFFER_INFO Info;
    DWORD cbWritten = 0;
    /* Some Wines give a program without a display a console that holds
       nothing: the test must learn that, not read an empty screen. */
    if (hCon == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(hCon, &Info))
    {
        WriteFile(hFile, "<no working console>", 20, &cbWritten, NULL);
        if (hCon != INVALID_HANDLE_VALUE)
            CloseHandle(hCon);
        return;
    }
    for (SHORT iRow = 0; iRow <= Info.dwCursorPosition.Y; iRow++)
    {
        WCHAR wszLine[512];
        DWORD cwc = 0;
        COORD Pos = { 0, iRow };
        DWORD const cwcWidth = Info.dwSize.X < 512 ? (DWORD)Info.dwSize.X : 512;
        if (!ReadConsoleOutputCharacterW(hCon, wszLine, cwcWidth, Pos, &cwc))
            break;
        /* A row filled to the last column goes on in the next one. */
        bool const fWrapped = cwc == cwcWidth && wszLine[cwc - 1] != L' ';
        while (cwc > 0 && wszLine[cwc - 1] == L' ')
            cwc--;
        char szLine[2048];
        int cb = WideCharToMultiByte(CP_UTF8, 0, wszLine, (int)cwc, szLine, sizeof(szLine) - 1, NULL, NULL);
        if (!fWrapped)
            szLine[cb++] = '\n';
        WriteFile(hFile, szLine, (DWORD)cb, &cbWritten, NULL);
    }
    CloseHandle(hCon);
}

void StubTestPause(const char *pszPoint, const char *pszInfo)
{
    WCHAR wszWanted[64];
    DWORD const cwc = GetEnvironmentVariableW(L"KELB_TEST_PAUSE", wszWanted, RT_ELEMENTS(wszWanted));
    if (!cwc || cwc >= RT_ELEMENTS(wszWanted))
        return;
    DWORD i = 0;
    while (pszPoint[i] && (WCHAR)(unsigned char)pszPoint[i] == wszWanted[i])
        i++;
    if (pszPoint[i] || wszWanted[i])
        return;

    WCHAR wszReady[1024];
    WCHAR wszReadyTmp[1024];
    WCHAR wszGo[1024];
    if (   !stubTestPausePath(pszPoint, ".ready", wszReady, RT_ELEMENTS(wszReady))
        || !stubTestPausePath(pszPoint, ".ready.tmp", wszReadyTmp, RT_ELEMENTS(wszReadyTmp))
        || !stubTestPausePath(pszPoint, ".go", wszGo, RT_ELEMENTS(wszGo)))
        return;
    /* Written under another name and renamed when complete: the test acts as
       soon as the ready file exists and must never read it half-written. */
    HANDLE hFile = CreateFileW(wszReadyTmp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    /* The text, then the process id on a line of its own (for a test that
       wants to attach to our console, say). */
    char szPid[16];
    char *pch = &szPid[sizeof(szPid) - 1];
    *pch = '\0';
    DWORD uPid = GetCurrentProcessId();
    do
        *--pch = (char)('0' + uPid % 10);
    while ((uPid /= 10) != 0);
    *--pch = '\n';
    DWORD cbWritten = 0;
    if (!RTStrCompare(pszPoint, "console"))
        stubTestWriteConsoleText(hFile);
    else
        WriteFile(hFile, pszInfo, (DWORD)strlen(pszInfo), &cbWritten, NULL);
    WriteFile(hFile, pch, (DWORD)strlen(pch), &cbWritten, NULL);
    CloseHandle(hFile);
    if (!MoveFileExW(wszReadyTmp, wszReady, MOVEFILE_REPLACE_EXISTING))
        return;
    /* A test that never answers must not hang the run for ever. */
    for (unsigned iWait = 0; iWait < 2400 && GetFileAttributesW(wszGo) == INVALID_FILE_ATTRIBUTES; iWait++)
        Sleep(50);
}

/** The variable's value as ASCII, false when unset, too long or not ASCII. */
static bool stubTestGetEnvAscii(const WCHAR *pwszName, char *pszValue, size_t cbValue)
{
    WCHAR wszValue[64];
    DWORD const cwc = GetEnvironmentVariableW(pwszName, wszValue, RT_ELEMENTS(wszValue));
    if (!cwc || cwc >= RT_ELEMENTS(wszValue) || cwc >= cbValue)
        return false;
    for (DWORD i = 0; i <= cwc; i++)
    {
        if (wszValue[i] > 0x7f)
            return false;
        pszValue[i] = (char)wszValue[i];
    }
    return true;
}

int StubTestProductType(void)
{
    char szValue[8];
    if (!stubTestGetEnvAscii(L"KELB_TEST_PRODUCT_TYPE", szValue, sizeof(szValue)))
        return -1;
    if (szValue[0] >= '1' && szValue[0] <= '3' && !szValue[1])
        return szValue[0] - '0';
    return -1;
}

int StubTestMsiResult(void)
{
    char szValue[16];
    uint32_t uResult = 0;
    if (   !stubTestGetEnvAscii(L"KELB_TEST_MSI_RESULT", szValue, sizeof(szValue))
        || RT_FAILURE(RTStrParseU32Whole(szValue, 10, &uResult))
        || uResult > INT32_MAX)
        return -1;
    return (int)uResult;
}

int StubTestTokenKind(void)
{
    char szValue[16];
    if (!stubTestGetEnvAscii(L"KELB_TEST_TOKEN", szValue, sizeof(szValue)))
        return -1;
    if (!RTStrCompare(szValue, "limited"))
        return RTPROCTOKENKIND_LIMITED;
    if (!RTStrCompare(szValue, "elevated"))
        return RTPROCTOKENKIND_ELEVATED;
    if (!RTStrCompare(szValue, "system"))
        return RTPROCTOKENKIND_SYSTEM;
    return -1;
}

bool StubTestResourceFails(const char *pszName)
{
    char szValue[32];
    return stubTestGetEnvAscii(L"KELB_TEST_RESOURCE_FAIL", szValue, sizeof(szValue))
        && !RTStrCompareAsciiNoCase(szValue, pszName);
}

/** Certificates begun in this run, the current one's number. */
static unsigned g_iStubTestCert = 0;

void StubTestCertBegin(void)
{
    g_iStubTestCert++;
}

bool StubTestCertFails(STUBTESTCERTOP enmOp)
{
    char szValue[32];
    if (!stubTestGetEnvAscii(L"KELB_TEST_CERT_FAIL", szValue, sizeof(szValue)))
        return false;
    static const char * const s_apszOps[] = { "", "context", "open", "add" };
    char *pszNumber = nullptr;
    for (char *psz = szValue; *psz; psz++)
        if (*psz == ':')
        {
            *psz = '\0';
            pszNumber = psz + 1;
            break;
        }
    if (RTStrCompare(szValue, s_apszOps[enmOp]) != 0)
        return false;
    if (!pszNumber)
        return true;
    uint32_t iCert = 0;
    if (RT_FAILURE(RTStrParseU32Whole(pszNumber, 10, &iCert)))
        return false;
    return iCert == g_iStubTestCert;
}

bool StubTestJobFails(const char *pszStep)
{
    char szValue[16];
    return stubTestGetEnvAscii(L"KELB_TEST_JOB_FAIL", szValue, sizeof(szValue)) && !RTStrCompare(szValue, pszStep);
}
