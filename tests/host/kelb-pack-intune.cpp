/*
 * Tests of 'kelb-pack intune': the .intunewin taken apart and decrypted by
 * intunewin-check.py (Python's zipfile and the cryptography package, not
 * our code), the launcher and its .custom tree compared byte for byte; each
 * application definition parsed and checked field by field against what
 * 'kelb-pack list --json' says of the packages; and the refusals, each with
 * nothing written.
 */
#include "kelb-pack-test-util.h"

#include <nlohmann/json.hpp>

using namespace kptest;

namespace {

const char g_szEpoch[] = "1700000000";

class IntuneTest : public KelbPackTest
{
public:
    /** kelb-pack build of the stub into Rel: the launcher's path. */
    std::string pack(const std::string &Rel, const std::string &Stub, const std::vector<std::string> &Extra)
    {
        fs::create_directories(path(Rel).parent_path());
        std::vector<std::string> Args = { KELB_PACK_EXE, "build", "--stub", stubPath(Stub), "--out", path(Rel) };
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        RUN_RESULT const Result = run(Args);
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        return path(Rel).string();
    }

    /** kelb-pack intune, with SOURCE_DATE_EPOCH when given. */
    static RUN_RESULT intune(const std::vector<std::string> &Extra, const char *pszEpoch = nullptr)
    {
        std::vector<std::string> Args = { KELB_PACK_EXE, "intune" };
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        RUN_OPTIONS Opts;
        if (pszEpoch)
            Opts.Env.push_back(std::string("SOURCE_DATE_EPOCH=") + pszEpoch);
        return runWith(Args, Opts);
    }

