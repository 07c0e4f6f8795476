/* kelb-pack: the commands, each a front end of the same library. The command
 * line is read in kelb-pack.cpp (CLI11); each command gets its settings. */
#ifndef KELB_PACK_COMMANDS_H
#define KELB_PACK_COMMANDS_H

#include "kp-error.h"
#include "pkg-settings.h"
#include "sign.h"

#include <cstdint>
#include <string>
#include <vector>

struct KP_BUILD_ARGS
{
    std::string              OutPath;
    std::string              Arch;          /**< "x86", "amd64", or empty for the default */
    std::string              StubPath;
    std::vector<std::string> Packages;      /**< SELECTOR:FILE[=NAME], in order */
    /** Each package's settings, by the order of the --package options. */
    std::vector<KP_PKG_OPTIONS> PackageOptions;
    /** What CLI11 collects of the package settings, unused: the groups above
     * are what counts. */
    std::vector<std::string> PackageOptionValues;
    int64_t                  cPackageFlags = 0;     /**< counted by CLI11; grouped by groupPackageOptions */
    std::string              IconPath;
    uint32_t                 fDefaults = 0; /**< STUB_OPTIONS_F_XXX */
    KP_SIGN_OPTIONS          Sign;
};

struct KP_MANIFEST_ARGS
{
    std::string Launcher;
    bool        fWinget = false;
    std::string Id;
    std::string Url;
    std::string OutPath;                    /**< empty: standard output */
    std::string PackageVersion;             /**< empty: the packages' ProductVersion */
};

struct KP_INTUNE_ARGS
{
    std::string Launcher;
    std::string OutDir;                     /**< empty: the launcher's directory */
};

/** Each returns the exit code. */
int kpCmdBuild(const KP_BUILD_ARGS &Args);
int kpCmdList(const std::string &Launcher, bool fJson);
int kpCmdExtract(const std::string &Launcher, const std::string &Dir);
int kpCmdManifest(const KP_MANIFEST_ARGS &Args);
int kpCmdIntune(const KP_INTUNE_ARGS &Args);

/** Prints "kelb-pack: error: <text>" and returns the exit code. */
int kpReport(int rcExit, const std::string &Msg);
inline int kpReport(const KP_ERROR &Err) { return kpReport(Err.rcExit, Err.Msg); }
/** Prints "kelb-pack: warning: <text>". */
void kpWarn(const std::string &Msg);

/** Checks a winget package identifier: 2 to 8 parts separated by dots, each
 * 1 to 32 characters, none a blank, a control character or one of
 * \ / : * ? " < > |; at most 128 in all. Empty when it is one; else why not. */
std::string kpCheckWingetId(const std::string &Id);
/** Checks an installer URL for winget: http:// or https://, a host, no blank
 * or control character, at most 2048 characters. Empty or why not. */
std::string kpCheckWingetUrl(const std::string &Url);

#endif
