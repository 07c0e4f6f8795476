/* Kelb installer launcher: settings and operations shared by its modules. */
#ifndef KELB_STUB_H
#define KELB_STUB_H

#include <tulo/cdefs.h>
#include <tulo/list.h>
#include <tulo/types.h>
#include <stdarg.h>
#include <stdbool.h>

/** Product title: the caption of every message box. */
#define KELB_PRODUCT_TITLE "Corvane Installer"

#ifndef KELB_VERSION_MAJOR
# error "KELB_VERSION_MAJOR, _MINOR, _BUILD and _REVISION come from the build."
#endif

/** Size of the extraction path and log file buffers, terminator included. */
#define STUB_PATH_BUF_SIZE      4100
/** Size of the Windows Installer property text, terminator included. */
#define STUB_MSI_ARGS_BUF_SIZE  4096

/** Option values of the options without a short form. */
#define STUB_OPT_MSI_LOG_FILE           1000
#define STUB_OPT_PASSIVE                1001
#define STUB_OPT_NO_RESTART             1002
#define STUB_OPT_LOG                    1003
#define STUB_OPT_INSTALLER_EXIT_CODES   1004
#define STUB_OPT_HIDDEN_PROP            1005
#define STUB_OPT_ALLOW_SYSTEM_PER_USER  1006
#define STUB_OPT_UNINSTALL              1007

/** The Windows Installer's "installed, and it has started a restart". */
#define STUB_RC_REBOOT_INITIATED        1641

/** Run settings built from the command line; lives for the duration of main. */
typedef struct STUB_SETTINGS
{
    bool        fExtractOnly;
    bool        fInstallCertificates;
    bool        fInstallTimestampCA;
    bool        fForceTimestampCA;
    bool        fEnableLogging;
    bool        fIgnoreReboot;
    /** Installer failures exit with the installer's number instead of 1
     * (--installer-exit-codes, or the launcher's packed defaults). */
    bool        fInstallerExitCodes;
    /** The installer shows only its progress bar and never waits (/passive). */
    bool        fPassive;
    /** No package restarts the machine by itself (/norestart). */
    bool        fNoRestart;
    /** Per-user packages install under the system account too, and
     * dual-purpose ones keep their own choice (--allow-system-per-user). */
    bool        fAllowSystemPerUser;
    /** Remove the products instead of installing them (/uninstall). */
    bool        fUninstall;
    /** --reinstall was given (its properties are in szMsiArgs). */
    bool        fReinstall;
    char        szExtractPath[STUB_PATH_BUF_SIZE];
    char        szMsiLogFile[STUB_PATH_BUF_SIZE];
    char        szMsiArgs[STUB_MSI_ARGS_BUF_SIZE];
    /** The run log (--log), absolute; empty for none. */
    char        szRunLogFile[STUB_PATH_BUF_SIZE];
} STUB_SETTINGS;

/** Silent mode: messages go to the console instead of message boxes. */
extern bool     g_fSilent;
/** Number of --verbose options given. */
extern uint32_t g_cVerbosity;

/** Runs everything that follows the option loop; returns the exit code. */
int StubRunSequence(STUB_SETTINGS *pSettings);

/* User messages. */
int  StubShowError(const char *pszFormat, ...);
void StubShowInfo(const char *pszFormat, ...);
int  StubShowSyntaxError(const char *pszFormat, ...);
/** "error: " and the text on the standard error stream, whatever the mode;
 * returns the stream print's result, 1, and rc respectively. */
int  StubConsoleError(const char *pszFormat, ...);
int  StubConsoleErrorExit(const char *pszFormat, ...);
int  StubConsoleErrorRc(int rc, const char *pszFormat, ...);

/*
 * Packages carried as resources (KelbStubPackages.cpp). The lookup and the
 * host query are the platform's: the image's resources on Windows, a table
 * that the program embedding the launcher's code fills on other hosts.
 */
#include "KelbStubFormat.h"

/** The named RT_RCDATA resource, language 0: a pointer to its bytes, valid
 * for the run, and its size when pcbData is given. Reports nothing. */
int  StubFindResource(const char *pszName, const void **ppvData, uint32_t *pcbData);
bool StubIsWow64(void);
/** The manifest's package count; returns 0, or 1 after reporting. */
int  StubGetPackageCount(unsigned *pcPackages);
/** StubGetPackageCount, reporting a missing or short manifest only when
 * fReport (*pcPackages is then left as it was). */
