/*
 * Tests of the package settings kelb-pack packs (--args, --args-passive,
 * --success-codes, --reboot-codes, --skip-if): each belongs to the --package
 * before it and becomes that package's SET_nn record, spelt out byte by byte
 * here and read back with wrestool; a launcher without settings is the same
 * bytes as before; what a package cannot use, malformed lists and
 * conditions, and what a launcher would not read are refused with nothing
 * written; list and --json show the settings, and a record the launcher
 * would refuse fails list.
 */
#include "kelb-pack-test-util.h"
#include "record-bytes.h"

#include "KelbStubFormat.h"

#include <nlohmann/json.hpp>

#include <optional>

using namespace kptest;

namespace {

using recbytes::CODES;
using recbytes::TEXT;
using recbytes::with;

// Alias for recbytes::pkgSettingsRecord. Going by the exe-everything case, its arguments are the
// success codes, the reboot codes, --args, --args-passive and --skip-if, in that order. An empty
// list or text means that setting was not given; when only one code list is given, the other list
// is written out with its default.
constexpr auto &settingsBytes = recbytes::pkgSettingsRecord;
/** A .msi's record as build writes it: its scope, its product code, and
 * what was given. */
BYTES msiSettingsBytes(const TEXT &SkipIf, const TEXT &Hidden, uint8_t enmScope, const fs::path &Msi)
{
    // The properties text is always empty here, so this is the record of a .msi packed with no
    // --properties. Its product code is read from the package itself, so the expected bytes follow
    // whatever msiPackage or wixl produced.
    return recbytes::pkgSettingsRecord3(SkipIf, Hidden, enmScope, {}, msiProductCode(Msi));
}
/** The test package's scope: the fixture installs per machine (ALLUSERS 1). */
constexpr uint8_t g_bPerMachine = STUB_MSI_SCOPE_PER_MACHINE;

// A braced GUID used in msi-product: skip conditions. Refusals passes the same digits without
// braces to get "does not name a product code".
const std::string g_Guid = "{8A2D6E3B-4C1F-4E5A-9B7D-0C1E2F3A4B5C}";
// A registry condition of the form reg:HKLM\key:value>=version. The backslashes are escaped in
// C++, so the tool receives single backslashes.
const std::string g_Reg  = "reg:HKLM\\SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64:Version>=14.30";

// Fixture for the settings tests. It has one package of each kind the settings rules tell apart: a
// program (.exe), a Windows Installer package (.msi) and a .cab that the launcher does not run.
class PkgSettingsTest : public KelbPackTest
{
public:
    // Writes the three input packages once per test, under in/. The {E}, {M} and {C} keys in the
    // case tables are expanded to these paths.
    void SetUp() override
    {
        // The base set-up runs first, so file() below writes into the test's own directory as the
        // base class prepares it.
        KelbPackTest::SetUp();
        m_Exe = file("in/vc_redist.x64.exe", pattern(4000, 21));
        // The settings tests expect this package to be per machine: g_bPerMachine is the scope
        // that build records for it.
        m_Msi = file("in/Product.msi", msiPackage("x64", 5000, 22));
        m_Cab = file("in/data.cab", pattern(77, 23));
    }

    /** kelb-pack build with these arguments after --stub and --out. */
    RUN_RESULT pack(const std::string &Out, const std::vector<std::string> &Extra, const char *pszStub = "stub64-linked")
    {
        // No "build" word is passed, so each call also checks that build is the default command.
        // Extra arguments come after --stub and --out, so packages and their settings keep the
        // order the case gives.
        std::vector<std::string> Args = { KELB_PACK_EXE, "--stub", stubPath(pszStub), "--out", path(Out).string() };
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        return run(Args);
    }

