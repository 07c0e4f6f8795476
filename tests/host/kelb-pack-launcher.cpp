/*
 * Tests of reading launchers back: 'kelb-pack list' (table and JSON) and
 * 'kelb-pack extract', on launchers kelb-pack made, on launchers damaged
 * afterwards, and on launchers kelb-pack-raw made with faults kelb-pack
 * refuses to write. Sizes and bytes are checked against the inputs, the
 * SHA-256 against coreutils' sha256sum.
 */
#include "kelb-pack-test-util.h"

#include <nlohmann/json.hpp>

using namespace kptest;

namespace {

// One package to be packed: the selector given on the command line, the value the launcher reports
// for it (selector_value in JSON), the input file, the name stored in the launcher and the byte
// count.
struct INPUT_PACKAGE
{
    const char *pszSelector;
    // Passed to msiPackage as "x64" when it is 3 and as "x86" otherwise; list must echo it back
    // unchanged as selector_value.
    uint32_t    enmArch;
    // Only in/p32.msi has a file name that differs from pszName, so it alone makes packThree add
    // an =name suffix.
    const char *pszPath;        /**< under the test directory */
    const char *pszName;        /**< in the launcher */
    // The sizes 70001, 65536 and 1 give an odd size, an exact power of two and a single byte.
    size_t      cb;
};

// Order matters: index i here is the package index that list prints and the i in the HDR_0i and
// BIN_0i resource names the tests expect.
const INPUT_PACKAGE g_aPackages[] =
{
    { "amd64", 3, "in/Product-amd64.msi", "Product-amd64.msi", 70001 },
    { "x86",   2, "in/p32.msi",           "Product-x86.msi",   65536 },
    { "all",   1, "in/common.cab",        "common.cab",        1 },
};

// Adds helpers that build launchers, either through kelb-pack itself or through kelb-pack-raw for
// layouts kelb-pack refuses to write, and that damage them in place.
class LauncherTest : public KelbPackTest
{
public:
    /** Packs the three packages above into Setup.exe; the second is given a
     * name of its own. */
    std::string packThree(const std::string &Stub)
    {
        // The output is always Setup.exe in the test directory, so a second call in one test
        // overwrites the first launcher.
        std::vector<std::string> Args = { KELB_PACK_EXE, "--stub", stubPath(Stub), "--out", path("Setup.exe") };
        for (size_t i = 0; i < std::size(g_aPackages); i++)
        {
            const INPUT_PACKAGE &Pkg = g_aPackages[i];
            // Names without .msi get plain pattern bytes and names with .msi get a database from
            // msiPackage; the seed 100 + i differs for each package, so no two payloads are the
            // same bytes.
            BYTES const Bytes = std::string(Pkg.pszName).find(".msi") == std::string::npos
                              ? pattern(Pkg.cb, 100 + (uint32_t)i)
                              : msiPackage(Pkg.enmArch == 3 ? "x64" : "x86", Pkg.cb, 100 + (uint32_t)i);
            // The input is written first so that list and extract can later be checked against
            // these exact bytes through path(Pkg.pszPath).
            std::string const File = file(Pkg.pszPath, Bytes);
            Args.push_back("--package");
            // For example the second row gives "x86:<dir>/in/p32.msi=Product-x86.msi", while the
            // first gives "amd64:<dir>/in/Product-amd64.msi" with no suffix.
            Args.push_back(std::string(Pkg.pszSelector) + ":" + File
                           + (fs::path(Pkg.pszPath).filename() != Pkg.pszName ? std::string("=") + Pkg.pszName : ""));
        }
        RUN_RESULT const Result = run(Args);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; a failed pack is still reported and the path is returned anyway.
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        return path("Setup.exe").string();
    }

