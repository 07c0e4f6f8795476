/*
 * Tests of kelb-pack's package reader, which runs libmsi in a child process
 * of its own: packages with one byte changed where libmsi crashes
 * (kelb-pack-msi-damage.h) are refused by build, listed with the reason by
 * list and refused by manifest, and kelb-pack itself never crashes on them;
 * a reader that hangs, spins, takes memory, answers without end, answers
 * nonsense or not at all is stopped and named (KELB_PACK_TEST_MSI_READER,
 * the reader's test hook); the reader holds nothing to write to; and its
 * answer is decoded strictly.
 */
#include "kelb-pack-msi-damage.h"
#include "kelb-pack-test-util.h"
#include "msi-info-wire.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>

using namespace kptest;

namespace {

constexpr const char *g_pszUnreadable = "could not be read as a Windows Installer package: its reader ";
constexpr const char *g_pszCrashed = "could not be read as a Windows Installer package: its reader crashed (";

class MsiReaderTest : public KelbPackTest
{
public:
    void SetUp() override
    {
        KelbPackTest::SetUp();
        m_Good = msiPackage("x86");
    }

    /** The fixture package with a damage, written under the test directory. */
    std::string damagedMsi(const std::string &Rel, kpmsidamage::DAMAGE enm)
    {
        BYTES const Bytes = kpmsidamage::damaged(m_Good, enm);
        EXPECT_FALSE(Bytes.empty()) << "no place for the damage in the fixture package";
        return file(Rel, Bytes);
    }

    std::vector<std::string> buildArgs(const std::string &Out, const std::string &Package)
    {
        return { KELB_PACK_EXE, "build", "--stub", stubPath("stub32-stripped"), "--out", path(Out).string(),
                 "--package", "x86:" + Package };
    }

    /** A launcher from kelb-pack-raw carrying these packages for x86 hosts. */
    std::string rawLauncher(const std::string &Name, const std::vector<std::pair<std::string, std::string>> &Packages)
    {
        std::vector<std::string> Args = { KELB_PACK_RAW_EXE, "--stub", stubPath("stub32-stripped"), "--out",
                                          path(Name).string(), "--rcdata-hex",
                                          "MANIFEST=" + hex(manifestBytes((uint8_t)Packages.size())) };
        for (size_t i = 0; i < Packages.size(); i++)
        {
            std::string const Res = "BIN_0" + std::to_string(i);
            Args.insert(Args.end(), { "--rcdata-hex", "HDR_0" + std::to_string(i) + "=" + hex(headerBytes(1, Res, Packages[i].first)),
                                      "--rcdata", Res + "=" + Packages[i].second });
        }
        RUN_RESULT const Result = run(Args);
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        return path(Name).string();
    }

    BYTES m_Good;
};

/* Each damage crashes libmsi; build refuses the package (exit 2) with one
 * line naming it, and writes nothing. The package it was made from packs. */
TEST_F(MsiReaderTest, BuildRefusesPackagesThatCrashTheReader)
{
    std::string const Good = file("good.msi", m_Good);
    RUN_RESULT const Result = run(buildArgs("good.exe", Good));
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    fs::remove(path("good.exe"));
    for (const auto &Damage : kpmsidamage::g_aDamages)
    {
        SCOPED_TRACE(Damage.pszName);
        std::string const Msi = damagedMsi(std::string(Damage.pszName) + ".msi", Damage.enm);
        expectFailure(buildArgs("out.exe", Msi), 2, "package '" + Msi + "' " + g_pszCrashed);
    }
}

/* A launcher carrying a damaged package is listed, with the reason for that
 * package and the product of the good one beside it, in text and JSON
 * (exit 0); manifest refuses it (exit 2) as any unreadable package. */
TEST_F(MsiReaderTest, ListShowsWhyAPackageCouldNotBeRead)
{
    std::string const Good = file("good.msi", m_Good);
    std::string const Code = msiProductCode(Good);
    for (const auto &Damage : kpmsidamage::g_aDamages)
    {
        SCOPED_TRACE(Damage.pszName);
        std::string const Msi = damagedMsi(std::string(Damage.pszName) + ".msi", Damage.enm);
        std::string const Exe = rawLauncher(std::string(Damage.pszName) + ".exe", { { "bad.msi", Msi }, { "good.msi", Good } });

        RUN_RESULT Result = run({ KELB_PACK_EXE, "list", Exe });
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Err, "");
        EXPECT_NE(Result.Out.find(std::string("package 0: bad.msi\n  no product information: the file ") + g_pszCrashed),
                  std::string::npos) << Result.Out;
        EXPECT_NE(Result.Out.find("  product code: " + Code + "\n"), std::string::npos) << Result.Out;

        Result = run({ KELB_PACK_EXE, "list", "--json", Exe });
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Err, "");
        nlohmann::json const Doc = nlohmann::json::parse(Result.Out, nullptr, false);
        ASSERT_FALSE(Doc.is_discarded()) << Result.Out;
        const nlohmann::json &Bad = Doc.at("packages").at(0);
        EXPECT_TRUE(Bad.at("product").is_null());
        EXPECT_EQ(Bad.at("product_error").get<std::string>().rfind(std::string("the file ") + g_pszCrashed, 0), 0u)
            << Bad.at("product_error");
        EXPECT_EQ(Doc.at("packages").at(1).at("product").at("product_code"), Code);