    // Full paths as returned by file(). They are substituted for {E}, {M} and {C} in the tables
    // and compared with what extract writes.
    std::string m_Exe, m_Msi, m_Cab;
};

/* ------------------------------------------------------------------------ */

/* Each setting goes to the package before it, in any order and spelling;
 * the record holds exactly what was given, the default list beside a list
 * given alone; a package given nothing has no record. */
TEST_F(PkgSettingsTest, SettingsBelongToThePackageBeforeThem)
{
    // One case per way of giving settings. Records[i] is what the resource SET_ii (two digits)
    // must hold, where i is the package's position among the --package options.
    struct
    {
        const char               *pszLabel;
        std::vector<std::string>  Args;             /**< {E}, {M}, {C}: the three packages' paths */
        std::vector<std::optional<BYTES>> Records;  /**< per package, nullopt: no record */
    } const aCases[] =
    {
        { "exe-everything",
          { "--package", "all:{E}", "--args", "/install /quiet /norestart", "--args-passive", "/install /passive /norestart",
            "--success-codes", "0,1638", "--reboot-codes", "3010", "--skip-if", g_Reg },
          { settingsBytes({ 0, 1638 }, { 3010 }, "/install /quiet /norestart", "/install /passive /norestart", g_Reg) } },
        { "success-alone-keeps-the-reboot-default",
          { "--package", "amd64:{E}", "--success-codes", "0,-1,4294967294" },
          { settingsBytes({ 0, 0xffffffffu, 0xfffffffeu }, { 3010, 1641 }, {}, {}, {}) } },
        { "reboot-alone-keeps-the-success-default",
          { "--package", "amd64:{E}", "--reboot-codes", "1641" },
          { settingsBytes({ 0 }, { 1641 }, {}, {}, {}) } },
        { "equals-spelling-and-values-like-options",
          { "--package=all:{E}", "--args=--quiet --norestart", "--skip-if=file:%ProgramFiles%\\V\\x.dll", "--args-passive",
            "-passive" },
          { settingsBytes({}, {}, "--quiet --norestart", "-passive", "file:%ProgramFiles%\\V\\x.dll") } },
        { "order-of-packages-and-others",
          { "--package", "all:{C}", "--package", "amd64:{M}", "--skip-if", "msi-product:" + g_Guid, "--icon-free",
            "--package", "x86:{E}", "--args", "/S" },
          { std::nullopt, msiSettingsBytes("msi-product:" + g_Guid, {}, g_bPerMachine, m_Msi), settingsBytes({}, {}, "/S", {}, {}) } },
        { "non-ascii-and-quotes",
          { "--package", "all:{E}", "--args", "/dir \"C:\\J\xc3\xb6rg \xe6\x97\xa5\" /x=\"a \"\"b\"\"\"" },
          { settingsBytes({}, {}, "/dir \"C:\\J\xc3\xb6rg \xe6\x97\xa5\" /x=\"a \"\"b\"\"\"", {}, {}) } },
        /* A .msi always records its scope. */
        { "nothing-given", { "--package", "all:{E}", "--package", "amd64:{M}" },
          { std::nullopt, msiSettingsBytes({}, {}, g_bPerMachine, m_Msi) } },
    };
    // Each case packs out.exe afresh, then checks every expected record, that no other SET_ record
    // exists, and that the image passes pe-check.
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszLabel);
        std::vector<std::string> Args;
        // Arg is taken by value so that the key replacement below edits a copy, not the const case
        // table.
        for (std::string Arg : Case.Args)
        {
            if (Arg == "--icon-free")       /* another option between them */
            {
                // --installer-exit-codes is put between the .msi's --skip-if and the next
                // --package. The .msi must still own the condition, and the later --args must go
                // to the .exe as package 2.
                Args.push_back("--installer-exit-codes");
                continue;
            }
            // Only the first occurrence of each key is replaced, which is enough because no
            // argument in these cases names two packages. The 3 passed to replace is the length of
            // each key.
            for (const auto &[Key, Value] : { std::pair<std::string, std::string>{ "{E}", m_Exe }, { "{M}", m_Msi },
                                              { "{C}", m_Cab } })
                if (size_t off = Arg.find(Key); off != std::string::npos)
                    Arg.replace(off, 3, Value);
            Args.push_back(Arg);
        }
        RUN_RESULT const Result = pack("out.exe", Args);
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Err, "");
        // Keys have the form type/name/language; type 10 is the Windows RCDATA resource type.
        // Values are resource sizes in bytes.
        auto const Resources = listResources(path("out.exe"));
        for (size_t i = 0; i < Case.Records.size(); i++)
        {
            char szKey[32];
            // Two digits, as build names them: package 1 gives SET_01, matching the HDR_nn and
            // BIN_nn names.
            std::snprintf(szKey, sizeof(szKey), "10/SET_%02u/0", (unsigned)i);
            SCOPED_TRACE(szKey);
            // A package given nothing, and not a .msi, must have no record at all, not an empty
            // one.
            if (!Case.Records[i])
                EXPECT_EQ(Resources.count(szKey), 0u);
            else
                EXPECT_EQ(extractResource(path("out.exe"), szKey), *Case.Records[i]);
        }
        // Counting every SET_ resource catches records written for packages the case does not
        // cover. For example, order-of-packages-and-others lists three packages with two records,
        // so exactly 2 must exist.
        size_t cSettings = 0;
        for (const auto &[Key, cb] : Resources)
            cSettings += Key.rfind("10/SET_", 0) == 0;
        size_t cExpected = 0;
        for (const auto &Record : Case.Records)
            cExpected += Record.has_value();
        EXPECT_EQ(cSettings, cExpected);
        // Runs the pe-check script with the Debian python to confirm the image with the added
        // records is still well formed.
        RUN_RESULT const Check = run({ KELB_DEBIAN_PYTHON, KELB_PACK_CHECK_PY, path("out.exe") });
        EXPECT_EQ(Check.Out, "pe-check: OK\n") << Check.Err;
        // Every case writes the same out.exe, so it is removed before the next case.
        fs::remove(path("out.exe"));
    }
}

/* Settings add their records and nothing else: the launcher is byte for byte
 * what kelb-pack-raw writes of the same resources, and without settings the
 * same as a launcher packed before settings existed (no SET_ resource) but
 * for the .msi's record of its scope. */
