/*
 * Tests of 'kelb-pack manifest --winget': the installer manifest of
 * launchers of each layout, parsed and checked by winget-manifest-check.py
 * (PyYAML) against the schema's rules, the launcher's own --help text and
 * the inputs as independent readers see them (msiinfo, sha256sum); and its
 * refusals, each with nothing written.
 */
#include "kelb-pack-test-util.h"

#include <nlohmann/json.hpp>

using namespace kptest;

namespace {

// The default download address, passed as --url by manifestArgs and expected back unchanged in the
// manifest's url field.
const char g_szUrl[] = "https://downloads.example.com/kelb/Product-1.2.3-Setup.exe";

// Adds to KelbPackTest the steps these tests repeat: editing a package with msibuild, packing a
// launcher, building the manifest command line and checking its output against an expected
// description.
class ManifestTest : public KelbPackTest
{
public:
    // Edits a package in place with an SQL query. A failed ASSERT_EQ here returns only from this
    // helper, so the calling test goes on to its next step.
    void msibuild(const std::string &Path, const std::string &Query)
    {
        RUN_RESULT const Result = run({ KELB_MSIBUILD, Path, "-q", Query });
        ASSERT_EQ(Result.rcExit, 0) << Result.Out << Result.Err;
    }

    /** kelb-pack build: the launcher's path. */
    std::string pack(const std::string &Stub, const std::vector<std::string> &Extra)
    {
        // The output is always Product.exe in the test directory, so each call overwrites the
        // previous launcher; a test that keeps several renames each one before packing the next,
        // as Refusals does.
        std::vector<std::string> Args = { KELB_PACK_EXE, "build", "--stub", stubPath(Stub), "--out", path("Product.exe") };
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        RUN_RESULT const Result = run(Args);
        // EXPECT rather than ASSERT, because googletest's fatal assertions need a function
        // returning void; a failed build still returns the path, and the checks that follow then
        // fail on it.
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        return path("Product.exe").string();
    }

    // Builds the manifest command with an identifier and a URL; the refusal tests replace one of
    // them to test it alone.
    std::vector<std::string> manifestArgs(const std::string &Exe, const std::string &Id = "Corvane.KelbTest",
                                          const std::string &Url = g_szUrl)
    {
        return { KELB_PACK_EXE, "manifest", "--winget", Exe, "--id", Id, "--url", Url };
    }

    /** One Apps & Features entry as the package says it. */
    static nlohmann::json arpEntry(const std::string &Msi)
    {
        // Maps package properties to Apps & Features field names. A property the package lacks
        // leaves its field out; the fourth layout depends on this, because its Manufacturer is
        // deleted and it expects no Publisher.
        auto const Props = msiProperties(Msi);
        nlohmann::ordered_json Entry;
        for (const auto &[pszField, pszProperty] : { std::pair{ "DisplayName", "ProductName" }, std::pair{ "Publisher", "Manufacturer" },
                                                     std::pair{ "DisplayVersion", "ProductVersion" },
                                                     std::pair{ "ProductCode", "ProductCode" }, std::pair{ "UpgradeCode", "UpgradeCode" } })
            if (Props.count(pszProperty))
                Entry[pszField] = Props.at(pszProperty);
        // Every entry is an MSI product, whatever the package.
        Entry["InstallerType"] = "msi";
        return Entry;
    }

