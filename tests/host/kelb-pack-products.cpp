/*
 * Tests of what kelb-pack knows of the packages it packs: refusals of
 * packages that could not install where the launcher would give them to the
 * Windows Installer, the products 'list' shows and their scope, the warning
 * about a launcher called setup.exe, SOURCE_DATE_EPOCH, and signing the
 * packages. Packages are built by wixl from tests/fixtures/msi/product.wxs
 * and changed with msibuild where a test needs what wixl does not make;
 * what kelb-pack writes is read back with msiinfo, pefile and osslsigncode.
 */
#include "kelb-pack-test-util.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace kptest;

namespace {

class ProductsTest : public KelbPackTest
{
public:
    /** A package from the fixture, written under the test directory. */
    std::string msi(const std::string &Rel, const MSI_FACTS &Facts = {})
    {
        return file(Rel, msiPackage(Facts));
    }
    std::string msi(const std::string &Rel, const std::string &Arch)
    {
        MSI_FACTS Facts;
        Facts.Arch = Arch;
        return msi(Rel, Facts);
    }

    /** Changes a package with msitools' msibuild (arguments after the file). */
    void msibuild(const std::string &Path, const std::vector<std::string> &Args)
    {
        std::vector<std::string> Cmd = { KELB_MSIBUILD, Path };
        Cmd.insert(Cmd.end(), Args.begin(), Args.end());
        RUN_RESULT const Result = run(Cmd);
        ASSERT_EQ(Result.rcExit, 0) << Result.Out << Result.Err;
    }

    /** kelb-pack build with an x86 test stub into OUT and these packages. */
    std::vector<std::string> buildArgs(const std::string &Out, const std::vector<std::string> &Packages)
    {
        std::vector<std::string> Args = { KELB_PACK_EXE, "build", "--stub", stubPath("stub32-stripped"), "--out", path(Out) };
        for (const std::string &Pkg : Packages)
        {
            Args.push_back("--package");
            Args.push_back(Pkg);
        }
        return Args;
    }

    nlohmann::json listJson(const std::string &Exe)
    {
        RUN_RESULT const Result = run({ KELB_PACK_EXE, "list", "--json", Exe });
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Err, "");
        return nlohmann::json::parse(Result.Out, nullptr, false);
    }
};

/** Sets an environment variable for the programs the test starts, and
 * restores it afterwards. */
class ScopedEnv
{
public:
    ScopedEnv(const char *pszName, const char *pszValue) : m_Name(pszName)
    {
        const char *pszOld = std::getenv(pszName);
        m_fHad = pszOld != nullptr;
        if (pszOld)
            m_Old = pszOld;
        if (pszValue)
            setenv(pszName, pszValue, 1);
        else
            unsetenv(pszName);
    }
    ~ScopedEnv()
    {
        if (m_fHad)
            setenv(m_Name.c_str(), m_Old.c_str(), 1);
        else
            unsetenv(m_Name.c_str());
    }

private:
    std::string m_Name, m_Old;
    bool        m_fHad = false;
};

/** The PE time stamp of an image as pefile reads it. */
uint32_t peTimeStamp(const std::string &Exe)
{
    RUN_RESULT const Result = run({ KELB_DEBIAN_PYTHON, "-c", "import pefile, sys; "
                                    "print(pefile.PE(sys.argv[1], fast_load=True).FILE_HEADER.TimeDateStamp)", Exe });
    EXPECT_EQ(Result.rcExit, 0) << Result.Err;
    return Result.rcExit == 0 ? (uint32_t)std::stoul(Result.Out) : 0;
}

std::string replaceAll(std::string Text, const std::string &From, const std::string &To)
{
    for (size_t off = 0; (off = Text.find(From, off)) != std::string::npos; off += To.size())
        Text.replace(off, From.size(), To);
    return Text;
}

/* ------------------------------------------------------------------------ */