TEST_F(PkgSettingsTest, OnlyTheRecordsAreAdded)
{
    // Both a 32-bit and a 64-bit stub are tried, linked and stripped, since record placement must
    // come out byte-identical on each.
    for (const char *pszStub : { "stub32-linked", "stub64-stripped" })
    {
        SCOPED_TRACE(pszStub);
        // The launcher without settings. Its .msi still gets a SET_01 record holding its scope and
        // product code.
        ASSERT_EQ(pack("plain.exe", { "--package", "all:" + m_Exe, "--package", "amd64:" + m_Msi }, pszStub).rcExit, 0);
        // The same two packages, now with --args on the .exe and --skip-if on the .msi, giving
        // records SET_00 and SET_01.
        RUN_RESULT const Result = pack("set.exe", { "--package", "all:" + m_Exe, "--args", "/q", "--package",
                                                    "amd64:" + m_Msi, "--skip-if", "msi-product:" + g_Guid }, pszStub);
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        BYTES const Set0 = settingsBytes({}, {}, "/q", {}, {});
        BYTES const Set1 = msiSettingsBytes("msi-product:" + g_Guid, {}, g_bPerMachine, m_Msi);
        // The .msi's record when nothing was given for it; only this record separates plain.exe
        // from a launcher packed without any settings.
        BYTES const Set1Plain = msiSettingsBytes({}, {}, g_bPerMachine, m_Msi);
        // The resources build writes for these two packages, in build's order, passed to
        // kelb-pack-raw. That tool writes exactly the resources it is given, so byte equality
        // shows build added nothing else.
        std::vector<std::string> Items = { KELB_PACK_RAW_EXE, "--stub", stubPath(pszStub), "--out", path("raw.exe"),
                                           "--rcdata-hex", "MANIFEST=" + hex(manifestBytes(2)),
                                           "--rcdata-hex", "HDR_00=" + hex(headerBytes(1, "BIN_00", "vc_redist.x64.exe")),
                                           "--rcdata-hex", "HDR_01=" + hex(headerBytes(3, "BIN_01", "Product.msi")),
                                           "--rcdata", "BIN_00=" + m_Exe, "--rcdata", "BIN_01=" + m_Msi };
        // The plain launcher must equal the raw one plus only the .msi's scope record.
        std::vector<std::string> Plain = Items;
        Plain.insert(Plain.end(), { "--rcdata-hex", "SET_01=" + hex(Set1Plain) });
        ASSERT_EQ(run(Plain).rcExit, 0);
        EXPECT_TRUE(readFile(path("raw.exe")) == readFile(path("plain.exe")));
        // With settings given, both records are added and the rest of the bytes stay the same.
        Items.insert(Items.end(), { "--rcdata-hex", "SET_00=" + hex(Set0), "--rcdata-hex", "SET_01=" + hex(Set1) });
        ASSERT_EQ(run(Items).rcExit, 0);
        EXPECT_TRUE(readFile(path("raw.exe")) == readFile(path("set.exe")));
        for (const char *psz : { "plain.exe", "set.exe", "raw.exe" })
            fs::remove(path(psz));
    }
}

