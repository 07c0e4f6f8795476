/*
 * The run sequence that follows the option loop: the single-instance guard,
 * the extraction directory, the verbose console, the installer log, the
 * packages (extract, custom directory, certificates, install), cleanup, and
 * the exit code. Each phase reports its own failures; this only sequences.
 */
#include "KelbStub.h"
#include "KelbStubSecrets.h"

#include <tulo/err.h>
#include <tulo/mem.h>
#include <tulo/path.h>
#include <tulo/pathspecial.h>
#include <tulo/dir.h>
#include <tulo/file.h>
#include <tulo/stream.h>
#include <tulo/system.h>
#include <tulo/string.h>

#include <windows.h>

/** The installer log's name inside the extraction directory. */
#define STUB_LOG_FILE_NAME  "KelbInstallLog.txt"
/** The installer log a run log takes its packages' logs from. */
#define STUB_MSI_RUN_LOG_NAME "KelbMsiLog.txt"

/** Step 1: the named mutex that marks a run in this logon session.
 * Returns 1 after reporting a second instance, else 0 with the handle (or
 * null when the mutex could not be made, which is no reason to stop). */
static int stubCreateInstanceMutex(HANDLE *phMutex)
{
    SetLastError(0);
    HANDLE const hMutex = CreateMutexW(NULL, FALSE, L"KelbStubInstaller");
    if (hMutex && GetLastError() == ERROR_ALREADY_EXISTS)
    {
        CloseHandle(hMutex);
        *phMutex = NULL;
        return StubShowError("Another installer is already running");
    }
    *phMutex = hMutex;
    return 0;
}

/** Step 5: --verbose gets a console for both streams: a new one, or the one
 * the process already has (a launcher started from a terminal under Wine, or
 * given a console by its parent), where a new one cannot be made. */
static int stubOpenVerboseConsole(void)
{
    bool const fAllocated = AllocConsole() != FALSE;
    DWORD const uAllocError = fAllocated ? 0 : GetLastError();
    PRTSTREAM pConsole = nullptr;
    int const rc = RTStrmOpen("CONOUT$", "a", &pConsole);
    if (!fAllocated && RT_FAILURE(rc))
        return StubShowError("Unable to allocate console: LastError=%u\n", (unsigned)uAllocError);
    if (RT_SUCCESS(rc))
    {
        RTStrmSetBufferingMode(pConsole, RTSTRMBUFMODE_UNBUFFERED);
        g_pStdOut = pConsole;
        g_pStdErr = pConsole;
    }
    return 0;
}

/** Step 6: logging is on when a log file is named; its default place is
 * the extraction directory. */
static int stubPrepareLogFile(STUB_SETTINGS *pSettings)
{
    if (!pSettings->fEnableLogging && pSettings->szMsiLogFile[0])
        pSettings->fEnableLogging = true;
    if (pSettings->fEnableLogging && !pSettings->szMsiLogFile[0])
    {
        int rc = RTStrCopyTo(pSettings->szMsiLogFile, sizeof(pSettings->szMsiLogFile), pSettings->szExtractPath);
        if (RT_SUCCESS(rc))
            rc = RTPathAppend(pSettings->szMsiLogFile, sizeof(pSettings->szMsiLogFile), STUB_LOG_FILE_NAME);
        if (RT_FAILURE(rc))
            return StubShowError("Error creating MSI log file name, rc=%Rrc", rc);
    }
    return 0;
}

static void stubPrintSummary(const STUB_SETTINGS *pSettings)
{
    RTPrintf("Extraction path          : %s\n", pSettings->szExtractPath);
    RTPrintf("Silent installation      : %RTbool\n", g_fSilent);
    RTPrintf("Certificate installation : %RTbool\n", pSettings->fInstallCertificates);
    const char *pszMsiArgs = StubMaskSecretsText(pSettings->szMsiArgs);
    RTPrintf("Additional MSI parameters: %s\n", pszMsiArgs[0] ? pszMsiArgs : "<None>");
    StubFreeMasked(pszMsiArgs, pSettings->szMsiArgs);
    RTPrintf("Logging to file          : %s\n", pSettings->szMsiLogFile[0] ? pSettings->szMsiLogFile : "<None>");
}

