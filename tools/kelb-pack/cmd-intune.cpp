/*
 * kelb-pack intune: what Intune takes a launcher in, from a Linux release
 * job: SETUP.intunewin (the launcher and its .custom tree, encrypted) and the
 * application's definition as Graph's win32LobApp, from the launcher's own
 * packages.
 *
 * Intune requires every detection rule of an application to hold, so the
 * products of two kinds of host cannot share one definition: when the hosts
 * the launcher serves get different products, each gets a definition of its
 * own (SETUP.x64.intune.json, SETUP.x86.intune.json), limited to its
 * architecture; when they all get the same, one (SETUP.intune.json) serves
 * them all. Every definition names the same .intunewin.
 */
#include "commands.h"
#include "text.h"
#include "display.h"
#include "intunewin.h"
#include "launcher.h"
#include "products.h"
#include "source-date.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <strings.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace {

/** Intune's own defaults, which the launcher returns with
 * --installer-exit-codes: the Windows Installer's numbers. */
const struct
{
    unsigned    uCode;
    const char *pszType;
} g_aReturnCodes[] =
{
    { 0,    "success" },
    { 1707, "success" },
    { 3010, "softReboot" },
    { 1641, "hardReboot" },        /* a program packed before a product restarted the machine */
    { 1618, "retry" },             /* another installation runs */
};

/** One application: the kinds of host that get the same products. */
struct DEFINITION
{
    std::vector<const char *>               Arches;     /**< Intune's names: "x86", "x64" */
    std::vector<const KP_PRODUCT_PACKAGE *> Detected;   /**< the .msi packages detection names */
    MSI_SCOPE                               enmScope = MSI_SCOPE::Unknown;
};

/** Whether two definitions detect the same products at the same versions. */
bool sameProducts(const DEFINITION &A, const DEFINITION &B)
{
    return std::equal(A.Detected.begin(), A.Detected.end(), B.Detected.begin(), B.Detected.end(),
                      [](const KP_PRODUCT_PACKAGE *pA, const KP_PRODUCT_PACKAGE *pB) {
                          return kpEqualsIgnoreCase(*pA->Msi.ProductCode, *pB->Msi.ProductCode)
                              && pA->Msi.ProductVersion == pB->Msi.ProductVersion;
                      });
}

/** What one kind of host installs: its .msi packages' scope, which must be
 * one, and the products detection can count on: a package packed with
 * --skip-if may rightly be left out on the client. */
bool hostDefinition(const LAUNCHER_INFO &Info, const std::vector<KP_PRODUCT_PACKAGE> &Products, const KP_HOST_KIND &Host,
                    DEFINITION &Def, bool &fAny, KP_ERROR &Err)
{
    std::string const Who = "launcher '" + Info.Path + "'";
    const KP_PRODUCT_PACKAGE *pScopeFrom = nullptr;
    Def = DEFINITION();
    Def.Arches.push_back(Host.pszArch);
    fAny = false;
    for (size_t i = 0; i < Products.size(); i++)
    {
        const KP_PRODUCT_PACKAGE &Pkg = Products[i];
        if (!kpHostInstalls(Host.enmHost, Pkg.enmArch))
            continue;
        fAny = true;
        if (!Pkg.fMsi)
            continue;
        MSI_SCOPE const enmScope = msiScope(Pkg.Msi);
        if (enmScope == MSI_SCOPE::Unknown)
            return kpFail(Err, KP_EXIT_REFUSED, Pkg.Who + " has ALLUSERS '" + Pkg.Msi.AllUsers.value_or("")
                          + "', which says neither per-machine nor per-user: Intune must run it as one or the other");
        if (pScopeFrom && enmScope != Def.enmScope)
            return kpFail(Err, KP_EXIT_REFUSED, pScopeFrom->Who + " installs " + msiScopeName(Def.enmScope) + " and "
                          + Pkg.Who + " " + msiScopeName(enmScope) + ": Intune runs an application as the system or"
                          " as the user, not both (pack ALLUSERS with --properties, or make two launchers)");
        pScopeFrom = &Pkg;
        Def.enmScope = enmScope;
        if (Info.Packages[i].Settings.SkipIf)
            continue;
        if (!Pkg.Msi.ProductVersion || Pkg.Msi.ProductVersion->empty())
            return kpFail(Err, KP_EXIT_REFUSED, Pkg.Who + " has no ProductVersion, which Intune's detection rule"
                          " compares");
        Def.Detected.push_back(&Pkg);
    }
    if (fAny && Def.Detected.empty())
        return kpFail(Err, KP_EXIT_REFUSED, Who + " installs no .msi package on " + Host.pszArch + " hosts that it"
                      " does not skip by a condition: Intune detects an installation by a product's code");
    return true;
}