/* Refused with exit code 2, one line naming the problem, nothing written. */
TEST_F(PkgSettingsTest, Refusals)
{
    // Exactly STUB_PKG_ARGS_MAX bytes, which the expected message shows is one byte over the
    // limit: 8192 given where at most 8191 are read.
    std::string const Long(STUB_PKG_ARGS_MAX, 'a');
    // "file:C:\" takes 8 bytes, so the condition is exactly STUB_PKG_CONDITION_MAX long. The
    // message expects 1024 bytes against a limit of 1023.
    std::string const LongCond = "file:C:\\" + std::string(STUB_PKG_CONDITION_MAX - 8, 'x');
    struct { std::vector<std::string> Args; std::string Fragment; } const aCases[] =
    {
        /* Where the options stand. */
        { { "--args", "/S", "--package", "all:{E}" }, "--args must follow the --package it belongs to" },
        { { "--skip-if=file:C:\\x", "--package", "all:{E}" }, "--skip-if must follow the --package it belongs to" },
        { { "--package", "all:{E}", "--args", "/a", "--args", "/b" }, "--args is given twice for package 1" },
        { { "--package", "all:{C}", "--package", "all:{E}", "--reboot-codes", "1", "--reboot-codes=2" },
          "--reboot-codes is given twice for package 2" },
        /* What the package can use. */
        { { "--package", "all:{M}", "--args", "/S" }, "package '{M}': --args does not apply to the Windows Installer package"
                                                     " 'Product.msi' (only to .exe packages)" },
        { { "--package", "all:{M}", "--args-passive", "/S" }, "--args-passive does not apply to the Windows Installer" },
        { { "--package", "all:{M}", "--success-codes", "0" }, "--success-codes does not apply to the Windows Installer" },
        { { "--package", "all:{M}", "--reboot-codes", "0" }, "--reboot-codes does not apply to the Windows Installer" },
        { { "--package", "all:{C}", "--skip-if", "file:C:\\x" },
          "--skip-if does not apply to 'data.cab', which the launcher does not run (only .exe and .msi packages run)" },
        { { "--package", "all:{C}", "--args", "/S" }, "--args does not apply to 'data.cab'" },
        /* Code lists. */
        { { "--package", "all:{E}", "--success-codes", "0,,1" }, "--success-codes '0,,1' has an empty item" },
        { { "--package", "all:{E}", "--success-codes", "0," }, "--success-codes '0,' has an empty item" },
        { { "--package", "all:{E}", "--reboot-codes", "3010 ,1641" }, "--reboot-codes '3010 ,1641' has '3010 ', which is not"
                                                                      " an exit code" },
        { { "--package", "all:{E}", "--reboot-codes", "0x10" }, "has '0x10', which is not an exit code" },
        { { "--package", "all:{E}", "--success-codes", "4294967296" }, "has '4294967296', which is not an exit code" },
        { { "--package", "all:{E}", "--success-codes", "-2147483649" }, "has '-2147483649', which is not an exit code" },
        { { "--package", "all:{E}", "--success-codes", "-0" }, "has '-0', which is not an exit code" },
        { { "--package", "all:{E}", "--success-codes", "1,2,1" }, "--success-codes '1,2,1' lists 1 twice" },
        { { "--package", "all:{E}", "--success-codes", "-1,4294967295" }, "lists 4294967295 twice" },
        { { "--package", "all:{E}", "--success-codes", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,"
                                                        "26,27,28,29,30,31,32" }, "has more than 32 codes" },
        { { "--package", "all:{E}", "--success-codes", "0,3010" },
          "exit code 3010 is both a success code and a reboot code (--success-codes 0,3010, --reboot-codes 3010,1641)" },
        { { "--package", "all:{E}", "--reboot-codes", "0" }, "exit code 0 is both a success code and a reboot code" },
        /* Conditions. */
        { { "--package", "all:{E}", "--skip-if", "msi-product:8A2D6E3B-4C1F-4E5A-9B7D-0C1E2F3A4B5C" },
          "--skip-if 'msi-product:8A2D6E3B-4C1F-4E5A-9B7D-0C1E2F3A4B5C': the condition does not name a product code" },
        { { "--package", "all:{M}", "--skip-if", "reg:HKEY_LOCAL_MACHINE\\Software" }, "the condition does not begin its key"
                                                                                       " with HKLM\\, HKCU\\, HKCR\\ or HKU\\" },
        { { "--package", "all:{E}", "--skip-if", "reg:HKLM\\K:V>=1.x" }, "compares with a version that is not 1 to 4" },
        { { "--package", "all:{E}", "--skip-if", "file:%windir%\\x" }, "the condition names a file that is not an absolute" },
        { { "--package", "all:{E}", "--skip-if", "registry:x" }, "does not begin with msi-product:, reg:, reg32: or file:" },
        { { "--package", "all:{E}", "--skip-if", LongCond }, "the condition is longer than a launcher reads (1024 bytes, at"
                                                             " most 1023)" },
        /* Texts the launcher would not read. */
        { { "--package", "all:{E}", "--args", Long }, "--args is 8192 bytes; a launcher reads at most 8191" },
        { { "--package", "all:{E}", "--args-passive", Long }, "--args-passive is 8192 bytes; a launcher reads at most 8191" },
        { { "--package", "all:{E}", "--args", "/x \xc0\xaf" }, "the launcher could not read these settings: the settings"
                                                              " record has a text that is not valid UTF-8" },
        { { "--package", "all:{E}", "--args", "" }, "--args needs a value" },
        { { "--package", "all:{E}", "--skip-if" }, "--skip-if needs a value" },
        /* Packed properties: what the installer would refuse or misread. */
        { { "--package", "all:{M}", "--properties", "ALLUSERS=1 SERVER=\"db 1 REBOOT=Force" },
          "--properties 'ALLUSERS=1 SERVER=\"db 1 REBOOT=Force' has a quote that is not closed" },
        { { "--package", "all:{M}", "--properties", "ALLUSERS=1 InstallDir=D:/x" },
          "has 'InstallDir=D:/x': 'InstallDir' is a private property (it has a lower-case letter)" },
        { { "--package", "all:{M}", "--properties", "ALLUSERS=1 /quiet" }, "has '/quiet', which is not NAME=VALUE" },
        { { "--package", "all:{M}", "--properties", "A-B=1" }, "has 'A-B=1': 'A-B' is not a property name" },
        { { "--package", "all:{M}", "--properties", "=1" }, "has '=1', which is not NAME=VALUE" },
        { { "--package", "all:{M}", "--properties", "A=" + std::string(STUB_PKG_PROPS_MAX, 'v') },
          "bytes; a launcher reads at most 2047" },
        { { "--package", "all:{M}", "--hidden-properties", "KEY,,B" }, "--hidden-properties 'KEY,,B': '' is not a property"
                                                                       " name" },
        { { "--package", "all:{M}", "--hidden-properties", "KEY;B" }, "'KEY;B' is not a property name" },
        { { "--package", "all:{E}", "--properties", "A=1" }, "--properties does not apply to the program" },
        { { "--package", "all:{E}", "--keep-on-uninstall" }, "--keep-on-uninstall does not apply to the program" },
        { { "--package", "all:{M}", "--wait-for-children" }, "--wait-for-children does not apply to the Windows Installer" },
        { { "--package", "all:{C}", "--keep-on-uninstall" }, "--keep-on-uninstall does not apply to 'data.cab'" },
        { { "--package", "all:{M}", "--keep-on-uninstall", "--keep-on-uninstall" },
          "--keep-on-uninstall is given twice for package 1" },
        { { "--keep-on-uninstall", "--package", "all:{M}" }, "--keep-on-uninstall must follow the --package it belongs to" },
        { { "--package", "all:{M}", "--keep-on-uninstall=yes" }, "--keep-on-uninstall" },
        /* The package's own name. */
        { { "--package", "all:{E}=setup.txt" }, "the file name 'setup.txt' does not end in .msi, .exe or .cab" },
    };
    // Each case must fail with exit code 2 and an error containing the case's fragment, after the
    // keys in both the arguments and the fragment are expanded.
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.Fragment);
        // Replaces every occurrence of each key, not just the first. Fragments such as "package
        // '{M}': ..." must name the same real path the arguments were given.
        auto expand = [&](std::string Text) {
            for (const auto &[Key, Value] : { std::pair<std::string, std::string>{ "{E}", m_Exe }, { "{M}", m_Msi },
                                              { "{C}", m_Cab } })
                for (size_t off; (off = Text.find(Key)) != std::string::npos;)
                    Text.replace(off, 3, Value);
            return Text;
        };
        // The stub is fixed, so any failure comes from the case's own arguments.
        std::vector<std::string> Args = { KELB_PACK_EXE, "--stub", stubPath("stub64-linked"), "--out", path("out.exe") };
        for (const std::string &Arg : Case.Args)
            Args.push_back(expand(Arg));
        expectFailure(Args, 2, expand(Case.Fragment));
    }
}

/* list and list --json show each run package's settings: the record's, or
 * the defaults; a .cab has none, a .msi no arguments and codes, a program
 * no properties. Packed values of hidden properties are masked. */