    /** Runs the checker on a package; its result. */
    RUN_RESULT check(const fs::path &Package, const nlohmann::json &Expected, const std::vector<std::string> &Extra = {})
    {
        std::ofstream(path("expected.json")) << Expected.dump();
        std::vector<std::string> Args = { KELB_DEBIAN_PYTHON, KELB_INTUNEWIN_CHECK_PY, Package.string(),
                                          path("expected.json").string() };
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        RUN_RESULT Result = run(Args);
        fs::remove(path("expected.json"));
        return Result;
    }
};

/** What the content zip must hold: the launcher, then the .custom tree
 * beside it in name order (directories as null). */
nlohmann::json contentEntries(const fs::path &Launcher, const std::vector<std::string> &CustomTree)
{
    nlohmann::json Entries = nlohmann::json::array();
    Entries.push_back({ Launcher.filename().string(), Launcher.string() });
    for (const std::string &Rel : CustomTree)
    {
        fs::path const Full = Launcher.parent_path() / Rel;
        Entries.push_back({ Rel, fs::is_directory(Full) ? nlohmann::json() : nlohmann::json(Full.string()) });
    }
    return Entries;
}

/** One expected definition: its file, the hosts it serves, which of
 * list's packages (by position) its rules name, in order, and the account. */
struct DEFINITION
{
    std::string         File;
    std::string         Arches;
    std::vector<size_t> Detected;
    std::string         RunAs;
};

/** Checks a definition field by field against list --json. */
void checkDefinition(const fs::path &JsonPath, const DEFINITION &Want, const nlohmann::json &List, const std::string &Stem)
{
    SCOPED_TRACE(JsonPath.string());
    nlohmann::json const Def = nlohmann::json::parse(readText(JsonPath));
    ASSERT_FALSE(Want.Detected.empty());
    const nlohmann::json &Main = List["packages"][Want.Detected.back()]["product"];
    std::string const Setup = Stem + ".exe";
    std::string const Log = (Want.RunAs == "system" ? "%WINDIR%\\Temp\\" : "%TEMP%\\") + Stem + "-install.log";
    nlohmann::json Rules = nlohmann::json::array();
    for (size_t i : Want.Detected)
    {
        const nlohmann::json &Product = List["packages"][i]["product"];
        EXPECT_EQ(Product["scope"], Want.RunAs == "system" ? "per-machine" : "per-user") << i;
        Rules.push_back({ { "@odata.type", "#microsoft.graph.win32LobAppProductCodeRule" }, { "ruleType", "detection" },
                          { "productCode", Product["product_code"] }, { "productVersionOperator", "greaterThanOrEqual" },
                          { "productVersion", Product["version"] } });
    }
    nlohmann::json const Expected =
    {
        { "@odata.type", "#microsoft.graph.win32LobApp" },
        { "displayName", Main["name"] },
        { "description", Main["name"].get<std::string>() + " " + Main["version"].get<std::string>() + ", installed by " + Setup },
        { "publisher", Main["manufacturer"] },
        { "displayVersion", Main["version"] },
        { "fileName", Stem + ".intunewin" },
        { "setupFilePath", Setup },
        { "installCommandLine", "\"" + Setup + "\" /quiet /norestart --installer-exit-codes /log \"" + Log + "\"" },
        { "uninstallCommandLine", "\"" + Setup + "\" /uninstall /quiet /norestart --installer-exit-codes" },
        { "applicableArchitectures", Want.Arches },
        { "minimumSupportedWindowsRelease", "1607" },
        { "minimumSupportedOperatingSystem", { { "v10_1607", true } } },
        { "installExperience", { { "runAsAccount", Want.RunAs }, { "deviceRestartBehavior", "basedOnReturnCode" } } },
        { "returnCodes", { { { "returnCode", 0 }, { "type", "success" } }, { { "returnCode", 1707 }, { "type", "success" } },
                           { { "returnCode", 3010 }, { "type", "softReboot" } },
                           { { "returnCode", 1641 }, { "type", "hardReboot" } },
                           { { "returnCode", 1618 }, { "type", "retry" } } } },
        { "rules", Rules },
    };
    for (const auto &[Key, Value] : Expected.items())
        EXPECT_EQ(Def.value(Key, nlohmann::json()), Value) << Key;
    for (const auto &[Key, Value] : Def.items())
        EXPECT_TRUE(Expected.contains(Key)) << "unexpected field " << Key;
}

/* ------------------------------------------------------------------------ */

/* Launchers of each layout: the package decrypts to the launcher and its
 * .custom tree, and the definitions are one per kind of host whose
 * products differ, or one for all, each true to the packages. */
TEST_F(IntuneTest, WritesPackageAndDefinitions)
{
    struct CASE
    {
        const char              *pszDir;
        const char              *pszStub;
        std::vector<std::string> PackArgs;      /**< after build's own: packages and their settings */
        std::vector<std::string> Custom;        /**< files and directories (ending in '/') beside it */
        std::vector<DEFINITION>  Defs;
        const char              *pszEpoch;
    };
    std::string const X86 = msi("in/Product-x86.msi", "x86"), X64 = msi("in/Product-x64.msi", "x64");
    std::string const One = msi("in/One.msi", "x64", "perUser", "1.2.3", "One"), Two = msi("in/Two.msi", "x64", "perUser", "1.2.3", "Two");
    std::string const Runtime = msi("in/Runtime.msi", "x86", "perMachine", "2.0", "Runtime");
    std::string const UserProduct = msi("in/Product-user.msi", "x86", "perUser");
    std::string const Cab = file("in/data.cab", pattern(3000, 7));
    std::string const Arm = msi("in/Product-arm64.msi", "x64");
    RUN_RESULT const Template = run({ KELB_MSIBUILD, Arm, "-s", "Kelb Test Product", "Corvane", "Arm64;1033" });
    ASSERT_EQ(Template.rcExit, 0) << Template.Err;
    CASE const aCases[] =
    {
        /* A product for each kind of host, Arm64 included: a definition each,
         * Arm64's naming its architecture. */
        { "f", "stub32-linked", { "--package", "x86:" + X86, "--package", "amd64:" + X64, "--package", "arm64:" + Arm },
          {}, { { "Product.x86.intune.json", "x86", { 0 }, "system" }, { "Product.x64.intune.json", "x64", { 1 }, "system" },
                { "Product.arm64.intune.json", "arm64", { 2 }, "system" } }, g_szEpoch },
        /* A product for each kind of host, and a .custom tree: a definition each. */
        { "a", "stub32-linked", { "--package", "x86:" + X86, "--package", "amd64:" + X64 },
          { ".custom/", ".custom/settings.ini", ".custom/sub/", ".custom/sub/empty/", ".custom/sub/z.bin" },
          { { "Product.x86.intune.json", "x86", { 0 }, "system" }, { "Product.x64.intune.json", "x64", { 1 }, "system" } },
          g_szEpoch },
        /* An amd64 launcher with two per-user products: one definition, run
         * as the user, shown as the last product; no SOURCE_DATE_EPOCH. */
        { "b", "stub64-linked", { "--package", "amd64:" + One, "--package", "amd64:" + Two }, {},
          { { "Product.intune.json", "x64", { 0, 1 }, "user" } }, nullptr },
        /* One package for all hosts beside a cabinet: one definition for both. */
        { "c", "stub32-stripped", { "--package", "all:" + X86, "--package", "all:" + Cab }, {},
          { { "Product.intune.json", "x86,x64", { 0 }, "system" } }, g_szEpoch },
        /* Packages for 32-bit hosts only: the definition is for them alone. */
        { "d", "stub32-linked", { "--package", "x86:" + X86 }, {},
          { { "Product.intune.json", "x86", { 0 }, "system" } }, g_szEpoch },
        /* A prerequisite skipped by a condition is no rule; a per-user
         * package packed with ALLUSERS=1 installs per-machine. */
        { "e", "stub32-linked", { "--package", "all:" + Runtime, "--skip-if", "file:C:\\runtime.dll",
                                  "--package", "all:" + UserProduct, "--properties", "ALLUSERS=1" }, {},
          { { "Product.intune.json", "x86,x64", { 1 }, "system" } }, g_szEpoch },
    };
    for (const CASE &Case : aCases)
    {
        SCOPED_TRACE(Case.pszDir);
        std::string const Dir = Case.pszDir;
        std::string const Exe = pack(Dir + "/Product.exe", Case.pszStub, Case.PackArgs);
        std::vector<std::string> CustomTree;
        for (size_t i = 0; i < Case.Custom.size(); i++)
        {
            std::string Rel = Case.Custom[i];
            if (Rel.back() == '/')
                fs::create_directories(path(Dir + "/" + Rel.erase(Rel.size() - 1)));
            else
                file(Dir + "/" + Rel, pattern(100 + 1000 * i, (uint32_t)i));
            CustomTree.push_back(Rel);
        }
        fs::create_directories(path(Dir + "/out"));
        RUN_RESULT const Result = intune({ Exe, "--out", path(Dir + "/out") }, Case.pszEpoch);
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Err, "");

        /* Exactly the files named, and printed. */
        std::set<std::string> Want = { "Product.intunewin" }, Have;
        std::string Printed = path(Dir + "/out/Product.intunewin").string() + "\n";
        for (const DEFINITION &Def : Case.Defs)
        {
            Want.insert(Def.File);
            Printed += path(Dir + "/out/" + Def.File).string() + "\n";
        }
        for (const auto &Entry : fs::directory_iterator(path(Dir + "/out")))
            Have.insert(Entry.path().filename().string());
        EXPECT_EQ(Have, Want);
        EXPECT_EQ(Result.Out, Printed);

        nlohmann::json const Expected = { { "setup_file", "Product.exe" }, { "entries", contentEntries(Exe, CustomTree) },
                                          { "time", Case.pszEpoch ? nlohmann::json(std::stoll(Case.pszEpoch)) : nlohmann::json() } };
        RUN_RESULT const Check = check(path(Dir + "/out/Product.intunewin"), Expected);
        EXPECT_EQ(Check.Out, "intunewin-check: OK\n") << Check.Err;
        EXPECT_EQ(Check.rcExit, 0);

        RUN_RESULT const List = run({ KELB_PACK_EXE, "list", "--json", Exe });
        ASSERT_EQ(List.rcExit, 0) << List.Err;
        nlohmann::json const ListJson = nlohmann::json::parse(List.Out);
        for (const DEFINITION &Def : Case.Defs)
            checkDefinition(path(Dir + "/out/" + Def.File), Def, ListJson, "Product");
    }
}

