/*
 * kelb-pack list: checks a launcher as the launcher will read it and lists
 * its stub, the defaults it was packed with, its packages, the products they
 * install and the settings of those it runs, as a table or as JSON for
 * scripts. Launchers made by others
 * are listed too: a package whose product cannot be read is listed with the
 * reason.
 */
#include "commands.h"
#include "text.h"
#include "display.h"
#include "launcher.h"
#include "products.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace {

std::string selectorText(uint32_t enmArch)
{
    std::string const Name = launcherSelectorName(enmArch);
    return !Name.empty() ? Name : "none(" + std::to_string(enmArch) + ")";
}


std::string valueText(const std::optional<std::string> &Value)
{
    return Value ? *Value : "(none)";
}

/** A program's arguments or a skip condition: as it is, backslashes and
 * all, unless it holds something that would not show as itself; then
 * escaped throughout, as names are. */
std::string settingText(const std::string &Text)
{
    std::string const Escaped = kpDisplayText(Text);
    std::string Unescaped;
    for (size_t off = 0; off < Escaped.size(); off++)
        if (Escaped.compare(off, 4, "\\x5c") == 0)
        {
            Unescaped += '\\';
            off += 3;
        }
        else
            Unescaped += Escaped[off];
    return Unescaped == Text ? Text : Escaped;
}

/** One block per .msi after the table: its product, or why it is unknown;
 * every text from the package shown escaped where it would not show as
 * itself: a launcher from elsewhere chose them. */
void printProducts(const LAUNCHER_INFO &Info, const std::vector<KP_PRODUCT_PACKAGE> &Products)
{
    for (size_t i = 0; i < Products.size(); i++)
    {
        const MSI_INFO &Msi = Products[i].Msi;
        if (!Products[i].fMsi)
            continue;
        std::printf("\npackage %u: %s\n", Info.Packages[i].iIndex, kpDisplayText(Info.Packages[i].FileName).c_str());
        if (!Msi.readable())
        {
            std::printf("  no product information: the file %s\n", kpDisplayText(Msi.Problem).c_str());
            continue;
        }
        std::printf("  product:      %s\n", kpDisplayText(valueText(Msi.ProductName)).c_str());
        std::printf("  version:      %s\n", kpDisplayText(valueText(Msi.ProductVersion)).c_str());
        std::printf("  manufacturer: %s\n", kpDisplayText(valueText(Msi.Manufacturer)).c_str());
        std::printf("  product code: %s\n", kpDisplayText(valueText(Msi.ProductCode)).c_str());
        std::printf("  upgrade code: %s\n", kpDisplayText(valueText(Msi.UpgradeCode)).c_str());
        std::printf("  platform:     %s\n", kpDisplayText(Msi.Platform).c_str());
        std::printf("  scope:        %s\n", msiScopeName(msiScope(Msi)));
    }
}

/** Whether the launcher runs the package, and so has settings for it to show. */
bool isRun(const LAUNCHER_PACKAGE &Pkg)
{
    return StubGetPackageKind(Pkg.FileName.c_str()) != STUBPKGKIND_OTHER;
}

std::string rebootCodesText(const std::vector<uint32_t> &Codes)
{
    std::string Text = Codes.empty() ? "none" : kpCodeListText(Codes);
    if (std::find(Codes.begin(), Codes.end(), STUB_PKG_CODE_REBOOT_INITIATED) != Codes.end())
        Text += " (1641: the program has started the restart)";
    return Text;
}

/** One block per program, and per .msi given settings, after the products:
 * what it is run with and when it is skipped. */
void printSettings(const LAUNCHER_INFO &Info)
{
    for (const LAUNCHER_PACKAGE &Pkg : Info.Packages)
    {
        STUBPKGKIND const enmKind = StubGetPackageKind(Pkg.FileName.c_str());
        if (enmKind != STUBPKGKIND_EXE && !(enmKind == STUBPKGKIND_MSI && Pkg.Settings.fRecord))
            continue;
        const KP_PKG_SETTINGS &Set = Pkg.Settings;
        std::printf("\npackage %u settings: %s\n", Pkg.iIndex,
                    Set.fRecord ? kpResourceName(STUB_PKG_SETTINGS_RES_FORMAT, Pkg.iIndex).c_str() : "none given (the defaults)");
        if (enmKind == STUBPKGKIND_EXE)
        {
            std::printf("  arguments:         %s\n", Set.Args ? settingText(*Set.Args).c_str() : "(none)");
            std::printf("  passive arguments: %s\n",
                        Set.ArgsPassive ? settingText(*Set.ArgsPassive).c_str() : "(the arguments)");
            std::printf("  success codes:     %s\n", kpCodeListText(Set.SuccessCodes).c_str());
            std::printf("  reboot codes:      %s\n", rebootCodesText(Set.RebootCodes).c_str());
            std::printf("  wait for children: %s\n", Set.fWaitForChildren ? "yes" : "no");
        }
        std::printf("  skip if:           %s\n", Set.SkipIf ? settingText(*Set.SkipIf).c_str() : "(never skipped)");
        if (enmKind == STUBPKGKIND_MSI)
        {
            std::string Hidden;
            for (const std::string &Name : Set.HiddenProps)
                Hidden += (Hidden.empty() ? "" : ", ") + Name;
            std::printf("  hidden properties: %s\n", Hidden.empty() ? "(none)" : Hidden.c_str());
            std::printf("  packed scope:      %s\n", msiPackedScopeName(Set.enmMsiScope));
            std::printf("  properties:        %s\n",
                        Set.Properties ? settingText(kpMaskProperties(*Set.Properties, Set.HiddenProps)).c_str() : "(none)");
            std::printf("  product code:      %s\n", Set.ProductCode ? Set.ProductCode->c_str() : "(none: not removed by /uninstall)");
            std::printf("  on uninstall:      %s\n", Set.fKeepOnUninstall || Set.SkipIf || !Set.ProductCode
                                                     ? "kept" : "removed");
        }
    }
}