int  StubGetPackageCountEx(unsigned *pcPackages, bool fReport);
const STUB_PKG_HEADER *StubGetPackageHeader(unsigned iPackage);
/** StubGetPackageHeader, reporting a missing or damaged header only when fReport. */
const STUB_PKG_HEADER *StubGetPackageHeaderEx(unsigned iPackage, bool fReport);
bool StubIsPackageForHost(const STUB_PKG_HEADER *pHeader);
/** The machine the launcher runs on, as far as the choice of packages
 * needs it (the platform's half). */
typedef struct STUBHOSTMACHINE
{
    bool        fArm64;         /**< an Arm64 machine, whatever this process runs as */
    bool        fX64Emulation;  /**< it runs x64 programs (Windows 11 on Arm) */
} STUBHOSTMACHINE;
void StubQueryHostMachine(STUBHOSTMACHINE *pMachine);
/** The kind of host whose packages this launcher takes (STUB_HOST_F_XXX):
 * an Arm64 machine takes the arm64 packages where the launcher carries any,
 * else the amd64 ones where it runs x64 programs, else the x86 ones; other
 * machines as their own kind. *ppszWhy (optional) says why, for the log. */
uint32_t StubGetHostKind(const char **ppszWhy);
/** The launcher's packed defaults (STUB_OPTIONS_F_XXX, 0 without any);
 * returns 0, or 1 after reporting a damaged record. */
int  StubGetPackedOptions(uint32_t *pfFlags);
/** The path a package file gets in pszDir: its own name for packages of every
 * host and in extract-only runs, else a unique-name template with its suffix
 * (*pfUnique; the caller creates that file). A status code, reported. */
int  StubComposePackagePath(const STUB_PKG_HEADER *pHeader, const char *pszDir, bool fExtractOnly, char *pszPath,
                            size_t cbPath, bool *pfUnique);
/** The payload resource a header names: its bytes and size are the file's.
 * A status code, reported. */
int  StubFindPackagePayload(const char *pszResourceName, unsigned idxPkg, const void **ppvPayload, uint32_t *pcbPayload);

#include "KelbStubPkgSettings.h"
/** The settings of package iPackage (its SET_nn resource, checked for the
 * kind of package its header names; the defaults without one); returns 0,
 * or 1 after reporting a damaged record. The texts point into the image. */
int  StubGetPackageSettings(unsigned iPackage, const STUB_PKG_HEADER *pHeader, STUB_PKG_SETTINGS_VIEW *pView);
/** StubGetPackageSettings, reporting a record it cannot use only when fReport. */
int  StubGetPackageSettingsEx(unsigned iPackage, const STUB_PKG_HEADER *pHeader, STUB_PKG_SETTINGS_VIEW *pView,
                              bool fReport);

#ifdef _WIN32
#include <tulo/file.h>
#include <tulo/dir.h>
#include <tulo/process.h>

/** Who the launcher runs as (limited, elevated or the system account),
 * asked once; a token that cannot be asked counts as limited. */
RTPROCTOKENKIND StubGetTokenKind(void);
/** The same in words for the run log: "not elevated", "elevated" or "the
 * system account". */
const char *StubGetTokenKindName(void);

/** Marks the values of the properties the packages for this host hide (and
 * those --hidden-prop named) in the final property text as secrets; returns
 * 0, or 1 after reporting. KelbStubPkgProps.cpp. */
int  StubPrepareSecrets(const STUB_SETTINGS *pSettings);
/** Under the system account, before anything is extracted: refuses a
 * per-user Windows Installer package for this host unless the property text
 * sets ALLUSERS to 1 or 2, and installs a dual-purpose one per machine
 * (MSIINSTALLPERUSER="" added). Nothing with --allow-system-per-user.
 * Returns 0, or 1 after reporting. */
int  StubCheckSystemScope(STUB_SETTINGS *pSettings, unsigned cPackages);

/** Something the run put on disk or holds open, removed again at the end. */
typedef struct STUB_CLEANUP_REC
{
    RTLISTNODE  ListEntry;
    /** Package index of a package file; -1 for every other record. */
    int32_t     idxPkg;
    /** A file (true) or a directory (false). */
    bool        fFile;
    /** Existed before the run: only its handle is closed. */
    bool        fDontDelete;
    union
    {
        RTFILE  hFile;
        RTDIR   hDir;
    };
    /** A directory's handle held from its creation until cleanup, sharing
     * no delete, so that nothing renames or replaces it meanwhile; NIL_RTFILE
     * when there is none. Closed before the directory is removed. */
    RTFILE      hHold;
    /** The path, in the same allocation. */
    char        szPath[1];
} STUB_CLEANUP_REC;
typedef STUB_CLEANUP_REC *PSTUB_CLEANUP_REC;

