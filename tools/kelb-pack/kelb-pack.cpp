/*
 * kelb-pack: makes launchers from a stub and packages, lists and extracts
 * what a launcher carries, and describes a launcher for winget and Intune.
 *
 *   kelb-pack [build] --out Product-1.0-Setup.exe --package amd64:Product-amd64.msi ...
 *   kelb-pack list [--json] Product-1.0-Setup.exe
 *   kelb-pack extract Product-1.0-Setup.exe DIR
 *   kelb-pack manifest --winget Product-1.0-Setup.exe --id Publisher.Product --url URL
 *   kelb-pack intune Product-1.0-Setup.exe [--out DIR]
 *
 * The command word may be left out when the first argument is an option:
 * that is "build", as the tool was first called. The command line is read
 * with CLI11; its help texts are ours, with the option lists CLI11 makes from
 * the options themselves.
 */
#include "commands.h"
#include "launcher.h"
#include "pkg-settings.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include <CLI/CLI.hpp>

namespace {

// The main App's description. KpFormatter returns it verbatim, so "kelb-pack --help" prints this
// text, then the main App's options, then g_szExitCodes as the footer.
const char g_szUsage[] =
    "Usage: kelb-pack [build] --out SETUP.exe [--arch x86|amd64 | --stub STUB.exe]\n"
    "                 [--package SELECTOR:FILE[=NAME] [PACKAGE SETTINGS]]...\n"
    "                 [--icon ICON.ico] [--installer-exit-codes]\n"
    "                 [--sign-cert CERT --sign-key KEY [--sign-pass-file FILE]\n"
    "                  [--timestamp-url URL] [--sign-packages [--resign-packages]]]\n"
    "       kelb-pack list [--json] SETUP.exe\n"
    "       kelb-pack extract SETUP.exe DIR\n"
    "       kelb-pack manifest --winget SETUP.exe --id PUBLISHER.PRODUCT --url URL\n"
    "                 [--package-version VERSION] [--out FILE]\n"
    "       kelb-pack intune SETUP.exe [--out DIR]\n"
    "       kelb-pack [COMMAND] --help\n"
    "\n"
    "Commands:\n"
    "  build     write SETUP.exe: a launcher stub that carries the given packages\n"
    "            (the command when the first argument is an option)\n"
    "  list      check a launcher as the launcher will read it and list its\n"
    "            stub, defaults, packages and their products\n"
    "  extract   check a launcher and write its packages into DIR\n"
    "  manifest  write winget's installer manifest of a launcher\n"
    "  intune    write a launcher's Intune package (.intunewin) and its\n"
    "            application definition for Graph\n"
    "\n"
    "'kelb-pack COMMAND --help' describes a command's options; the manual page\n"
    "kelb-pack(1) describes everything.\n";

// The main help's footer, printed after its options list.
const char g_szExitCodes[] =
    "Exit codes: 0 done; 1 the operation failed (a write, signing, or a\n"
    "launcher that does not pass the check), nothing written; 2 the command\n"
    "line or an input was refused, nothing written.";

// Build's description, shown for "kelb-pack build --help" and also when the command word is left
// out, since kpMain inserts "build" ahead of a leading option.
const char g_szBuildUsage[] =
    "Usage: kelb-pack [build] --out SETUP.exe [--arch x86|amd64 | --stub STUB.exe]\n"
    "                 [--package SELECTOR:FILE[=NAME] [PACKAGE SETTINGS]]...\n"
    "                 [--icon ICON.ico] [--installer-exit-codes]\n"
    "                 [--sign-cert CERT --sign-key KEY [--sign-pass-file FILE]\n"
    "                  [--timestamp-url URL] [--sign-packages [--resign-packages]]]\n"
    "\n"
    "Writes SETUP.exe: a copy of the launcher stub that carries the given\n"
    "packages, in the order given. Each .msi package is read (platform,\n"
    "ProductCode): one that is no installation package, a 64-bit one that a\n"
    "32-bit host would install, or two with one ProductCode for the same hosts\n"
    "are refused. PACKAGE SETTINGS, the options --args, --args-passive,\n"
    "--success-codes, --reboot-codes, --skip-if, --properties,\n"
    "--hidden-properties, --keep-on-uninstall and --wait-for-children, follow\n"
    "the --package they belong to. With SOURCE_DATE_EPOCH set, it is the launcher's time stamp\n"
    "and its signing time. A warning names an output called setup.exe, which\n"
    "Windows treats specially: call it after the product.\n";

const char g_szBuildExit[] =
    "Exit codes: 0 written; 1 writing or signing failed, nothing left behind;\n"
    "2 the command line or an input was refused, nothing written.";

// Each command has a description that starts with its own "Usage:" lines, because KpFormatter
// prints no usage line of its own.
const char g_szListUsage[] =
    "Usage: kelb-pack list [--json] SETUP.exe\n"
    "\n"
    "Checks SETUP.exe as the launcher reads it (the options record, the\n"
    "manifest's magic and count, every package header and payload present,\n"
    "file names terminated and safe, the package settings) and lists the\n"
    "stub's version and architecture, the defaults it was packed with (such as\n"
    "installer-exit-codes, or none) and one row per package: index, host\n"
    "selector, file name, payload resource, size and SHA-256; then, for each\n"
    ".msi, its product: name, version, manufacturer, product code, upgrade\n"
    "code, platform and scope (per-machine or per-user), or why they cannot be\n"
    "read; then, for each .exe and each .msi given settings, its settings:\n"
    "for an .exe its arguments and what its exit codes mean, and when either\n"
    "is skipped.\n";

const char g_szListExit[] =
    "Exit codes: 0 listed; 1 the launcher does not pass the check (the first\n"
    "problem is named) or cannot be read; 2 the command line was refused or\n"
    "SETUP.exe cannot be opened.";

const char g_szExtractUsage[] =
    "Usage: kelb-pack extract SETUP.exe DIR\n"
    "\n"
    "Checks SETUP.exe as 'kelb-pack list' does and writes each package into DIR\n"
    "under the file name its header gives; DIR is created when it does not\n"
    "exist. A file already in DIR is never replaced. Prints one line per file\n"
    "written.\n";

const char g_szExtractExit[] =
    "Exit codes: 0 written; 1 the launcher does not pass the check, or writing\n"
    "failed (no file is left behind); 2 the command line was refused,\n"
    "SETUP.exe cannot be opened, DIR is no directory or already holds one of\n"
    "the files.";

const char g_szManifestUsage[] =
    "Usage: kelb-pack manifest --winget SETUP.exe --id PUBLISHER.PRODUCT --url URL\n"
    "                 [--package-version VERSION] [--out FILE]\n"
    "\n"
    "Checks SETUP.exe as 'kelb-pack list' does, reads its packages' products\n"
    "and writes winget's installer manifest (YAML, manifest version 1.6.0) of\n"
    "it: one installer per kind of host it installs packages on (x86, x64),\n"
    "type exe, with its SHA-256, scope, the launcher's switches for silent\n"
    "and passive installations, its log and installation directory, its exit\n"
    "codes, and the products' codes and Apps & Features entries.\n";

const char g_szManifestExit[] =
    "Exit codes: 0 written; 1 the launcher does not pass the check or writing\n"
    "failed, nothing written; 2 the command line or the launcher's packages\n"
    "were refused, nothing written.";

// The rule "one file per kind of host when their products differ" is carried out by kpCmdIntune;
// this text only describes it.
const char g_szIntuneUsage[] =
    "Usage: kelb-pack intune SETUP.exe [--out DIR]\n"
    "\n"
    "Checks SETUP.exe as 'kelb-pack list' does, reads its packages' products\n"
    "and writes SETUP.intunewin, the launcher and the .custom directory beside\n"
    "it encrypted as Intune takes them, and the application's definition for\n"
    "Graph (win32LobApp, JSON): SETUP.intune.json, or one per kind of host\n"
    "(SETUP.x86.intune.json, SETUP.x64.intune.json) when their products\n"
    "differ. It gives the launcher's silent install and uninstall command\n"
    "lines, runs as the system for per-machine products and as the user for\n"
    "per-user ones, Intune's return codes and a detection rule per product\n"
    "code. Prints the files written. With SOURCE_DATE_EPOCH set, it is the\n"
    "time of every entry of the zip archives; the keys are new each time.\n";

const char g_szIntuneExit[] =
    "Exit codes: 0 written; 1 the launcher does not pass the check or writing\n"
    "failed, nothing written; 2 the command line, the launcher's packages (no\n"
    ".msi for a host, per-machine and per-user products for one host) or DIR\n"
    "were refused, nothing written.";

/** Our help: the text given as the command's description, the options as
 * CLI11 lists them ("--out SETUP.exe  the launcher..."), then the footer. */
class KpFormatter : public CLI::Formatter
{
public:
    // Sets the width of the column of option names and value texts that is printed before each
    // option's help.
    KpFormatter() { column_width(27); }