/* A package that could not install where the launcher would give it to the
 * Windows Installer: refused (exit 2), one line naming the file and the
 * reason, nothing written. {D} is the test directory, {PC} the product code
 * of the first package. */
TEST_F(ProductsTest, RefusesPackagesThatCannotInstall)
{
    struct ROW
    {
        const char              *pszLabel;
        std::function<void(ProductsTest &)> fnMake;     /**< writes a.msi (and b.msi) */
        std::vector<std::string> Packages;
        std::string              Fragment;
    };
    auto copyA = [](ProductsTest &T) { fs::copy_file(T.path("a.msi"), T.path("b.msi")); };
    std::vector<ROW> aRows =
    {
        { "x64-under-x86", [](ProductsTest &T) { T.msi("a.msi", "x64"); }, { "x86:{D}/a.msi" },
          "package '{D}/a.msi' is for the x64 platform and cannot install on a 32-bit host, where its selector x86"
          " installs it: give it as amd64:FILE" },
        { "x64-under-all", [](ProductsTest &T) { T.msi("a.msi", "x64"); }, { "amd64:{D}/c.cab", "all:{D}/a.msi" },
          "package '{D}/a.msi' is for the x64 platform and cannot install on a 32-bit host, where its selector all" },
        { "x64-under-arm64", [](ProductsTest &T) { T.msi("a.msi", "x64"); }, { "arm64:{D}/a.msi" },
          "package '{D}/a.msi' is for the x64 platform, and its selector arm64 gives it only to Arm64 hosts, which take"
          " the amd64 packages where they run x64 programs" },
        { "same-code-arm64-set", [&](ProductsTest &T) { T.msi("a.msi", "x86"); copyA(T); },
          { "arm64:{D}/a.msi", "arm64,x86:{D}/b.msi" }, "have the same ProductCode {PC}" },
        { "same-code-all-arm64", [&](ProductsTest &T) { T.msi("a.msi", "x86"); copyA(T); },
          { "all:{D}/a.msi", "arm64:{D}/b.msi" }, "have the same ProductCode {PC}" },

        { "text-renamed", [](ProductsTest &T) { T.file("a.msi", { 'h', 'e', 'l', 'l', 'o', '\n' }); },
          { "amd64:{D}/a.msi" }, "package '{D}/a.msi' is not a Windows Installer database" },
        { "cabinet-renamed", [](ProductsTest &T) {
              T.file("in.txt", { 'x' });
              ASSERT_EQ(run({ KELB_GCAB, "-c", T.path("a.msi"), T.path("in.txt") }).rcExit, 0);
          }, { "all:{D}/a.msi" }, "package '{D}/a.msi' is not a Windows Installer database" },
        { "truncated", [](ProductsTest &T) {
              BYTES Bytes = msiPackage("x86");
              Bytes.resize(3000);
              T.file("a.msi", Bytes);
          }, { "x86:{D}/a.msi" }, "package '{D}/a.msi' is not a Windows Installer database" },
        { "no-product-code", [](ProductsTest &T) {
              T.msi("a.msi", "x86");
              T.msibuild(T.path("a.msi"), { "-q", "DELETE FROM `Property` WHERE `Property` = 'ProductCode'" });
          }, { "x86:{D}/a.msi" }, "package '{D}/a.msi' has no ProductCode property" },
        { "same-code-x86", [&](ProductsTest &T) { T.msi("a.msi", "x86"); copyA(T); }, { "x86:{D}/a.msi", "x86:{D}/b.msi" },
          "package '{D}/a.msi' and package '{D}/b.msi' have the same ProductCode {PC} and one kind of host would install both" },
        { "same-code-all-amd64", [&](ProductsTest &T) { T.msi("a.msi", "x86"); copyA(T); },
          { "all:{D}/a.msi", "amd64:{D}/b.msi" }, "have the same ProductCode {PC}" },
        { "same-code-amd64-all", [&](ProductsTest &T) { T.msi("a.msi", "x86"); copyA(T); },
          { "amd64:{D}/a.msi", "all:{D}/b.msi" }, "have the same ProductCode {PC}" },
        { "same-code-other-case", [&](ProductsTest &T) {
              T.msi("a.msi", "x64");
              copyA(T);
              std::string Code = msiProperties(T.path("a.msi")).at("ProductCode");
              for (char &ch : Code)
                  ch = (char)std::tolower((unsigned char)ch);
              T.msibuild(T.path("b.msi"), { "-q", "UPDATE `Property` SET `Value` = '" + Code + "' WHERE `Property` = 'ProductCode'" });
          }, { "amd64:{D}/a.msi", "amd64:{D}/b.msi" }, "and one kind of host would install both" },
        /* The later refusal of a package is not reached before the first. */
        { "first-wins", [](ProductsTest &T) { T.msi("a.msi", "x64"); T.file("b.msi", { 'x' }); },
          { "x86:{D}/a.msi", "x86:{D}/b.msi" }, "package '{D}/a.msi' is for the x64 platform" },
    };
    /* An Arm64 package under any selector but arm64 alone. */
    for (const char *pszSelector : { "x86", "amd64", "all", "arm64,amd64" })
        aRows.push_back({ "arm64-elsewhere", [](ProductsTest &T) {
                              T.msi("a.msi", "x64");
                              T.msibuild(T.path("a.msi"), { "-s", "Kelb Test Product", "Corvane", "Arm64;1033" });
                          }, { std::string(pszSelector) + ":{D}/a.msi" },
                          "package '{D}/a.msi' is for the Arm64 platform and installs only on Arm64 hosts, but its"
                          " selector " + std::string(std::string(pszSelector) == "arm64,amd64" ? "amd64,arm64" : pszSelector)
                          + " gives it to other hosts: give it as arm64:FILE" });
    file("c.cab", pattern(100, 1));
    for (const ROW &Row : aRows)
    {
        SCOPED_TRACE(Row.pszLabel);
        Row.fnMake(*this);
        std::vector<std::string> Packages;
        for (const std::string &Pkg : Row.Packages)
            Packages.push_back(replaceAll(Pkg, "{D}", m_Dir.string()));
        std::string Fragment = replaceAll(Row.Fragment, "{D}", m_Dir.string());
        if (Fragment.find("{PC}") != std::string::npos)
            Fragment = replaceAll(Fragment, "{PC}", msiProperties(path("a.msi")).at("ProductCode"));
        expectFailure(buildArgs("out.exe", Packages), 2, Fragment);
        for (const char *pszName : { "a.msi", "b.msi", "in.txt" })
            fs::remove(path(pszName));
    }
}