void printTable(const LAUNCHER_INFO &Info, const std::vector<KP_PRODUCT_PACKAGE> &Products)
{
    std::printf("launcher: %s\n", Info.Path.c_str());
    std::printf("stub:     version %s, %s\n", Info.StubVersion.empty() ? "unknown" : Info.StubVersion.c_str(),
                Info.Arch.c_str());
    std::string Defaults;
    for (const LAUNCHER_DEFAULT &Default : g_aLauncherDefaults)
        if (Info.Options.fFlags & Default.fFlag)
            Defaults += (Defaults.empty() ? "" : ", ") + std::string(Default.pszName);
    std::printf("defaults: %s\n", Defaults.empty() ? "none" : Defaults.c_str());
    std::printf("packages: %zu\n", Info.Packages.size());
    if (Info.Packages.empty())
        return;
    /* Names as they show: what would not show as itself is escaped. */
    size_t cchName = 9;
    for (const LAUNCHER_PACKAGE &Pkg : Info.Packages)
        cchName = std::max(cchName, kpDisplayText(Pkg.FileName).size());
    std::printf("%5s  %-8s  %-*s  %-8s  %10s  %s\n", "index", "selector", (int)cchName, "file name", "resource", "size",
                "sha-256");
    for (const LAUNCHER_PACKAGE &Pkg : Info.Packages)
        std::printf("%5u  %-8s  %-*s  %-8s  %10llu  %s\n", Pkg.iIndex, selectorText(Pkg.enmArch).c_str(), (int)cchName,
                    kpDisplayText(Pkg.FileName).c_str(), kpDisplayText(Pkg.ResourceName).c_str(),
                    (unsigned long long)Pkg.Payload.size(), Pkg.Sha256.c_str());
    printProducts(Info, Products);
    printSettings(Info);
}

nlohmann::ordered_json jsonValue(const std::optional<std::string> &Value)
{
    return Value ? nlohmann::ordered_json(*Value) : nlohmann::ordered_json();
}

/** A package's product, null for a .cab; product_error says why a .msi has
 * none. */
void addProduct(nlohmann::ordered_json &Row, const KP_PRODUCT_PACKAGE &Product)
{
    const MSI_INFO &Msi = Product.Msi;
    if (!Product.fMsi || !Msi.readable())
    {
        Row["product"]       = nullptr;
        Row["product_error"] = Product.fMsi ? nlohmann::ordered_json("the file " + Msi.Problem) : nlohmann::ordered_json();
        return;
    }
    Row["product"] = {
        { "name", jsonValue(Msi.ProductName) },
        { "version", jsonValue(Msi.ProductVersion) },
        { "manufacturer", jsonValue(Msi.Manufacturer) },
        { "product_code", jsonValue(Msi.ProductCode) },
        { "upgrade_code", jsonValue(Msi.UpgradeCode) },
        { "platform", Msi.Platform },
        { "languages", Msi.Languages },
        { "scope", msiScopeName(msiScope(Msi)) },
        { "allusers", jsonValue(Msi.AllUsers) },
    };
    Row["product_error"] = nullptr;
}

nlohmann::ordered_json jsonText(const std::optional<std::string> &Text)
{
    return Text ? nlohmann::ordered_json(*Text) : nlohmann::ordered_json();
}

/** A package's settings, null for one the launcher does not run; the code
 * lists and arguments null for a .msi, which has the Windows Installer's. */