TEST_F(PkgSettingsTest, ListShowsTheSettings)
{
    // One launcher with four packages: an .exe with every program setting, the .msi with its
    // properties, hidden names and kept-on-uninstall, the .cab, and a second .exe given nothing.
    // Package 3 thus shows the defaults.
    RUN_RESULT const Result = pack("out.exe", { "--package", "all:" + m_Exe, "--args", "/install /quiet", "--args-passive",
                                                "/install /passive", "--success-codes", "0,1638", "--reboot-codes",
                                                "3010,1641,1", "--skip-if", g_Reg, "--wait-for-children",
                                                "--package", "amd64:" + m_Msi, "--skip-if", "msi-product:" + g_Guid,
                                                "--properties", "LICENSEKEY=ABC-123 ALLUSERS=1 SERVER=\"db 1\"",
                                                "--hidden-properties", "LICENSEKEY", "--keep-on-uninstall",
                                                "--package", "all:" + m_Cab,
                                                "--package", "x86:" + file("in/other.exe", pattern(100, 24)) });
    // Packing succeeds even though some property names draw warnings.
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    /* Public names the package does not define are legal, and usually typos. */
    for (const char *pszName : { "LICENSEKEY", "SERVER" })
        EXPECT_NE(Result.Err.find(std::string("--properties sets ") + pszName + ", which the package does not define"),
                  std::string::npos) << Result.Err;
    // ALLUSERS is set the same way but must draw no warning.
    EXPECT_EQ(Result.Err.find("ALLUSERS"), std::string::npos) << Result.Err;
    // The product code is read from the fixture, so the expected listing follows the package as
    // built.
    std::string const Code = msiProductCode(m_Msi);
    RUN_RESULT const Text = run({ KELB_PACK_EXE, "list", path("out.exe") });
    ASSERT_EQ(Text.rcExit, 0) << Text.Err;
    // The expected tail of the listing. Package 2, the .cab, has no settings block, and
    // LICENSEKEY's value is masked by asterisks.
    std::string const Expected =
        "\npackage 0 settings: SET_00\n"
        "  arguments:         /install /quiet\n"
        "  passive arguments: /install /passive\n"
        "  success codes:     0,1638\n"
        "  reboot codes:      3010,1641,1 (1641: the program has started the restart)\n"
        "  wait for children: yes\n"
        "  skip if:           " + g_Reg + "\n"
        "\npackage 1 settings: SET_01\n"
        "  skip if:           msi-product:" + g_Guid + "\n"
        "  hidden properties: LICENSEKEY\n"
        "  packed scope:      per-machine\n"
        "  properties:        LICENSEKEY=********** ALLUSERS=1 SERVER=\"db 1\"\n"
        "  product code:      " + Code + "\n"
        "  on uninstall:      kept\n"
        "\npackage 3 settings: none given (the defaults)\n"
        "  arguments:         (none)\n"
        "  passive arguments: (the arguments)\n"
        "  success codes:     0\n"
        "  reboot codes:      3010,1641 (1641: the program has started the restart)\n"
        "  wait for children: no\n"
        "  skip if:           (never skipped)\n";
    // The packed value ABC-123 must not appear anywhere in the text, not only in the properties
    // line.
    EXPECT_EQ(Text.Out.find("ABC-123"), std::string::npos) << "a hidden value in the list";
    ASSERT_GE(Text.Out.size(), Expected.size());
    // Only the tail is compared, so the launcher and package lines above the settings need not be
    // spelt out here.
    EXPECT_EQ(Text.Out.substr(Text.Out.size() - Expected.size()), Expected) << Text.Out;

    // JSON has every key for every run package. Settings that do not apply to the package's kind
    // are null rather than missing.
    RUN_RESULT const Json = run({ KELB_PACK_EXE, "list", "--json", path("out.exe") });
    ASSERT_EQ(Json.rcExit, 0) << Json.Err;
    auto const Doc = nlohmann::json::parse(Json.Out);
    ASSERT_EQ(Doc["packages"].size(), 4u);
    EXPECT_EQ(Doc["packages"][0]["settings"], nlohmann::json::parse(R"({"resource": "SET_00",
        "arguments": "/install /quiet", "passive_arguments": "/install /passive", "success_codes": [0, 1638],
        "reboot_codes": [3010, 1641, 1], "skip_if": )" + nlohmann::json(g_Reg).dump()
        + R"(, "hidden_properties": null, "packed_scope": null, "properties": null, "product_code": null,
        "removed_on_uninstall": null, "wait_for_children": true})"));
    EXPECT_EQ(Doc["packages"][1]["settings"], nlohmann::json::parse(R"({"resource": "SET_01", "arguments": null,
        "passive_arguments": null, "success_codes": null, "reboot_codes": null, "skip_if": )"
        + nlohmann::json("msi-product:" + g_Guid).dump() + R"(, "hidden_properties": ["LICENSEKEY"],
        "packed_scope": "per-machine", "properties": "LICENSEKEY=********** ALLUSERS=1 SERVER=\"db 1\"",
        "product_code": ")" + Code + R"(", "removed_on_uninstall": false, "wait_for_children": null})"));
    EXPECT_EQ(Json.Out.find("ABC-123"), std::string::npos) << "a hidden value in the list";
    // The .cab is not run, so its whole settings value is null.
    EXPECT_TRUE(Doc["packages"][2]["settings"].is_null());
    // With no record, the defaults are given as values: success codes [0], reboot codes [3010,
    // 1641], and wait_for_children false. The resource is null.
    EXPECT_EQ(Doc["packages"][3]["settings"], nlohmann::json::parse(R"({"resource": null, "arguments": null,
        "passive_arguments": null, "success_codes": [0], "reboot_codes": [3010, 1641], "skip_if": null,
        "hidden_properties": null, "packed_scope": null, "properties": null, "product_code": null,
        "removed_on_uninstall": null, "wait_for_children": false})"));
}

