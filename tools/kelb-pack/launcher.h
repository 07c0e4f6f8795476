/*
 * kelb-pack: the packages a launcher carries, read back and checked as the
 * launcher will find them: the manifest and its count, one header per
 * package, the payload each header names, and a file name the launcher can
 * write safely; and the defaults the launcher was packed with.
 */
#ifndef KELB_PACK_LAUNCHER_H
#define KELB_PACK_LAUNCHER_H

#include "pe-resources.h"
#include "pkg-settings.h"
#include "progress.h"

#include "KelbStubFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** Host selector names on the command line and in listings: "all", "x86",
 * "amd64", "arm64", or several kinds separated by commas ("amd64,arm64");
 * empty for a value that selects no host. */
std::string launcherSelectorName(uint32_t enmArch);
/** The selector value of a name; false for another name (an unknown kind,
 * one given twice, "all" in a list). */
bool        launcherParseSelector(const std::string &Name, uint32_t &enmArch);

/** The defaults a launcher can be packed with, each a flag of its options
 * record. The name is build's option without "--" and the word list prints;
 * list's JSON key is the name with '_' for '-'. A flag added to the record
 * gets a row here and build and list take it up; their help texts and the
 * manual page describe it by hand. */
struct LAUNCHER_DEFAULT
{
    const char *pszName;
    uint32_t    fFlag;      /**< STUB_OPTIONS_F_XXX */
};
inline constexpr LAUNCHER_DEFAULT g_aLauncherDefaults[] =
{
    { "installer-exit-codes", STUB_OPTIONS_F_INSTALLER_EXIT_CODES },
};

/** The JSON key of a default: "installer_exit_codes". */
std::string launcherDefaultJsonKey(const LAUNCHER_DEFAULT &Default);

struct LAUNCHER_PACKAGE
{
    unsigned    iIndex = 0;
    uint32_t    enmArch = 0;
    std::string HeaderName;     /**< "HDR_00" */
    std::string ResourceName;   /**< the payload's, from the header */
    std::string FileName;       /**< from the header; checked */
    RES_DATA    Payload;        /**< a range of the launcher file */
    std::string Sha256;         /**< lower-case hexadecimal, once hashed */
    KP_PKG_SETTINGS Settings;   /**< its SET_nn record, checked; the defaults without one */
};

struct LAUNCHER_INFO
{
    std::string                   Path;
    std::shared_ptr<KpFile>       pFile;
    std::string                   Arch;         /**< "x86", "amd64", or the machine number */
    std::string                   StubVersion;  /**< "a.b.c.d", or empty without a version resource */
    /** The options record as StubCheckOptions read it (the fields in host
     * byte order); all zero, every setting off, without an OPTIONS resource. */
    STUB_OPTIONS                  Options{};
    std::vector<LAUNCHER_PACKAGE> Packages;
};

/** Opens and checks a launcher. A file that cannot be opened is refused
 * (exit 2); a launcher the launcher itself could not use, or one that
 * Windows could read otherwise than kelb-pack does, fails (exit 1) with the
 * first problem found, naming the launcher and the resource. */
bool launcherRead(const std::string &Path, LAUNCHER_INFO &Info, KP_ERROR &Err);
/** The same for a file already open (one in memory, say). */
bool launcherReadFile(const std::shared_ptr<KpFile> &pFile, LAUNCHER_INFO &Info, KP_ERROR &Err);

/** Whether two packages' payloads are the same bytes of the launcher. */
inline bool launcherSamePayload(const LAUNCHER_PACKAGE &A, const LAUNCHER_PACKAGE &B)
{
    return A.Payload.off == B.Payload.off && A.Payload.size() == B.Payload.size();
}

/** Computes every payload's SHA-256 (OpenSSL), reading the launcher once:
 * a payload several headers name is read and hashed once. */
bool launcherHashPayloads(LAUNCHER_INFO &Info, KpProgress *pProgress, KP_ERROR &Err);

#endif