/** The command line's quoted launcher. */
std::string quoted(const std::string &Text)
{
    return "\"" + Text + "\"";
}

/** The definition in Graph's form. The product shown is the last one
 * installed: packages go in order, prerequisites first. */
bool definitionJson(const DEFINITION &Def, const std::string &SetupFile, const std::string &Stem,
                    nlohmann::ordered_json &Json, KP_ERROR &Err)
{
    const KP_PRODUCT_PACKAGE &Main = *Def.Detected.back();
    struct { const char *pszProperty, *pszShownAs; const std::optional<std::string> &Value; } const aFields[] =
    {
        { "ProductName", "name", Main.Msi.ProductName },
        { "Manufacturer", "publisher", Main.Msi.Manufacturer },
    };
    for (const auto &Field : aFields)
        if (!Field.Value || Field.Value->empty())
            return kpFail(Err, KP_EXIT_REFUSED, Main.Who + " has no " + Field.pszProperty + ", which Intune shows as"
                          " the application's " + Field.pszShownAs);
    bool const fSystem = Def.enmScope == MSI_SCOPE::PerMachine;
    /* Intune's agent expands %NAME% with the environment of the account it
       runs the command as; SYSTEM's %TEMP% is not to be relied on. */
    std::string const Log = std::string(fSystem ? "%WINDIR%\\Temp\\" : "%TEMP%\\") + Stem + "-install.log";
    std::string Arches;
    for (const char *pszArch : Def.Arches)
    {
        if (!Arches.empty())
            Arches += ',';
        Arches += pszArch;
    }

    Json = nlohmann::ordered_json::object();
    Json["@odata.type"]          = "#microsoft.graph.win32LobApp";
    Json["displayName"]          = *Main.Msi.ProductName;
    Json["description"]          = *Main.Msi.ProductName + " " + *Main.Msi.ProductVersion + ", installed by " + SetupFile;
    Json["publisher"]            = *Main.Msi.Manufacturer;
    Json["displayVersion"]       = *Main.Msi.ProductVersion;
    Json["fileName"]             = Stem + ".intunewin";
    Json["setupFilePath"]        = SetupFile;
    Json["installCommandLine"]   = quoted(SetupFile) + " /quiet /norestart --installer-exit-codes /log " + quoted(Log);
    Json["uninstallCommandLine"] = quoted(SetupFile) + " /uninstall /quiet /norestart --installer-exit-codes";
    Json["applicableArchitectures"] = Arches;
    /* Win32 applications need Windows 10 1607; both of Graph's ways of saying so. */
    Json["minimumSupportedWindowsRelease"] = "1607";
    Json["minimumSupportedOperatingSystem"] = { { "v10_1607", true } };
    Json["installExperience"] = { { "runAsAccount", fSystem ? "system" : "user" },
                                  { "deviceRestartBehavior", "basedOnReturnCode" } };
    Json["returnCodes"] = nlohmann::ordered_json::array();
    for (const auto &Code : g_aReturnCodes)
        Json["returnCodes"].push_back({ { "returnCode", Code.uCode }, { "type", Code.pszType } });
    Json["rules"] = nlohmann::ordered_json::array();
    for (const KP_PRODUCT_PACKAGE *pPkg : Def.Detected)
        Json["rules"].push_back({ { "@odata.type", "#microsoft.graph.win32LobAppProductCodeRule" },
                                  { "ruleType", "detection" },
                                  { "productCode", *pPkg->Msi.ProductCode },
                                  { "productVersionOperator", "greaterThanOrEqual" },
                                  { "productVersion", *pPkg->Msi.ProductVersion } });
    return true;
}

/** The real path of an existing file or directory; empty when there is none. */
std::string realPath(const std::string &Path)
{
    char *psz = ::realpath(Path.c_str(), nullptr);
    std::string const Real = psz ? psz : "";
    std::free(psz);
    return Real;
}

/** Refuses an output directory that is no directory, or lies in the tree
 * the content takes (the outputs would end up in the next run's content). */
bool checkOutDir(const std::string &OutDir, const KP_INTUNE_CONTENT &Content, KP_ERROR &Err)
{
    struct stat St;
    if (::stat(OutDir.c_str(), &St) != 0)
        return kpFail(Err, KP_EXIT_REFUSED, "output directory '" + OutDir + "': " + kpErrnoText(errno));
    if (!S_ISDIR(St.st_mode))
        return kpFail(Err, KP_EXIT_REFUSED, "output '" + OutDir + "' is not a directory");
    std::string const Out = realPath(OutDir), Custom = Content.CustomDir.empty() ? "" : realPath(Content.CustomDir);
    if (!Custom.empty() && (Out == Custom || Out.rfind(Custom + "/", 0) == 0))
        return kpFail(Err, KP_EXIT_REFUSED, "output directory '" + OutDir + "' is inside '" + Content.CustomDir
                      + "', which the content takes");
    return true;
}

} /* anonymous namespace */

