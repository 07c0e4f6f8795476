/*
 * Test builds only (KelbStubTest.exe): a run waits at a named point so that
 * a test can act from another process meanwhile, for example try to change a
 * file the launcher holds. KELB_TEST_PAUSE names the point, KELB_TEST_PAUSE_DIR
 * a directory: the launcher writes "<point>.ready" there, holding the text it
 * was given (a path), and waits until "<point>.go" appears. The product
 * build has none of this.
 */
#include "KelbStub.h"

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
    WCHAR wszGo[1024];
    if (   !stubTestPausePath(pszPoint, ".ready", wszReady, RT_ELEMENTS(wszReady))
        || !stubTestPausePath(pszPoint, ".go", wszGo, RT_ELEMENTS(wszGo)))
        return;
    HANDLE hFile = CreateFileW(wszReady, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    DWORD cbWritten = 0;
    WriteFile(hFile, pszInfo, (DWORD)strlen(pszInfo), &cbWritten, NULL);
    CloseHandle(hFile);
    /* A test that never answers must not hang the run for ever. */
    for (unsigned iWait = 0; iWait < 2400 && GetFileAttributesW(wszGo) == INVALID_FILE_ATTRIBUTES; iWait++)
        Sleep(50);
}
