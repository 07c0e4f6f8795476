/*
 * kelb-pack: a package's own settings (build's --args, --args-passive,
 * --success-codes, --reboot-codes and --skip-if): read from the command line,
 * refused when the package cannot use them or the launcher could not read
 * them, written as the package's SET_nn record, and read back from a
 * launcher with the launcher's own check (KelbStubPkgSettings.cpp).
 */
#ifndef KELB_PACK_PKG_SETTINGS_H
#define KELB_PACK_PKG_SETTINGS_H

#include "kp-error.h"
#include "pe-resources.h"

#include "KelbStubPkgSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** The per-package options as given after one --package. */
struct KP_PKG_OPTIONS
{
    std::optional<std::string> Args;
    std::optional<std::string> ArgsPassive;
    std::optional<std::string> SuccessCodes;
    std::optional<std::string> RebootCodes;
    std::optional<std::string> SkipIf;
    std::optional<std::string> Properties;          /**< a .msi's NAME=VALUE text */
    std::optional<std::string> HiddenProperties;    /**< "NAME,NAME" */
    std::optional<std::string> KeepOnUninstall;     /**< a flag: given or not */
    std::optional<std::string> WaitForChildren;     /**< a flag: given or not */

    bool any() const
    {
        return    Args || ArgsPassive || SuccessCodes || RebootCodes || SkipIf || Properties || HiddenProperties
               || KeepOnUninstall || WaitForChildren;
    }
};

/** The per-package options build takes, each after the --package it belongs
 * to: "--args", "--args-passive", "--success-codes", "--reboot-codes",
 * "--skip-if", "--properties", "--hidden-properties", "--keep-on-uninstall"
 * and "--wait-for-children" (the last two are flags). */
extern const char *const g_apszKpPkgOptions[9];

/** The option named (one of g_apszKpPkgOptions) in Options. */
std::optional<std::string> &kpPkgOption(KP_PKG_OPTIONS &Options, const std::string &Name);

/** A package's settings as the launcher will use them: in host byte order,
 * the defaults where the record gives none. */
struct KP_PKG_SETTINGS
{
    bool                       fRecord = false;     /**< the launcher has a SET_nn resource for it */
    bool                       fExitCodes = false;  /**< the record gives the code lists */
    std::vector<uint32_t>      SuccessCodes;
    std::vector<uint32_t>      RebootCodes;
    std::optional<std::string> Args;
    std::optional<std::string> ArgsPassive;
    std::optional<std::string> SkipIf;
    unsigned                   uVersion = 0;        /**< the record's version; 0 without one */
    std::vector<std::string>   HiddenProps;         /**< the names a Windows Installer package hides */
    unsigned                   enmMsiScope = STUB_MSI_SCOPE_NONE;
    std::optional<std::string> Properties;          /**< packed for a Windows Installer package */
    std::optional<std::string> ProductCode;         /**< what an uninstall removes */
    bool                       fKeepOnUninstall = false;
    bool                       fWaitForChildren = false;
};

/** What kelb-pack read from a Windows Installer package for its record. */
struct KP_MSI_FACTS
{
    std::vector<std::string>   HiddenProps;
    unsigned                   enmScope = STUB_MSI_SCOPE_NONE;
    std::optional<std::string> ProductCode;     /**< packed when it is a product code the launcher takes */
};

/** The property text with the value of every hidden name (compared as the
 * launcher compares them, in any case) written as the launcher's mask. */
std::string kpMaskProperties(const std::string &Props, const std::vector<std::string> &HiddenNames);

/** "0,1638": decimal exit codes 0 to 4294967295, or -2147483648 to -1 for
 * the same 32 bits (as some programs report theirs), separated by commas, at
 * most STUB_PKG_CODES_MAX, none twice. False with the reason for anything else. */
bool kpParseCodeList(const std::string &Text, std::vector<uint32_t> &Codes, std::string &Why);

/**
 * Checks the options given for the package Who (for messages) with the file
 * name FileName and makes its SET_nn record, with what pMsi (optional) says
 * of a Windows Installer package; an empty record when there is nothing to
 * say. The record has the oldest version that holds it: version 1 unless
 * hidden properties or a scope are recorded (2) or packed properties or a
 * product code (3). Refuses (exit 2) an option the
 * package's kind cannot use, a malformed list or condition, and what the
 * launcher would not read.
 */
bool kpMakePkgSettings(const KP_PKG_OPTIONS &Options, const std::string &Who, const std::string &FileName,
                       std::vector<uint8_t> &Record, KP_ERROR &Err, const KP_MSI_FACTS *pMsi = nullptr);

/** The settings a record holds, checked as the launcher checks it for a
 * package of that file name; without a record (null) the defaults. The
 * reason of a refusal goes to Why. */
bool kpReadPkgSettings(const std::vector<uint8_t> *pRecord, const std::string &FileName, KP_PKG_SETTINGS &Settings,
                       std::string &Why);

/** The SET_nn resource of package i among Entries, read and checked (exit 1
 * naming the launcher Path when the launcher would refuse it). */
bool kpReadLauncherPkgSettings(const std::string &Path, const std::vector<RES_ENTRY> &Entries, unsigned i,
                               const std::string &FileName, KP_PKG_SETTINGS &Settings, KP_ERROR &Err);

/** "3010,1641". */
std::string kpCodeListText(const std::vector<uint32_t> &Codes);

#endif