extern RTLISTANCHOR g_CleanupList;
PSTUB_CLEANUP_REC StubAddCleanupRecord(const char *pszPath, bool fFile);
void StubCleanUp(const char *pszDir);
void StubReleaseCleanupList(void);

/** A DER-encoded certificate carried in the launcher. */
typedef struct STUB_CERT
{
    const uint8_t  *pb;
    uint32_t        cb;
} STUB_CERT;
/** The publisher's code-signing certificates for "TrustedPublisher", earlier
 * one first, and the timestamp root for "Root" on hosts that need it. */
#define STUB_PUBLISHER_CERT_COUNT 2
extern const STUB_CERT g_aStubPublisherCerts[STUB_PUBLISHER_CERT_COUNT];
extern const STUB_CERT g_StubTimestampCACert;

/** Adds a DER certificate to a system store at the given location
 * (CERT_SYSTEM_STORE_XXX), replacing an equal one; true when it is there
 * afterwards. Failures go to standard error. */
bool StubAddCertToStore(uint32_t fLocation, const char *pszStoreName, const uint8_t *pbCert, uint32_t cbCert);
/** True on a desktop Windows 10 or later, which has the timestamp root. */
bool StubIsDesktopWin10OrLater(void);

/* The phases of a run. */
/** The extraction directory for a run that names none (--path): the
 * temporary directory itself when only extracting, else a new private
 * directory in it, under the user's temporary directory when not elevated
 * and the system's own when elevated or the system account. Its cleanup
 * record goes to *ppDirRec. Returns 0, or 1 after reporting. */
int  StubPreparePrivateDir(STUB_SETTINGS *pSettings, PSTUB_CLEANUP_REC *ppDirRec);
int  StubExtractPackages(unsigned cPackages, const char *pszDir, bool fExtractOnly, PSTUB_CLEANUP_REC *ppDirRec);
int  StubExtractPackage(const char *pszResourceName, const char *pszPath, RTFILE hFile, unsigned idxPkg);
int  StubCopyCustomDir(const char *pszDstDir);
int  StubInstallCertificates(const STUB_SETTINGS *pSettings);
/** How StubInstallMsi runs a package and reports its result. */
#define STUB_INSTALL_F_PASSIVE          0x1u    /**< progress bar only, no questions */
#define STUB_INSTALL_F_INSTALLER_CODES  0x2u    /**< a failure returns the installer's number */
#define STUB_INSTALL_F_LOG_APPEND       0x4u    /**< the installer's log is added to, not replaced */
#define STUB_INSTALL_F_NO_RESTART       0x8u    /**< /norestart: no package is to restart the machine */
#define STUB_INSTALL_F_UNINSTALL        0x10u   /**< remove the product whose code is given instead */
#define STUB_INSTALL_F_PRIVATE_LOG      0x20u   /**< the installer log is the run's own: removed once copied */
/** Runs the Windows Installer on the package pszMsi, or with
 * STUB_INSTALL_F_UNINSTALL removes the installed product whose code it is,
 * with the property text pszMsiArgs; its verbose log, when pszMsiLogFile
 * names one, goes into the run log under pszName. Returns 0, 3010 or 1641
 * for the installer's successes; for a failure 1, or with
 * STUB_INSTALL_F_INSTALLER_CODES the installer's own number. */
int  StubInstallMsi(const char *pszMsi, const char *pszName, const char *pszMsiArgs, const char *pszMsiLogFile,
                    uint32_t fFlags);
/** /uninstall: removes the installed products of this host's .msi packages,
 * last packed first, and keeps the prerequisites. Returns as
 * StubInstallMsi, 0 when nothing was installed. */
int  StubUninstallProducts(const STUB_SETTINGS *pSettings, unsigned cPackages, const char *pszMsiLog, uint32_t fInstall);
/** The property text of one .msi package: its packed properties, then the
 * command line's (which so win), as a block for RTMemFree; null without
 * memory. */
char *StubJoinMsiProps(const char *pszPacked, const char *pszArgs);
/** The exit code of a package that failed with uResult: 1, or with
 * STUB_INSTALL_F_INSTALLER_CODES the number itself, unless it would read as
 * success, one of the launcher's own codes (0 to 3) or a restart (3010,
 * 1641): then 1603. */
