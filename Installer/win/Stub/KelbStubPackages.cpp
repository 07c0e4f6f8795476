/*
 * The packages the launcher carries as raw-data resources of its own image:
 * the manifest, one header per package, the payloads the headers name and
 * each package's settings, the choice of the packages that belong to this
 * host, and the path each package file gets. Portable: the resource lookup
 * and the host query are the platform's (KelbStubPackages-win.cpp, and on
 * hosts a table that tests and fuzzers fill, KelbStubPackages-host.cpp).
 */
#include "KelbStub.h"
#include "KelbStubPkgName.h"
#include "KelbStubOptions.h"

#include <tulo/err.h>
#include <tulo/format.h>
#include <tulo/path.h>
#include <tulo/string.h>

/** Unique file names: 24 random characters, then the package's suffix. */
#define STUB_UNIQUE_TEMPLATE    "XXXXXXXXXXXXXXXXXXXXXXXX"

int StubGetPackageCountEx(unsigned *pcPackages, bool fReport)
{
    const void *pvManifest = nullptr;
    uint32_t    cbManifest = 0;
    int rc = StubFindResource(STUB_MANIFEST_RES_NAME, &pvManifest, &cbManifest);
    /* A manifest shorter than its record has no package count. */
    if (RT_SUCCESS(rc) && cbManifest < sizeof(STUB_MANIFEST))
        rc = VERR_GENERAL_FAILURE;
    if (RT_FAILURE(rc))
        return !fReport ? 1 : StubShowError("Internal package error: Manifest not found (%Rrc)", rc);
    *pcPackages = ((const STUB_MANIFEST *)pvManifest)->cPackages;
    return 0;
}

int StubGetPackageCount(unsigned *pcPackages)
{
    return StubGetPackageCountEx(pcPackages, true /*fReport*/);
}

int StubGetPackedOptions(uint32_t *pfFlags)
{
    *pfFlags = 0;
    const void *pv = nullptr;
    uint32_t    cb = 0;
    /* A launcher packed without defaults has no such resource (the lookup's
       general failure); an empty one is a record too short to read; one that
       is there but cannot be read stops the run, which must not go on without
       the defaults it was packed with. */
    int const rc = StubFindResource(STUB_OPTIONS_RES_NAME, &pv, &cb);
    if (rc == VERR_GENERAL_FAILURE)
        return 0;
    if (RT_FAILURE(rc) && rc != VERR_NO_DATA)
        return StubShowError("Internal error: Could not read the launcher's options: %Rrc", rc);
    STUB_OPTIONS Options;
    const char *pszWhy = StubCheckOptions(RT_SUCCESS(rc) ? pv : "", RT_SUCCESS(rc) ? cb : 0, &Options);
    if (pszWhy)
        return StubShowError("Internal error: The launcher's options are damaged: the options record %s", pszWhy);
    *pfFlags = Options.fFlags;
    return 0;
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
    return StubGetPackageHeaderEx(iPackage, true /*fReport*/);
}

const STUB_PKG_HEADER *StubGetPackageHeaderEx(unsigned iPackage, bool fReport)
{
    char szName[32];
    RTFmtBuf(szName, sizeof(szName), STUB_PKG_HEADER_RES_FORMAT, iPackage);

    const void *pv = nullptr;
    uint32_t    cb = 0;
    int rc = StubFindResource(szName, &pv, &cb);
    /* A header shorter than its record would be read past its end: it does
       not count as a header at all. */
    if (RT_SUCCESS(rc) && cb < sizeof(STUB_PKG_HEADER))
        rc = VERR_GENERAL_FAILURE;
    if (RT_FAILURE(rc))
    {
        if (fReport)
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
        if (fReport)
            StubShowError("Internal error: Package header #%u is damaged: the payload name has no terminator within its"
                          " field", iPackage);
        return nullptr;
    }
    const char *pszWhy = StubCheckPackageFileName(pHeader->szFileName, sizeof(pHeader->szFileName));
    if (pszWhy)
    {
        if (!fReport)
            return nullptr;
        if (stubIsTerminatedField(pHeader->szFileName, sizeof(pHeader->szFileName)))
            StubShowError("Internal error: Package header #%u is damaged: the file name '%s' %s", iPackage,
                          pHeader->szFileName, pszWhy);
        else
            StubShowError("Internal error: Package header #%u is damaged: the file name %s", iPackage, pszWhy);
        return nullptr;
    }
    return pHeader;
}

int StubGetPackageSettings(unsigned iPackage, const STUB_PKG_HEADER *pHeader, STUB_PKG_SETTINGS_VIEW *pView)
{
    return StubGetPackageSettingsEx(iPackage, pHeader, pView, true /*fReport*/);
}