    /** A launcher from kelb-pack-raw with the stub's resources and these. */
    std::string raw(const std::vector<std::string> &Items)
    {
        // Always builds on stub32-stripped and always writes raw.exe; Items are appended
        // unchecked, so they hold the --rcdata and --rcdata-hex pairs that make up the launcher.
        std::vector<std::string> Args = { KELB_PACK_RAW_EXE, "--stub", stubPath("stub32-stripped"), "--out",
                                          path("raw.exe") };
        // Appended after --out, so the resources follow the stub and output options in the order
        // given.
        Args.insert(Args.end(), Items.begin(), Items.end());
        RUN_RESULT const Result = run(Args);
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        return path("raw.exe").string();
    }

    /** Overwrites bytes of a resource in a launcher, at an offset in it. */
    void patch(const std::string &Exe, const std::string &Key, size_t off, const BYTES &Bytes)
    {
        // Key is the resource's type/name/number path as used by the callers, for example
        // 10/HDR_01/0; off counts from the start of that resource's data, not from the start of
        // the file.
        uint64_t const offRes = resourceOffset(Exe, Key);
        BYTES Image = readFile(Exe);
        // Stops the test before std::copy can run past the end of the image; in a void function
        // ASSERT returns at once, so the file is left untouched.
        ASSERT_LE(offRes + off + Bytes.size(), Image.size());
        std::copy(Bytes.begin(), Bytes.end(), Image.begin() + (ptrdiff_t)(offRes + off));
        // The whole image is written back, so only the patched bytes change and the resource sizes
        // stay the same.
        writeFile(Exe, Image);
    }
};

// Zero bytes are added only up to cbPadTo, so a patch carries its own terminator;
// text("..\\evil.msi", 12) is 11 characters plus one zero byte.
BYTES text(const std::string &Text, size_t cbPadTo = 0)
{
    BYTES Bytes(Text.begin(), Text.end());
    if (Bytes.size() < cbPadTo)
        Bytes.resize(cbPadTo, 0);
    return Bytes;
}

// Splits on runs of whitespace, so a table row is compared by its cells and the column widths list
// picks do not matter.
std::vector<std::string> words(const std::string &Line)
{
    std::vector<std::string> Words;
    std::istringstream In(Line);
    for (std::string Word; In >> Word;)
        Words.push_back(Word);
    return Words;
}

/* ------------------------------------------------------------------------ */

class ListStubTest : public LauncherTest,
                     public ::testing::WithParamInterface<std::tuple<const char *, const char *, const char *>>
{
};

/* The table and the JSON show exactly the inputs: selector, name inside the
 * launcher, payload resource, size and SHA-256, and the stub's version and
 * architecture; and for each .msi its product as msitools' msiinfo reads the
 * input file: name, version, manufacturer, codes, platform and scope. */
TEST_P(ListStubTest, ShowsTheInputs)
{
    // pszVersion is nullptr for a stub without a version resource; the table then prints "unknown"
    // and the JSON prints null.
    auto const [pszStub, pszArch, pszVersion] = GetParam();
    std::string const Exe = packThree(pszStub);

    RUN_RESULT const Text = run({ KELB_PACK_EXE, "list", Exe });
    ASSERT_EQ(Text.rcExit, 0) << Text.Err;
    EXPECT_EQ(Text.Err, "");
    std::istringstream Lines(Text.Out);
    std::string Line;
    // The four heading lines come in a fixed order, each read with getline and compared in full.
    std::getline(Lines, Line);
    EXPECT_EQ(Line, "launcher: " + Exe);
    std::getline(Lines, Line);
    EXPECT_EQ(Line, std::string("stub:     version ") + (pszVersion ? pszVersion : "unknown") + ", " + pszArch);
    std::getline(Lines, Line);
    EXPECT_EQ(Line, "defaults: none");
    std::getline(Lines, Line);
    EXPECT_EQ(Line, "packages: 3");
    std::getline(Lines, Line);
    // The column heading is a row of its own and comes before the first package.
    EXPECT_EQ(words(Line), (std::vector<std::string>{ "index", "selector", "file", "name", "resource", "size", "sha-256" }));
    for (size_t i = 0; i < std::size(g_aPackages); i++)
    {
        const INPUT_PACKAGE &Pkg = g_aPackages[i];
        ASSERT_TRUE(std::getline(Lines, Line));
        // The size and SHA-256 come from the input file on disk, not from the launcher, so any
        // change made while packing shows up here.
        EXPECT_EQ(words(Line), (std::vector<std::string>{ std::to_string(i), Pkg.pszSelector, Pkg.pszName,
                                                          "BIN_0" + std::to_string(i), std::to_string(Pkg.cb),
                                                          sha256Of(path(Pkg.pszPath)) }));
    }
    for (size_t i = 0; i < std::size(g_aPackages); i++)
    {
        const INPUT_PACKAGE &Pkg = g_aPackages[i];
        // Only .msi names get a product block, so common.cab adds nothing to this part of the
        // output.
        if (std::string(Pkg.pszName).find(".msi") == std::string::npos)
            continue;
        auto Props = msiProperties(path(Pkg.pszPath));
        std::string const Template = msiTemplate(path(Pkg.pszPath));
        std::vector<std::string> const Expected =
        {
            "",
            "package " + std::to_string(i) + ": " + Pkg.pszName,
            "  product:      " + Props.at("ProductName"),
            "  version:      " + Props.at("ProductVersion"),
            "  manufacturer: " + Props.at("Manufacturer"),
            "  product code: " + Props.at("ProductCode"),
            "  upgrade code: " + Props.at("UpgradeCode"),
            "  platform:     " + Template.substr(0, Template.find(';')),
            "  scope:        " + std::string(Props.count("ALLUSERS") && Props.at("ALLUSERS") == "1" ? "per-machine" : "per-user"),
        };
        for (const std::string &ExpectedLine : Expected)
        {
            ASSERT_TRUE(std::getline(Lines, Line)) << ExpectedLine;
            EXPECT_EQ(Line, ExpectedLine);
        }
    }
    /* Each .msi has the settings record that gives its scope. */
    for (size_t i = 0; i < std::size(g_aPackages); i++)
    {
        const INPUT_PACKAGE &Pkg = g_aPackages[i];
        if (std::string(Pkg.pszName).find(".msi") == std::string::npos)
            continue;
        // Not const, because the product code below is read with operator[].
        auto Props = msiProperties(path(Pkg.pszPath));
        // The settings records follow all the product blocks, again once for each .msi in index
        // order, and name SET_0i after the package index.
        for (const std::string &ExpectedLine : std::vector<std::string>{
                 "", "package " + std::to_string(i) + " settings: SET_0" + std::to_string(i),
                 "  skip if:           (never skipped)", "  hidden properties: (none)",
                 "  packed scope:      " + std::string(Props.count("ALLUSERS") && Props.at("ALLUSERS") == "1"
                                                       ? "per-machine" : "per-user"),
                 "  properties:        (none)", "  product code:      " + Props["ProductCode"],
                 "  on uninstall:      removed" })
        {
            ASSERT_TRUE(std::getline(Lines, Line)) << ExpectedLine;
            EXPECT_EQ(Line, ExpectedLine);
        }
    }
    // Nothing may follow the last settings record; any further line is printed in the failure
    // message.
    EXPECT_FALSE(std::getline(Lines, Line)) << Line;

    RUN_RESULT const Json = run({ KELB_PACK_EXE, "list", "--json", Exe });
    ASSERT_EQ(Json.rcExit, 0) << Json.Err;
    EXPECT_EQ(Json.Err, "");
    // parse throws on malformed output, which fails the test with the exception rather than with a
    // comparison.
    nlohmann::json const Doc = nlohmann::json::parse(Json.Out);
    EXPECT_EQ(Doc.at("launcher"), Exe);
    EXPECT_EQ(Doc.at("architecture"), pszArch);
    if (pszVersion)
        EXPECT_EQ(Doc.at("stub_version"), pszVersion);
    else
        EXPECT_TRUE(Doc.at("stub_version").is_null());
    // The defaults hold exactly one key, installer_exit_codes, set to false; the table prints
    // these same defaults as "none".
    EXPECT_EQ(Doc.at("defaults"), nlohmann::json({ { "installer_exit_codes", false } }));
    ASSERT_EQ(Doc.at("packages").size(), std::size(g_aPackages));
    for (size_t i = 0; i < std::size(g_aPackages); i++)
    {
        const INPUT_PACKAGE &Pkg = g_aPackages[i];
        nlohmann::json const &Row = Doc.at("packages").at(i);
        EXPECT_EQ(Row.at("index"), i);
        EXPECT_EQ(Row.at("selector"), Pkg.pszSelector);
        // A number here, while selector above is the text the selector was given as.
        EXPECT_EQ(Row.at("selector_value"), Pkg.enmArch);
        EXPECT_EQ(Row.at("file_name"), Pkg.pszName);
        // The JSON also names each package's header resource, which the table leaves out.
        EXPECT_EQ(Row.at("header"), "HDR_0" + std::to_string(i));
        EXPECT_EQ(Row.at("resource"), "BIN_0" + std::to_string(i));
        EXPECT_EQ(Row.at("size"), Pkg.cb);
        EXPECT_EQ(Row.at("sha256"), sha256Of(path(Pkg.pszPath)));
        if (std::string(Pkg.pszName).find(".msi") == std::string::npos)
        {
            // A non-database payload that is expected to be one: both product and product_error
            // are null, unlike the case in ListsOddButWorkingLaunchers.
            EXPECT_TRUE(Row.at("product").is_null());
            EXPECT_TRUE(Row.at("product_error").is_null());
            continue;
        }
        auto Props = msiProperties(path(Pkg.pszPath));
        std::string const Template = msiTemplate(path(Pkg.pszPath));
        nlohmann::json const Expected =
        {
            { "name", Props.at("ProductName") },
            { "version", Props.at("ProductVersion") },
            { "manufacturer", Props.at("Manufacturer") },
            { "product_code", Props.at("ProductCode") },
            { "upgrade_code", Props.at("UpgradeCode") },
            { "platform", Template.substr(0, Template.find(';')) },
            { "languages", Template.substr(Template.find(';') + 1) },
            { "scope", Props.count("ALLUSERS") && Props.at("ALLUSERS") == "1" ? "per-machine" : "per-user" },
            { "allusers", Props.count("ALLUSERS") ? nlohmann::json(Props.at("ALLUSERS")) : nlohmann::json() },
        };
        EXPECT_EQ(Row.at("product"), Expected);
        EXPECT_TRUE(Row.at("product_error").is_null());
    }
}

// Three stubs: 32-bit and 64-bit with a version resource, and one without resources, which gives a
// null version.
INSTANTIATE_TEST_SUITE_P(Stubs, ListStubTest,
                         ::testing::Values(std::make_tuple("stub32-linked", "x86", "1.2.3.4"),
                                           std::make_tuple("stub64-stripped", "amd64", "1.2.3.4"),
                                           std::make_tuple("stub32-stripped-nores", "x86", nullptr)),
                         [](const auto &Info) {
                             std::string Name = std::get<0>(Info.param);
                             // The stub name becomes the test name, and '-' is not allowed in a
                             // googletest parameter name, so it is replaced with '_'.
                             std::replace(Name.begin(), Name.end(), '-', '_');
                             return Name;
                         });

/* A launcher without packages, one whose selector matches no host, and one
 * whose stub has no version resource. */
TEST_F(LauncherTest, ListsOddButWorkingLaunchers)
{
    // Packing with no --package at all succeeds and gives a launcher whose packages list is an
    // empty array.
    RUN_RESULT Result = run({ KELB_PACK_EXE, "--stub", stubPath("stub64-linked"), "--out", path("empty.exe") });
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    Result = run({ KELB_PACK_EXE, "list", "--json", path("empty.exe") });
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    EXPECT_EQ(nlohmann::json::parse(Result.Out).at("packages"), nlohmann::json::array());

    std::string const Pkg = file("p.msi", pattern(10, 1));
    // Selector value 5 appears in no row of g_aPackages, and the payload is 10 pattern bytes under
    // an .msi name.
    std::string const Exe = raw({ "--rcdata-hex", "MANIFEST=" + hex(manifestBytes(1)),
                                  "--rcdata-hex", "HDR_00=" + hex(headerBytes(5, "BIN_00", "p.msi")),
                                  "--rcdata", "BIN_00=" + Pkg });
    Result = run({ KELB_PACK_EXE, "list", Exe });
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    // The spaces on both sides make this match a whole table cell showing the unknown selector
    // with its number.
    EXPECT_NE(Result.Out.find("  none(5)  "), std::string::npos) << Result.Out;
    Result = run({ KELB_PACK_EXE, "list", "--json", Exe });
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    nlohmann::json const Doc = nlohmann::json::parse(Result.Out);
    EXPECT_EQ(Doc.at("packages").at(0).at("selector"), "none");
    EXPECT_EQ(Doc.at("packages").at(0).at("selector_value"), 5);
    /* A payload that is no database is listed as such, not refused. */
    EXPECT_TRUE(Doc.at("packages").at(0).at("product").is_null());
    // The package is still listed with exit 0; the failure to read the database is reported in the
    // package's row and does not end the listing.
    EXPECT_EQ(Doc.at("packages").at(0).at("product_error"), "the file is not a Windows Installer database");

    // The 64-bit stub without resources checks the null version on the second architecture too.
    Result = run({ KELB_PACK_EXE, "--stub", stubPath("stub64-stripped-nores"), "--out", path("nover.exe") });
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    Result = run({ KELB_PACK_EXE, "list", "--json", path("nover.exe") });
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    EXPECT_TRUE(nlohmann::json::parse(Result.Out).at("stub_version").is_null());
}

/* ------------------------------------------------------------------------ */

struct DAMAGE
{
    // Shown by SCOPED_TRACE, so a failure names the row.
    const char *pszLabel;
    /** Makes the launcher from the test fixture; returns its path. */
    std::function<std::string(LauncherTest &)> fnMake;
    // A part of the error line that each command must print; it may be the whole message or just
    // its end.
    std::string Fragment;
};

// hex turns each byte into two characters, so cutting the result to 510 characters leaves 255
// bytes.
std::string headerHex(uint32_t enmArch, const std::string &ResName, const std::string &FileName)
{
    return hex(headerBytes(enmArch, ResName, FileName));
}

// The first group patches launchers that kelb-pack built; the offsets show the header layout the
// messages imply: payload name at 4 in a 28-byte field, file name at 32 in a 224-byte field, 256
// bytes in all.
const std::vector<DAMAGE> g_aDamages =
{
    /* Bytes flipped in the resources of a launcher kelb-pack made. */
    { "file-name-unterminated",
      [](LauncherTest &T) { std::string E = T.packThree("stub64-linked"); T.patch(E, "10/HDR_01/0", 32, BYTES(224, 'A')); return E; },
      "package header HDR_01: the file name '" + std::string(224, 'A') + "' has no terminator within its field" },
    { "file-name-traversal",
      [](LauncherTest &T) { std::string E = T.packThree("stub32-linked"); T.patch(E, "10/HDR_00/0", 32, text("..\\evil.msi", 12)); return E; },
      "package header HDR_00: the file name '..\\x5cevil.msi' contains a path separator" },
    { "file-name-absolute",
      [](LauncherTest &T) { std::string E = T.packThree("stub32-linked"); T.patch(E, "10/HDR_02/0", 32, text("/etc/x.cab", 11)); return E; },
      "the file name '/etc/x.cab' contains a path separator" },
    { "file-name-empty",
      [](LauncherTest &T) { std::string E = T.packThree("stub32-linked"); T.patch(E, "10/HDR_02/0", 32, BYTES(1, 0)); return E; },
      "package header HDR_02: the file name '' is empty" },
    { "payload-name-changed",
      [](LauncherTest &T) { std::string E = T.packThree("stub64-stripped"); T.patch(E, "10/HDR_01/0", 4, text("BIN_77")); return E; },
      "payload BIN_77 named by HDR_01 is missing" },
    { "payload-name-unterminated",
      [](LauncherTest &T) { std::string E = T.packThree("stub64-stripped"); T.patch(E, "10/HDR_00/0", 4, BYTES(28, 'B')); return E; },
      "package header HDR_00: the payload name has no terminator within its field" },
    { "payload-name-empty",
      [](LauncherTest &T) { std::string E = T.packThree("stub64-stripped"); T.patch(E, "10/HDR_00/0", 4, BYTES(1, 0)); return E; },
      "package header HDR_00 names no payload" },
    { "payload-name-binary",
      [](LauncherTest &T) { std::string E = T.packThree("stub64-stripped"); T.patch(E, "10/HDR_00/0", 4, BYTES{ 0xff }); return E; },
      "package header HDR_00: the payload name '\\xffIN_00' is not printable ASCII" },
    { "manifest-magic",
      [](LauncherTest &T) { std::string E = T.packThree("stub64-linked"); T.patch(E, "10/MANIFEST/0", 0, text("k")); return E; },
      "the MANIFEST resource does not begin with the magic KelbInstV1" },
    { "manifest-magic-tail",
      [](LauncherTest &T) { std::string E = T.packThree("stub64-linked"); T.patch(E, "10/MANIFEST/0", 14, text("x")); return E; },
      "does not begin with the magic" },
    { "manifest-count",
      [](LauncherTest &T) { std::string E = T.packThree("stub64-linked"); T.patch(E, "10/MANIFEST/0", 15, BYTES{ 4 }); return E; },
      "package header HDR_03 is missing (the manifest counts 4 packages)" },
    /* Launchers kelb-pack would not write. */
    { "header-short",
      [](LauncherTest &T) { return T.raw({ "--rcdata-hex", "MANIFEST=" + hex(manifestBytes(1)),
                                           "--rcdata-hex", "HDR_00=" + headerHex(1, "BIN_00", "a.msi").substr(0, 510),
                                           "--rcdata-hex", "BIN_00=00" }); },
      "package header HDR_00 is 255 bytes, not 256" },
    { "payload-empty",
      [](LauncherTest &T) { return T.raw({ "--rcdata-hex", "MANIFEST=" + hex(manifestBytes(1)),
                                           "--rcdata-hex", "HDR_00=" + headerHex(1, "BIN_00", "a.msi"),
                                           "--rcdata-hex", "BIN_00=" }); },
      "payload BIN_00 named by HDR_00 is empty" },
    { "same-file-name",
      [](LauncherTest &T) { return T.raw({ "--rcdata-hex", "MANIFEST=" + hex(manifestBytes(2)),
                                           "--rcdata-hex", "HDR_00=" + headerHex(1, "BIN_00", "X.msi"),
                                           "--rcdata-hex", "HDR_01=" + headerHex(1, "BIN_01", "x.MSI"),
                                           "--rcdata-hex", "BIN_00=00", "--rcdata-hex", "BIN_01=01" }); },
      "package headers HDR_00 and HDR_01 name the same file 'x.MSI'" },
    { "device-name",
      [](LauncherTest &T) { return T.raw({ "--rcdata-hex", "MANIFEST=" + hex(manifestBytes(1)),
                                           "--rcdata-hex", "HDR_00=" + headerHex(1, "BIN_00", "CON.msi"),
                                           "--rcdata-hex", "BIN_00=00" }); },
      "the file name 'CON.msi' is a reserved device name" },
    { "stream-name",
      [](LauncherTest &T) { return T.raw({ "--rcdata-hex", "MANIFEST=" + hex(manifestBytes(1)),
                                           "--rcdata-hex", "HDR_00=" + headerHex(1, "BIN_00", "c:x.msi"),
                                           "--rcdata-hex", "BIN_00=00" }); },
      "contains a colon (drive or stream)" },
    { "manifest-short",
      [](LauncherTest &T) { return T.raw({ "--rcdata-hex", "MANIFEST=" + hex(manifestBytes(0)).substr(0, 30) }); },
      "the MANIFEST resource is 15 bytes, not 16" },
    { "no-manifest",
      [](LauncherTest &) { return stubPath("stub32-linked"); },
      "it has no MANIFEST resource" },
    { "not-an-image",
      [](LauncherTest &T) { return T.file("text.exe", text("MZ but not really")); },
      "is not a PE image" },
};

/* A launcher the launcher could not use: list (as a table and as JSON) and
 * extract each exit 1 with one line naming it and the first problem, print
 * nothing else and write nothing. */
TEST_F(LauncherTest, DamagedLaunchers)
{
    // Every row is run through table list, JSON list and extract, and each must exit 1 with the
    // row's fragment.
    for (const DAMAGE &Row : g_aDamages)
    {
        SCOPED_TRACE(Row.pszLabel);
        std::string const Exe = Row.fnMake(*this);
        // The table error must also name the launcher by path, in quotes, after the word launcher.
        std::string const Fragment = "launcher '" + Exe + "'";
        expectFailure({ KELB_PACK_EXE, "list", Exe }, 1, Row.Fragment);
        expectFailure({ KELB_PACK_EXE, "list", Exe }, 1, Fragment);
        expectFailure({ KELB_PACK_EXE, "list", "--json", Exe }, 1, Row.Fragment);
        // The out directory is never removed between rows; this works only while a failed extract
        // creates nothing there.
        expectFailure({ KELB_PACK_EXE, "extract", Exe, path("out").string() }, 1, Row.Fragment);
        // Removes the inputs and both launcher names so that each row starts without files left by
        // the row before.
        fs::remove_all(path("in"));
        fs::remove(path("Setup.exe"));
        fs::remove(path("raw.exe"));
    }
}

// Refused command lines exit 2, unlike damaged launchers, which exit 1; the launcher is valid, so
// the arguments alone cause each refusal.
TEST_F(LauncherTest, CommandLineRefusals)
{
    std::string const Exe = packThree("stub32-stripped");
    file("afile", text("x"));
    struct { std::vector<std::string> Args; std::string Fragment; } const aCases[] =
    {
        { { "list" }, "list takes one launcher" },
        { { "list", Exe, Exe }, "list takes one launcher" },
        { { "list", "--xml", Exe }, "unknown argument '--xml'" },
        { { "list", "--json=yes", Exe }, "--json takes no value" },
        { { "list", "--help=1" }, "--help takes no value" },
        { { "extract", "--help=x", Exe, path("x") }, "--help takes no value" },
        { { "build", "--help=x" }, "--help takes no value" },
        { { "list", path("none.exe") }, "cannot open launcher '" + path("none.exe").string() + "'" },
        { { "list", path("in") }, "launcher '" + path("in").string() + "' is not a regular file" },
        { { "extract", Exe }, "extract takes a launcher and a directory" },
        { { "extract", Exe, path("x"), path("y") }, "extract takes a launcher and a directory" },
        { { "extract", "--force", Exe, path("x") }, "unknown argument '--force'" },
        { { "extract", path("none.exe"), path("x") }, "cannot open launcher" },
        { { "extract", Exe, path("afile") }, "'" + path("afile").string() + "' is not a directory" },
        { { "frobnicate" }, "unknown command 'frobnicate'" },
        { {}, "no command given" },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.Fragment);
        // The executable name goes first so that each case lists only the arguments after it.
        std::vector<std::string> Args = { KELB_PACK_EXE };
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        expectFailure(Args, 2, Case.Fragment);
    }
}

