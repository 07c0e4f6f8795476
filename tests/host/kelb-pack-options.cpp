/*
 * Tests of the defaults kelb-pack packs into a launcher: 'build
 * --installer-exit-codes' writes the options record and nothing else
 * changes, a launcher without defaults has no record at all, 'list' shows
 * them, and a record the launcher would refuse makes list and extract fail.
 * What was written is read back with wrestool and checked with pefile;
 * damaged records come from kelb-pack-raw.
 */
#include "kelb-pack-test-util.h"
#include "record-bytes.h"

#include "KelbStubFormat.h"

#include <nlohmann/json.hpp>

using namespace kptest;

namespace {

using recbytes::optionsRecord;
using recbytes::with;

std::vector<std::string> lines(const std::string &Text)
{
    std::vector<std::string> Lines;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(Line);
    return Lines;
}

class OptionsTest : public KelbPackTest
{
public:
    void SetUp() override
    {
        KelbPackTest::SetUp();
        m_Msi = file("in/Product.msi", msiPackage("x64", 5000, 60));
        m_Cab = file("in/data.cab", pattern(77, 61));
    }

    /** kelb-pack with the two packages and these further arguments. */
    RUN_RESULT pack(const std::string &Stub, const std::string &Out, const std::vector<std::string> &Extra,
                    bool fBuildWord = false)
    {
        std::vector<std::string> Args = { KELB_PACK_EXE };
        if (fBuildWord)
            Args.push_back("build");
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        for (const std::string &Arg : { std::string("--stub"), stubPath(Stub), std::string("--out"), path(Out).string(),
                                        std::string("--package"), "amd64:" + m_Msi, std::string("--package"), "all:" + m_Cab })
            Args.push_back(Arg);
        return run(Args);
    }

    /** kelb-pack-raw: the stub with these resources. */
    std::string raw(const std::string &Stub, const std::string &Out, const std::vector<std::string> &Items)
    {
        std::vector<std::string> Args = { KELB_PACK_RAW_EXE, "--stub", stubPath(Stub), "--out", path(Out) };
        Args.insert(Args.end(), Items.begin(), Items.end());
        RUN_RESULT const Result = run(Args);
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        return path(Out).string();
    }

    /** The resources kelb-pack writes for the two packages, for kelb-pack-raw. */
    std::vector<std::string> packageItems() const
    {
        return { "--rcdata-hex", "MANIFEST=" + hex(manifestBytes(2)),
                 "--rcdata-hex", "HDR_00=" + hex(headerBytes(3, "BIN_00", "Product.msi")),
                 "--rcdata-hex", "HDR_01=" + hex(headerBytes(1, "BIN_01", "data.cab")),
                 "--rcdata", "BIN_00=" + m_Msi, "--rcdata", "BIN_01=" + m_Cab,
                 /* The .msi's scope, which build records for every .msi. */
                 "--rcdata-hex", "SET_00=" + hex(recbytes::pkgSettingsRecord3({}, {}, STUB_MSI_SCOPE_PER_MACHINE, {},
                                                                          msiProductCode(m_Msi))) };
    }

    std::string m_Msi, m_Cab;
};

/* ------------------------------------------------------------------------ */

/* With --installer-exit-codes the launcher has one more resource, OPTIONS,
 * holding exactly the 16-byte record; without it there is no such resource
 * and the launcher is the stub with the package resources only. Everything
 * else is the same bytes either way, and the image stays well formed. */
TEST_F(OptionsTest, BuildWritesTheRecordOnlyWhenAsked)
{
    for (const char *pszStub : { "stub32-linked", "stub64-stripped", "stub64-linked-nores" })
    {
        SCOPED_TRACE(pszStub);
        RUN_RESULT Result = pack(pszStub, "plain.exe", {});
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        Result = pack(pszStub, "flagged.exe", { "--installer-exit-codes" });
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Out, "");
        EXPECT_EQ(Result.Err, "");

        auto const Plain = listResources(path("plain.exe"));
        auto const Flagged = listResources(path("flagged.exe"));
        EXPECT_EQ(Plain.count("10/OPTIONS/0"), 0u);
        auto Expected = Plain;
        Expected["10/OPTIONS/0"] = 16;
        EXPECT_EQ(Flagged, Expected);
        EXPECT_EQ(extractResource(path("flagged.exe"), "10/OPTIONS/0"), optionsRecord(1));
        for (const auto &[Key, cb] : Plain)
            EXPECT_TRUE(extractResource(path("flagged.exe"), Key) == extractResource(path("plain.exe"), Key)) << Key;
        for (const char *pszExe : { "plain.exe", "flagged.exe" })
        {
            RUN_RESULT const Check = run({ KELB_DEBIAN_PYTHON, KELB_PACK_CHECK_PY, path(pszExe) });
            EXPECT_EQ(Check.Out, "pe-check: OK\n") << pszExe << Check.Err;
        }

        /* Byte for byte what the writer makes of exactly those resources:
         * nothing else is added with or without the option. */
        std::vector<std::string> Items = packageItems();
        EXPECT_TRUE(readFile(raw(pszStub, "raw-plain.exe", Items)) == readFile(path("plain.exe")));
        Items.push_back("--rcdata-hex");
        Items.push_back("OPTIONS=" + hex(optionsRecord(1)));
        EXPECT_TRUE(readFile(raw(pszStub, "raw-flagged.exe", Items)) == readFile(path("flagged.exe")));

        /* The option anywhere, after the command word, or twice: the same launcher. */
        struct { std::vector<std::string> Extra; bool fBuildWord; } const aSpellings[] =
        {
            { { "--installer-exit-codes" }, true },
            { { "--installer-exit-codes", "--installer-exit-codes" }, false },
        };
        for (const auto &Spelling : aSpellings)
        {
            Result = pack(pszStub, "again.exe", Spelling.Extra, Spelling.fBuildWord);
            ASSERT_EQ(Result.rcExit, 0) << Result.Err;
            EXPECT_TRUE(readFile(path("again.exe")) == readFile(path("flagged.exe")));
        }
        for (const char *pszExe : { "plain.exe", "flagged.exe", "raw-plain.exe", "raw-flagged.exe", "again.exe" })
            fs::remove(path(pszExe));
    }
}