/* The check fails on a package whose key, MAC key, IV or ciphertext is
 * not what was written: it is a check that can fail. */
TEST_F(IntuneTest, CheckFailsOnWrongKeys)
{
    std::string const Exe = pack("Product.exe", "stub64-linked", { "--package", "amd64:" + msi("in/p.msi", "x64") });
    RUN_RESULT const Result = intune({ Exe });
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    nlohmann::json const Expected = { { "setup_file", "Product.exe" }, { "entries", contentEntries(Exe, {}) },
                                      { "time", nullptr } };
    RUN_RESULT const Good = check(path("Product.intunewin"), Expected);
    EXPECT_EQ(Good.Out, "intunewin-check: OK\n") << Good.Err;
    struct { const char *pszTamper; std::vector<const char *> Fragments; } const aCases[] =
    {
        /* A wrong key gives bad padding, or by chance good padding and the wrong digest. */
        { "key", { "no PKCS#7 padding", "not the FileDigest" } },
        { "mac-key", { "HMAC-SHA256 under MacKey" } },
        { "iv", { "IV is not the InitializationVector" } },
        { "ciphertext", { "HMAC-SHA256 under MacKey" } },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszTamper);
        RUN_RESULT const Bad = check(path("Product.intunewin"), Expected, { "--tamper", Case.pszTamper });
        EXPECT_EQ(Bad.rcExit, 1) << Bad.Out << Bad.Err;
        EXPECT_TRUE(std::any_of(Case.Fragments.begin(), Case.Fragments.end(),
                                [&](const char *psz) { return Bad.Out.find(psz) != std::string::npos; }))
            << Bad.Out << Bad.Err;
    }
}