    // The description is returned unchanged, so the hand-wrapped usage text keeps its layout.
    std::string make_description(const CLI::App *pApp) const override { return pApp->get_description(); }
    // No usage line is printed, because every description already opens with one.
    std::string make_usage(const CLI::App *, std::string) const override { return ""; }
    // Positionals are not listed: the operands are registered as the options "launcher" and
    // "operands", which the descriptions already explain.
    std::string make_positionals(const CLI::App *) const override { return ""; }
    // Subcommands are not listed, because g_szUsage names the commands itself.
    std::string make_subcommands(const CLI::App *, CLI::AppFormatMode) const override { return ""; }
    // Each group gets one "Options:" heading and the group's name is ignored. The false passed to
    // make_option marks an option, not a positional.
    std::string make_group(std::string, bool, std::vector<const CLI::Option *> Opts) const override
    {
        std::string Out = "\nOptions:\n";
        for (const CLI::Option *pOpt : Opts)
            Out += make_option(pOpt, false);
        return Out;
    }
    // Long names come first and short names after them, so the help flag "-h,--help" is shown as
    // "--help, -h".
    std::string make_option_name(const CLI::Option *pOpt, bool) const override
    {
        std::string Name;
        for (const std::string &Long : pOpt->get_lnames())
            Name += (Name.empty() ? "--" : ", --") + Long;
        for (const std::string &Short : pOpt->get_snames())
            Name += (Name.empty() ? "-" : ", -") + Short;
        return Name;
    }
    // The value text, such as "SETUP.exe", follows the name after one space; flags have none and
    // so get nothing.
    std::string make_option_opts(const CLI::Option *pOpt) const override
    {
        return pOpt->get_option_text().empty() ? "" : " " + pOpt->get_option_text();
    }
};

/* Value checks: CLI11 reports a failed one as "--name: <text>". */
std::string nonEmpty(const std::string &Value)
{
    // As a CLI11 check, an empty result means the value passes. For example, "--out=" fails with
    // "--out: needs a value", which reportParseError reshapes to "--out needs a value".
    return Value.empty() ? "needs a value" : "";
}

/** What each launcher default does, for build's help. */
std::string defaultHelp(const LAUNCHER_DEFAULT &Default)
{
    // The installer-exit-codes default gets its own explanation; every other default gets the
    // generic text built from its name.
    if (Default.fFlag == STUB_OPTIONS_F_INSTALLER_EXIT_CODES)
        return "a default of the launcher, as if it were always run\n"
               "with --installer-exit-codes: when a package fails,\n"
               "it exits with the Windows Installer's own error\n"
               "number (1603, 1618, ...), or a program's exit\n"
               "code, instead of 1";
    return "a default of the launcher, as if it were always run\nwith --" + std::string(Default.pszName);
}

// Binds Target to one string option. When the option is given more than once only the last value
// is kept, and an empty value is refused. The option is returned so that callers can chain
// required() or further checks, all of which CLI11 then runs.
CLI::Option *textOption(CLI::App *pApp, const std::string &Name, std::string &Target, const std::string &Text,
                        const std::string &Help)
{
    return pApp->add_option(Name, Target, Help)
        ->option_text(Text)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)     /* the last one given wins */
        ->check(nonEmpty);
}

