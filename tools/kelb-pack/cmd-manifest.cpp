/*
 * kelb-pack manifest --winget: winget's installer manifest (YAML, manifest
 * version 1.6.0) of a launcher, from the launcher itself and its packages'
 * products, so that a release pipeline publishes what it packed and nothing
 * it typed by hand.
 *
 * One installer per kind of host the launcher installs packages on: an x86
 * launcher serves 32-bit hosts (x86 and all packages) and 64-bit ones
 * (amd64 and all packages), an amd64 launcher 64-bit hosts only, and either
 * Arm64 hosts when it carries arm64 packages. All of them name the same file. The switches are the launcher's own msiexec-like ones;
 * the exit codes are those the launcher returns with those switches and
 * --installer-exit-codes, which the manifest passes unless the launcher was
 * packed with it as a default. winget knows no exit codes of an exe
 * installer by itself: every code that is not failure is listed.
 */
#include "commands.h"
#include "text.h"
#include "file-hash.h"
#include "launcher.h"
#include "products.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include <yaml-cpp/yaml.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

/** The launcher's exit codes a deployment acts on, with winget's words. */
struct RETURN_CODE
{
    unsigned    uCode;
    const char *pszResponse;
};
const RETURN_CODE g_aReturnCodes[] =
{
    { 1602, "cancelledByUser" },        /* the user cancelled the interactive installation */
    { 1618, "installInProgress" },      /* another installation runs: winget tries again later */
    { 1625, "blockedByPolicy" },
    { 1638, "alreadyInstalled" },       /* another version of the product is installed */
    { 1641, "rebootInitiated" },        /* interactive only: the others pass /norestart */
    { 3010, "rebootRequiredToFinish" },
};

/** Characters winget allows in none of an identifier's parts, nor in a version. */
bool isForbidden(unsigned char ch)
{
    return ch < 0x20 || ch == 0x7f || std::string_view("\\/:*?\"<>|").find((char)ch) != std::string_view::npos;
}

/** Characters, not bytes: a UTF-8 lead byte starts each. */
size_t countChars(const std::string &Text)
{
    size_t c = 0;
    for (unsigned char ch : Text)
        if ((ch & 0xc0) != 0x80)
            c++;
    return c;
}

/** A value a package gives for a manifest field, checked against the
 * field's length limit. */
bool fieldValue(const KP_PRODUCT_PACKAGE &Pkg, const char *pszProperty, const std::optional<std::string> &Value,
                size_t cchMax, std::optional<std::string> &Out, KP_ERROR &Err)
{
    Out.reset();
    if (!Value || Value->empty())
        return true;
    if (countChars(*Value) > cchMax)
        return kpFail(Err, KP_EXIT_REFUSED, Pkg.Who + ": its " + pszProperty + " is longer than the "
                      + std::to_string(cchMax) + " characters winget takes");
    Out = *Value;
    return true;
}

struct INSTALLER
{
    const char               *pszArch;     /**< winget's name */
    std::vector<const KP_PRODUCT_PACKAGE *> Msis;
};

/** A text in double quotes: winget's schema wants strings, and a plain
 * scalar of digits only (a SHA-256) or "yes" would read as something else. */
YAML::Emitter &quoted(YAML::Emitter &Yaml, const std::string &Text)
{
    return Yaml << YAML::DoubleQuoted << Text;
}