/** The newest cleanup record of a package, which is the file extracted for it. */
static PSTUB_CLEANUP_REC stubFindPackageRecord(unsigned iPackage)
{
    for (PRTLISTNODE pNode = g_CleanupList.pNext; pNode != &g_CleanupList; pNode = pNode->pNext)
    {
        PSTUB_CLEANUP_REC pRec = RT_FROM_MEMBER(pNode, STUB_CLEANUP_REC, ListEntry);
        if (pRec->idxPkg == (int32_t)iPackage)
            return pRec;
    }
    return nullptr;
}

/** The installer log of one package: the one asked for, or with only a run
 * log a file of the run's own in the extraction directory, which is copied
 * into the run log and removed after each installation. */
static const char *stubMsiLogFor(const STUB_SETTINGS *pSettings, char *pszPrivate, size_t cbPrivate)
{
    if (pSettings->szMsiLogFile[0])
        return pSettings->szMsiLogFile;
    if (!StubRunLogIsOpen())
        return nullptr;
    int rc = RTStrCopyTo(pszPrivate, cbPrivate, pSettings->szExtractPath);
    if (RT_SUCCESS(rc))
        rc = RTPathAppend(pszPrivate, cbPrivate, STUB_MSI_RUN_LOG_NAME);
    if (RT_SUCCESS(rc) && !StubAddCleanupRecord(pszPrivate, true /*fFile*/))
        rc = VERR_NO_MEMORY;
    if (RT_FAILURE(rc))
    {
        StubRunLog("No Windows Installer log for this run: %Rrc", rc);
        return nullptr;
    }
    return pszPrivate;
}

/** Step 13: installs the packages for this host in order, the Windows
 * Installer's and the programs, while the result is success (a reboot request
 * counts as one, and so does a package skipped by its condition; a restart a
 * package began ends the loop, since the machine is going down). */
/** How the packages run (STUB_INSTALL_F_XXX), and their installer log in
 * *ppszMsiLog (null for none; a private one is made in pszPrivate). */
static uint32_t stubInstallFlags(const STUB_SETTINGS *pSettings, char *pszPrivate, size_t cbPrivate,
                                 const char **ppszMsiLog)
{
    const char *pszMsiLog = stubMsiLogFor(pSettings, pszPrivate, cbPrivate);
    *ppszMsiLog = pszMsiLog;
    return (pSettings->fPassive ? STUB_INSTALL_F_PASSIVE : 0)
         | (pSettings->fInstallerExitCodes ? STUB_INSTALL_F_INSTALLER_CODES : 0)
         | (pSettings->fNoRestart ? STUB_INSTALL_F_NO_RESTART : 0)
         | (pszMsiLog == pszPrivate ? STUB_INSTALL_F_PRIVATE_LOG : 0);
}

