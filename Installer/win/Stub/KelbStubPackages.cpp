/*
 * The packages the launcher carries as raw-data resources of its own image:
 * the manifest, one header per package and the payloads the headers name,
 * and the choice of the packages that belong to this host.
 */
#include "KelbStub.h"
#include "KelbStubPkgName.h"

#include <tulo/err.h>
#include <tulo/format.h>
#include <tulo/mem.h>
#include <tulo/string.h>
#include <tulo/utf16.h>

#include <windows.h>

/** Steps 2 to 5 of a lookup: the named RT_RCDATA resource in language 0. */
static int stubFindResourceW(const char *pszName, const void **ppvData, uint32_t *pcbData)
{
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

    HGLOBAL const hGlobal = LoadResource(NULL, hRsrc);
    if (!hGlobal)
        return VERR_GENERAL_FAILURE;
    const void *pv = LockResource(hGlobal);
    if (!pv)
        return VERR_GENERAL_FAILURE;
    *ppvData = pv;
    return VINF_SUCCESS;
}

int StubFindResource(const char *pszName, const void **ppvData, uint32_t *pcbData)
{
    if (!pszName)
        return VERR_INVALID_PARAMETER;
    return stubFindResourceW(pszName, ppvData, pcbData);
}

/** True when the field holds a terminator, so that it can be read as text. */
static bool stubIsTerminatedField(const char *pchField, size_t cbField)
{
    for (size_t off = 0; off < cbField; off++)
        if (!pchField[off])
            return true;
    return false;
}

const STUB_PKG_HEADER *StubGetPackageHeader(unsigned iPackage)
{
    char szName[32];
    RTFmtBuf(szName, sizeof(szName), STUB_PKG_HEADER_RES_FORMAT, iPackage);

    const void *pv = nullptr;
    uint32_t    cb = 0;
    int rc = stubFindResourceW(szName, &pv, &cb);
    /* A header shorter than its record would be read past its end: it does
       not count as a header at all. */
    if (RT_SUCCESS(rc) && cb < sizeof(STUB_PKG_HEADER))
        rc = VERR_GENERAL_FAILURE;
    if (RT_FAILURE(rc))
    {
        StubShowError("Internal error: Could not find package header #%u: %Rrc", iPackage, rc);
        return nullptr;
    }

    /* Both names are used as texts and the file name as a path component: a
       name without its terminator would be read past its field, and one that
       is not a plain file name would be written outside the extraction
       directory or to a device. */
    const STUB_PKG_HEADER *pHeader = (const STUB_PKG_HEADER *)pv;
    if (!stubIsTerminatedField(pHeader->szResourceName, sizeof(pHeader->szResourceName)))
    {
        StubShowError("Internal error: Package header #%u is damaged: the payload name has no terminator within its field",
                      iPackage);
        return nullptr;
    }
    const char *pszWhy = StubCheckPackageFileName(pHeader->szFileName, sizeof(pHeader->szFileName));
    if (pszWhy)
    {
        if (stubIsTerminatedField(pHeader->szFileName, sizeof(pHeader->szFileName)))
            StubShowError("Internal error: Package header #%u is damaged: the file name '%s' %s", iPackage,
                          pHeader->szFileName, pszWhy);
        else
            StubShowError("Internal error: Package header #%u is damaged: the file name %s", iPackage, pszWhy);
        return nullptr;
    }
    return pHeader;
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

bool StubIsPackageForHost(const STUB_PKG_HEADER *pHeader)
{
    switch (pHeader->enmArch)
    {
        case STUB_PKG_ARCH_ALL:   return true;
        case STUB_PKG_ARCH_AMD64: return StubIsWow64();
        case STUB_PKG_ARCH_X86:   return !StubIsWow64();
        default:                  return false;
    }
}