void addBuild(CLI::App *pBuild, KP_BUILD_ARGS &Args)
{
    // A missing --out raises CLI11's RequiredError, which reportParseError reports with the help
    // hint added.
    textOption(pBuild, "--out", Args.OutPath, "SETUP.exe", "the launcher to write; replaced if it exists")->required();
    textOption(pBuild, "--arch", Args.Arch, "x86|amd64",
               "which launcher: x86 (the default) runs on every\n"
               "Windows host, amd64 on 64-bit hosts only. Its stub\n"
               "is found beside kelb-pack: share/kelb/KelbStub-ARCH.exe\n"
               "of the installation, or win32/ or win64/KelbStub.exe\n"
               "of the build tree")
        ->check([](const std::string &Value) {
            // The value is checked against the two names exactly, so "AMD64" or "x64" is refused
            // here and never reaches kpCmdBuild.
            return Value == "x86" || Value == "amd64" ? std::string() : "'" + Value + "': expected x86 or amd64";
        });
    textOption(pBuild, "--stub", Args.StubPath, "STUB.exe", "this launcher stub instead (KelbStub.exe)");
    // Each --package appends one value to Args.Packages in command-line order. With
    // allow_extra_args(false), "--package a b" takes only a; b is left over and later refused as
    // an unknown argument.
    pBuild->add_option("--package", Args.Packages,
                       "a Windows Installer package (.msi), a program (.exe,\n"
                       "a prerequisite the launcher runs) or a cabinet\n"
                       "file (.cab); SELECTOR says which hosts install it:\n"
                       "all, x86 (32-bit hosts), amd64 (64-bit x64 hosts),\n"
                       "arm64 (Arm64 hosts), or kinds separated by commas.\n"
                       "The launcher writes it as NAME, by default FILE's\n"
                       "own name. At most 255 packages")
        ->option_text("SELECTOR:FILE[=NAME]")
        ->allow_extra_args(false)       /* one value each time it is given */
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    /* The package settings: here for the help and the spellings; which
     * --package each belongs to is found by groupPackageOptions. */
    struct { const char *pszName, *pszText, *pszHelp; } const aPkgOptions[] =
    {
        { "--args", "TEXT",
          "the arguments of the .exe package before it: its\n"
          "command line after the program's quoted path" },
        { "--args-passive", "TEXT",
          "its arguments instead when the launcher runs with\n"
          "/passive" },
        { "--success-codes", "LIST",
          "the exit codes of that .exe that mean installed,\n"
          "separated by commas (default 0); any code in\n"
          "neither list is a failure" },
        { "--reboot-codes", "LIST",
          "its exit codes that mean installed, restart needed\n"
          "(default 3010,1641); 1641 means the program has\n"
          "started the restart, which ends the chain" },
        { "--skip-if", "CONDITION",
          "skip the .exe or .msi package before it when\n"
          "CONDITION holds: msi-product:{GUID},\n"
          "reg:HIVE\\KEY[:VALUE[>=VERSION|=DATA]] (reg32: for\n"
          "the 32-bit view) or file:PATH" },
        { "--properties", "TEXT",
          "public properties (NAME=VALUE ...) for the .msi\n"
          "package before it, put before the command line's\n"
          "own, which win; readable by anyone who has the\n"
          "launcher: a secret belongs on the command line" },
        { "--hidden-properties", "NAMES",
          "properties (NAME,NAME) of the .msi package before\n"
          "it whose values the launcher keeps out of its log\n"
          "and console, besides its MsiHiddenProperties" },
    };
    // All the package settings share the single vector Args.PackageOptionValues, so CLI11 only
    // checks their spelling and values. Which package each setting belongs to is worked out again
    // from the arguments by groupPackageOptions.
    for (const auto &Opt : aPkgOptions)
        pBuild->add_option(Opt.pszName, Args.PackageOptionValues, Opt.pszHelp)
            ->option_text(Opt.pszText)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->check(nonEmpty);
    // Both flags share the same target. A flag's mark reaches its package only through
    // groupPackageOptions, which records an option that takes no value with an empty value.
    pBuild->add_flag("--keep-on-uninstall", Args.cPackageFlags,
                     "the .msi package before it is a prerequisite that\n"
                     "/uninstall leaves installed");
    pBuild->add_flag("--wait-for-children", Args.cPackageFlags,
                     "the launcher waits for every process the .exe\n"
                     "package before it starts, not only for the program");
    textOption(pBuild, "--icon", Args.IconPath, "ICON.ico", "the launcher's icon (group 101) from an icon file");
    // One flag is added per entry of g_aLauncherDefaults. Its callback ORs that entry's bit into
    // Args.fDefaults, with fFlag captured by value and Args by reference, so Args has to outlive
    // App.parse; it does, since both live in kpMain.
    for (const LAUNCHER_DEFAULT &Default : g_aLauncherDefaults)
    {
        uint32_t const fFlag = Default.fFlag;
        pBuild->add_flag_callback(std::string("--") + Default.pszName, [&Args, fFlag] { Args.fDefaults |= fFlag; },
                                  defaultHelp(Default));
    }
    // The signing options only fill Args.Sign here; the checks that belong together, such as a key
    // for a certificate, are not made at this point, except for the needs() below.
    textOption(pBuild, "--sign-cert", Args.Sign.CertPath, "CERT",
               "sign the launcher with this code-signing\n"
               "certificate (PEM or DER), using osslsigncode");
    textOption(pBuild, "--sign-key", Args.Sign.KeyPath, "KEY", "the certificate's private key");
    textOption(pBuild, "--sign-pass-file", Args.Sign.PassFilePath, "FILE", "the file holding the key's password");
    textOption(pBuild, "--timestamp-url", Args.Sign.TimestampUrl, "URL",
               "have the signatures time-stamped by this server");
    // The option pointer is kept so that --resign-packages can require it.
    CLI::Option *pSignPackages = pBuild->add_flag("--sign-packages", Args.Sign.fPackages,
                                                  "sign each package (.msi, .exe, .cab) too, before\n"
                                                  "packing (copies; the files given stay as they are),\n"
                                                  "so that every file the launcher writes is signed.\n"
                                                  "A package signed already keeps its signature");
    // --resign-packages without --sign-packages raises CLI11's RequiresError, which
    // reportParseError reports with the help hint added.
    pBuild->add_flag("--resign-packages", Args.Sign.fResignPackages,
                     "with --sign-packages: sign those signed already too,\n"
                     "replacing their signature")
        ->needs(pSignPackages);
}