/** The installer entry of a launcher, as one item of the Installers list. */
bool writeInstaller(const INSTALLER &Entry, const KP_MANIFEST_ARGS &Args, const LAUNCHER_INFO &Info,
                    const std::string &Sha256, YAML::Emitter &Yaml, KP_ERROR &Err)
{
    Yaml << YAML::BeginMap;
    Yaml << YAML::Key << "Architecture" << YAML::Value << Entry.pszArch;
    Yaml << YAML::Key << "InstallerType" << YAML::Value << "exe";
    Yaml << YAML::Key << "InstallerUrl" << YAML::Value;
    quoted(Yaml, Args.Url);
    Yaml << YAML::Key << "InstallerSha256" << YAML::Value;
    quoted(Yaml, Sha256);
    /* One scope when every package agrees on it; none, and winget does not
     * filter by it, when they do not or one cannot tell. */
    std::optional<MSI_SCOPE> Scope;
    bool fInstallDir = false;
    for (const KP_PRODUCT_PACKAGE *pPkg : Entry.Msis)
    {
        MSI_SCOPE const enmScope = msiScope(pPkg->Msi);
        Scope = !Scope || *Scope == enmScope ? enmScope : MSI_SCOPE::Unknown;
        fInstallDir |= pPkg->Msi.fInstallDir;
    }
    if (Scope && *Scope != MSI_SCOPE::Unknown)
        Yaml << YAML::Key << "Scope" << YAML::Value << (*Scope == MSI_SCOPE::PerMachine ? "machine" : "user");
    Yaml << YAML::Key << "InstallModes" << YAML::Value << YAML::BeginSeq << "interactive" << "silent"
         << "silentWithProgress" << YAML::EndSeq;
    Yaml << YAML::Key << "InstallerSwitches" << YAML::Value << YAML::BeginMap;
    std::pair<const char *, const char *> aSwitches[] =
    {
        { "Silent", "/quiet /norestart" },
        { "SilentWithProgress", "/passive /norestart" },
        { "Log", "/log \"<LOGPATH>\"" },
        /* Only where a package has the directory that property moves. */
        { "InstallLocation", fInstallDir ? "--msi-prop INSTALLDIR \"<INSTALLPATH>\"" : nullptr },
        { "Custom", !(Info.Options.fFlags & STUB_OPTIONS_F_INSTALLER_EXIT_CODES) ? "--installer-exit-codes" : nullptr },
    };
    for (const auto &[pszKey, pszSwitch] : aSwitches)
        if (pszSwitch)
        {
            Yaml << YAML::Key << pszKey << YAML::Value;
            quoted(Yaml, pszSwitch);
        }
    Yaml << YAML::EndMap;
    Yaml << YAML::Key << "ExpectedReturnCodes" << YAML::Value << YAML::BeginSeq;
    for (const RETURN_CODE &Code : g_aReturnCodes)
        Yaml << YAML::BeginMap << YAML::Key << "InstallerReturnCode" << YAML::Value << Code.uCode
             << YAML::Key << "ReturnResponse" << YAML::Value << Code.pszResponse << YAML::EndMap;
    Yaml << YAML::EndSeq;
    /* The product winget finds installed afterwards: only when there is
     * exactly one; the entries below name every one. */
    if (Entry.Msis.size() == 1)
    {
        Yaml << YAML::Key << "ProductCode" << YAML::Value;
        quoted(Yaml, *Entry.Msis[0]->Msi.ProductCode);
    }
    if (!Entry.Msis.empty())
    {
        Yaml << YAML::Key << "AppsAndFeaturesEntries" << YAML::Value << YAML::BeginSeq;
        for (const KP_PRODUCT_PACKAGE *pPkg : Entry.Msis)
        {
            const MSI_INFO &Msi = pPkg->Msi;
            struct { const char *pszField, *pszProperty; const std::optional<std::string> &Value; size_t cchMax; } const aFields[] =
            {
                { "DisplayName", "ProductName", Msi.ProductName, 256 },
                { "Publisher", "Manufacturer", Msi.Manufacturer, 256 },
                { "DisplayVersion", "ProductVersion", Msi.ProductVersion, 128 },
                { "ProductCode", "ProductCode", Msi.ProductCode, 255 },
                { "UpgradeCode", "UpgradeCode", Msi.UpgradeCode, 255 },
            };
            Yaml << YAML::BeginMap;
            for (const auto &Field : aFields)
            {
                std::optional<std::string> Value;
                if (!fieldValue(*pPkg, Field.pszProperty, Field.Value, Field.cchMax, Value, Err))
                    return false;
                if (Value)
                {
                    Yaml << YAML::Key << Field.pszField << YAML::Value;
                    quoted(Yaml, *Value);
                }
            }
            Yaml << YAML::Key << "InstallerType" << YAML::Value << "msi" << YAML::EndMap;
        }
        Yaml << YAML::EndSeq;
    }
    Yaml << YAML::EndMap;
    return true;
}

