/*
 * kelb-pack list: checks a launcher as the launcher will read it and lists
 * its stub, the defaults it was packed with and its packages, as a table or
 * as JSON for scripts.
 */
#include "commands.h"
#include "display.h"
#include "launcher.h"

#include <cstdio>

#include <nlohmann/json.hpp>

const char g_szKpListUsage[] =
    "Usage: kelb-pack list [--json] SETUP.exe\n"
    "\n"
    "Checks SETUP.exe as the launcher reads it (the options record, the\n"
    "manifest's magic and count, every package header and payload present,\n"
    "file names terminated and safe) and lists the stub's version and\n"
    "architecture, the defaults it was packed with (such as\n"
    "installer-exit-codes, or none) and one row per package: index, host\n"
    "selector, file name, payload resource, size and SHA-256.\n"
    "\n"
    "Options:\n"
    "  --json      the same as one JSON object\n"
    "  --help, -h  show this text\n"
    "\n"
    "Exit codes: 0 listed; 1 the launcher does not pass the check (the first\n"
    "problem is named) or cannot be read; 2 the command line was refused or\n"
    "SETUP.exe cannot be opened.\n";

namespace {

std::string selectorText(uint32_t enmArch)
{
    const char *psz = launcherSelectorName(enmArch);
    return psz ? psz : "none(" + std::to_string(enmArch) + ")";
}

void printTable(const LAUNCHER_INFO &Info)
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
}

void printJson(const LAUNCHER_INFO &Info)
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
    for (const LAUNCHER_PACKAGE &Pkg : Info.Packages)
    {
        const char *pszSelector = launcherSelectorName(Pkg.enmArch);
        Json["packages"].push_back({
            { "index", Pkg.iIndex },
            { "selector", pszSelector ? nlohmann::ordered_json(pszSelector) : nlohmann::ordered_json("none") },
            { "selector_value", Pkg.enmArch },
            { "file_name", Pkg.FileName },
            { "header", Pkg.HeaderName },
            { "resource", Pkg.ResourceName },
            { "size", Pkg.Payload.size() },
            { "sha256", Pkg.Sha256 },
        });
    }
    /* The names were checked to be UTF-8; anything else is replaced rather
     * than thrown. Characters that would not show as themselves are JSON
     * escapes, the others as they are. */
    std::puts(kpJsonEscapeUnprintable(Json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)).c_str());
}

} /* anonymous namespace */

int kpCmdList(const std::vector<std::string> &Args)
{
    bool fJson = false;
    std::vector<std::string> Operands;
    KP_ERROR Err;
    KpArgReader Reader(Args);
    std::string Arg;
    bool fOption = false;
    while (Reader.next(Arg, fOption))
    {
        if (!fOption)
            Operands.push_back(Arg);
        else if (Arg == "--help" || Arg == "-h")
        {
            if (!Reader.noValue(Arg, Err))
                return kpReport(Err);
            std::fputs(g_szKpListUsage, stdout);
            return KP_EXIT_OK;
        }
        else if (Arg == "--json")
        {
            if (!Reader.noValue(Arg, Err))
                return kpReport(Err);
            fJson = true;
        }
        else
            return kpReport(KP_EXIT_REFUSED, "unknown argument '" + Arg + "' (see kelb-pack list --help)");
    }
    if (Operands.size() != 1)
        return kpReport(KP_EXIT_REFUSED, "list takes one launcher (see kelb-pack list --help)");

    LAUNCHER_INFO Info;
    if (!launcherRead(Operands[0], Info, Err))
        return kpReport(Err);
    KpProgress Progress("hashing '" + Operands[0] + "'");
    if (!launcherHashPayloads(Info, &Progress, Err))
        return Progress.finish(), kpReport(Err);
    Progress.finish();
    if (fJson)
        printJson(Info);
    else
        printTable(Info);
    return std::fflush(stdout) == 0 && !std::ferror(stdout)
         ? KP_EXIT_OK : kpReport(KP_EXIT_FAILURE, "cannot write the list to standard output");
}