void addSettings(nlohmann::ordered_json &Row, const LAUNCHER_PACKAGE &Pkg)
{
    if (!isRun(Pkg))
    {
        Row["settings"] = nullptr;
        return;
    }
    const KP_PKG_SETTINGS &Set = Pkg.Settings;
    bool const fExe = StubGetPackageKind(Pkg.FileName.c_str()) == STUBPKGKIND_EXE;
    nlohmann::ordered_json Settings;
    Settings["resource"]          = Set.fRecord ? nlohmann::ordered_json(kpResourceName(STUB_PKG_SETTINGS_RES_FORMAT, Pkg.iIndex))
                                                : nlohmann::ordered_json();
    Settings["arguments"]         = jsonText(Set.Args);
    Settings["passive_arguments"] = jsonText(Set.ArgsPassive);
    Settings["success_codes"]     = fExe ? nlohmann::ordered_json(Set.SuccessCodes) : nlohmann::ordered_json();
    Settings["reboot_codes"]      = fExe ? nlohmann::ordered_json(Set.RebootCodes) : nlohmann::ordered_json();
    Settings["skip_if"]           = jsonText(Set.SkipIf);
    /* A .msi's: the names whose values the launcher keeps out of its logs,
       and the scope it acts on under the system account (null when the
       record does not say). */
    Settings["hidden_properties"] = fExe ? nlohmann::ordered_json() : nlohmann::ordered_json(Set.HiddenProps);
    Settings["packed_scope"]      = fExe || Set.enmMsiScope == STUB_MSI_SCOPE_NONE
                                  ? nlohmann::ordered_json() : nlohmann::ordered_json(msiPackedScopeName(Set.enmMsiScope));
    /* A .msi's packed properties (hidden values masked) and what an
       uninstall does with it; a program's wait for the processes it starts. */
    Settings["properties"]        = !fExe && Set.Properties
                                  ? nlohmann::ordered_json(kpMaskProperties(*Set.Properties, Set.HiddenProps))
                                  : nlohmann::ordered_json();
    Settings["product_code"]      = jsonText(fExe ? std::nullopt : Set.ProductCode);
    Settings["removed_on_uninstall"] = fExe ? nlohmann::ordered_json()
                                     : nlohmann::ordered_json(!Set.fKeepOnUninstall && !Set.SkipIf && Set.ProductCode);
    Settings["wait_for_children"] = fExe ? nlohmann::ordered_json(Set.fWaitForChildren) : nlohmann::ordered_json();
    Row["settings"] = std::move(Settings);
}

void printJson(const LAUNCHER_INFO &Info, const std::vector<KP_PRODUCT_PACKAGE> &Products)
{
    nlohmann::ordered_json Json;
    Json["launcher"]     = Info.Path;
    Json["architecture"] = Info.Arch;
    Json["stub_version"] = Info.StubVersion.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(Info.StubVersion);
    /* Every default, set or not, so that a script need not know which
     * absent key means off. */
    Json["defaults"]     = nlohmann::ordered_json::object();
    for (const LAUNCHER_DEFAULT &Default : g_aLauncherDefaults)
        Json["defaults"][launcherDefaultJsonKey(Default)] = (Info.Options.fFlags & Default.fFlag) != 0;
    Json["packages"]     = nlohmann::ordered_json::array();
    for (size_t i = 0; i < Info.Packages.size(); i++)
    {
        const LAUNCHER_PACKAGE &Pkg = Info.Packages[i];
        std::string const Selector = launcherSelectorName(Pkg.enmArch);
        nlohmann::ordered_json Row = {
            { "index", Pkg.iIndex },
            { "selector", Selector.empty() ? "none" : Selector },
            { "selector_value", Pkg.enmArch },
            { "file_name", Pkg.FileName },
            { "header", Pkg.HeaderName },
            { "resource", Pkg.ResourceName },
            { "size", Pkg.Payload.size() },
            { "sha256", Pkg.Sha256 },
        };
        addProduct(Row, Products[i]);
        addSettings(Row, Pkg);
        Json["packages"].push_back(std::move(Row));
    }
    /* The names were checked to be UTF-8; anything else is replaced rather
     * than thrown. Characters that would not show as themselves are JSON
     * escapes, the others as they are. */
    std::puts(kpJsonEscapeUnprintable(Json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)).c_str());
}

} /* anonymous namespace */

int kpCmdList(const std::string &Launcher, bool fJson)
{
    KP_ERROR Err;
    LAUNCHER_INFO Info;
    if (!launcherRead(Launcher, Info, Err))
        return kpReport(Err);
    KpProgress Progress("hashing '" + Launcher + "'");
    if (!launcherHashPayloads(Info, &Progress, Err))
        return Progress.finish(), kpReport(Err);
    Progress.finish();
    std::vector<KP_PRODUCT_PACKAGE> Products;
    if (!kpLauncherProducts(Info, Products, Err))
        return kpReport(Err);
    if (fJson)
        printJson(Info, Products);
    else
        printTable(Info, Products);
    return std::fflush(stdout) == 0 && !std::ferror(stdout)
         ? KP_EXIT_OK : kpReport(KP_EXIT_FAILURE, "cannot write the list to standard output");
}