int StubGetPackageSettingsEx(unsigned iPackage, const STUB_PKG_HEADER *pHeader, STUB_PKG_SETTINGS_VIEW *pView,
                             bool fReport)
{
    char szName[32];
    RTFmtBuf(szName, sizeof(szName), STUB_PKG_SETTINGS_RES_FORMAT, iPackage);
    const void *pv = nullptr;
    uint32_t    cb = 0;
    /* A package packed without settings has no such resource (the lookup's
       general failure); an empty one is a record too short to read. Any
       other failure, a record that is there but would not load, or no memory
       for the name, must not run the package without its settings. */
    int const rc = StubFindResource(szName, &pv, &cb);
    if (rc == VERR_GENERAL_FAILURE)
    {
        StubInitPkgSettingsView(pView);
        return 0;
    }
    if (RT_FAILURE(rc) && rc != VERR_NO_DATA)
        return !fReport ? 1 : StubShowError("Internal error: Could not read package settings #%u: %Rrc", iPackage, rc);
    /* Why it is damaged costs the launcher the texts; kelb-pack list says it. */
    if (StubCheckPkgSettings(RT_SUCCESS(rc) ? pv : "", RT_SUCCESS(rc) ? cb : 0, StubGetPackageKind(pHeader->szFileName),
                             pView) != STUBSETERR_OK)
        return !fReport ? 1 : StubShowError("Internal error: Package settings #%u are damaged", iPackage);
    return 0;
}

uint32_t StubGetHostKind(const char **ppszWhy)
{
    STUBHOSTMACHINE Machine;
    StubQueryHostMachine(&Machine);
    const char *pszWhy;
    uint32_t fKind;
    if (!Machine.fArm64)
    {
        fKind  = StubIsWow64() ? STUB_HOST_F_AMD64 : STUB_HOST_F_X86;
        pszWhy = fKind == STUB_HOST_F_AMD64 ? "an x64 machine" : "an x86 machine";
    }
    else
    {
        /* The launcher's own packages for Arm64 first: a package for every
           host does not count. */
        bool fArm64Packages = false;
        unsigned cPackages = 0;
        StubGetPackageCountEx(&cPackages, false /*fReport*/);
        for (unsigned i = 0; i < cPackages && !fArm64Packages; i++)
        {
            const STUB_PKG_HEADER *pHeader = StubGetPackageHeaderEx(i, false /*fReport*/);
            fArm64Packages =    pHeader && pHeader->enmArch != STUB_PKG_ARCH_ALL
                             && (StubPkgArchHosts(pHeader->enmArch) & STUB_HOST_F_ARM64);
        }
        fKind  = fArm64Packages ? STUB_HOST_F_ARM64 : Machine.fX64Emulation ? STUB_HOST_F_AMD64 : STUB_HOST_F_X86;
        pszWhy = fArm64Packages ? "an Arm64 machine, and the launcher has arm64 packages"
               : Machine.fX64Emulation ? "an Arm64 machine that runs x64 programs"
               : "an Arm64 machine that runs no x64 programs";
    }
    if (ppszWhy)
        *ppszWhy = pszWhy;
    return fKind;
}

bool StubIsPackageForHost(const STUB_PKG_HEADER *pHeader)
{
    return (StubPkgArchHosts(pHeader->enmArch) & StubGetHostKind(nullptr)) != 0;
}

int StubComposePackagePath(const STUB_PKG_HEADER *pHeader, const char *pszDir, bool fExtractOnly, char *pszPath,
                           size_t cbPath, bool *pfUnique)
{
    bool const fOwnName = fExtractOnly || pHeader->enmArch == STUB_PKG_ARCH_ALL;
    *pfUnique = !fOwnName;
    int rc = RTPathJoin(pszPath, cbPath, pszDir, fOwnName ? pHeader->szFileName : STUB_UNIQUE_TEMPLATE);
    if (RT_SUCCESS(rc) && !fOwnName)
    {
        const char *pszSuffix = RTPathSuffix(pHeader->szFileName);
        if (pszSuffix)
            rc = RTStrAppendTo(pszPath, cbPath, pszSuffix);
    }
    if (RT_FAILURE(rc))
        StubShowError("Internal error: Build extraction file name failed: %Rrc", rc);
    return rc;
}

int StubFindPackagePayload(const char *pszResourceName, unsigned idxPkg, const void **ppvPayload, uint32_t *pcbPayload)
{
    int const rc = StubFindResource(pszResourceName, ppvPayload, pcbPayload);
    if (RT_FAILURE(rc))
        return StubConsoleErrorRc(rc, "#%u: Failed to locate resource '%s': %Rrc", idxPkg, pszResourceName, rc);
    return rc;
}