/** Writes the text to Path: into a new file beside it that takes the name
 * only when complete. */
bool writeFileAtomically(const std::string &Path, const std::string &Text, KP_ERROR &Err)
{
    KpFile Out;
    std::string Temp;
    if (!kpCreateBeside(Path, Out, Temp, Err))
        return false;
    if (   Out.writeAt(0, Text.data(), Text.size(), Err)
        && Out.syncAndClose(Err)
        && kpRenameOver(Temp, Path, Err))
        return true;
    ::unlink(Temp.c_str());
    return false;
}

} /* anonymous namespace */

std::string kpCheckWingetId(const std::string &Id)
{
    std::string const Why = "is not a winget package identifier: expected 2 to 8 parts separated by dots, each 1 to 32"
                            " characters without blanks or \\ / : * ? \" < > |";
    if (countChars(Id) > 128)
        return Why;
    size_t cParts = 0;
    for (size_t off = 0;; )
    {
        size_t const offDot = Id.find('.', off);
        std::string const Part = Id.substr(off, offDot == std::string::npos ? std::string::npos : offDot - off);
        if (Part.empty() || countChars(Part) > 32)
            return Why;
        for (unsigned char ch : Part)
            if (ch == ' ' || isForbidden(ch))
                return Why;
        cParts++;
        if (offDot == std::string::npos)
            break;
        off = offDot + 1;
    }
    return cParts >= 2 && cParts <= 8 ? "" : Why;
}

std::string kpCheckWingetUrl(const std::string &Url)
{
    std::string const Lower = kpAsciiLower(Url);
    size_t const cchScheme = Lower.rfind("https://", 0) == 0 ? 8 : Lower.rfind("http://", 0) == 0 ? 7 : 0;
    if (!cchScheme || Url.size() == cchScheme || Url[cchScheme] == '/')
        return "is not an http:// or https:// URL with a host";
    for (unsigned char ch : Url)
        if (ch <= 0x20 || ch == 0x7f)
            return "has a blank or a control character (encode it, as %20)";
    if (Url.size() > 2048)
        return "is longer than the 2048 characters winget takes";
    return "";
}