/** The package settings of build's command line, one group per --package in
 * the order given: each setting belongs to the --package before it. A
 * setting before the first --package, or one given twice for one package,
 * is refused. Args are build's arguments after the command word, as CLI11
 * accepted them. */
bool groupPackageOptions(const CLI::App &Build, const std::vector<std::string> &Args,
                         std::vector<KP_PKG_OPTIONS> &Groups, KP_ERROR &Err)
{
    // Builds one group per --package by walking the raw arguments again, since CLI11 keeps no
    // record of which option followed which.
    Groups.clear();
    for (size_t i = 0; i < Args.size(); i++)
    {
        std::string const &Arg = Args[i];
        // Everything after "--" is an operand, never a setting.
        if (Arg == "--")
            break;
        // Arguments that do not start with "--" are skipped; the value of an option that takes one
        // is consumed below, so it is never mistaken for an option.
        if (Arg.rfind("--", 0) != 0)
            continue;
        size_t const offEq = Arg.find('=');
        std::string const Name = Arg.substr(0, offEq);
        // Name is the part before any "=", so "--args=/S" and "--args /S" both match "--args".
        bool const fPkgOption = std::find(std::begin(g_apszKpPkgOptions), std::end(g_apszKpPkgOptions), Name)
                             != std::end(g_apszKpPkgOptions);
        const CLI::Option *pOpt = Build.get_option_no_throw(Name);
        // An option CLI11 registers as taking a value consumes the next argument, whatever that
        // argument looks like, the same way refuseOtherSpellings steps over it. CLI11 has already
        // refused a trailing option with no value, so the empty Value here is for flags.
        bool const fTakesValue = pOpt && pOpt->get_expected_max() > 0;
        std::string Value;
        if (fTakesValue && offEq == std::string::npos)
        {
            if (i + 1 < Args.size())
                Value = Args[++i];
        }
        else if (offEq != std::string::npos)
            Value = Arg.substr(offEq + 1);
        // Example: "--package all:a.exe --args /S --package x86:b.msi --args /q" gives two groups,
        // with "/S" in the first and "/q" in the second.
        if (Name == "--package")
            Groups.emplace_back();
        else if (fPkgOption)
        {
            // A setting that comes before any --package belongs to no package and is refused.
            if (Groups.empty())
                return kpFail(Err, KP_EXIT_REFUSED, Name + " must follow the --package it belongs to");
            std::optional<std::string> &Slot = kpPkgOption(Groups.back(), Name);
            // The slot is already set, so this setting appears twice for one package. The package
            // number is 1-based, counted as Groups.size().
            if (Slot)
                return kpFail(Err, KP_EXIT_REFUSED, Name + " is given twice for package " + std::to_string(Groups.size())
                              + " (the --package before it)");
            Slot = Value;
        }
    }
    return true;
}

