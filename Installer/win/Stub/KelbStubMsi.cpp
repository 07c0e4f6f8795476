/*
 * One package through the Windows Installer: its user interface (full, none
 * when silent, a progress bar when passive), its verbose log, and its result
 * turned into the launcher's: 0, 3010 when a restart is needed, 1641 when the
 * installer started one, and for a failure 1 or, when asked, the installer's
 * own number, explained with the system's own text where there is no better
 * one.
 */
#include "KelbStub.h"
#include "KelbStubLazy.h"

#include <tulo/err.h>
#include <tulo/file.h>
#include <tulo/mem.h>
#include <tulo/message.h>
#include <tulo/string.h>
#include <tulo/time.h>
#include <tulo/utf16.h>

#include <commctrl.h>

/** The common control classes the installer's dialogs may use. */
#define STUB_ICC_CLASSES (ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_PAGESCROLLER_CLASS | ICC_STANDARD_CLASSES \
                          | ICC_LINK_CLASS)
static_assert(STUB_ICC_CLASSES == 0xD2FF, "common control classes");

/** Network error numbers, whose texts live in netmsg.dll. */
#define STUB_NETMSG_FIRST 2100
#define STUB_NETMSG_LAST  2999

/** Reports an installer result that has no fixed text; returns 1. */
static int stubReportInstallError(UINT uResult, bool fUninstall)
{
    DWORD   fFlags  = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    HMODULE hNetMsg = NULL;
    if (uResult >= STUB_NETMSG_FIRST && uResult <= STUB_NETMSG_LAST)
    {
        hNetMsg = LoadLibraryExW(L"netmsg.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
        if (hNetMsg)
            fFlags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    PWSTR pwszText = NULL;
    DWORD const cwc = FormatMessageW(fFlags, hNetMsg, uResult, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                     (PWSTR)&pwszText, 0, NULL);
    const char *pszWhat = fUninstall ? "Removal" : "Installation";
    if (cwc && pwszText)
        StubShowError("%s failed! Error: %ls", pszWhat, (PCRTUTF16)pwszText);
    else
        StubShowError("%s failed! Error: %u", pszWhat, uResult);
    if (pwszText)
        LocalFree(pwszText);
    if (hNetMsg)
        FreeLibrary(hNetMsg);
    return 1;
}

/** msiexec's /passive: the basic interface without a cancel button and
 * without a dialog at the end, so that nothing waits for a click. */
#define STUB_UI_LEVEL_PASSIVE (INSTALLUILEVEL_BASIC | INSTALLUILEVEL_HIDECANCEL | INSTALLUILEVEL_PROGRESSONLY)
static_assert(STUB_UI_LEVEL_PASSIVE == 0x63, "passive interface level");

/* A number that would read as one of the launcher's own codes (1 failure,
   2 command line, 3 initialisation), as success (a program's 0 that its
   settings call a failure), as installed with a restart (a program's 3010
   or 1641 that its settings do not list) or as a process still running
   (259, STILL_ACTIVE, which a caller that polls takes for "not done yet" and
   cmd for 0), becomes the installer's generic fatal error: the chain would
   otherwise go on after a failure, and the run end as a success. */
int StubFailureExitCode(uint32_t uResult, uint32_t fFlags)
{
    if (!(fFlags & STUB_INSTALL_F_INSTALLER_CODES))
        return 1;
    if (   uResult <= 3 || uResult == ERROR_SUCCESS_REBOOT_REQUIRED || uResult == STUB_RC_REBOOT_INITIATED
        || uResult == STILL_ACTIVE)
        return (int)ERROR_INSTALL_FAILURE;
    return (int)uResult;
}

/** The installer's call and its result; *pfInstallerRan says whether it was
 * called at all (its log then belongs to this package). */
static int stubRunInstaller(const char *pszMsi, const char *pszMsiArgs, const char *pszMsiLogFile, uint32_t fFlags,
                            bool *pfInstallerRan)
{
    *pfInstallerRan = false;
    PRTUTF16 pwszMsi = nullptr;
    int rc = RTStrToUtf16(pszMsi, &pwszMsi);
    if (RT_FAILURE(rc))
        return StubShowError("RTStrToUtf16 failed on '%s': %Rrc", pszMsi, rc);
    /* The Windows Installer takes no package path of MAX_PATH units or more
       (Wine's overruns a stack buffer on one and the process dies): a long
       temporary directory fails the installation here, and the run still
       cleans up after itself. That refusal is the launcher's own, made before
       the installer's log is begun, which would empty the file. */
    bool const fTooLong = RTUtf16Length(pwszMsi) >= MAX_PATH;

    INSTALLUILEVEL const enmUiLevel = fFlags & STUB_INSTALL_F_PASSIVE ? (INSTALLUILEVEL)STUB_UI_LEVEL_PASSIVE
                                    : g_fSilent ? INSTALLUILEVEL_NONE : INSTALLUILEVEL_FULL;
    if (!fTooLong && !STUB_LAZY(Msi, MsiSetInternalUI)(enmUiLevel, NULL))
    {
        RTMemFree(pwszMsi);
        return StubShowError("Internal error: MsiSetInternalUI failed.");
    }

    if (pszMsiLogFile && !fTooLong)
    {
        PRTUTF16 pwszLog = nullptr;
        rc = RTStrToUtf16(pszMsiLogFile, &pwszLog);
        if (RT_FAILURE(rc))
        {
            RTMemFree(pwszMsi);
            return StubShowError("RTStrToUtf16 failed on '%s': %Rrc", pszMsiLogFile, rc);
        }
        UINT const uRc = STUB_LAZY(Msi, MsiEnableLogW)(INSTALLLOGMODE_VERBOSE, (LPCWSTR)pwszLog,
                                                       INSTALLLOGATTRIBUTES_FLUSHEACHLINE);
        RTMemFree(pwszLog);
        if (uRc != ERROR_SUCCESS)
        {
            RTMemFree(pwszMsi);
            return StubShowError("MsiEnableLogW failed");
        }
    }

    /* Bound through the linker's delay-load mechanism on the first call. */
    INITCOMMONCONTROLSEX CtrlInit;
    CtrlInit.dwSize = sizeof(CtrlInit);
    CtrlInit.dwICC  = STUB_ICC_CLASSES;
    static_assert(sizeof(CtrlInit) == 8, "INITCOMMONCONTROLSEX");
    InitCommonControlsEx(&CtrlInit);

    PRTUTF16 pwszArgs = nullptr;
    rc = RTStrToUtf16(pszMsiArgs, &pwszArgs);
    if (RT_FAILURE(rc))
    {
        RTMemFree(pwszMsi);
        return StubShowError("RTStrToUtf16 failed on '%s': %Rrc", pszMsiArgs, rc);
    }

    StubTestPause("install", pszMsi);
    bool const fUninstall = (fFlags & STUB_INSTALL_F_UNINSTALL) != 0;
    StubRunLog("%s '%s' with the properties '%s'", fUninstall ? "Removing" : "Installing", pszMsi, pszMsiArgs);
    uint64_t const nsStart = RTTimeNanoTS();
    UINT uResult = fTooLong ? (UINT)ERROR_FILENAME_EXCED_RANGE
                 : fUninstall ? STUB_LAZY(Msi, MsiConfigureProductExW)((LPCWSTR)pwszMsi, INSTALLLEVEL_DEFAULT,
                                                                       INSTALLSTATE_ABSENT, (LPCWSTR)pwszArgs)
                 : STUB_LAZY(Msi, MsiInstallProductW)((LPCWSTR)pwszMsi, (LPCWSTR)pwszArgs);
    *pfInstallerRan = !fTooLong;
    uint64_t const msTaken = (RTTimeNanoTS() - nsStart) / RT_NS_1MS;
    RTMemFree(pwszArgs);
    RTMemFree(pwszMsi);
#ifdef KELB_STUB_TEST_SEAMS
    /* Results Wine's installer never gives (a restart it started, another
       installation running, a policy): the test build reports them instead. */
    if (StubTestMsiResult() >= 0)
        uResult = (UINT)StubTestMsiResult();
#endif
    if (fTooLong)
        StubRunLog("Not installed: the package path is %u characters or longer", (unsigned)MAX_PATH);
    else
        StubRunLog("The Windows Installer returned %u after %RU64 ms", (unsigned)uResult, msTaken);

    switch (uResult)
    {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_SUCCESS_REBOOT_REQUIRED:
            if (g_fSilent)
                RTMsgInfo("Reboot required (by %s)\n", pszMsi);
            StubRunLog("Reboot required (by %s)", pszMsi);
            return ERROR_SUCCESS_REBOOT_REQUIRED;
        case STUB_RC_REBOOT_INITIATED:
            /* Installed; the machine is on its way down. */
            if (g_fSilent)
                RTMsgInfo("Reboot initiated (by %s)\n", pszMsi);
            StubRunLog("Reboot initiated (by %s)", pszMsi);
            return STUB_RC_REBOOT_INITIATED;
        case ERROR_INSTALL_USEREXIT:
            return StubFailureExitCode(uResult, fFlags);
        case ERROR_INSTALL_PACKAGE_VERSION:
            StubShowError("This installation package cannot be installed by the Windows Installer service.\n"
                          "You must install a Windows service pack that contains a newer version of the "
                          "Windows Installer service.");
            return StubFailureExitCode(uResult, fFlags);
        case ERROR_INSTALL_PLATFORM_UNSUPPORTED:
            StubShowError("This installation package is not supported on this platform.");
            return StubFailureExitCode(uResult, fFlags);
        default:
            stubReportInstallError(uResult, fUninstall);
            return fTooLong ? 1 : StubFailureExitCode(uResult, fFlags);
    }
}

int StubInstallMsi(const char *pszMsi, const char *pszName, const char *pszMsiArgs, const char *pszMsiLogFile,
                   uint32_t fFlags)
{
    bool fInstallerRan = false;
    int const rc = stubRunInstaller(pszMsi, pszMsiArgs, pszMsiLogFile, fFlags, &fInstallerRan);
    StubTestPause("installed", pszMsiLogFile ? pszMsiLogFile : "");
    /* What stands in the log file otherwise is an earlier package's. */
    if (pszMsiLogFile && fInstallerRan)
        StubRunLogAppendMsiLog(pszMsiLogFile, pszName);
    /* One still held (by the installer, a scanner) goes with the cleanup,
       which retries. */
    if (fFlags & STUB_INSTALL_F_PRIVATE_LOG)
        RTFileDelete(pszMsiLogFile);
    return rc;
}