static int stubInstallPackages(const STUB_SETTINGS *pSettings, unsigned cPackages, int rcResult)
{
    char szPrivateLog[STUB_PATH_BUF_SIZE];
    const char *pszMsiLog = nullptr;
    uint32_t const fInstall = stubInstallFlags(pSettings, szPrivateLog, sizeof(szPrivateLog), &pszMsiLog);
    for (unsigned i = 0; i < cPackages && (rcResult == 0 || rcResult == ERROR_SUCCESS_REBOOT_REQUIRED); i++)
    {
        const STUB_PKG_HEADER *pHeader = StubGetPackageHeader(i);
        if (!pHeader)
            return 1;
        if (!StubIsPackageForHost(pHeader))
        {
            StubRunLog("Package #%u '%s' is not for this host: not installed", i, pHeader->szFileName);
            continue;
        }

        /* Checked before the extraction. */
        STUB_PKG_SETTINGS_VIEW PkgSettings;
        if (StubGetPackageSettings(i, pHeader, &PkgSettings) != 0)
            return 1;

        int rc;
        PSTUB_CLEANUP_REC pRec = stubFindPackageRecord(i);
        if (!pRec)
            rc = StubConsoleErrorExit("Package #%u not found in cleanup records", i);
        else
        {
            RTPathChangeToDosSlashes(pRec->szPath, true /*fForce*/);
            const char *pszSuffix = RTPathSuffix(pRec->szPath);
            /* Skipped counts as installed: the chain goes on. */
            if (PkgSettings.pszSkipIf && StubIsSkipConditionMet(PkgSettings.pszSkipIf, i, pHeader->szFileName))
                rc = 0;
            else if (pszSuffix && !RTStrCompareAsciiNoCase(pszSuffix, ".exe"))
                rc = StubRunExe(pRec->szPath, pSettings->szExtractPath, i, pHeader->szFileName, &PkgSettings, fInstall);
            else if (pszSuffix && !RTStrCompareAsciiNoCase(pszSuffix, ".msi"))
            {
                /* Its packed properties first: the command line's win. */
                char *pszProps = PkgSettings.pszProperties
                               ? StubJoinMsiProps(PkgSettings.pszProperties, pSettings->szMsiArgs) : nullptr;
                if (PkgSettings.pszProperties && !pszProps)
                    rc = StubShowError("Out of space for MSI parameters and properties");
                else
                    rc = StubInstallMsi(pRec->szPath, pHeader->szFileName, pszProps ? pszProps : pSettings->szMsiArgs,
                                        pszMsiLog, fInstall);
                RTMemFree(pszProps);
            }
            else if (pszSuffix && !RTStrCompareAsciiNoCase(pszSuffix, ".cab"))
            {
                StubRunLog("Package #%u '%s' is a cabinet file, read by the installer", i, pHeader->szFileName);
                rc = 0; /* read by the installer from beside its package */
            }
            else
                rc = StubShowError("Internal error: Do not know how to handle file '%s' (%s).", pHeader->szFileName,
                                   pRec->szPath);
        }
        if (rc != 0)
            rcResult = rc;
    }
    return rcResult;
}

/** Every package's settings, before anything is extracted: a launcher with
 * damaged settings must not run half its chain. A damaged header ends the
 * look; the extraction reports it when it comes to it, as it always has. */
static int stubCheckPackageSettings(unsigned cPackages)
{
    for (unsigned i = 0; i < cPackages; i++)
    {
        const STUB_PKG_HEADER *pHeader = StubGetPackageHeaderEx(i, false /*fReport*/);
        if (!pHeader)
            break;
        STUB_PKG_SETTINGS_VIEW PkgSettings;
        if (StubGetPackageSettings(i, pHeader, &PkgSettings) != 0)
            return 1;
    }
    return 0;
}

/** Steps 9 to 13: the manifest and the packages. Sets *pfExtracted once the
 * extraction phase has run (and made the extraction directory current). An
 * uninstall extracts nothing: it removes products by their codes. */