/** The fixture secret.wxs built by wixl: ALLUSERS as given ("none": no such
 * property), MsiHiddenProperties as given. */
BYTES secretPackage(const std::string &AllUsers, const std::string &Hidden)
{
    // mkdtemp needs a writable buffer ending in XXXXXX, which it fills in place. On failure the
    // function returns no bytes, so the test then fails on the empty package.
    char szDir[] = "/tmp/kelb-pack-secret-XXXXXX";
    if (!mkdtemp(szDir))
        return {};
    std::string const Out = std::string(szDir) + "/s.msi";
    // wixl builds the fixture with the two -D values defining AllUsers and Hidden.
    RUN_RESULT const Result = run({ KELB_WIXL, "-a", "x64", "-D", "AllUsers=" + AllUsers, "-D", "Hidden=" + Hidden,
                                    "-o", Out, std::string(KELB_MSI_FIXTURES) + "/secret.wxs" });
    EXPECT_EQ(Result.rcExit, 0) << Result.Out << Result.Err;
    BYTES Bytes = readFile(Out);
    // The bytes are already read, so the temporary directory and its s.msi can go.
    fs::remove_all(szDir);
    return Bytes;
}

/* build reads each .msi's MsiHiddenProperties (with libmsi, from a package
 * wixl made) and ALLUSERS, and packs the names and the scope in the
 * package's record; list and --json show them. Names are trimmed and taken
 * once; an item that is no property name is dropped with a warning. */
TEST_F(PkgSettingsTest, HiddenPropertiesAndScopeFromThePackage)
{
    // Packed is the ';'-joined text the record must hold, and Names is how list shows it. For
    // example, " KELBSECRET ; ;API_KEY;KELBSECRET" packs as "KELBSECRET;API_KEY": items are
    // trimmed, empty ones dropped, and the repeat taken once.
    struct
    {
        const char *pszAllUsers;
        const char *pszHidden;
        TEXT        Packed;
        uint8_t     enmScope;
        const char *pszScope;
        std::vector<std::string> Names;
        const char *pszWarning;
    } const aCases[] =
    {
        { "none", "KELBSECRET", "KELBSECRET", STUB_MSI_SCOPE_PER_USER, "per-user", { "KELBSECRET" }, nullptr },
        { "1", " KELBSECRET ; ;API_KEY;KELBSECRET", "KELBSECRET;API_KEY", STUB_MSI_SCOPE_PER_MACHINE, "per-machine",
          { "KELBSECRET", "API_KEY" }, nullptr },
        { "2", "Db.Key_2", "Db.Key_2", STUB_MSI_SCOPE_DUAL, "dual-purpose", { "Db.Key_2" }, nullptr },
        { "3", "X", "X", STUB_MSI_SCOPE_UNKNOWN, "unknown", { "X" }, nullptr },
        { "1", "BAD NAME;GOOD", "GOOD", STUB_MSI_SCOPE_PER_MACHINE, "per-machine", { "GOOD" },
          "kelb-pack: warning: package '{M}': MsiHiddenProperties names 'BAD NAME', which is not a property name; the"
          " launcher cannot hide it\n" },
        { "none", ";", {}, STUB_MSI_SCOPE_PER_USER, "per-user", {}, nullptr },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(std::string(Case.pszAllUsers) + " " + Case.pszHidden);
        // Each case rebuilds in/Secret.msi at the same path with that case's ALLUSERS and
        // MsiHiddenProperties.
        std::string const Msi = file("in/Secret.msi", secretPackage(Case.pszAllUsers, Case.pszHidden));
        RUN_RESULT const Result = pack("out.exe", { "--package", "amd64:" + Msi });
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        // No warning expected means stderr must be empty. Otherwise the warning names the package
        // by its real path.
        std::string Warning = Case.pszWarning ? Case.pszWarning : "";
        if (size_t off = Warning.find("{M}"); off != std::string::npos)
            Warning.replace(off, 3, Msi);
        EXPECT_EQ(Result.Err, Warning);
        // Nothing was given on the command line, so the record holds only the hidden names and
        // scope read from the package, plus its product code.
        EXPECT_EQ(extractResource(path("out.exe"), "10/SET_00/0"), msiSettingsBytes({}, Case.Packed, Case.enmScope, Msi));

        RUN_RESULT const Text = run({ KELB_PACK_EXE, "list", path("out.exe") });
        ASSERT_EQ(Text.rcExit, 0) << Text.Err;
        std::string Names;
        for (const std::string &Name : Case.Names)
            Names += (Names.empty() ? "" : ", ") + Name;
        // Without --properties or --keep-on-uninstall, the listing shows no properties and
        // "removed".
        std::string const Expected = "  hidden properties: " + (Names.empty() ? std::string("(none)") : Names) + "\n"
                                     "  packed scope:      " + Case.pszScope + "\n"
                                     "  properties:        (none)\n"
                                     "  product code:      " + msiProductCode(Msi) + "\n"
                                     "  on uninstall:      removed\n";
        ASSERT_GE(Text.Out.size(), Expected.size());
        EXPECT_EQ(Text.Out.substr(Text.Out.size() - Expected.size()), Expected) << Text.Out;

        RUN_RESULT const Json = run({ KELB_PACK_EXE, "list", "--json", path("out.exe") });
        ASSERT_EQ(Json.rcExit, 0) << Json.Err;
        auto const Doc = nlohmann::json::parse(Json.Out);
        EXPECT_EQ(Doc["packages"][0]["settings"]["hidden_properties"], nlohmann::json(Case.Names));
        EXPECT_EQ(Doc["packages"][0]["settings"]["packed_scope"], Case.pszScope);
        fs::remove(path("out.exe"));
    }

    /* More names than a launcher reads: refused, nothing written. */
    std::string Long;
    // Appends "NAME_" plus the current length, separated by ';', until the length reaches
    // STUB_PKG_HIDDEN_MAX. For example, "NAME_0" then ";NAME_6". The lengths only grow, so every
    // name is distinct and deduplication cannot shorten the list below the limit.
    while (Long.size() < STUB_PKG_HIDDEN_MAX)
        Long += (Long.empty() ? "" : ";") + std::string("NAME_") + std::to_string(Long.size());
    std::string const Msi = file("in/Long.msi", secretPackage("1", Long));
    // Too many hidden names is a refusal (exit 2), not a warning, and the message gives the exact
    // byte count.
    expectFailure({ KELB_PACK_EXE, "--stub", stubPath("stub64-linked"), "--out", path("out.exe"), "--package",
                    "amd64:" + Msi }, 2, "package '" + Msi + "': its MsiHiddenProperties names " + std::to_string(Long.size())
                  + " bytes of properties; a launcher reads at most 4095");
}