// Cuts the value off "--name=value" so that only the option is named: "--colour=red" is reported
// as unknown argument '--colour'. An argument without the "--" prefix is reported whole.
int refuseUnknown(std::string Arg, const std::string &HelpHint)
{
    if (Arg.rfind("--", 0) == 0 && Arg.find('=') != std::string::npos)
        Arg.resize(Arg.find('='));
    return kpReport(KP_EXIT_REFUSED, "unknown argument '" + Arg + "' (see " + HelpHint + ")");
}

/** The first argument CLI11 left over, an unknown option or a stray
 * operand, refused; KP_EXIT_OK when there is none. */
int refuseLeftovers(const CLI::App *pApp, const std::string &HelpHint)
{
    // A null command, or nothing left over, gives KP_EXIT_OK. remaining() holds what allow_extras
    // let through without an error.
    std::vector<std::string> const Left = pApp ? pApp->remaining() : std::vector<std::string>();
    return Left.empty() ? KP_EXIT_OK : refuseUnknown(Left[0], HelpHint);
}

/** The spellings CLI11 would take beyond ours: "--json=yes", an option
 * without a value given one (CLI11 takes some such values as true or
 * false), and short options run together ("-hx"), of which we have none. */
bool refuseOtherSpellings(const CLI::App &Command, const std::vector<std::string> &Args, const std::string &HelpHint,
                          KP_ERROR &Err)
{
    // Runs on the arguments after the command word, before CLI11 parses them, so that spellings
    // CLI11 would accept never get the chance.
    for (size_t i = 0; i < Args.size(); i++)
    {
        std::string const &Arg = Args[i];
        if (Arg == "--")
            break;
        size_t const offEq = Arg.find('=');
        if (Arg.rfind("--", 0) == 0)
        {
            const CLI::Option *pOpt = Command.get_option_no_throw(Arg.substr(0, offEq));
            // A flag given a value is refused, for example "--json=yes" gives "--json takes no
            // value", instead of letting CLI11 read it as true or false.
            if (pOpt && pOpt->get_expected_max() == 0 && offEq != std::string::npos)
                return kpFail(Err, KP_EXIT_REFUSED, Arg.substr(0, offEq) + " takes no value");
            // The value is stepped over, so a value such as "-x" given to --args is not taken for
            // run-together short options.
            if (pOpt && pOpt->get_expected_max() > 0 && offEq == std::string::npos)
                i++;    /* its value, whatever it looks like */
        }
        else if (Arg.size() > 2 && Arg[0] == '-')
            return kpFail(Err, KP_EXIT_REFUSED, "unknown argument '" + Arg + "' (see " + HelpHint + ")");
    }
    return true;
}