/* ------------------------------------------------------------------------ */

/* Extraction writes every package with its bytes under its name, into a
 * new directory or an existing one, and says what it wrote. */
TEST_F(LauncherTest, ExtractWritesThePackages)
{
    std::string const Exe = packThree("stub64-linked");
    fs::create_directories(path("existing"));
    file("existing/other.txt", text("stays"));
    // The same launcher is extracted twice: into a directory extract must create, and into one
    // that already holds an unrelated file.
    for (const char *pszDir : { "new", "existing" })
    {
        SCOPED_TRACE(pszDir);
        RUN_RESULT const Result = run({ KELB_PACK_EXE, "extract", Exe, path(pszDir) });
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Err, "");
        std::string Expected;
        std::map<std::string, BYTES> Files;
        for (const INPUT_PACKAGE &Pkg : g_aPackages)
        {
            // One line for each package in package order: the target path, two spaces, the byte
            // count and "bytes".
            Expected += path(pszDir).string() + "/" + Pkg.pszName + "  " + std::to_string(Pkg.cb) + " bytes\n";
            Files[path(pszDir).string() + "/" + Pkg.pszName] = readFile(path(Pkg.pszPath));
        }
        EXPECT_EQ(Result.Out, Expected);
        // The unrelated file must still be there with its bytes unchanged.
        if (std::string(pszDir) == "existing")
            Files[path("existing/other.txt").string()] = text("stays");
        // The snapshot must equal the map exactly, so any stray or temporary file left in the
        // directory fails the test.
        EXPECT_TRUE(snapshot(path(pszDir)) == Files);
    }
}