/* What does install where the launcher puts it is packed: an Intel package
 * for 64-bit hosts, the same product for each kind of host, a cabinet beside
 * them; and list shows exactly the products and versions that went in. */
TEST_F(ProductsTest, PacksWhatInstalls)
{
    MSI_FACTS Intel;
    Intel.Arch = "x86";
    Intel.Version = "2.0.1";
    std::string const A = msi("in/Intel.msi", Intel);
    std::string const B = msi("in/x64.msi", "x64");
    fs::copy_file(A, path("in/Intel-again.msi"));
    std::string const Cab = file("in/data.cab", pattern(333, 2));
    std::string const Arm = msi("in/arm64.msi", "x64");
    msibuild(Arm, { "-s", "Kelb Test Product", "Corvane", "Arm64;1033" });
    struct { std::vector<std::string> Packages; } const aCases[] =
    {
        { { "amd64:" + A } },                                           /* Intel under amd64 */
        { { "x86:" + A, "amd64:" + path("in/Intel-again.msi").string() } },  /* one code, two kinds of host */
        { { "x86:" + A, "amd64:" + B, "all:" + Cab } },
        { { "all:" + A, "amd64:" + B } },
        /* A product for each kind of host, and an x64 package Arm64 hosts
           take beside theirs (they run x64 programs on Windows 11). */
        { { "x86:" + A, "amd64:" + B, "arm64:" + Arm } },
        { { "arm64,amd64:" + B, "arm64:" + Arm, "x86,arm64:" + Cab } },
    };
    for (const auto &Case : aCases)
    {
        RUN_RESULT const Result = run(buildArgs("out.exe", Case.Packages));
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Err, "");
        nlohmann::json const Doc = listJson(path("out.exe"));
        ASSERT_EQ(Doc.at("packages").size(), Case.Packages.size());
        for (size_t i = 0; i < Case.Packages.size(); i++)
        {
            std::string const Input = Case.Packages[i].substr(Case.Packages[i].find(':') + 1);
            nlohmann::json const &Row = Doc.at("packages").at(i);
            /* The selector as given, its kinds in the order x86, amd64, arm64. */
            std::string Selector = Case.Packages[i].substr(0, Case.Packages[i].find(':'));
            Selector = Selector == "arm64,amd64" ? "amd64,arm64" : Selector;
            EXPECT_EQ(Row.at("selector"), Selector);
            if (Input == Cab)
            {
                EXPECT_TRUE(Row.at("product").is_null());
                continue;
            }
            auto const Props = msiProperties(Input);
            EXPECT_EQ(Row.at("product").at("product_code"), Props.at("ProductCode")) << Input;
            EXPECT_EQ(Row.at("product").at("version"), Props.at("ProductVersion")) << Input;
            EXPECT_EQ(Row.at("product").at("name"), Props.at("ProductName")) << Input;
            EXPECT_EQ(Row.at("product").at("upgrade_code"), Props.at("UpgradeCode")) << Input;
        }
        fs::remove(path("out.exe"));
    }
}