/** CLI11's refusals in our words: one line, exit 2. An unknown argument
 * comes first, as it may be the misspelt name of what is missing. */
int reportParseError(const CLI::ParseError &Error, const CLI::App *pCommand, const std::string &HelpHint)
{
    std::string Msg = Error.what();
    size_t const offColon = Msg.find(": ");
    // Leftovers are checked first. For example, with "--ot a.exe" the report names the unknown
    // '--ot' rather than the missing --out it may stand for.
    if (int const rc = refuseLeftovers(pCommand, HelpHint))
        return rc;
    // For a missing value, only the option's name before ": " is kept, followed by "needs a
    // value".
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&Error) && Msg.rfind("--", 0) == 0 && offColon != std::string::npos)
        Msg = Msg.substr(0, offColon) + " needs a value";
    else if (dynamic_cast<const CLI::ValidationError *>(&Error) && Msg.rfind("--", 0) == 0 && offColon != std::string::npos)
        Msg = Msg.substr(0, offColon) + " " + Msg.substr(offColon + 2);
    else if (dynamic_cast<const CLI::RequiredError *>(&Error) || dynamic_cast<const CLI::RequiresError *>(&Error))
        Msg += " (see " + HelpHint + ")";
    return kpReport(KP_EXIT_REFUSED, Msg);
}

} /* anonymous namespace */

// Prints one line to standard error and returns the exit code, so callers can write "return
// kpReport(...)".
int kpReport(int rcExit, const std::string &Msg)
{
    std::fprintf(stderr, "kelb-pack: error: %s\n", Msg.c_str());
    return rcExit;
}

// Prints one line to standard error; the exit code is unaffected.
void kpWarn(const std::string &Msg)
{
    std::fprintf(stderr, "kelb-pack: warning: %s\n", Msg.c_str());
}