/* list shows the defaults after the stub line, and --json as an object with
 * every default, true or false; the rest of the listing is the same as
 * without defaults. extract takes such a launcher as any other. */
TEST_F(OptionsTest, ListShowsTheDefaults)
{
    ASSERT_EQ(pack("stub64-linked", "plain.exe", {}).rcExit, 0);
    ASSERT_EQ(pack("stub64-linked", "flagged.exe", { "--installer-exit-codes" }).rcExit, 0);
    /* Records kelb-pack does not write but a launcher accepts: no flag set,
     * and a longer record whose later fields are all off. */
    std::vector<std::string> Items = packageItems();
    Items.insert(Items.end(), { "--rcdata-hex", "OPTIONS=" + hex(optionsRecord(0)) });
    raw("stub64-linked", "zero.exe", Items);
    Items.back() = "OPTIONS=" + hex(optionsRecord(1, 40));
    raw("stub64-linked", "longer.exe", Items);

    RUN_RESULT const PlainText = run({ KELB_PACK_EXE, "list", path("plain.exe") });
    ASSERT_EQ(PlainText.rcExit, 0) << PlainText.Err;
    std::vector<std::string> const PlainLines = lines(PlainText.Out);
    ASSERT_GE(PlainLines.size(), 4u);
    RUN_RESULT const PlainJson = run({ KELB_PACK_EXE, "list", "--json", path("plain.exe") });
    ASSERT_EQ(PlainJson.rcExit, 0) << PlainJson.Err;

    struct { const char *pszExe; const char *pszDefaults; bool fExitCodes; } const aCases[] =
    {
        { "plain.exe",   "none",                 false },
        { "flagged.exe", "installer-exit-codes", true },
        { "zero.exe",    "none",                 false },
        { "longer.exe",  "installer-exit-codes", true },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszExe);
        std::string const Exe = path(Case.pszExe).string();
        RUN_RESULT const Text = run({ KELB_PACK_EXE, "list", Exe });
        ASSERT_EQ(Text.rcExit, 0) << Text.Err;
        EXPECT_EQ(Text.Err, "");
        std::vector<std::string> Lines = lines(Text.Out);
        ASSERT_EQ(Lines.size(), PlainLines.size());
        EXPECT_EQ(Lines[0], "launcher: " + Exe);
        EXPECT_EQ(Lines[1], "stub:     version 1.2.3.4, amd64");
        EXPECT_EQ(Lines[2], std::string("defaults: ") + Case.pszDefaults);
        EXPECT_EQ(std::vector<std::string>(Lines.begin() + 3, Lines.end()),
                  std::vector<std::string>(PlainLines.begin() + 3, PlainLines.end()));

        RUN_RESULT const Json = run({ KELB_PACK_EXE, "list", "--json", Exe });
        ASSERT_EQ(Json.rcExit, 0) << Json.Err;
        EXPECT_EQ(Json.Err, "");
        nlohmann::json Doc = nlohmann::json::parse(Json.Out);
        EXPECT_EQ(Doc.at("defaults"), nlohmann::json({ { "installer_exit_codes", Case.fExitCodes } }));
        nlohmann::json Rest = nlohmann::json::parse(PlainJson.Out);
        for (nlohmann::json *pDoc : { &Doc, &Rest })
        {
            pDoc->erase("launcher");
            pDoc->erase("defaults");
        }
        EXPECT_EQ(Doc, Rest);

        RUN_RESULT const Extracted = run({ KELB_PACK_EXE, "extract", Exe, path("x") });
        ASSERT_EQ(Extracted.rcExit, 0) << Extracted.Err;
        EXPECT_TRUE(readFile(path("x/Product.msi")) == readFile(m_Msi));
        EXPECT_TRUE(readFile(path("x/data.cab")) == readFile(m_Cab));
        fs::remove_all(path("x"));
    }
}