/* The scope from ALLUSERS and MSIINSTALLPERUSER, in the table and the JSON. */
TEST_F(ProductsTest, ScopeFromAllUsers)
{
    struct { const char *pszLabel; std::vector<std::pair<const char *, const char *>> Props; const char *pszScope; } const aCases[] =
    {
        { "absent", {}, "per-user" },
        { "one", { { "ALLUSERS", "1" } }, "per-machine" },
        { "two", { { "ALLUSERS", "2" } }, "per-machine" },
        { "two-per-user", { { "ALLUSERS", "2" }, { "MSIINSTALLPERUSER", "1" } }, "per-user" },
        { "two-per-user-0", { { "ALLUSERS", "2" }, { "MSIINSTALLPERUSER", "0" } }, "per-machine" },
        { "one-per-user", { { "ALLUSERS", "1" }, { "MSIINSTALLPERUSER", "1" } }, "per-machine" },
        { "three", { { "ALLUSERS", "3" } }, "unknown" },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszLabel);
        MSI_FACTS Facts;
        Facts.Scope = "perUser";     /* no ALLUSERS row of its own */
        std::string const Pkg = msi("scope.msi", Facts);
        for (const auto &[pszName, pszValue] : Case.Props)
            msibuild(Pkg, { "-q", std::string("INSERT INTO `Property` (`Property`, `Value`) VALUES ('") + pszName
                                  + "', '" + pszValue + "')" });
        RUN_RESULT const Result = run(buildArgs("out.exe", { "amd64:" + Pkg }));
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        nlohmann::json const Doc = listJson(path("out.exe"));
        EXPECT_EQ(Doc.at("packages").at(0).at("product").at("scope"), Case.pszScope);
        auto const Props = msiProperties(Pkg);
        EXPECT_EQ(Doc.at("packages").at(0).at("product").at("allusers"),
                  Props.count("ALLUSERS") ? nlohmann::json(Props.at("ALLUSERS")) : nlohmann::json());
        RUN_RESULT const Text = run({ KELB_PACK_EXE, "list", path("out.exe") });
        EXPECT_NE(Text.Out.find(std::string("\n  scope:        ") + Case.pszScope + "\n"), std::string::npos) << Text.Out;
        fs::remove(path("out.exe"));
        fs::remove(Pkg);
    }
}

