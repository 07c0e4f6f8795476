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
/** Test builds play any kind of host when KELB_TEST_HOST says "x86",
 * "amd64", "arm64" (an Arm64 machine that runs no x64 programs) or
 * "arm64-x64" (one that does; both 64-bit to an x86 program): the index of
 * that name, -1 when it is not set. Wine runs on x86 machines only. */
static int stubTestHost(void)
{
    static const WCHAR * const s_apwszHosts[] = { L"x86", L"amd64", L"arm64", L"arm64-x64" };
    WCHAR wszHost[16];
    DWORD const cwc = GetEnvironmentVariableW(L"KELB_TEST_HOST", wszHost, RT_ELEMENTS(wszHost));
    for (int i = 0; cwc && cwc < RT_ELEMENTS(wszHost) && i < (int)RT_ELEMENTS(s_apwszHosts); i++)
        if (!lstrcmpW(wszHost, s_apwszHosts[i]))
            return i;
    return -1;
}
#endif

bool StubIsWow64(void)
{
#ifdef KELB_STUB_TEST_SEAMS
    int const iTestHost = stubTestHost();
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

/* Not in this SDK's headers: IsWow64Process2 (Windows 10 1709) and
   GetMachineTypeAttributes (Windows 11), both in kernel32. */
typedef BOOL (WINAPI *PFNSTUBISWOW64PROCESS2)(HANDLE hProcess, USHORT *puProcessMachine, USHORT *puNativeMachine);
typedef HRESULT (WINAPI *PFNSTUBGETMACHINETYPEATTRIBUTES)(USHORT uMachine, int *pfAttributes);
/** MACHINE_ATTRIBUTES' UserEnabled: user-mode programs of that machine run. */
#define STUB_MACHINE_ATTR_USER_ENABLED 0x1

static void stubQueryHostMachineOnce(STUBHOSTMACHINE *pMachine)
{
    pMachine->fArm64 = pMachine->fX64Emulation = false;
#ifdef KELB_STUB_TEST_SEAMS
    int const iTestHost = stubTestHost();
    if (iTestHost >= 0)
    {
        pMachine->fArm64        = iTestHost >= 2;
        pMachine->fX64Emulation = iTestHost == 3;
        return;
    }
#endif
    /* Only IsWow64Process2 names the native machine: to an x86 or x64
       process on Arm64, IsWow64Process says what it says on x64. Where it
       is missing (before Windows 10 1709) the machine is not an Arm64 one
       that matters here. x64 programs on Arm64 are no WoW64 guests, so
       IsWow64GuestMachineSupported cannot tell whether they run. */
    HMODULE const hKernel32 = GetModuleHandleA("kernel32");
    PFNSTUBISWOW64PROCESS2 const pfnIsWow64Process2 =
        (PFNSTUBISWOW64PROCESS2)(void *)GetProcAddress(hKernel32, "IsWow64Process2");
    USHORT uProcess = 0, uNative = 0;
    if (!pfnIsWow64Process2 || !pfnIsWow64Process2(GetCurrentProcess(), &uProcess, &uNative)
        || uNative != IMAGE_FILE_MACHINE_ARM64)
        return;
    pMachine->fArm64 = true;
    PFNSTUBGETMACHINETYPEATTRIBUTES const pfnGetMachineTypeAttributes =
        (PFNSTUBGETMACHINETYPEATTRIBUTES)(void *)GetProcAddress(hKernel32, "GetMachineTypeAttributes");
    int fAttributes = 0;
    pMachine->fX64Emulation =    pfnGetMachineTypeAttributes
                              && SUCCEEDED(pfnGetMachineTypeAttributes(IMAGE_FILE_MACHINE_AMD64, &fAttributes))
                              && (fAttributes & STUB_MACHINE_ATTR_USER_ENABLED);
}

void StubQueryHostMachine(STUBHOSTMACHINE *pMachine)
{
    /* Asked for every package in every phase; the machine stays the same. */
    static STUBHOSTMACHINE s_Machine;
    static bool            s_fKnown = false;
    if (!s_fKnown)
    {
        stubQueryHostMachineOnce(&s_Machine);
        s_fKnown = true;
    }
    *pMachine = s_Machine;
}