    /** Writes the manifest to a file and to standard output, checks they
     * are the same and runs the checker with what the test expects. */
    void checkManifest(const std::vector<std::string> &Args, const nlohmann::json &Expected)
    {
        // Runs the same command twice. The first run writes to standard output and must print
        // nothing on standard error. The second adds --out and must print nothing. The file must
        // match the first run's output byte for byte, so the two output paths cannot drift apart.
        RUN_RESULT const Out = run(Args);
        ASSERT_EQ(Out.rcExit, 0) << Out.Err;
        EXPECT_EQ(Out.Err, "");
        std::vector<std::string> ToFile = Args;
        ToFile.insert(ToFile.end(), { "--out", path("manifest.yaml").string() });
        RUN_RESULT const Written = run(ToFile);
        ASSERT_EQ(Written.rcExit, 0) << Written.Err;
        EXPECT_EQ(Written.Out, "");
        EXPECT_EQ(readText(path("manifest.yaml")), Out.Out);
        // The temporary stream is flushed and closed at the end of this statement, before the
        // checker reads the file.
        std::ofstream(path("expected.json")) << Expected.dump(2);
        // The checker gets the manifest, the expected description and the launcher's --help text,
        // and must print exactly the OK line. The manifest text is added to the failure message so
        // a mismatch shows what was produced.
        RUN_RESULT const Check = run({ KELB_DEBIAN_PYTHON, KELB_WINGET_CHECK_PY, path("manifest.yaml"),
                                       path("expected.json"), KELB_LAUNCHER_HELP });
        EXPECT_EQ(Check.Out, "winget-manifest-check: OK\n") << Check.Err << "\n" << Out.Out;
        EXPECT_EQ(Check.rcExit, 0);
        // Removes both files, so each call in a loop such as the identifier test starts without
        // the last call's output.
        fs::remove(path("manifest.yaml"));
        fs::remove(path("expected.json"));
    }
};

// The expected description of one installer. A null scope means the packages do not agree on one.
// The product code is set only for exactly one package; for installer("x64", nullptr, { All, X64
// }, true, true) scope and product_code are null and entries holds two records, in package order.
// An empty list gives null entries.
nlohmann::json installer(const char *pszArch, const char *pszScope, const std::vector<std::string> &Msis,
                         bool fInstallLocation, bool fCustom)
{
    nlohmann::json Entries = nlohmann::json::array();
    std::string ProductCode;
    for (const std::string &Msi : Msis)
    {
        Entries.push_back(ManifestTest::arpEntry(Msi));
        // Overwritten for each package; it is used only when the list has one package, so it is
        // then that package's code.
        ProductCode = msiProperties(Msi).at("ProductCode");
    }
    return { { "architecture", pszArch },
             { "scope", pszScope ? nlohmann::json(pszScope) : nlohmann::json() },
             { "product_code", Msis.size() == 1 ? nlohmann::json(ProductCode) : nlohmann::json() },
             { "install_location", fInstallLocation },
             { "custom", fCustom },
             { "entries", Msis.empty() ? nlohmann::json() : Entries } };
}

/* ------------------------------------------------------------------------ */

/* Launchers of each layout: one installer per kind of host that gets
 * packages, the products of those packages, the scope they agree on, the
 * product code when there is one product, the exit codes switch unless the
 * launcher has it as a default. */
TEST_F(ManifestTest, DescribesTheLauncher)
{
    /* An x86 launcher with a package for each kind of host and a cabinet. */
    {
        // The cabinet is packed for all hosts but is not an MSI, so the expected installers list
        // only the two products.
        std::string const X86 = msi("a/Product-x86.msi", "x86"), X64 = msi("a/Product-x64.msi", "x64");
        std::string const Cab = file("a/data.cab", pattern(1000, 1));
        std::string const Exe = pack("stub32-linked", { "--package", "x86:" + X86, "--package", "amd64:" + X64,
                                                        "--package", "all:" + Cab });
        checkManifest(manifestArgs(Exe), { { "id", "Corvane.KelbTest" }, { "version", "1.2.3" }, { "url", g_szUrl },
                                           { "sha256", sha256Of(Exe) },
                                           { "installers", { installer("x86", "machine", { X86 }, true, true),
                                                             installer("x64", "machine", { X64 }, true, true) } } });
    }
    /* x86, x64 and Arm64 products, and an x64 prerequisite for Arm64 hosts
     * too: an arm64 installer besides the others, with its own product. */
    {
        std::string const X86 = msi("e/Product-x86.msi", "x86"), X64 = msi("e/Product-x64.msi", "x64");
        // Built as an x64 package first. The next command rewrites its summary information with
        // the template "Arm64;1033", so the package then names Arm64 as its platform.
        std::string const Arm = msi("e/Product-arm64.msi", "x64");
        RUN_RESULT const Template = run({ KELB_MSIBUILD, Arm, "-s", "Kelb Test Product", "Corvane", "Arm64;1033" });
        ASSERT_EQ(Template.rcExit, 0) << Template.Err;
        std::string const Exe = pack("stub32-linked", { "--package", "x86:" + X86, "--package", "amd64:" + X64,
                                                        "--package", "arm64:" + Arm });
        checkManifest(manifestArgs(Exe), { { "id", "Corvane.KelbTest" }, { "version", "1.2.3" }, { "url", g_szUrl },
                                           { "sha256", sha256Of(Exe) },
                                           { "installers", { installer("x86", "machine", { X86 }, true, true),
                                                             installer("x64", "machine", { X64 }, true, true),
                                                             installer("arm64", "machine", { Arm }, true, true) } } });
    }
    /* A package for all hosts beside one for 64-bit hosts: two products
     * there, whose scopes differ, so no scope and no single product code. */
    {
        // The shared package is per-user and the x64 product is not. The x86 installer holds only
        // the shared product and keeps the user scope; the x64 installer holds both, so its scope
        // is null.
        std::string const All = msi("b/Common.msi", "x86", "perUser"), X64 = msi("b/Product-x64.msi", "x64");
        std::string const Exe = pack("stub32-stripped", { "--package", "all:" + All, "--package", "amd64:" + X64 });
        checkManifest(manifestArgs(Exe, "Corvane.Kelb.Test.Suite"),
                      { { "id", "Corvane.Kelb.Test.Suite" }, { "version", "1.2.3" }, { "url", g_szUrl },
                        { "sha256", sha256Of(Exe) },
                        { "installers", { installer("x86", "user", { All }, true, true),
                                          installer("x64", nullptr, { All, X64 }, true, true) } } });
    }
    /* An amd64 launcher packed with --installer-exit-codes: no Custom
     * switch; two per-user products. */
    {
        std::string const One = msi("c/One.msi", "x64", "perUser"), Two = msi("c/Two.msi", "x64", "perUser");
        // With exit codes built in, the expected installer has custom false. The two per-user
        // products agree on scope but give no single product code.
        std::string const Exe = pack("stub64-linked", { "--installer-exit-codes", "--package", "amd64:" + One,
                                                        "--package", "amd64:" + Two });
        checkManifest(manifestArgs(Exe), { { "id", "Corvane.KelbTest" }, { "version", "1.2.3" }, { "url", g_szUrl },
                                           { "sha256", sha256Of(Exe) },
                                           { "installers", { installer("x64", "user", { One, Two }, true, false) } } });
    }
    /* A package without a manufacturer and without an INSTALLDIR directory:
     * no Publisher, no InstallLocation switch; ALLUSERS=2 is per-machine. */
    {
        std::string const Pkg = msi("d/Product.msi", "x64", "perUser", "7.0");
        msibuild(Pkg, "DELETE FROM `Property` WHERE `Property` = 'Manufacturer'");
        // Without an INSTALLDIR directory the expected installer has install_location false.
        msibuild(Pkg, "DELETE FROM `Directory` WHERE `Directory` = 'INSTALLDIR'");
        // The package was made per-user, yet with this property the expected scope is machine.
        msibuild(Pkg, "INSERT INTO `Property` (`Property`, `Value`) VALUES ('ALLUSERS', '2')");
        std::string const Exe = pack("stub64-stripped", { "--package", "amd64:" + Pkg });
        // The scheme is written in capitals and is expected back unchanged, so the URL check
        // accepts either case and the URL is not rewritten.
        nlohmann::json const Expected = { { "id", "Corvane.KelbTest" }, { "version", "7.0" }, { "url", "HTTP://x.example/S.exe" },
                                          { "sha256", sha256Of(Exe) },
                                          { "installers", { installer("x64", "machine", { Pkg }, false, true) } } };
        // Makes sure the missing Publisher is really part of the expectation, so the checker tests
        // its absence.
        ASSERT_FALSE(Expected.at("installers").at(0).at("entries").at(0).contains("Publisher"));
        checkManifest(manifestArgs(Exe, "Corvane.KelbTest", "HTTP://x.example/S.exe"), Expected);
    }
}

/* Identifiers and versions winget takes, at their limits. */
TEST_F(ManifestTest, TakesIdentifiersAtTheLimits)
{
    std::string const X64 = msi("in/p.msi", "x64");
    std::string const Exe = pack("stub64-stripped", { "--package", "amd64:" + X64 });
    std::string const Part32(32, 'p');
    // The literal is split after \xb6 because the hex escape would otherwise take in the following
    // 'd', which is a hex digit.
    std::string const Umlauts = "\xc3\x9cmlaut\xc3\xa4\xc3\xb6\xc3\xbc-Pr\xc3\xb6" "dukt_2";      /* characters, not bytes */
    // The limits accepted: two parts, eight parts, two parts of 32 characters each, non-ASCII
    // letters, and '-', '_' and '+' inside a part.
    for (const std::string &Id : std::vector<std::string>{ "a.b", "a.b.c.d.e.f.g.h", Part32 + "." + Part32,
                                                          "Corvane." + Umlauts, "Corvane.Product-Beta_2+x" })
    {
        SCOPED_TRACE(Id);
        checkManifest(manifestArgs(Exe, Id), { { "id", Id }, { "version", "1.2.3" }, { "url", g_szUrl },
                                               { "sha256", sha256Of(Exe) },
                                               { "installers", { installer("x64", "machine", { X64 }, true, true) } } });
    }
    std::vector<std::string> Args = manifestArgs(Exe);
    // The given version replaces the packages' ProductVersion, blanks and parentheses included.
    Args.insert(Args.end(), { "--package-version", "2024.1 beta (build 7)" });
    checkManifest(Args, { { "id", "Corvane.KelbTest" }, { "version", "2024.1 beta (build 7)" }, { "url", g_szUrl },
                          { "sha256", sha256Of(Exe) },
                          { "installers", { installer("x64", "machine", { X64 }, true, true) } } });
}

/* What winget would not take, and launchers the manifest could not describe
 * truthfully: refused (exit 2) with one line, nothing written. */
TEST_F(ManifestTest, Refusals)
{
    std::string const X64 = msi("in/x64.msi", "x64"), X86 = msi("in/x86.msi", "x86");
    std::string const Newer = msi("in/newer.msi", "x64", "perMachine", "1.2.4");
    std::string const Exe = pack("stub32-stripped", { "--package", "x86:" + X86, "--package", "amd64:" + X64 });
    // Renamed because each pack call writes Product.exe again.
    fs::rename(Exe, path("good.exe"));
    std::string const Good = path("good.exe").string();
    std::string const Out = path("m.yaml").string();

    // Refused identifiers: one part, nine parts, a 33-character part, blanks or a tab, and empty
    // parts from dots. The last identifier has five parts, each within 32 characters, and 132
    // characters in all, yet it gets the same refusal.
    std::vector<std::pair<std::string, std::string>> aIds =
    {
        { "Corvane", "" }, { "a.b.c.d.e.f.g.h.i", "" }, { "Corvane." + std::string(33, 'p'), "" }, { "Corvane .Product", "" },
        { "Corvane.Pro duct", "" }, { "Corvane.Pro\tduct", "" }, { "a..b", "" }, { ".a.b", "" }, { "a.b.", "" },
        { std::string(16, 'x') + "." + std::string(32, 'y') + "." + std::string(32, 'y') + "." + std::string(32, 'y') + "." + std::string(16, 'z'), "" },
    };
    // Built from a std::string, so the literal's terminating NUL is not included and exactly these
    // nine characters are each tried inside a part.
    for (char ch : std::string("\\/:*?\"<>|"))
        aIds.push_back({ std::string("Corvane.Pro") + ch + "duct", "" });
    for (const auto &[Id, Unused] : aIds)
    {
        SCOPED_TRACE(Id);
        std::vector<std::string> Args = manifestArgs(Good, Id);
        // --out is given so that a refusal has a file it could have written.
        Args.insert(Args.end(), { "--out", Out });
        expectFailure(Args, 2, "--id '" + Id + "' is not a winget package identifier: expected 2 to 8 parts separated"
                      " by dots, each 1 to 32 characters without blanks or \\ / : * ? \" < > |");
    }

    struct { std::string Url; const char *pszWhy; } const aUrls[] =
    {
        { "ftp://example.com/S.exe", "is not an http:// or https:// URL with a host" },
        { "https://", "is not an http:// or https:// URL with a host" },
        { "https:///S.exe", "is not an http:// or https:// URL with a host" },
        { "example.com/S.exe", "is not an http:// or https:// URL with a host" },
        { "https://example.com/Product Setup.exe", "has a blank or a control character" },
        { "https://example.com/\x01.exe", "has a blank or a control character" },
        { "https://example.com/" + std::string(2029, 'x'), "is longer than the 2048 characters winget takes" },
    };
    for (const auto &Case : aUrls)
    {
        SCOPED_TRACE(Case.Url);
        expectFailure(manifestArgs(Good, "Corvane.KelbTest", Case.Url), 2, "--url '" + Case.Url + "' " + Case.pszWhy);
    }

    /* Launchers it cannot describe. */
    std::string const Differ = pack("stub32-stripped", { "--package", "x86:" + X86, "--package", "amd64:" + Newer });
    fs::rename(Differ, path("differ.exe"));
    std::string const Only32 = pack("stub32-stripped", { "--package", "x86:" + X86 });
    fs::rename(Only32, path("only32.exe"));
    // A cabinet is the only package, so no .msi has a ProductVersion to take the version from.
    file("in/data.cab", pattern(50, 2));
    std::string const CabOnly = pack("stub64-stripped", { "--package", "amd64:" + path("in/data.cab").string() });
    fs::rename(CabOnly, path("cabonly.exe"));
    std::string const Empty = pack("stub64-stripped", {});
    fs::rename(Empty, path("empty.exe"));
    // Four bytes of text under an .msi name, for the "not a Windows Installer database" refusal.
    file("in/text.msi", { 't', 'e', 'x', 't' });
    // Hex-encodes a package header for kelb-pack-raw, two lowercase digits per byte. The buffer
    // holds the two digits and snprintf's NUL.
    std::string const Hex = [] {
        std::string Text;
        char sz[3];
        for (uint8_t b : headerBytes(2, "BIN_00", "x64.msi"))
        {
            std::snprintf(sz, sizeof(sz), "%02x", b);
            Text += sz;
        }
        return Text;
    }();
    // Packs a launcher directly from resources: a manifest for one package, the given header and
    // the payload file. The launcher's stub is always 32-bit whatever the payload is.
    auto raw = [&](const std::string &Name, const std::string &Payload, const std::string &HeaderHex) {
        std::string Manifest;
        char sz[3];
        for (uint8_t b : manifestBytes(1))
        {
            std::snprintf(sz, sizeof(sz), "%02x", b);
            Manifest += sz;
        }
        RUN_RESULT const Result = run({ KELB_PACK_RAW_EXE, "--stub", stubPath("stub32-stripped"), "--out", path(Name),
                                        "--rcdata-hex", "MANIFEST=" + Manifest, "--rcdata-hex", "HDR_00=" + HeaderHex,
                                        "--rcdata", "BIN_00=" + Payload });
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        return path(Name).string();
    };
    // An x64 package inside a 32-bit launcher, which manifest refuses as being for the x64
    // platform.
    std::string const X64UnderX86 = raw("x64-under-x86.exe", X64, Hex);
    std::string HexText = Hex;
    // Hex offset 64 is header byte 32, and 16 hex digits are 8 bytes.
    HexText.replace(64, 16, "746578742e6d7369");     /* the file name "text.msi" for "x64.msi" and a zero */
    std::string const Text = raw("text.exe", path("in/text.msi").string(), HexText);
    // Each case gives an argument list and a fragment of the one-line error it must produce with
    // exit 2. none.exe is never created.
    struct { std::vector<std::string> Args; std::string Fragment; } const aCases[] =
    {
        { manifestArgs(path("differ.exe")), "package 0 'x86.msi' of launcher '" + path("differ.exe").string()
          + "' has ProductVersion 1.2.3 and package 1 'newer.msi' of launcher '" + path("differ.exe").string()
          + "' 1.2.4: give the package version with --package-version" },
        { manifestArgs(path("only32.exe")), "launcher '" + path("only32.exe").string() + "' installs nothing on 64-bit"
          " hosts, where winget would run its x86 installer too" },
        { manifestArgs(path("cabonly.exe")), "no .msi package has a ProductVersion: give the package version with --package-version" },
        { manifestArgs(path("empty.exe")), "launcher '" + path("empty.exe").string() + "' installs no package on any host" },
        { manifestArgs(X64UnderX86), "package 0 'x64.msi' of launcher '" + X64UnderX86 + "' is for the x64 platform" },
        { manifestArgs(Text), "package 0 'text.msi' of launcher '" + Text + "' is not a Windows Installer database" },
        { manifestArgs(path("none.exe")), "cannot open launcher '" + path("none.exe").string() + "'" },
        { { KELB_PACK_EXE, "manifest", "--winget", Good, "--url", g_szUrl }, "--id is required" },
        { { KELB_PACK_EXE, "manifest", "--winget", Good, "--id", "a.b" }, "--url is required" },
        { { KELB_PACK_EXE, "manifest", Good, "--id", "a.b", "--url", g_szUrl }, "--winget is required" },
        { { KELB_PACK_EXE, "manifest", "--winget=yes", Good, "--id", "a.b", "--url", g_szUrl }, "--winget takes no value" },
        { { KELB_PACK_EXE, "manifest", "--winget", "--id", "a.b", "--url", g_szUrl }, "manifest takes one launcher" },
        { { KELB_PACK_EXE, "manifest", "--winget", Good, Good, "--id", "a.b", "--url", g_szUrl }, "manifest takes one launcher" },
        { { KELB_PACK_EXE, "manifest", "--winget", Good, "--id", "a.b", "--url", g_szUrl, "--yaml" }, "unknown argument '--yaml'" },
        { { KELB_PACK_EXE, "manifest", "--winget", Good, "--id", "a.b", "--url", g_szUrl, "--out", Good },
          "output '" + Good + "' is the launcher '" + Good + "'" },
        { { KELB_PACK_EXE, "manifest", "--winget", Good, "--id", "a.b", "--url", g_szUrl, "--out", path("in").string() },
          "output '" + path("in").string() + "' is a directory" },
        { { KELB_PACK_EXE, "manifest", "--winget", path("differ.exe"), "--id", "a.b", "--url", g_szUrl,
            "--package-version", "1/2" }, "the package version '1/2' is not one winget takes" },
        { { KELB_PACK_EXE, "manifest", "--winget", path("differ.exe"), "--id", "a.b", "--url", g_szUrl,
            "--package-version", std::string(129, '9') }, "is not one winget takes" },
    };
    // Every case is checked the same way: exit 2, the fragment in the error, and nothing written.
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.Fragment);
        expectFailure(Case.Args, 2, Case.Fragment);
    }

    /* A launcher that does not pass the check fails (exit 1). */
    BYTES Damaged = readFile(Good);
    std::string const Magic = "KelbInstV1";
    auto it = std::search(Damaged.begin(), Damaged.end(), Magic.begin(), Magic.end());
    // Stops the test if the marker is absent, so the write below never goes through the end
    // iterator.
    ASSERT_NE(it, Damaged.end());
    *it = 'k';
    std::string const DamagedPath = file("damaged.exe", Damaged);
    expectFailure(manifestArgs(DamagedPath), 1, "launcher '" + DamagedPath + "': the MANIFEST resource does not begin");
}

} /* anonymous namespace */
