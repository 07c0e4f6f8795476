/*
 * What the packages for this host say about the run's properties, read
 * before anything is extracted: the properties whose values they hide
 * (kept out of the run log, the console and the messages), and where each
 * Windows Installer package installs, which matters when the launcher runs
 * as the system account: a per-user package would then install into that
 * account's profile, which no person ever sees, and still report success.
 */
#include "KelbStub.h"
#include "KelbStubSecrets.h"

#include <tulo/err.h>
#include <tulo/mem.h>
#include <tulo/string.h>

#include <string.h>

/** The settings of package i when it is for this host and its record is
 * sound; says nothing otherwise (the settings check before the extraction
 * reports a damaged record and stops the run). */
static bool stubGetHostPkgSettings(unsigned i, const STUB_PKG_HEADER **ppHeader, STUB_PKG_SETTINGS_VIEW *pView)
{
    const STUB_PKG_HEADER *pHeader = StubGetPackageHeaderEx(i, false /*fReport*/);
    if (!pHeader || !StubIsPackageForHost(pHeader))
        return false;
    *ppHeader = pHeader;
    return StubGetPackageSettingsEx(i, pHeader, pView, false /*fReport*/) == 0;
}

char *StubJoinMsiProps(const char *pszPacked, const char *pszArgs)
{
    size_t const cchPacked = strlen(pszPacked);
    size_t const cchArgs   = strlen(pszArgs);
    char *psz = (char *)RTMemAlloc(cchPacked + 1 + cchArgs + 1);
    if (psz)
    {
        memcpy(psz, pszPacked, cchPacked);
        psz[cchPacked] = ' ';
        memcpy(&psz[cchPacked + 1], pszArgs, cchArgs + 1);
    }
    return psz;
}

int StubPrepareSecrets(const STUB_SETTINGS *pSettings)
{
    /* A damaged manifest is reported when the packages are read. */
    unsigned cPackages = 0;
    StubGetPackageCountEx(&cPackages, false /*fReport*/);
    /* The values come from every property text the run may give: each
       package's packed properties and the command line's. */
    int rc = VINF_SUCCESS;
    char *pszAll = nullptr;
    for (unsigned i = 0; i < cPackages && RT_SUCCESS(rc); i++)
    {
        const STUB_PKG_HEADER *pHeader = nullptr;
        STUB_PKG_SETTINGS_VIEW View;
        if (!stubGetHostPkgSettings(i, &pHeader, &View))
            continue;
        if (View.pszHiddenProps)
            rc = StubAddHiddenPropList(View.pszHiddenProps);
        if (View.pszProperties && RT_SUCCESS(rc))
        {
            char *pszNew = StubJoinMsiProps(View.pszProperties, pszAll ? pszAll : "");
            RTMemFree(pszAll);
            pszAll = pszNew;
            if (!pszNew)
                rc = VERR_NO_MEMORY;
        }
    }
    if (RT_SUCCESS(rc))
    {
        char *pszText = pszAll ? StubJoinMsiProps(pszAll, pSettings->szMsiArgs) : nullptr;
        rc = pszAll && !pszText ? VERR_NO_MEMORY : StubCollectSecrets(pszText ? pszText : pSettings->szMsiArgs);
        RTMemFree(pszText);
    }
    RTMemFree(pszAll);
    if (RT_FAILURE(rc))
        return StubShowError("Cannot take the hidden properties: %Rrc", rc);
    return 0;
}

int StubCheckSystemScope(STUB_SETTINGS *pSettings, unsigned cPackages)
{
    if (pSettings->fExtractOnly || pSettings->fAllowSystemPerUser || StubGetTokenKind() != RTPROCTOKENKIND_SYSTEM)
        return 0;
    /* ALLUSERS on the command line decides over the package's own; a value
       too long to be 1 or 2 is of unknown scope. */
    STUB_MSI_PROP Prop;
    char szAllUsers[8] = "long";
    bool const fAllUsers = StubFindMsiProp(pSettings->szMsiArgs, "ALLUSERS", &Prop);
    if (fAllUsers && Prop.cchValue < sizeof(szAllUsers))
        StubMsiPropValue(&Prop, szAllUsers);
    bool const fPerUserSet = StubFindMsiProp(pSettings->szMsiArgs, "MSIINSTALLPERUSER", &Prop);
    bool fPerMachine = false;
    for (unsigned i = 0; i < cPackages; i++)
    {
        const STUB_PKG_HEADER *pHeader = nullptr;
        STUB_PKG_SETTINGS_VIEW View;
        if (   !stubGetHostPkgSettings(i, &pHeader, &View)
            || StubGetPackageKind(pHeader->szFileName) != STUBPKGKIND_MSI)
            continue;
        unsigned enmScope = View.enmMsiScope;
        if (fAllUsers)
            enmScope = !RTStrCompare(szAllUsers, "1") ? STUB_MSI_SCOPE_PER_MACHINE
                     : !RTStrCompare(szAllUsers, "2") ? STUB_MSI_SCOPE_DUAL
                     : !szAllUsers[0] ? STUB_MSI_SCOPE_PER_USER : STUB_MSI_SCOPE_UNKNOWN;
        /* A scope not recorded or not defined is not refused: the launcher
           cannot tell, and the package may well install per machine. */
        if (enmScope == STUB_MSI_SCOPE_PER_USER)
            return StubShowError("The package '%s' installs per user, and this installer runs as the system account"
                                 " (LocalSystem): it would install into that account's profile, which no person sees."
                                 " Give ALLUSERS=1 to install it for all users, or --allow-system-per-user.",
                                 pHeader->szFileName);
        if (enmScope == STUB_MSI_SCOPE_DUAL && !fPerUserSet && !fPerMachine)
        {
            StubRunLog("The system account: the dual-purpose package '%s' is installed for all users"
                       " (MSIINSTALLPERUSER=\"\")", pHeader->szFileName);
            fPerMachine = true;
        }
    }
    /* One property text serves every package: per machine for one is
       per machine for all, which is what the others do anyway. */
    if (fPerMachine)
    {
        int rc = VINF_SUCCESS;
        if (pSettings->szMsiArgs[0])
            rc = RTStrAppendTo(pSettings->szMsiArgs, sizeof(pSettings->szMsiArgs), " ");
        if (RT_SUCCESS(rc))
            rc = RTStrAppendTo(pSettings->szMsiArgs, sizeof(pSettings->szMsiArgs), "MSIINSTALLPERUSER=\"\"");
        if (RT_FAILURE(rc))
            return StubShowError("Out of space for MSI parameters and properties");
    }
    return 0;
}