static int stubRunPackages(STUB_SETTINGS *pSettings, PSTUB_CLEANUP_REC *ppDirRec, bool *pfExtracted)
{
    unsigned cPackages = 0;
    int rcResult = StubGetPackageCount(&cPackages);
    if (rcResult == 0)
        rcResult = stubCheckPackageSettings(cPackages);
    if (rcResult == 0 && !pSettings->fUninstall)
        rcResult = StubCheckSystemScope(pSettings, cPackages);
    if (rcResult != 0)
        return rcResult;
    /* An extraction writes every package, whatever the machine. */
    if (!pSettings->fExtractOnly)
    {
        const char *pszWhy = nullptr;
        uint32_t const fHostKind = StubGetHostKind(&pszWhy);
        StubRunLogVerbose("Packages for %s hosts: %s", fHostKind == STUB_HOST_F_ARM64 ? "arm64"
                                                       : fHostKind == STUB_HOST_F_AMD64 ? "amd64" : "x86", pszWhy);
    }
    if (pSettings->fUninstall)
    {
        char szPrivateLog[STUB_PATH_BUF_SIZE];
        const char *pszMsiLog = nullptr;
        uint32_t const fInstall = stubInstallFlags(pSettings, szPrivateLog, sizeof(szPrivateLog), &pszMsiLog);
        return StubUninstallProducts(pSettings, cPackages, pszMsiLog, fInstall);
    }

    *pfExtracted = true;
    rcResult = StubExtractPackages(cPackages, pSettings->szExtractPath, pSettings->fExtractOnly, ppDirRec);
    if (pSettings->fExtractOnly)
    {
        if (rcResult == 0)
            StubShowInfo("Files were extracted to: %s", pSettings->szExtractPath);
        return rcResult;
    }
    if (rcResult != 0)
        return rcResult;

    rcResult = StubCopyCustomDir(pSettings->szExtractPath);
    if (rcResult == 0)
        rcResult = StubInstallCertificates(pSettings);
    return stubInstallPackages(pSettings, cPackages, rcResult);
}

/** Step 14: removes what the run extracted. The directory itself is passed
 * only when it was made for this run and holds no installer log. */
static void stubCleanUpRun(const STUB_SETTINGS *pSettings, PSTUB_CLEANUP_REC pDirRec, bool fExtracted)
{
    /* The extraction phase made the directory current: step out of it. */
    if (fExtracted)
        RTPathSetCurrent("..");
    StubTestPause("cleanup", pSettings->szExtractPath);
    bool const fRemoveDir = !pSettings->fEnableLogging && pDirRec && !pDirRec->fDontDelete;
    StubRunLog(fRemoveDir ? "Cleanup: removing the extracted files and the extraction directory"
                          : "Cleanup: removing the extracted files; the extraction directory stays");
    StubCleanUp(fRemoveDir ? pSettings->szExtractPath : nullptr);
}

/** The run log's first lines: what runs, where and how. */
static void stubRunLogPreamble(const STUB_SETTINGS *pSettings)
{
    if (!StubRunLogIsOpen())
        return;
    StubRunLog("%s %u.%u.%ur%u (%s launcher)", KELB_PRODUCT_TITLE, KELB_VERSION_MAJOR, KELB_VERSION_MINOR,
               KELB_VERSION_BUILD, KELB_VERSION_REVISION, sizeof(void *) == 8 ? "x86-64" : "x86");
    StubRunLog("Command line: %ls", (PCRTUTF16)GetCommandLineW());
    uint64_t const uNtVer = RTSystemGetNtVersion();
    uint8_t const  bType  = RTSystemGetNtProductType();
    StubRunLog("Host: %s Windows %u.%u.%u, %s", StubIsWow64() ? "64-bit" : "32-bit",
               RTSYSTEM_NT_VERSION_GET_MAJOR(uNtVer), RTSYSTEM_NT_VERSION_GET_MINOR(uNtVer),
               RTSYSTEM_NT_VERSION_GET_BUILD(uNtVer),
               bType == RTSYSTEM_PRODUCT_TYPE_WORKSTATION ? "workstation"
               : bType == RTSYSTEM_PRODUCT_TYPE_SERVER ? "server"
               : bType == RTSYSTEM_PRODUCT_TYPE_DOMAIN_CONTROLLER ? "domain controller" : "unknown product type");
    StubRunLog("Account: %s", StubGetTokenKindName());
    char szTemp[STUB_PATH_BUF_SIZE];
    int const rc = RTPathTemp(szTemp, sizeof(szTemp));
    if (RT_SUCCESS(rc))
        StubRunLog("Temporary directory: %s", szTemp);
    else
        StubRunLog("Temporary directory: not found (%Rrc)", rc);
    StubRunLog("Settings: %s%s%s%s%s", pSettings->fExtractOnly ? "extract only" : pSettings->fUninstall ? "uninstall" : "install",
               pSettings->fPassive ? ", passive" : g_fSilent ? ", silent" : ", interactive",
               pSettings->fInstallerExitCodes ? ", installer exit codes" : "",
               pSettings->fIgnoreReboot ? ", ignore reboot" : "",
               pSettings->fNoRestart ? ", no restart" : "");
    StubRunLog("Windows Installer properties: %s", pSettings->szMsiArgs[0] ? pSettings->szMsiArgs : "<None>");
}