int kpCmdManifest(const KP_MANIFEST_ARGS &Args)
{
    KP_ERROR Err;
    LAUNCHER_INFO Info;
    if (!launcherRead(Args.Launcher, Info, Err))
        return kpReport(Err);
    std::string const Who = "launcher '" + Args.Launcher + "'";
    if (!Args.OutPath.empty())
    {
        struct stat St;
        if (   stat(Args.OutPath.c_str(), &St) == 0 && Info.pFile->device() == (uint64_t)St.st_dev
            && Info.pFile->inode() == (uint64_t)St.st_ino)
            return kpReport(KP_EXIT_REFUSED, "output '" + Args.OutPath + "' is the " + Who);
        if (stat(Args.OutPath.c_str(), &St) == 0 && S_ISDIR(St.st_mode))
            return kpReport(KP_EXIT_REFUSED, "output '" + Args.OutPath + "' is a directory");
    }
    std::vector<KP_PRODUCT_PACKAGE> Products;
    if (!kpLauncherProducts(Info, Products, Err))
        return kpReport(Err);
    if (!kpCheckProducts(Products, Err))
        return kpReport(Err);

    /* The hosts the launcher runs on and what it installs on each. */
    /* Arm64 machines run either launcher; they take its arm64 packages where
       it has any, else what an x64 or x86 host takes, which winget gives
       them from those installers. */
    std::vector<KP_HOST_KIND> const Hosts = kpLauncherHosts(Info.Arch, Products);
    if (Hosts.empty())
        return kpReport(KP_EXIT_REFUSED, Who + " is an image for machine " + Info.Arch + ", neither x86 nor amd64");
    std::vector<INSTALLER> Installers;
    for (const auto &[enmHost, pszArch] : Hosts)
    {
        INSTALLER Entry{ pszArch, {} };
        bool fAny = false;
        for (const KP_PRODUCT_PACKAGE &Pkg : Products)
            if (kpHostInstalls(enmHost, Pkg.enmArch))
            {
                fAny = true;
                if (Pkg.fMsi)
                    Entry.Msis.push_back(&Pkg);
            }
        if (!fAny)
        {
            /* winget runs an x86 installer on 64-bit hosts too. */
            if (enmHost == KP_HOST::Amd64 && !Installers.empty())
                return kpReport(KP_EXIT_REFUSED, Who + " installs nothing on 64-bit hosts, where winget would run"
                                " its x86 installer too: add packages for them (amd64:FILE or all:FILE)");
            continue;
        }
        Installers.push_back(std::move(Entry));
    }
    if (Installers.empty())
        return kpReport(KP_EXIT_REFUSED, Who + " installs no package on any host");

    /* The version: the packages', when they agree. */
    std::string Version = Args.PackageVersion;
    const KP_PRODUCT_PACKAGE *pVersionFrom = nullptr;
    for (const KP_PRODUCT_PACKAGE &Pkg : Products)
    {
        if (!Args.PackageVersion.empty() || !Pkg.fMsi || !Pkg.Msi.ProductVersion)
            continue;
        if (!pVersionFrom)
        {
            pVersionFrom = &Pkg;
            Version = *Pkg.Msi.ProductVersion;
        }
        else if (*Pkg.Msi.ProductVersion != Version)
            return kpReport(KP_EXIT_REFUSED, pVersionFrom->Who + " has ProductVersion " + Version + " and " + Pkg.Who
                            + " " + *Pkg.Msi.ProductVersion + ": give the package version with --package-version");
    }
    if (Version.empty())
        return kpReport(KP_EXIT_REFUSED, Who + ": no .msi package has a ProductVersion: give the package version with"
                        " --package-version");
    bool fVersionOk = countChars(Version) <= 128;
    for (unsigned char ch : Version)
        fVersionOk &= !isForbidden(ch);
    if (!fVersionOk)
        return kpReport(KP_EXIT_REFUSED, "the package version '" + Version + "'"
                        + (pVersionFrom ? " of " + pVersionFrom->Who : std::string()) + " is not one winget takes:"
                        " at most 128 characters, none of them a control character or \\ / : * ? \" < > |");

    std::string Sha256;
    if (!kpFileSha256(*Info.pFile, 0, Info.pFile->size(), KP_HEX_CASE::Upper, nullptr, Sha256, Err))
        return kpReport(Err);
    YAML::Emitter Emitter;
    Emitter.SetIndent(2);
    Emitter << YAML::BeginMap;
    Emitter << YAML::Key << "PackageIdentifier" << YAML::Value;
    quoted(Emitter, Args.Id);
    Emitter << YAML::Key << "PackageVersion" << YAML::Value;
    quoted(Emitter, Version);
    Emitter << YAML::Key << "Installers" << YAML::Value << YAML::BeginSeq;
    for (const INSTALLER &Entry : Installers)
        if (!writeInstaller(Entry, Args, Info, Sha256, Emitter, Err))
            return kpReport(Err);
    Emitter << YAML::EndSeq;
    Emitter << YAML::Key << "ManifestType" << YAML::Value << "installer";
    Emitter << YAML::Key << "ManifestVersion" << YAML::Value << "1.6.0";
    Emitter << YAML::EndMap;
    if (!Emitter.good())
        return kpReport(KP_EXIT_FAILURE, "cannot write the manifest: " + Emitter.GetLastError());
    std::string const Yaml = "# yaml-language-server: $schema=https://aka.ms/winget-manifest.installer.1.6.0.schema.json\n"
                           + std::string(Emitter.c_str()) + "\n";

    if (Args.OutPath.empty())
    {
        std::fputs(Yaml.c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout)
             ? KP_EXIT_OK : kpReport(KP_EXIT_FAILURE, "cannot write the manifest to standard output");
    }
    return writeFileAtomically(Args.OutPath, Yaml, Err) ? KP_EXIT_OK : kpReport(Err);
}