/* ------------------------------------------------------------------------ */

/* Where a launcher has packages for Arm64 hosts, a kind of host that gets a
 * product but not a prerequisite (a program, or a package with a skip
 * condition or kept on uninstall) the other kinds get is a warning; a
 * launcher without arm64 packages gets none, as before. */
TEST_F(ProductsTest, WarnsAboutPrerequisitesPerKindOfHost)
{
    std::string const X64 = msi("in/x64.msi", "x64");
    std::string const Intel = msi("in/x86.msi", "x86");
    std::string const Arm = msi("in/arm64.msi", "x64");
    msibuild(Arm, { "-s", "Kelb Test Product", "Corvane", "Arm64;1033" });
    std::string const Exe = file("in/vc_redist.x64.exe", pattern(200, 3));
    std::string const Runtime = msi("in/runtime.msi", "x64");
    std::string const Warning = "kelb-pack: warning: arm64 hosts get a product but not the prerequisite '" + Exe
                              + "' that amd64 hosts get (give it as amd64,arm64:FILE where they need it too)\n";
    struct { const char *pszLabel; std::vector<std::string> Packages; std::vector<std::string> Extra; std::string Err; }
    const aCases[] =
    {
        { "program for amd64 only", { "amd64:" + Exe, "amd64:" + X64, "arm64:" + Arm }, {}, Warning },
        { "program for both", { "arm64,amd64:" + Exe, "amd64:" + X64, "arm64:" + Arm }, {}, "" },
        { "no arm64 packages", { "amd64:" + Exe, "amd64:" + X64, "x86:" + Intel }, {}, "" },
        { "only a product for arm64", { "amd64:" + X64, "arm64:" + Arm }, {}, "" },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszLabel);
        RUN_RESULT const Result = run(buildArgs("out.exe", Case.Packages));
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Err, Case.Err);
        fs::remove(path("out.exe"));
    }
    /* A .msi kept on uninstall is a prerequisite too. */
    std::vector<std::string> Args = buildArgs("out.exe", { "amd64:" + Runtime });
    Args.insert(Args.end(), { "--keep-on-uninstall", "--package", "amd64:" + X64, "--package", "arm64:" + Arm });
    RUN_RESULT const Result = run(Args);
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("arm64 hosts get a product but not the prerequisite '" + Runtime + "'"), std::string::npos)
        << Result.Err;
}

/* An output named setup.exe in any case is written, with one warning line
 * that suggests a name from the product; other names get no warning. The
 * launcher is the same either way. */
TEST_F(ProductsTest, WarnsAboutSetupExe)
{
    MSI_FACTS Facts;
    Facts.Name = "Kelb Test: Product";
    Facts.Version = "4.5.6";
    std::string const Pkg = msi("in/p.msi", Facts);
    RUN_RESULT Result = run(buildArgs("Reference.exe", { "amd64:" + Pkg }));
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    BYTES const Reference = readFile(path("Reference.exe"));
    struct { const char *pszName; bool fWarn; } const aCases[] =
    {
        { "setup.exe", true }, { "Setup.exe", true }, { "SETUP.EXE", true }, { "sub/SeTuP.eXe", true },
        { "Product-1.0-Setup.exe", false }, { "mysetup.exe", false }, { "setup.exe.exe", false },
        { "setup", false }, { "setup.exe.d/out.exe", false },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszName);
        fs::create_directories(path(Case.pszName).parent_path());
        Result = run(buildArgs(Case.pszName, { "amd64:" + Pkg }));
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Out, "");
        std::string const Expected = "kelb-pack: warning: output '" + path(Case.pszName).string() + "' is named setup.exe:"
                                     " Windows loads compatibility libraries into a program of that name before the"
                                     " launcher's own code can protect it; name it after the product, such as"
                                     " Kelb-Test-Product-4.5.6-Setup.exe\n";
        EXPECT_EQ(Result.Err, Case.fWarn ? Expected : "");
        EXPECT_TRUE(readFile(path(Case.pszName)) == Reference);
        fs::remove(path(Case.pszName));
    }
    /* Without a product to name it after, the example is a generic one. */
    file("in/data.cab", pattern(10, 3));
    Result = run(buildArgs("setup.exe", { "all:" + path("in/data.cab").string() }));
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    EXPECT_NE(Result.Err.find("such as Product-1.0-Setup.exe\n"), std::string::npos) << Result.Err;
}