        expectFailure({ KELB_PACK_EXE, "manifest", "--winget", Exe, "--id", "Corvane.Kelb", "--url",
                        "https://example.invalid/Setup.exe" },
                      2, "package 0 'bad.msi' of launcher '" + Exe + "' " + g_pszCrashed);
    }
}

/* The reader's limits: each misbehaviour ends in a refusal that says what
 * happened, within a few seconds of the 2-second test limit; list shows the
 * same reason. */
TEST_F(MsiReaderTest, ReaderIsStoppedAtItsLimits)
{
    struct ROW
    {
        const char *pszHook;
        const char *pszWhy;
    };
    static const ROW s_aRows[] =
    {
        { "hang",     "did not finish within 2 seconds" },
        { "spin",     "used more than 1 second of processor time" },
        { "allocate", "crashed (" },
        { "flood",    "answered more than 16 MiB" },
        { "garble",   "gave a malformed answer" },
        { "silent",   "ended without an answer" },
    };
    std::string const Good = file("good.msi", m_Good);
    std::string const Exe = rawLauncher("good.exe", { { "good.msi", Good } });
    for (const ROW &Row : s_aRows)
    {
        SCOPED_TRACE(Row.pszHook);
        RUN_OPTIONS Opts;
        Opts.Env = { std::string("KELB_PACK_TEST_MSI_READER=") + Row.pszHook };
        auto const Start = std::chrono::steady_clock::now();
        RUN_RESULT Result = runWith(buildArgs("out.exe", Good), Opts);
        auto const cSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        EXPECT_EQ(Result.rcExit, 2) << Result.Err;
        EXPECT_EQ(Result.Err.rfind("kelb-pack: error: package '" + Good + "' " + g_pszUnreadable + Row.pszWhy, 0), 0u)
            << Result.Err;
        EXPECT_EQ(std::count(Result.Err.begin(), Result.Err.end(), '\n'), 1) << Result.Err;
        EXPECT_LT(cSec, 10.0);
        EXPECT_FALSE(fs::exists(path("out.exe")));

        Result = runWith({ KELB_PACK_EXE, "list", Exe }, Opts);
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_NE(Result.Out.find(std::string("no product information: the file ") + g_pszUnreadable + Row.pszWhy),
                  std::string::npos) << Result.Out;
    }
}

/* The reader holds nothing it could write to but its answer pipe: its
 * standard streams are /dev/null, the package (which build hands over as a
 * descriptor) is open for reading only, kelb-pack's other files (the
 * launcher list reads, build's inputs) are closed, and it may neither grow
 * a file nor dump core. */
TEST_F(MsiReaderTest, ReaderHoldsNothingToWriteTo)
{
    std::string const Good = file("good.msi", m_Good);
    std::string const Other = file("other.msi", msiPackage("x86"));
    std::string const Exe = rawLauncher("good.exe", { { "good.msi", Good } });
    RUN_OPTIONS Opts;
    Opts.Env = { "KELB_PACK_TEST_MSI_READER=inventory" };

    /* "N:r:TARGET ... fsize=0 core=0": the descriptors beyond the standard
       streams, the package's target when there is one. */
    auto check = [](const std::string &Inventory, const std::string &Package) {
        std::istringstream Items(Inventory);
        std::string Item, Read;
        int cPipes = 0, cOthers = 0;
        while (Items >> Item)
        {
            if (Item == "fsize=0" || Item == "core=0")
                continue;
            size_t const offTarget = Item.find(':', Item.find(':') + 1) + 1;
            int const fd = std::stoi(Item);
            std::string const Mode = Item.substr(Item.find(':') + 1, 1), Target = Item.substr(offTarget);
            if (fd < 3)
                EXPECT_EQ(Target, "/dev/null") << Inventory;
            else if (Mode == "w" && Target.rfind("pipe:", 0) == 0)
                cPipes++;
            else if (Mode == "r" && Target == Package)
                Read = Target;
            else
                cOthers++;
        }
        EXPECT_EQ(cPipes, 1) << Inventory;
        EXPECT_EQ(cOthers, 0) << Inventory;
        EXPECT_EQ(Read, Package) << Inventory;
        EXPECT_NE(Inventory.find(" fsize=0 core=0"), std::string::npos) << Inventory;
    };

    RUN_RESULT Result = runWith({ KELB_PACK_EXE, "list", "--json", Exe }, Opts);
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    nlohmann::json const Doc = nlohmann::json::parse(Result.Out, nullptr, false);
    ASSERT_FALSE(Doc.is_discarded()) << Result.Out;
    check(Doc.at("packages").at(0).at("product").at("product_code").get<std::string>(), "");

    /* build warns that each "ProductCode" is no GUID, quoting it. */
    Result = runWith({ KELB_PACK_EXE, "build", "--stub", stubPath("stub32-stripped"), "--out", path("out.exe").string(),
                       "--package", "x86:" + Good, "--package", "x86:" + Other }, Opts);
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    for (const std::string &Package : { Good, Other })
    {
        std::string const Lead = "kelb-pack: warning: package '" + Package + "': its ProductCode '";
        size_t const off = Result.Err.find(Lead);
        ASSERT_NE(off, std::string::npos) << Result.Err;
        check(Result.Err.substr(off + Lead.size(), Result.Err.find('\'', off + Lead.size()) - off - Lead.size()), Package);
    }
}