namespace {

int kpMain(int argc, char **argv)
{
    // The program's name is dropped; Args is rewritten below before CLI11 sees it.
    std::vector<std::string> Args(argv + 1, argv + argc);
    if (Args.empty())
        return kpReport(KP_EXIT_REFUSED, "no command given (see --help)");
    // A copy, because Args[0] may be replaced or moved by the insertion that follows.
    std::string const First = Args[0];
    // "kelb-pack help" becomes "kelb-pack --help", the main help.
    if (First == "help")
        Args[0] = "--help";
    else if (First.size() > 1 && First[0] == '-' && First != "--help" && First != "-h")
        Args.insert(Args.begin(), "build");
    else if (First != "build" && First != "list" && First != "extract" && First != "manifest" && First != "intune"
             && First != "--help" && First != "-h")
        return kpReport(KP_EXIT_REFUSED, "unknown command '" + First + "' (see --help)");

    CLI::App App(std::string(g_szUsage), "kelb-pack");
    App.formatter(std::make_shared<KpFormatter>());
    App.footer(g_szExitCodes);
    App.set_help_flag("-h,--help", "show this text");

    KP_BUILD_ARGS Build;
    CLI::App *pBuild = App.add_subcommand("build", g_szBuildUsage);
    pBuild->footer(g_szBuildExit);
    // allow_extras keeps unknown arguments in remaining() instead of making CLI11 throw, so
    // refuseLeftovers can report them in this tool's own words.
    pBuild->allow_extras();
    addBuild(pBuild, Build);
    pBuild->set_help_flag("-h,--help", "show this text");

    bool fJson = false;
    std::vector<std::string> ListOperands;
    CLI::App *pList = App.add_subcommand("list", g_szListUsage);
    pList->footer(g_szListExit);
    pList->allow_extras();
    pList->add_flag("--json", fJson, "the same as one JSON object");
    // A name without dashes makes this a positional option, which collects every operand; the
    // required count of one is checked after parsing.
    pList->add_option("launcher", ListOperands);
    pList->set_help_flag("-h,--help", "show this text");

    std::vector<std::string> ExtractOperands;
    CLI::App *pExtract = App.add_subcommand("extract", g_szExtractUsage);
    pExtract->footer(g_szExtractExit);
    pExtract->allow_extras();
    // Extract's two operands are collected together and checked as exactly two after parsing.
    pExtract->add_option("operands", ExtractOperands);
    pExtract->set_help_flag("-h,--help", "show this text");

    KP_MANIFEST_ARGS Manifest;
    std::vector<std::string> ManifestOperands;
    CLI::App *pManifest = App.add_subcommand("manifest", g_szManifestUsage);
    pManifest->footer(g_szManifestExit);
    pManifest->allow_extras();
    // --winget is required even though there is only one kind of manifest; leaving it out raises a
    // RequiredError.
    pManifest->add_flag("--winget", Manifest.fWinget,
                        "write winget's installer manifest (the one kind\n"
                        "of manifest there is so far)")->required();
    textOption(pManifest, "--id", Manifest.Id, "PUBLISHER.PRODUCT",
               "the package identifier: 2 to 8 parts separated by\n"
               "dots, each 1 to 32 characters without blanks or\n"
               "\\ / : * ? \" < > |")
        ->required()
        ->check([](const std::string &Value) {
            std::string const Why = kpCheckWingetId(Value);
            return Why.empty() ? Why : "'" + Value + "' " + Why;
        });
    textOption(pManifest, "--url", Manifest.Url, "URL",
               "where winget downloads the launcher from\n"
               "(http:// or https://)")
        ->required()
        ->check([](const std::string &Value) {
            std::string const Why = kpCheckWingetUrl(Value);
            return Why.empty() ? Why : "'" + Value + "' " + Why;
        });
    textOption(pManifest, "--package-version", Manifest.PackageVersion, "VERSION",
               "the package version, when the .msi packages do\n"
               "not share one ProductVersion");
    textOption(pManifest, "--out", Manifest.OutPath, "FILE",
               "write the manifest to FILE (replaced only once\n"
               "complete) instead of standard output");
    pManifest->add_option("launcher", ManifestOperands);
    pManifest->set_help_flag("-h,--help", "show this text");

    KP_INTUNE_ARGS Intune;
    std::vector<std::string> IntuneOperands;
    CLI::App *pIntune = App.add_subcommand("intune", g_szIntuneUsage);
    pIntune->footer(g_szIntuneExit);
    pIntune->allow_extras();
    textOption(pIntune, "--out", Intune.OutDir, "DIR",
               "write the files into DIR, an existing directory\n"
               "(default: the launcher's); files of the same names\n"
               "there are replaced once all are complete");
    pIntune->add_option("launcher", IntuneOperands);
    pIntune->set_help_flag("-h,--help", "show this text");

    // Args[0] is always a command word or --help/-h by now, so pCommand is null only when help was
    // asked for.
    std::string const Command = Args[0];
    CLI::App *const pCommand = Command == "build" ? pBuild : Command == "list" ? pList
                             : Command == "extract" ? pExtract : Command == "manifest" ? pManifest
                             : Command == "intune" ? pIntune : nullptr;
    // Build, which may be run without its command word, and the main help point to "--help"; every
    // other command points to its own help.
    std::string const HelpHint = !pCommand || pCommand == pBuild ? "--help" : "kelb-pack " + Command + " --help";
    KP_ERROR Err;
    // The spelling checks cover only the arguments after the command word, and they stop at "--".
    if (pCommand && !refuseOtherSpellings(*pCommand, std::vector<std::string>(Args.begin() + 1, Args.end()), HelpHint, Err))
        return kpReport(Err);
    /* After "--" only operands: given to the command as they are. */
    std::vector<std::string> Operands;
    // Everything after "--" is removed before parsing. For example, "kelb-pack list -- --odd.exe"
    // gives Operands {"--odd.exe"}, which CLI11 never sees.
    auto const itEnd = std::find(Args.begin(), Args.end(), "--");
    if (itEnd != Args.end())
    {
        Operands.assign(itEnd + 1, Args.end());
        Args.erase(itEnd, Args.end());
    }
    try
    {
        // App.parse consumes the vector it is given, so passing a copy leaves Args whole for
        // groupPackageOptions.
        std::vector<std::string> Reversed(Args.rbegin(), Args.rend());     /* CLI11 takes them last first */
        App.parse(Reversed);
    }
    catch (const CLI::CallForHelp &)
    {
        // CLI11's help() on the main App turns to the subcommand that was parsed, so "kelb-pack
        // list --help" prints list's text. A failed flush, such as when standard output is closed,
        // gives exit 1.
        std::fputs(App.help().c_str(), stdout);
        return std::fflush(stdout) == 0 ? KP_EXIT_OK : KP_EXIT_FAILURE;
    }
    catch (const CLI::ParseError &Error)
    {
        return reportParseError(Error, pCommand, HelpHint);
    }
    // Left-over arguments of the chosen command are checked first, then those of the main App.
    if (int const rc = refuseLeftovers(pCommand, HelpHint))
        return rc;
    if (int const rc = refuseLeftovers(&App, HelpHint))
        return rc;

    if (pCommand == pBuild)
    {
        // Build takes no operands, so anything after "--" is refused.
        if (!Operands.empty())
            return refuseUnknown(Operands[0], HelpHint);
        // Grouping runs on the arguments after the command word, with the "--" tail already
        // removed, and only after CLI11 has accepted every spelling and value.
        if (!groupPackageOptions(*pBuild, std::vector<std::string>(Args.begin() + 1, Args.end()), Build.PackageOptions,
                                 Err))
            return kpReport(Err);
        return kpCmdBuild(Build);
    }
    // The operands from after "--" are added to every command's list; only the chosen command's
    // list is used.
    ListOperands.insert(ListOperands.end(), Operands.begin(), Operands.end());
    ExtractOperands.insert(ExtractOperands.end(), Operands.begin(), Operands.end());
    ManifestOperands.insert(ManifestOperands.end(), Operands.begin(), Operands.end());
    IntuneOperands.insert(IntuneOperands.end(), Operands.begin(), Operands.end());
    if (pCommand == pList)
    {
        if (ListOperands.size() != 1)
            return kpReport(KP_EXIT_REFUSED, "list takes one launcher (see kelb-pack list --help)");
        return kpCmdList(ListOperands[0], fJson);
    }
    if (pCommand == pExtract)
    {
        if (ExtractOperands.size() != 2)
            return kpReport(KP_EXIT_REFUSED, "extract takes a launcher and a directory (see kelb-pack extract --help)");
        return kpCmdExtract(ExtractOperands[0], ExtractOperands[1]);
    }
    if (pCommand == pIntune)
    {
        if (IntuneOperands.size() != 1)
            return kpReport(KP_EXIT_REFUSED, "intune takes one launcher (see kelb-pack intune --help)");
        Intune.Launcher = IntuneOperands[0];
        return kpCmdIntune(Intune);
    }
    // The only command left by this point is manifest.
    if (ManifestOperands.size() != 1)
        return kpReport(KP_EXIT_REFUSED, "manifest takes one launcher (see kelb-pack manifest --help)");
    Manifest.Launcher = ManifestOperands[0];
    return kpCmdManifest(Manifest);
}

} /* anonymous namespace */

int main(int argc, char **argv)
{
    /* Every input has limits that keep memory small; should an allocation
     * fail all the same, that is one line and a failure, not an abort. */
    try
    {
        return kpMain(argc, argv);
    }
    catch (const std::bad_alloc &)
    {
        // bad_alloc has to be caught before std::exception, which it derives from, so that it gets
        // its own message.
        return kpReport(KP_EXIT_FAILURE, "out of memory");
    }
    catch (const std::exception &Xcpt)
    {
        // Any other exception that escapes becomes one line and exit 1, never an abort.
        return kpReport(KP_EXIT_FAILURE, std::string("internal error: ") + Xcpt.what());
    }
}