/* Two runs with one SOURCE_DATE_EPOCH differ only in the keys and what
 * they encrypt: the same definitions, the same content zip, the same size. */
TEST_F(IntuneTest, RunsDifferOnlyInKeys)
{
    std::string const Exe = pack("Product.exe", "stub32-linked", { "--package", "all:" + msi("in/p.msi", "x86") });
    file(".custom/a.txt", pattern(5000, 3));
    nlohmann::json const Expected = { { "setup_file", "Product.exe" }, { "entries", contentEntries(Exe, { ".custom", ".custom/a.txt" }) },
                                      { "time", std::stoll(g_szEpoch) } };
    std::vector<BYTES> Contents, Packages;
    std::vector<std::string> Jsons;
    for (const char *pszOut : { "one", "two" })
    {
        fs::create_directories(path(pszOut));
        RUN_RESULT const Result = intune({ Exe, "--out", path(pszOut) }, g_szEpoch);
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        fs::path const Content = path(std::string(pszOut) + ".zip");
        RUN_RESULT const Check = check(path(pszOut) / "Product.intunewin", Expected, { "--content-out", Content.string() });
        EXPECT_EQ(Check.Out, "intunewin-check: OK\n") << Check.Err;
        Contents.push_back(readFile(Content));
        Packages.push_back(readFile(path(pszOut) / "Product.intunewin"));
        Jsons.push_back(readText(path(pszOut) / "Product.intune.json"));
    }
    EXPECT_EQ(Contents[0], Contents[1]);
    EXPECT_EQ(Jsons[0], Jsons[1]);
    EXPECT_EQ(Packages[0].size(), Packages[1].size());
    EXPECT_NE(Packages[0], Packages[1]) << "the same keys twice";
}

/* What Intune cannot take, or what is no place to write, is refused (exit
 * 2); a damaged launcher or a full disk fails (exit 1); nothing written. */