/* What the reader answers is untrusted: the decoder takes back exactly what
 * the encoder wrote, and nothing else, leaving Info empty. */
TEST(MsiReaderAnswer, IsDecodedStrictly)
{
    MSI_INFO Info;
    Info.Platform       = "x64";
    Info.Languages      = "1033";
    Info.ProductName    = "Kelb Test Product";
    Info.ProductCode    = "{6D1E7F1C-5B0A-4C51-9A5F-2F4B1C8E0A05}";
    Info.AllUsers       = "";
    Info.fInstallDir    = true;
    Info.DefinedNames   = { "ALLUSERS", "INSTALLDIR", "ProductCode" };
    std::string Answer;
    ASSERT_TRUE(msiEncodeInfo(Info, Answer));
    auto decode = [](const std::string &Bytes, MSI_INFO &Out) {
        return msiDecodeInfo((const uint8_t *)Bytes.data(), Bytes.size(), Out);
    };
    MSI_INFO Back;
    ASSERT_TRUE(decode(Answer, Back));
    EXPECT_EQ(Back.Platform, "x64");
    EXPECT_EQ(Back.Languages, "1033");
    EXPECT_EQ(Back.ProductName, Info.ProductName);
    EXPECT_EQ(Back.ProductCode, Info.ProductCode);
    EXPECT_EQ(Back.AllUsers, std::optional<std::string>(""));
    EXPECT_FALSE(Back.ProductVersion.has_value());
    EXPECT_TRUE(Back.fInstallDir);
    EXPECT_EQ(Back.DefinedNames, Info.DefinedNames);

    MSI_INFO Problem;
    Problem.Problem = MSI_PROBLEM_NO_PROPERTIES;
    std::string ProblemAnswer;
    ASSERT_TRUE(msiEncodeInfo(Problem, ProblemAnswer));
    ASSERT_TRUE(decode(ProblemAnswer, Back));
    EXPECT_EQ(Back.Problem, MSI_PROBLEM_NO_PROPERTIES);
    Problem.Problem = "crashed, says the reader";
    std::string Unknown;
    EXPECT_FALSE(msiEncodeInfo(Problem, Unknown));

    auto with = [](std::string Bytes, size_t off, char ch) { Bytes.at(off) = ch; return Bytes; };
    size_t const offFlag = Answer.size() - 4 - 3 * 4 - std::string("ALLUSERSINSTALLDIRProductCode").size() - 1;
    size_t const offName = Answer.find("Kelb");
    struct { const char *pszLabel; std::string Bytes; } const aRows[] =
    {
        { "trailing byte",          Answer + '\0' },
        { "other magic",            with(Answer, 5, '2') },
        { "unknown problem",        with(ProblemAnswer, 6, 3) },
        { "problem and more",       ProblemAnswer + "x" },
        { "flag 2",                 with(Answer, offFlag, 2) },
        { "NUL in a string",        with(Answer, offName, '\0') },
        { "names out of order",     with(Answer, Answer.find("ALLUSERS"), 'Z') },
        { "more names than bytes",  with(Answer, offFlag + 1, 100) },
        { "empty",                  "" },
    };
    ASSERT_EQ(Answer[offFlag], 1);
    for (const auto &Row : aRows)
    {
        SCOPED_TRACE(Row.pszLabel);
        MSI_INFO Out;
        Out.Platform = "stale";
        EXPECT_FALSE(decode(Row.Bytes, Out));
        EXPECT_TRUE(Out.Platform.empty() && Out.DefinedNames.empty() && !Out.ProductName && Out.Problem.empty());
    }
    /* Every answer cut short. */
    for (size_t cb = 0; cb < Answer.size(); cb++)
    {
        MSI_INFO Out;
        EXPECT_FALSE(decode(Answer.substr(0, cb), Out)) << cb;
    }
}

} /* anonymous namespace */