/* A packed ALLUSERS decides where the package installs: the record's scope
 * (the launcher's refusal under the system account) and the product's, which
 * the list and the manifests show, follow it. */
TEST_F(PkgSettingsTest, PackedAllUsersDecidesTheScope)
{
    // Each case gives the fixture's own ALLUSERS and the --properties packed over it. The expected
    // scope follows the packed value, or the fixture's when ALLUSERS is not packed.
    struct { const char *pszAllUsers, *pszProps, *pszScope; } const aCases[] =
    {
        { "none", "ALLUSERS=1", "per-machine" },
        { "1", "ALLUSERS=\"\"", "per-user" },
        { "1", "ALLUSERS=2 MSIINSTALLPERUSER=1", "dual-purpose" },
        { "none", "ADDLOCAL=ALL", "per-user" },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszProps);
        std::string const Msi = file("in/Secret.msi", secretPackage(Case.pszAllUsers, "KELBSECRET"));
        RUN_RESULT const Result = pack("out.exe", { "--package", "amd64:" + Msi, "--properties", Case.pszProps });
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        RUN_RESULT const Json = run({ KELB_PACK_EXE, "list", "--json", path("out.exe") });
        ASSERT_EQ(Json.rcExit, 0) << Json.Err;
        auto const Doc = nlohmann::json::parse(Json.Out);
        EXPECT_EQ(Doc["packages"][0]["settings"]["packed_scope"], Case.pszScope);
        // The properties text is shown unmasked, since only KELBSECRET is hidden and none of these
        // set it.
        EXPECT_EQ(Doc["packages"][0]["settings"]["properties"], Case.pszProps);
        /* The product's scope resolves a dual-purpose package by MSIINSTALLPERUSER. */
        EXPECT_EQ(Doc["packages"][0]["product"]["scope"],
                  std::string(Case.pszScope) == "dual-purpose" ? "per-user" : Case.pszScope);
        // Each case writes the same out.exe and in/Secret.msi, so out.exe is removed before the
        // next case.
        fs::remove(path("out.exe"));
    }
}

/* A launcher packed before version 2 (a version 1 record for its .msi, or
 * none) is still read: no hidden names, no scope. */
TEST_F(PkgSettingsTest, VersionOneRecordsAreStillListed)
{
    // The package bytes are only a pattern. The header names it p.msi, so list treats it as a
    // Windows Installer package without opening it.
    std::string const Pkg = file("p.bin", pattern(300, 25));
    // Two launchers: one whose SET_00 is the five-field record from settingsBytes, with only a
    // skip condition, and one with no SET_00 at all.
    for (const std::optional<BYTES> &Record : { std::optional<BYTES>(settingsBytes({}, {}, {}, {}, "file:C:\\x")),
                                                std::optional<BYTES>() })
    {
        std::vector<std::string> Args = { KELB_PACK_RAW_EXE, "--stub", stubPath("stub64-linked"), "--out", path("old.exe"),
                                          "--rcdata-hex", "MANIFEST=" + hex(manifestBytes(1)),
                                          "--rcdata-hex", "HDR_00=" + hex(headerBytes(1, "BIN_00", "p.msi")),
                                          "--rcdata", "BIN_00=" + Pkg };
        if (Record)
            Args.insert(Args.end(), { "--rcdata-hex", "SET_00=" + hex(*Record) });
        ASSERT_EQ(run(Args).rcExit, 0);
        RUN_RESULT const Json = run({ KELB_PACK_EXE, "list", "--json", path("old.exe") });
        ASSERT_EQ(Json.rcExit, 0) << Json.Err;
        auto const Doc = nlohmann::json::parse(Json.Out);
        auto const &Settings = Doc["packages"][0]["settings"];
        // A missing record gives null for resource and skip_if, while a present one gives its name
        // and condition.
        EXPECT_EQ(Settings["resource"], Record ? nlohmann::json("SET_00") : nlohmann::json());
        EXPECT_EQ(Settings["skip_if"], Record ? nlohmann::json("file:C:\\x") : nlohmann::json());
        // Even with no record, a .msi lists hidden properties as an empty array, not null, and
        // packed_scope as null.
        EXPECT_EQ(Settings["hidden_properties"], nlohmann::json::array());
        EXPECT_TRUE(Settings["packed_scope"].is_null());
        RUN_RESULT const Text = run({ KELB_PACK_EXE, "list", path("old.exe") });
        ASSERT_EQ(Text.rcExit, 0) << Text.Err;
        // Only a launcher with the record has a settings block in the text listing that shows "not
        // packed".
        if (Record)
            EXPECT_NE(Text.Out.find("  hidden properties: (none)\n  packed scope:      not packed\n"), std::string::npos)
                << Text.Out;
    }
}