/** The end of a run: the result becomes the exit code, the last log line. */
static int stubFinishRun(const STUB_SETTINGS *pSettings, HANDLE hMutex, int rcResult)
{
    if (hMutex)
        CloseHandle(hMutex);
    /* A restart that is needed, or already under way, is still a success. */
    if (   (rcResult == ERROR_SUCCESS_REBOOT_REQUIRED || rcResult == STUB_RC_REBOOT_INITIATED)
        && pSettings->fIgnoreReboot)
        rcResult = 0;
    StubRunLog("Exit code: %d", rcResult);
    StubRunLogClose();
    return rcResult;
}

int StubRunSequence(STUB_SETTINGS *pSettings)
{
    /* The defaults packed into the launcher, before anything is made. */
    uint32_t fPacked = 0;
    if (StubGetPackedOptions(&fPacked) != 0)
        return 1;
    if (fPacked & STUB_OPTIONS_F_INSTALLER_EXIT_CODES)
        pSettings->fInstallerExitCodes = true;

    HANDLE hMutex = NULL;
    if (stubCreateInstanceMutex(&hMutex) != 0)
        return 1;

    /* A log that cannot be made stops the run before it does anything. The
       installer opens its log by its path, so what stands there goes first:
       it must not write into a file or through a link someone put there. */
    if (pSettings->szRunLogFile[0] && StubRunLogOpen(pSettings->szRunLogFile) != 0)
        return stubFinishRun(pSettings, hMutex, 1);
    /* Before the first line that could show a hidden value. */
    if (StubPrepareSecrets(pSettings) != 0)
        return stubFinishRun(pSettings, hMutex, 1);
    stubRunLogPreamble(pSettings);
    if (pSettings->szMsiLogFile[0] && StubRemoveLogTarget(pSettings->szMsiLogFile, "MSI log file") != 0)
        return stubFinishRun(pSettings, hMutex, 1);

    RTListInit(&g_CleanupList);
    PSTUB_CLEANUP_REC pDirRec = nullptr;

    int rcResult = 0;
    if (!pSettings->szExtractPath[0])
        rcResult = StubPreparePrivateDir(pSettings, &pDirRec);
    if (rcResult != 0)
        return stubFinishRun(pSettings, hMutex, rcResult);
    RTPathChangeToDosSlashes(pSettings->szExtractPath, true /*fForce*/);
    StubRunLog("Extraction directory: %s", pSettings->szExtractPath);

    bool fExtracted = false;
    if (g_cVerbosity > 0)
        rcResult = stubOpenVerboseConsole();
    if (rcResult == 0)
        rcResult = stubPrepareLogFile(pSettings);
    if (rcResult == 0)
    {
        if (g_cVerbosity > 0)
            stubPrintSummary(pSettings);

        if (!pSettings->fExtractOnly && !g_fSilent && !StubIsWow64())
            rcResult = StubShowError("32-bit Windows hosts are not supported by this Corvane release.");
        else
            rcResult = stubRunPackages(pSettings, &pDirRec, &fExtracted);
    }
    /* Every run that installs cleans up, also one that failed before the
       extraction: the directory made for it must not stay behind empty. */
    if (!pSettings->fExtractOnly)
    {
        stubCleanUpRun(pSettings, pDirRec, fExtracted);
        StubRunLog("Cleanup done");
    }
    StubReleaseCleanupList();

    if (g_cVerbosity > 0)
    {
        StubTestPause("console", pSettings->szExtractPath);
        FreeConsole();
    }
    return stubFinishRun(pSettings, hMutex, rcResult);
}
