/* kelb-pack: Authenticode signing of packages and of a packed launcher, by
 * osslsigncode. */
#ifndef KELB_PACK_SIGN_H
#define KELB_PACK_SIGN_H

#include "kp-error.h"

#include <string>

struct KP_SIGN_OPTIONS
{
    std::string CertPath;       /**< the code-signing certificate (chain), PEM or DER */
    std::string KeyPath;        /**< its private key */
    std::string PassFilePath;   /**< the key's password, if it has one */
    std::string TimestampUrl;   /**< an Authenticode time-stamp server, if any */
    std::string SigningTime;    /**< seconds since 1970 for the signing time, if fixed */
    bool        fPackages = false;      /**< sign the .msi and .cab packages too */
    bool        fResignPackages = false;/**< ... also those signed already */

    bool enabled() const { return !CertPath.empty() || !KeyPath.empty(); }
};

/** Checks the options and that the files are readable, before anything is
 * written: a missing pairing or file is refused (exit 2). */
bool kpSignCheck(const KP_SIGN_OPTIONS &Opts, KP_ERROR &Err);

/** Signs InPath into OutPath (a new file) with SHA-256. A failure (exit 1)
 * gives osslsigncode's own reason; pszWhat names what was signed, if it is
 * not the launcher ("package 'x.msi'"). */
bool kpSign(const KP_SIGN_OPTIONS &Opts, const std::string &InPath, const std::string &OutPath, KP_ERROR &Err,
            const char *pszWhat = nullptr);

/** Whether a file carries an Authenticode signature, as osslsigncode finds
 * it; ScratchPath is where the signature may be written while it looks (it
 * is removed). False with Err set (exit 1) when osslsigncode cannot run. */
bool kpIsSigned(const std::string &Path, const std::string &ScratchPath, bool &fSigned, KP_ERROR &Err);

#endif