/* A record the launcher would refuse makes list and extract fail with exit
 * code 1 and the record's problem; one for an index past the
 * packages is nobody's and is ignored, as the launcher ignores it. */
TEST_F(PkgSettingsTest, DamagedRecordsFailTheCheck)
{
    // A valid record for a program. The cases below break it, or put it on packages that cannot
    // use it.
    BYTES const Good = settingsBytes({}, {}, "/S", {}, {});
    BYTES BadSize = Good;
    // Byte 10 is overwritten with 20, so the size the record states no longer matches its length,
    // as the first case's message expects.
    BadSize[10] = 20;
    // A null fragment means list and extract must both succeed. SET_05 refers to a package index
    // past the only package, so its bad size is ignored.
    struct { const char *pszName; const char *pszFile; BYTES Record; const char *pszFragment; } const aCases[] =
    {
        { "SET_00", "p.exe", BadSize, "package settings SET_00 of 'p.exe': the settings record gives a size other than"
                                      " its own" },
        { "SET_00", "p.exe", BYTES(Good.begin(), Good.begin() + 20), "the settings record is shorter than its header" },
        { "SET_00", "p.msi", Good, "of 'p.msi': the settings record gives a Windows Installer package arguments" },
        { "SET_00", "p.cab", Good, "the settings record gives settings to a package that is not run" },
        { "SET_00", "p.exe", settingsBytes({}, {}, {}, {}, "reg:HKLM"), "has a malformed skip condition" },
        { "SET_00", "p.exe", BYTES(STUB_PKG_SETTINGS_MAX_SIZE + 1, 'K'), "the settings record is longer than a launcher reads" },
        { "SET_00", "p.exe", recbytes::pkgSettingsRecord2({}, "PASSWORD", 0), "the settings record gives settings of Windows"
                                                               " Installer packages (properties, a scope, a product code) to a"
                                                               " package that is not one" },
        { "SET_00", "p.msi", recbytes::pkgSettingsRecord3({}, {}, 1, "ALLUSERS=\"1", {}), "the settings record has packed"
          " properties that are not public NAME=VALUE properties with quotes that pair up" },
        { "SET_00", "p.msi", recbytes::pkgSettingsRecord3({}, {}, 1, {}, "{not-a-guid}"), "the settings record has a product"
          " code that is not a GUID in braces" },
        { "SET_00", "p.msi", recbytes::pkgSettingsRecord2({}, {}, 7), "the settings record gives a package scope this launcher does not"
                                                         " know" },
        { "SET_00", "p.msi", recbytes::pkgSettingsRecord2({}, "A;;B", 1), "the settings record has a hidden property name that is empty" },
        { "SET_00", "p.msi", with(recbytes::pkgSettingsRecord2({}, {}, 1), 8, { 4 }), "has a version this launcher does not know" },
        { "SET_05", "p.exe", BadSize, nullptr },
    };
    // The same pattern bytes serve as the .exe, .msi or .cab; only the header's file name sets the
    // package kind.
    std::string const Pkg = file("p.bin", pattern(300, 25));
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(std::string(Case.pszName) + " " + Case.pszFile);
        // The record goes through a file and --rcdata rather than hex. This also carries the
        // over-long record of STUB_PKG_SETTINGS_MAX_SIZE + 1 bytes.
        std::string const Rec = file("rec.bin", Case.Record);
        // Every case rewrites bad.exe with one package and the case's record under the case's
        // resource name.
        RUN_RESULT const Raw = run({ KELB_PACK_RAW_EXE, "--stub", stubPath("stub64-linked"), "--out", path("bad.exe"),
                                     "--rcdata-hex", "MANIFEST=" + hex(manifestBytes(1)),
                                     "--rcdata-hex", "HDR_00=" + hex(headerBytes(1, "BIN_00", Case.pszFile)),
                                     "--rcdata", "BIN_00=" + Pkg, "--rcdata", std::string(Case.pszName) + "=" + Rec });
        ASSERT_EQ(Raw.rcExit, 0) << Raw.Err;
        for (const char *pszCommand : { "list", "extract" })
        {
            std::vector<std::string> Args = { KELB_PACK_EXE, pszCommand, path("bad.exe") };
            // strcmp returns 0 on a match, so only extract gets the target directory x.
            if (!std::strcmp(pszCommand, "extract"))
                Args.push_back(path("x").string());
            RUN_RESULT const Result = run(Args);
            // An ignored record must not block either command. The directory extract wrote is
            // removed so the later checks that x does not exist stay meaningful.
            if (!Case.pszFragment)
            {
                EXPECT_EQ(Result.rcExit, 0) << Result.Err;
                fs::remove_all(path("x"));
                continue;
            }
            // A refused record gives exit 1, empty stdout and one line on stderr holding the
            // fragment. extract must not have created x.
            EXPECT_EQ(Result.rcExit, 1) << pszCommand;
            EXPECT_EQ(Result.Out, "") << pszCommand;
            EXPECT_NE(Result.Err.find(Case.pszFragment), std::string::npos) << pszCommand << ": " << Result.Err;
            EXPECT_EQ(std::count(Result.Err.begin(), Result.Err.end(), '\n'), 1) << Result.Err;
            EXPECT_FALSE(fs::exists(path("x"))) << pszCommand;
        }
    }
}

} /* anonymous namespace */