/* SOURCE_DATE_EPOCH is the launcher's PE time stamp, the image stays well
 * formed, and the same inputs give the same bytes; without it the stub's
 * time stamp is kept; a malformed value is refused with nothing written. */
TEST_F(ProductsTest, SourceDateEpoch)
{
    std::string const Pkg = msi("in/p.msi", "x86");
    for (const char *pszStub : { "stub32-linked", "stub64-stripped" })
    {
        SCOPED_TRACE(pszStub);
        auto build = [&](const std::string &Out) {
            RUN_RESULT const Result = run({ KELB_PACK_EXE, "--stub", stubPath(pszStub), "--out", path(Out),
                                            "--package", "all:" + Pkg });
            EXPECT_EQ(Result.rcExit, 0) << Result.Err;
            EXPECT_EQ(Result.Err, "");
            return readFile(path(Out));
        };
        {
            ScopedEnv Unset("SOURCE_DATE_EPOCH", nullptr);
            build("plain.exe");
            EXPECT_EQ(peTimeStamp(path("plain.exe")), peTimeStamp(stubPath(pszStub)));
        }
        std::map<std::string, BYTES> Outputs;
        for (const char *pszValue : { "0", "1", "1700000000", "4294967295" })
        {
            SCOPED_TRACE(pszValue);
            ScopedEnv Set("SOURCE_DATE_EPOCH", pszValue);
            BYTES const One = build("one.exe");
            EXPECT_EQ(peTimeStamp(path("one.exe")), (uint32_t)std::stoul(pszValue));
            RUN_RESULT const Check = run({ KELB_DEBIAN_PYTHON, KELB_PACK_CHECK_PY, path("one.exe") });
            EXPECT_EQ(Check.Out, "pe-check: OK\n") << Check.Err;
            EXPECT_TRUE(build("two.exe") == One) << "two runs with the same value";
            Outputs[pszValue] = One;
        }
        EXPECT_TRUE(Outputs.at("1") != Outputs.at("1700000000"));
        /* Apart from the time stamp and the checksum, the same launcher. */
        BYTES A = Outputs.at("1"), B = readFile(path("plain.exe"));
        ASSERT_EQ(A.size(), B.size());
        size_t cDiffer = 0;
        for (size_t i = 0; i < A.size(); i++)
            cDiffer += A[i] != B[i];
        EXPECT_LE(cDiffer, 8u);
    }

    for (const char *pszValue : { "", "abc", "-1", "+5", " 1", "1 ", "1.5", "4294967296", "99999999999", "0x10", "1e9" })
    {
        SCOPED_TRACE(std::string("'") + pszValue + "'");
        ScopedEnv Set("SOURCE_DATE_EPOCH", pszValue);
        expectFailure({ KELB_PACK_EXE, "--stub", stubPath("stub64-stripped"), "--out", path("bad.exe"),
                        "--package", "all:" + Pkg }, 2,
                      std::string("SOURCE_DATE_EPOCH '") + pszValue + "' is not a time: expected the seconds since 1970"
                      " as a decimal number from 0 to 4294967295");
    }
}

/* ------------------------------------------------------------------------ */

