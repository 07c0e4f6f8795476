/*
 * The platform half of the package phase on Windows: the raw-data resources
 * of the launcher's own image, and the kind of host it runs on.
 */
#include "KelbStub.h"

#include <tulo/err.h>
#include <tulo/mem.h>
#include <tulo/string.h>
#include <tulo/utf16.h>

#include <windows.h>

int StubFindResource(const char *pszName, const void **ppvData, uint32_t *pcbData)
{
    if (!pszName)
        return VERR_INVALID_PARAMETER;

    PRTUTF16 pwszName = nullptr;
    int rc = RTStrToUtf16(pszName, &pwszName);
    if (RT_FAILURE(rc))
        return rc;
    HRSRC const hRsrc = FindResourceExW(NULL, MAKEINTRESOURCEW(10) /* RT_RCDATA */, (LPCWSTR)pwszName, 0);
    RTMemFree(pwszName);
    if (!hRsrc)
        return VERR_GENERAL_FAILURE;

    DWORD const cb = SizeofResource(NULL, hRsrc);
    if (!cb)
        return VERR_NO_DATA;
    if (pcbData)
        *pcbData = cb;

    /* A resource that is there but cannot be had is not a missing one: a
       caller that runs without an optional record must not run without one
       that exists. */
    HGLOBAL const hGlobal = LoadResource(NULL, hRsrc);
    const void *pv = hGlobal ? LockResource(hGlobal) : nullptr;
#ifdef KELB_STUB_TEST_SEAMS
    if (StubTestResourceFails(pszName))
        pv = nullptr;
#endif
    if (!pv)
        return VERR_READ_ERROR;
    *ppvData = pv;
    return VINF_SUCCESS;
}

#ifdef KELB_STUB_TEST_SEAMS
/** Test builds play either kind of host when KELB_TEST_HOST says "x86" or
 * "amd64": -1 when it is not set. */
static int stubTestHostIsWow64(void)
{
    WCHAR wszHost[16];
    DWORD const cwc = GetEnvironmentVariableW(L"KELB_TEST_HOST", wszHost, RT_ELEMENTS(wszHost));
    if (cwc == 0 || cwc >= RT_ELEMENTS(wszHost))
        return -1;
    if (!lstrcmpW(wszHost, L"x86"))
        return 0;
    if (!lstrcmpW(wszHost, L"amd64"))
        return 1;
    return -1;
}
#endif

bool StubIsWow64(void)
{
#ifdef KELB_STUB_TEST_SEAMS
    int const iTestHost = stubTestHostIsWow64();
    if (iTestHost >= 0)
        return iTestHost != 0;
#endif
#ifdef _WIN64
    /* A 64-bit launcher runs on a 64-bit host; the query would say false. */
    return true;
#else
    decltype(&IsWow64Process) const pfnIsWow64Process =
        (decltype(&IsWow64Process))(void *)GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process");
    /* A system without the query counts as a 64-bit host. */
    if (!pfnIsWow64Process)
        return true;
    BOOL fIsWow64 = TRUE;
    if (!pfnIsWow64Process(GetCurrentProcess(), &fIsWow64))
        return false;
    return fIsWow64 != FALSE;
#endif
}