/* A file already there is never replaced: refused before anything is
 * written (exit 2), and if writing fails part way (exit 1) nothing is left,
 * not even the directory extraction created. */
TEST_F(LauncherTest, ExtractLeavesNothingBehind)
{
    std::string const Exe = packThree("stub64-linked");
    fs::create_directories(path("dir"));
    file("dir/common.cab", text("mine"));
    // The check runs before writing, so the refusal exits 2 and the directory keeps only
    // common.cab.
    expectFailure({ KELB_PACK_EXE, "extract", Exe, path("dir") }, 2,
                  "'" + path("dir/common.cab").string() + "' exists; it is not replaced");
    // A dangling symlink counts as an existing file even though its target does not exist, so it
    // is refused as well.
    fs::create_symlink("/nonexistent", path("dir/Product-x86.msi"));
    fs::remove(path("dir/common.cab"));
    expectFailure({ KELB_PACK_EXE, "extract", Exe, path("dir") }, 2, "Product-x86.msi' exists");
    fs::remove(path("dir/Product-x86.msi"));

    /* The second package does not fit under the file size limit. */
    expectFailure({ KELB_PACK_EXE, "extract", Exe, path("new") }, 1, "cannot write '" + path("new").string() + "/.kelb-pack-",
                  68 * 1024);
    // Same failure in an existing directory; the checks in the test before rely on it not leaving
    // a partial file there.
    expectFailure({ KELB_PACK_EXE, "extract", Exe, path("dir") }, 1, "File too large", 68 * 1024);
    // Missing parent directories are not created, so a path two levels deep into nothing fails
    // with exit 1.
    expectFailure({ KELB_PACK_EXE, "extract", Exe, path("no/such/dir") }, 1,
                  "cannot create directory '" + path("no/such/dir").string() + "'");
}

} /* anonymous namespace */