int kpCmdIntune(const KP_INTUNE_ARGS &Args)
{
    KP_ERROR Err;
    std::optional<uint32_t> uTime;
    if (!kpSourceDateEpoch(uTime, Err))
        return kpReport(Err);
    LAUNCHER_INFO Info;
    if (!launcherRead(Args.Launcher, Info, Err))
        return kpReport(Err);
    std::string const Who = "launcher '" + Args.Launcher + "'";
    std::vector<KP_PRODUCT_PACKAGE> Products;
    if (!kpLauncherProducts(Info, Products, Err) || !kpCheckProducts(Products, Err))
        return kpReport(Err);

    std::vector<KP_HOST_KIND> const Hosts = kpLauncherHosts(Info.Arch, Products);
    if (Hosts.empty())
        return kpReport(KP_EXIT_REFUSED, Who + " is an image for machine " + Info.Arch + ", neither x86 nor amd64");
    std::vector<DEFINITION> Defs;
    for (const KP_HOST_KIND &Host : Hosts)
    {
        DEFINITION Def;
        bool fAny = false;
        if (!hostDefinition(Info, Products, Host, Def, fAny, Err))
            return kpReport(Err);
        if (fAny)
            Defs.push_back(std::move(Def));
    }
    if (Defs.empty())
        return kpReport(KP_EXIT_REFUSED, Who + " installs no package on any host");
    bool const fOne = std::all_of(Defs.begin(), Defs.end(), [&](const DEFINITION &Def) {
        return sameProducts(Def, Defs[0]) && Def.enmScope == Defs[0].enmScope; });
    if (fOne)
    {
        for (size_t i = 1; i < Defs.size(); i++)
            Defs[0].Arches.push_back(Defs[i].Arches[0]);
        Defs.resize(1);
    }

    KP_INTUNE_CONTENT Content;
    if (!kpIntuneContent(Info, Content, Err))
        return kpReport(Err);
    size_t const offSlash = Args.Launcher.rfind('/');
    std::string const OutDir = !Args.OutDir.empty() ? Args.OutDir
                             : offSlash == std::string::npos ? "." : Args.Launcher.substr(0, offSlash + 1);
    if (!checkOutDir(OutDir, Content, Err))
        return kpReport(Err);
    std::string const Stem = Content.SetupFile.substr(0, Content.SetupFile.size() - 4);
    std::string const Prefix = OutDir + (OutDir.back() == '/' ? "" : "/") + Stem;

    /* Every text first: a refusal writes nothing. */
    std::vector<std::pair<std::string, std::string>> Jsons;     /* path, text */
    for (const DEFINITION &Def : Defs)
    {
        nlohmann::ordered_json Json;
        if (!definitionJson(Def, Content.SetupFile, Stem, Json, Err))
            return kpReport(Err);
        Jsons.emplace_back(Prefix + (fOne ? "" : "." + std::string(Def.Arches[0])) + ".intune.json",
                           kpJsonEscapeUnprintable(Json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
                           + "\n");
    }
    std::vector<std::string> Outputs = { Prefix + ".intunewin" };
    for (const auto &Json : Jsons)
        Outputs.push_back(Json.first);

    /* Each output complete under a name of its own, then all renamed: a
       name is replaced, never written through, so not even a launcher
       linked under an output's name can change. */
    KP_TEMP_PATHS Temps;
    {
        KpFile Claim;
        if (   !kpCreateTempBeside(Outputs[0], Temps, Claim, Err) || !Claim.syncAndClose(Err)
            || !kpIntunewinWrite(Content, Temps.Paths.back(), uTime, Err))
            return kpReport(Err);
    }
    for (const auto &[Path, Text] : Jsons)
    {
        KpFile Out;
        if (   !kpCreateTempBeside(Path, Temps, Out, Err) || !Out.writeAt(0, Text.data(), Text.size(), Err)
            || !Out.syncAndClose(Err))
            return kpReport(Err);
    }
    for (size_t i = 0; i < Outputs.size(); i++)
    {
        if (!kpRenameOver(Temps.Paths[i], Outputs[i], Err))
            return kpReport(Err);
        Temps.Paths[i].clear();
    }
    Temps.Paths.clear();
    for (const std::string &Output : Outputs)
        std::printf("%s\n", Output.c_str());
    return std::fflush(stdout) == 0 ? KP_EXIT_OK : KP_EXIT_FAILURE;
}