TEST_F(IntuneTest, Refusals)
{
    std::string const Machine = msi("in/Machine.msi", "x86"), User = msi("in/User.msi", "x86", "perUser");
    std::string const Cab = file("in/data.cab", pattern(1000, 1));
    std::string const Mixed = pack("mixed/Product.exe", "stub32-linked", { "--package", "all:" + Machine, "--package", "all:" + User });
    std::string const NoMsi = pack("nomsi/Product.exe", "stub32-linked", { "--package", "all:" + Cab });
    std::string const Skipped = pack("skipped/Product.exe", "stub32-linked",
                                     { "--package", "all:" + Machine, "--skip-if", "file:C:\\x.dll" });
    std::string const Good = pack("good/Product.exe", "stub32-linked", { "--package", "all:" + Machine });
    file("good/.custom/sub/a.txt", pattern(10, 1));
    fs::create_directories(path("named"));
    fs::copy_file(Good, path("named/Product.bin"));
    std::string const Linked = pack("linked/Product.exe", "stub32-linked", { "--package", "all:" + Machine });
    fs::create_directories(path("linked/.custom"));
    fs::create_symlink("/etc/passwd", path("linked/.custom/passwd"));
    file("afile", { 'x' });
    std::string const BadName = pack("badname/Product.exe", "stub32-linked", { "--package", "all:" + Machine });
    file("badname/.custom/what?.txt", { 'x' });
    std::string const NoMaker = msi("in/NoMaker.msi", "x86");
    RUN_RESULT const Deleted = run({ KELB_MSIBUILD, NoMaker, "-q", "DELETE FROM `Property` WHERE `Property` = 'Manufacturer'" });
    ASSERT_EQ(Deleted.rcExit, 0) << Deleted.Out << Deleted.Err;
    std::string const Anonymous = pack("anonymous/Product.exe", "stub32-linked", { "--package", "all:" + NoMaker });

    struct { std::vector<std::string> Args; std::string Fragment; } const aCases[] =
    {
        { { Mixed }, "installs per-machine and package 1 'User.msi' of launcher '" + Mixed + "' per-user" },
        { { NoMsi }, "installs no .msi package on x86 hosts" },
        { { Skipped }, "installs no .msi package on x86 hosts that it does not skip" },
        { { Good, "--out", path("afile") }, "output '" + path("afile").string() + "' is not a directory" },
        { { Good, "--out", path("none") }, "output directory '" + path("none").string() + "': No such file" },
        { { Good, "--out", path("good/.custom/sub") }, "is inside '" + path("good").string() + "/.custom'" },
        { { path("named/Product.bin") }, "by its file name, which does not end in .exe" },
        { { Linked }, "'" + path("linked/.custom/passwd").string() + "' is neither a file nor a directory" },
        { { Anonymous }, "has no Manufacturer, which Intune shows as the application's publisher" },
        { { BadName }, "'" + path("badname/.custom/what?.txt").string() + "' cannot be created on Windows: the name"
                       " contains a character not allowed" },
        { { Good, Good }, "intune takes one launcher" },
        { {}, "intune takes one launcher" },
        { { Good, "--output", "x" }, "unknown argument '--output'" },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.Fragment);
        std::vector<std::string> Args = { KELB_PACK_EXE, "intune" };
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        expectFailure(Args, 2, Case.Fragment);
    }

    /* A launcher that does not pass the check fails (exit 1). */
    BYTES Damaged = readFile(Good);
    std::string const Magic = "KelbInstV1";
    auto it = std::search(Damaged.begin(), Damaged.end(), Magic.begin(), Magic.end());
    ASSERT_NE(it, Damaged.end());
    *it = 'k';
    std::string const DamagedPath = file("damaged/Product.exe", Damaged);
    expectFailure({ KELB_PACK_EXE, "intune", DamagedPath }, 1, "launcher '" + DamagedPath + "': the MANIFEST resource");

    /* A disk that fills while the package is written: no file is left
     * behind, and the outputs of an earlier run stay as they were. */
    fs::create_directories(path("full"));
    RUN_RESULT const First = intune({ Good, "--out", path("full") });
    ASSERT_EQ(First.rcExit, 0) << First.Err;
    expectFailure({ KELB_PACK_EXE, "intune", Good, "--out", path("full") }, 1, "cannot write", 20000);
}

TEST_F(IntuneTest, SourceDateEpochChecked)
{
    std::string const Good = pack("Product.exe", "stub32-linked", { "--package", "all:" + msi("in/p.msi", "x86") });
    auto const Before = snapshot(m_Dir);
    RUN_RESULT const Result = intune({ Good }, "tomorrow");
    EXPECT_EQ(Result.rcExit, 2);
    EXPECT_EQ(Result.Err, "kelb-pack: error: SOURCE_DATE_EPOCH 'tomorrow' is not a time: expected the seconds since 1970"
                          " as a decimal number from 0 to 4294967295\n");
    EXPECT_TRUE(snapshot(m_Dir) == Before);
}

} /* anonymous namespace */
