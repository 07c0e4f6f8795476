/*
 * /uninstall: the products this launcher installs on this kind of host are
 * removed, the last packed first, through the Windows Installer by their
 * product codes, which kelb-pack packed; nothing is extracted. What other
 * products may share stays: programs, packages installed only when a
 * condition did not hold (someone else may have installed them), and
 * packages packed to be kept. Packed properties configure an installation
 * and are not applied; the command line's are.
 */
#include "KelbStub.h"
#include "KelbStubLazy.h"

#include <tulo/err.h>
#include <tulo/message.h>
#include <tulo/utf16.h>
#include <tulo/mem.h>
#include <tulo/string.h>

/** Whether the product is installed for this user or the machine. */
static bool stubIsProductInstalled(const char *pszProductCode)
{
    PRTUTF16 pwszCode = nullptr;
    if (RT_FAILURE(RTStrToUtf16(pszProductCode, &pwszCode)))
        return true; /* the removal then says what is wrong */
    INSTALLSTATE const enmState = STUB_LAZY(Msi, MsiQueryProductStateW)((LPCWSTR)pwszCode);
    RTMemFree(pwszCode);
    return enmState == INSTALLSTATE_DEFAULT;
}

int StubUninstallProducts(const STUB_SETTINGS *pSettings, unsigned cPackages, const char *pszMsiLog, uint32_t fInstall)
{
    int rcResult = 0;
    bool fAny = false;
    for (unsigned i = cPackages; i-- > 0 && (rcResult == 0 || rcResult == ERROR_SUCCESS_REBOOT_REQUIRED);)
    {
        const STUB_PKG_HEADER *pHeader = StubGetPackageHeader(i);
        if (!pHeader)
            return 1;
        STUB_PKG_SETTINGS_VIEW View;
        if (   !StubIsPackageForHost(pHeader)
            || StubGetPackageKind(pHeader->szFileName) != STUBPKGKIND_MSI
            || StubGetPackageSettings(i, pHeader, &View) != 0)
            continue;
        const char *pszWhy = View.pszSkipIf ? "a prerequisite with a condition"
                           : View.fFlags & STUB_PKG_SETTINGS_F_KEEP_ON_UNINSTALL ? "packed to be kept"
                           : !View.pszProductCode ? "no product code packed"
                           : !stubIsProductInstalled(View.pszProductCode) ? "not installed" : nullptr;
        if (pszWhy)
        {
            StubRunLogVerbose("Package #%u '%s' is not removed: %s", i, pHeader->szFileName, pszWhy);
            continue;
        }
        fAny = true;
        int const rc = StubInstallMsi(View.pszProductCode, pHeader->szFileName, pSettings->szMsiArgs, pszMsiLog,
                                      fInstall | STUB_INSTALL_F_UNINSTALL);
        if (rc != 0)
            rcResult = rc;
    }
    /* Deployment tools take an uninstall with nothing to do for a success. */
    if (!fAny)
        StubRunLogVerbose("None of the products is installed: nothing to remove");
    return rcResult;
}