class SignPackagesTest : public ProductsTest
{
public:
    void SetUp() override
    {
        ProductsTest::SetUp();
        for (const char *pszWho : { "ours", "theirs" })
        {
            RUN_RESULT const Result = run({ KELB_OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256",
                                            "-days", "2", "-subj", std::string("/CN=Kelb Test ") + pszWho,
                                            "-addext", "extendedKeyUsage=codeSigning",
                                            "-keyout", path(std::string(pszWho) + "-key.pem"),
                                            "-out", path(std::string(pszWho) + "-cert.pem") });
            ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        }
        fs::create_directories(path("tmp"));
    }

    RUN_RESULT verify(const std::string &File, const char *pszWho)
    {
        return run({ KELB_OSSLSIGNCODE, "verify", "-CAfile", path(std::string(pszWho) + "-cert.pem"), "-in", File });
    }

    /** Signs a file with their certificate: a package signed before packing. */
    std::string signedByThem(const std::string &In, const std::string &Rel)
    {
        RUN_RESULT const Result = run({ KELB_OSSLSIGNCODE, "sign", "-h", "sha256", "-certs", path("theirs-cert.pem"),
                                        "-key", path("theirs-key.pem"), "-in", In, "-out", path(Rel) });
        EXPECT_EQ(Result.rcExit, 0) << Result.Out << Result.Err;
        return path(Rel).string();
    }

    std::vector<std::string> signArgs(bool fResign) const
    {
        std::vector<std::string> Args = { "--sign-cert", path("ours-cert.pem"), "--sign-key", path("ours-key.pem"),
                                          "--sign-packages" };
        if (fResign)
            Args.push_back("--resign-packages");
        return Args;
    }
};

/* build --sign-packages: extracted again, every package osslsigncode
 * verifies, ours signed with our certificate, one signed before packing
 * kept byte for byte (or signed anew with --resign-packages), the launcher
 * too; the inputs are unchanged and no temporary file is left behind. */
TEST_F(SignPackagesTest, EveryFileTheLauncherWritesIsSigned)
{
    std::string const X86 = msi("in/Product-x86.msi", "x86");
    std::string const X64 = signedByThem(msi("in/unsigned-x64.msi", "x64"), "in/Product-x64.msi");
    file("in/data.txt", { 'd', 'a', 't', 'a' });
    ASSERT_EQ(run({ KELB_GCAB, "-c", path("in/Data1.cab"), path("in/data.txt") }).rcExit, 0);
    auto const Inputs = snapshot(path("in"));
    for (bool fResign : { false, true })
    {
        SCOPED_TRACE(fResign ? "resign" : "sign");
        ScopedEnv Tmp("TMPDIR", path("tmp").c_str());
        std::vector<std::string> Args = buildArgs("Product-1.0-Setup.exe", { "x86:" + X86, "amd64:" + X64,
                                                                              "all:" + path("in/Data1.cab").string() });
        for (const std::string &Arg : signArgs(fResign))
            Args.push_back(Arg);
        RUN_RESULT const Result = run(Args);
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Err, "");
        EXPECT_TRUE(snapshot(path("in")) == Inputs) << "the packages given were changed";
        EXPECT_TRUE(fs::is_empty(path("tmp"))) << "left in the temporary directory";
        EXPECT_EQ(verify(path("Product-1.0-Setup.exe"), "ours").rcExit, 0);

        RUN_RESULT const Extracted = run({ KELB_PACK_EXE, "extract", path("Product-1.0-Setup.exe"), path("x") });
        ASSERT_EQ(Extracted.rcExit, 0) << Extracted.Err;
        for (const char *pszName : { "Product-x86.msi", "Product-x64.msi", "Data1.cab" })
        {
            SCOPED_TRACE(pszName);
            std::string const Out = path(std::string("x/") + pszName);
            bool const fTheirs = std::string(pszName) == "Product-x64.msi" && !fResign;
            RUN_RESULT const Good = verify(Out, fTheirs ? "theirs" : "ours");
            EXPECT_EQ(Good.rcExit, 0) << Good.Out << Good.Err;
            EXPECT_NE(verify(Out, fTheirs ? "ours" : "theirs").rcExit, 0) << "signed by the other certificate";
            BYTES const In = readFile(path(std::string("in/") + pszName));
            EXPECT_EQ(readFile(Out) == In, fTheirs) << "kept as it was only when signed already";
        }
        /* The signed packages are still the products that went in. */
        nlohmann::json const Doc = listJson(path("Product-1.0-Setup.exe"));
        EXPECT_EQ(Doc.at("packages").at(0).at("product").at("product_code"), msiProperties(X86).at("ProductCode"));
        EXPECT_EQ(Doc.at("packages").at(1).at("product").at("product_code"), msiProperties(X64).at("ProductCode"));
        fs::remove_all(path("x"));
    }

    /* With SOURCE_DATE_EPOCH and no time-stamp server, signed launchers
     * are reproducible too. */
    ScopedEnv Date("SOURCE_DATE_EPOCH", "1700000000");
    std::vector<BYTES> Outputs;
    for (const char *pszOut : { "r1.exe", "r2.exe" })
    {
        std::vector<std::string> Args = buildArgs(pszOut, { "x86:" + X86, "all:" + path("in/Data1.cab").string() });
        for (const std::string &Arg : signArgs(false))
            Args.push_back(Arg);
        RUN_RESULT const Result = run(Args);
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(verify(path(pszOut), "ours").rcExit, 0);
        Outputs.push_back(readFile(path(pszOut)));
    }
    EXPECT_TRUE(Outputs[0] == Outputs[1]);
}