/* ------------------------------------------------------------------------ */

/* A record the launcher would refuse: list (table and JSON) and extract
 * exit 1 with one line naming the launcher and the check's reason, print
 * nothing else and write nothing. */
TEST_F(OptionsTest, DamagedRecords)
{
    fs::create_directories(path("big"));
    std::string const Huge = file("big/options.bin", with(BYTES(1 << 20, 0), 0, optionsRecord(1)));
    struct { const char *pszLabel; std::string Item; const char *pszReason; } const aCases[] =
    {
        { "empty",              "OPTIONS=",                                                 "is shorter than its header" },
        { "too-short",          "OPTIONS=" + hex(optionsRecord(1, 15)),                      "is shorter than its header" },
        { "bad-magic",          "OPTIONS=" + hex(with(optionsRecord(1), 0, { 'k' })),        "does not begin with its magic" },
        { "magic-unterminated", "OPTIONS=" + hex(with(optionsRecord(1), 7, { 'X' })),        "does not begin with its magic" },
        { "version-2",          "OPTIONS=" + hex(with(optionsRecord(1), 8, { 2, 0 })),       "has a version this launcher does not know" },
        { "size-field-wrong",   "OPTIONS=" + hex(with(optionsRecord(1), 10, { 17, 0 })),     "gives a size other than its own" },
        { "size-field-short",   "OPTIONS=" + hex(with(optionsRecord(1, 24), 10, { 16, 0 })), "gives a size other than its own" },
        { "unknown-flag",       "OPTIONS=" + hex(optionsRecord(1 | 0x40)),                   "asks for a setting this launcher does not know" },
        { "later-field-set",    "OPTIONS=" + hex(with(optionsRecord(0, 20), 19, { 1 })),     "asks for a setting this launcher does not know" },
        { "too-long",           "OPTIONS=" + hex(optionsRecord(1, 1025)),                    "is longer than a launcher reads" },
        { "huge",               "OPTIONS=" + Huge,                                          "is longer than a launcher reads" },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszLabel);
        std::vector<std::string> Items = packageItems();
        Items.push_back(Case.Item.rfind("OPTIONS=/", 0) == 0 ? "--rcdata" : "--rcdata-hex");
        Items.push_back(Case.Item);
        std::string const Exe = raw("stub32-stripped", "damaged.exe", Items);
        std::string const Message = "launcher '" + Exe + "': the options record " + Case.pszReason + "\n";
        for (const std::vector<std::string> &Args : { std::vector<std::string>{ KELB_PACK_EXE, "list", Exe },
                                                      std::vector<std::string>{ KELB_PACK_EXE, "list", "--json", Exe },
                                                      std::vector<std::string>{ KELB_PACK_EXE, "extract", Exe, path("x") } })
        {
            SCOPED_TRACE(Args[1]);
            expectFailure(Args, 1, Message);
            EXPECT_FALSE(fs::exists(path("x")));
        }
        fs::remove(path("damaged.exe"));
    }
}

/* A stub that already carries defaults is no stub: refused (exit 2) before
 * anything is written, whether or not defaults are asked for, as is a value
 * given to the option. */
TEST_F(OptionsTest, Refusals)
{
    std::string const WithOptions = raw("stub64-stripped", "opt-stub.exe", { "--rcdata-hex", "OPTIONS=" + hex(optionsRecord(1)) });
    std::string const WithBadOptions = raw("stub32-linked", "bad-stub.exe", { "--rcdata-hex", "options=00" });
    std::string const Out = path("out.exe").string();
    struct { std::vector<std::string> Args; std::string Fragment; } const aCases[] =
    {
        { { "--stub", WithOptions, "--out", Out }, "stub '" + WithOptions + "' already carries defaults (it has an OPTIONS resource)" },
        { { "--stub", WithOptions, "--out", Out, "--installer-exit-codes" }, "stub '" + WithOptions + "' already carries defaults" },
        { { "build", "--installer-exit-codes", "--stub", WithBadOptions, "--out", Out }, "(it has an OPTIONS resource)" },
        { { "--stub", stubPath("stub64-stripped"), "--out", Out, "--installer-exit-codes=yes" }, "--installer-exit-codes takes no value" },
        { { "--stub", stubPath("stub64-stripped"), "--out", Out, "--installer-exit-codes=" }, "--installer-exit-codes takes no value" },
        { { "--stub", stubPath("stub64-stripped"), "--out", Out, "--installer-exit-code" }, "unknown argument '--installer-exit-code'" },
        { { "list", "--installer-exit-codes", WithOptions }, "unknown argument '--installer-exit-codes'" },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.Fragment);
        std::vector<std::string> Args = { KELB_PACK_EXE };
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        expectFailure(Args, 2, Case.Fragment);
    }
}

} /* anonymous namespace */