int  StubFailureExitCode(uint32_t uResult, uint32_t fFlags);
/** Runs the program pszExe, the file of package iPackage named pszName,
 * extracted, verified and held, in the extraction directory pszDir, with the
 * arguments and exit codes of its settings (the passive arguments with
 * STUB_INSTALL_F_PASSIVE), and waits for it. Returns 0, 3010 or 1641 for its
 * successes; for a failure 1, or with STUB_INSTALL_F_INSTALLER_CODES its exit
 * code (StubFailureExitCode). */
int  StubRunExe(const char *pszExe, const char *pszDir, unsigned iPackage, const char *pszName,
                const STUB_PKG_SETTINGS_VIEW *pSettings, uint32_t fFlags);
/** Whether the package's skip condition (valid, from its settings) holds,
 * said in the run log and with --verbose on the console for package iPackage
 * named pszName. A condition that cannot be evaluated does not hold. */
bool StubIsSkipConditionMet(const char *pszCondition, unsigned iPackage, const char *pszName);

/* The run log (--log): the launcher's own time-stamped lines, and each
 * package's Windows Installer log after it ran. Every call does nothing
 * while no log is open. */
int  StubRunLogOpen(const char *pszPath);
/** Makes room at pszPath for a log file of the run's own: removes a file
 * that stands there, refuses a directory, a link or reparse point and a file
 * that cannot be removed; returns 0, or 1 after reporting with pszWhat
 * ("log file") naming it. */
int  StubRemoveLogTarget(const char *pszPath, const char *pszWhat);
bool StubRunLogIsOpen(void);
void StubRunLog(const char *pszFormat, ...);
void StubRunLogV(const char *pszFormat, va_list va);
/** A decision of the run: into the run log, and with --verbose on the
 * console as well. */
void StubRunLogVerbose(const char *pszFormat, ...);
/** Adds the Windows Installer log pszMsiLog of package pszPackage. */
void StubRunLogAppendMsiLog(const char *pszMsiLog, const char *pszPackage);
void StubRunLogClose(void);

/** Test builds only: where a run may wait for its test. Product builds
 * compile the calls away. */
# ifdef KELB_STUB_TEST_SEAMS
void StubTestPause(const char *pszPoint, const char *pszInfo);
/** The product type the host plays, or -1 for the real one. */
int  StubTestProductType(void);
/** The result a test wants the Windows Installer to have given, or -1. */
int  StubTestMsiResult(void);
/** The token kind a test wants the launcher to have (KELB_TEST_TOKEN:
 * "limited", "elevated" or "system"), or -1 for the real one. */
int  StubTestTokenKind(void);
/** Whether a test wants the named resource to be found but not load
 * (KELB_TEST_RESOURCE_FAIL names it). */
bool StubTestResourceFails(const char *pszName);
/** Certificate store operations a test makes fail. */
typedef enum STUBTESTCERTOP
{
    STUBTESTCERTOP_CONTEXT = 1,
    STUBTESTCERTOP_OPEN,
    STUBTESTCERTOP_ADD
} STUBTESTCERTOP;
/** Counts one certificate being added (call once per StubAddCertToStore). */
void StubTestCertBegin(void);
/** True when the test wants this operation of the current certificate to fail. */
bool StubTestCertFails(STUBTESTCERTOP enmOp);
/** Whether a test wants the program's job to fail at pszStep, "create" or
 * "assign" (KELB_TEST_JOB_FAIL names it). */
bool StubTestJobFails(const char *pszStep);
# else
#  define StubTestPause(a_pszPoint, a_pszInfo) do { } while (0)
# endif
#endif

#ifndef _WIN32
/** Hosts have no window system: a box goes to the program that embeds the
 * launcher's code (its tests record it). */
void StubHostMessageBox(const char *pszText, const char *pszCaption, unsigned fStyle);

/** Hosts have no executable resources: the program embedding the launcher's
 * code registers them. Each gets a heap copy of exactly cbData bytes, so that
 * a read past a resource's end is a read past its allocation; *ppvCopy
 * (optional) is that copy. VERR_ALREADY_EXISTS for a name already there
 * (resource names ignore case). */
int  StubHostAddResource(const char *pszName, const void *pvData, size_t cbData, const void **ppvCopy);
/** Frees every registered resource. */
void StubHostRemoveResources(void);
/** The answer of StubIsWow64 (initially true, as in the x86-64 build). */
void StubHostSetWow64(bool fWow64);
/** The answer of StubQueryHostMachine (initially not an Arm64 machine). */
void StubHostSetMachine(bool fArm64, bool fX64Emulation);
#endif

#endif