/* A package that cannot be signed fails the build (exit 1) naming it, and
 * leaves nothing: no output, no temporary copies; signing options that do
 * not go together are refused (exit 2). */
TEST_F(SignPackagesTest, Failures)
{
    std::string const Pkg = msi("in/p.msi", "x86");
    file("in/broken.cab", { 'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 'b' });
    ScopedEnv Tmp("TMPDIR", path("tmp").c_str());
    std::vector<std::string> Args = buildArgs("out.exe", { "x86:" + Pkg, "all:" + path("in/broken.cab").string() });
    for (const std::string &Arg : signArgs(false))
        Args.push_back(Arg);
    expectFailure(Args, 1, "signing package '" + path("in/broken.cab").string() + "' with certificate '"
                  + path("ours-cert.pem").string() + "' failed: ");
    EXPECT_TRUE(fs::is_empty(path("tmp")));

    Args = buildArgs("out.exe", { "x86:" + Pkg });
    Args.insert(Args.end(), { "--sign-cert", path("ours-cert.pem").string(), "--sign-key", path("theirs-key.pem").string(),
                              "--sign-packages" });
    expectFailure(Args, 1, "signing package '" + Pkg + "' with certificate");
    EXPECT_TRUE(fs::is_empty(path("tmp")));

    struct { std::vector<std::string> Extra; std::string Fragment; } const aRefusals[] =
    {
        { { "--sign-packages" }, "--sign-packages needs --sign-cert and --sign-key" },
        { { "--resign-packages" }, "--resign-packages requires --sign-packages" },
        { { "--sign-packages", "--resign-packages" }, "--sign-packages needs --sign-cert and --sign-key" },
        { { "--sign-cert", path("ours-cert.pem"), "--sign-key", path("ours-key.pem"), "--resign-packages" },
          "--resign-packages requires --sign-packages" },
        { { "--sign-packages=yes" }, "--sign-packages takes no value" },
    };
    for (const auto &Case : aRefusals)
    {
        SCOPED_TRACE(Case.Fragment);
        Args = buildArgs("out.exe", { "x86:" + Pkg });
        Args.insert(Args.end(), Case.Extra.begin(), Case.Extra.end());
        expectFailure(Args, 2, Case.Fragment);
    }
}

} /* anonymous namespace */
