/*
 * Tests of kelb-pack and kelb-pack-raw, run as programs on small stubs of
 * both kinds. What they wrote is read back with independent tools: wrestool
 * (the resources and their bytes), objdump (the image and symbol table) and
 * pefile through pe-check.py (checksum, layout, tree order and alignment).
 */
#include "kelb-pack-test-util.h"
#include "record-bytes.h"

#include "KelbStubFormat.h"

#include <set>

using namespace kptest;

namespace {

/* ------------------------------------------------------------------------ */

struct REFUSAL
{
    const char              *pszLabel;
    std::vector<std::string> Args;        /**< after the program; {D} is the test directory */
    std::vector<std::pair<std::string, long>> Files;  /**< name, size; -1 for a directory */
    std::string              Fragment;    /**< in the message; {D} as above */
};

// Replaces every "{D}" in Text with the test directory, searching again from the start after each
// replacement; for example, with the directory D0, "all:{D}/p.msi" becomes "all:D0/p.msi". Text is
// taken by value, so the caller's string stays unchanged.
std::string expand(std::string Text, const fs::path &Dir)
{
    for (size_t off; (off = Text.find("{D}")) != std::string::npos;)
        Text.replace(off, 3, Dir.string());
    return Text;
}

// One row for each way kelb-pack refuses its command line. Files lists what must exist before the
// run: a size of 9 writes that many pattern bytes, 0 writes an empty file and -1 makes a
// directory. In the too-long row, 220 'a' plus ".msi" gives a 224-byte name, one past the 223-byte
// limit.
const std::vector<REFUSAL> g_aRefusals =
{
    { "separator", { "--package", "all:{D}/a\\b.msi" }, { { "a\\b.msi", 9 } },
      "package '{D}/a\\b.msi': the file name 'a\\b.msi' contains a path separator" },
    { "dotdot-backslash", { "--package", "all:{D}/..\\evil.msi" }, { { "..\\evil.msi", 9 } },
      "the file name '..\\evil.msi' contains a path separator" },
    { "drive-colon", { "--package", "all:{D}/c:x.msi" }, { { "c:x.msi", 9 } },
      "the file name 'c:x.msi' contains a colon (drive or stream)" },
    { "stream-colon", { "--package", "x86:{D}/x.msi:s.msi" }, { { "x.msi:s.msi", 9 } },
      "contains a colon (drive or stream)" },
    { "dotdot", { "--package", "all:{D}/.." }, {}, "the file name '..' is '.' or '..'" },
    { "dot", { "--package", "all:{D}/." }, {}, "the file name '.' is '.' or '..'" },
    { "device-con", { "--package", "all:{D}/CON.msi" }, { { "CON.msi", 9 } }, "'CON.msi' is a reserved device name" },
    { "device-nul-space", { "--package", "all:{D}/nul .cab" }, { { "nul .cab", 9 } }, "is a reserved device name" },
    { "device-com1", { "--package", "amd64:{D}/com1.MSI" }, { { "com1.MSI", 9 } }, "is a reserved device name" },
    { "device-lpt-superscript", { "--package", "all:{D}/LPT\xc2\xb9.cab" }, { { "LPT\xc2\xb9.cab", 9 } },
      "is a reserved device name" },
    { "too-long", { "--package", "all:{D}/" + std::string(220, 'a') + ".msi" }, { { std::string(220, 'a') + ".msi", 9 } },
      "is longer than 223 bytes" },
    { "not-utf8", { "--package", "all:{D}/\xff.msi" }, { { "\xff.msi", 9 } }, "is not valid UTF-8" },
    { "overlong-utf8", { "--package", "all:{D}/a\xc0\xaf" "b.msi" }, { { "a\xc0\xaf" "b.msi", 9 } }, "is not valid UTF-8" },
    { "bad-char", { "--package", "all:{D}/a?b.msi" }, { { "a?b.msi", 9 } }, "contains a character not allowed" },
    { "control-char", { "--package", "all:{D}/a\tb.msi" }, { { "a\tb.msi", 9 } }, "contains a character not allowed" },
    { "trailing-space", { "--package", "all:{D}/x.msi " }, { { "x.msi ", 9 } }, "ends with a dot or a space" },
    { "trailing-dot", { "--package", "all:{D}/x.msi." }, { { "x.msi.", 9 } }, "ends with a dot or a space" },
    { "suffix-txt", { "--package", "all:{D}/x.txt" }, { { "x.txt", 9 } }, "'x.txt' does not end in .msi, .exe or .cab" },
    { "suffix-msix", { "--package", "all:{D}/x.msix" }, { { "x.msix", 9 } }, "does not end in .msi, .exe or .cab" },
    { "suffix-bare", { "--package", "all:{D}/msi" }, { { "msi", 9 } }, "'msi' does not end in .msi, .exe or .cab" },
    { "empty", { "--package", "all:{D}/ok.msi", "--package", "all:{D}/e.msi" }, { { "ok.msi", 9 }, { "e.msi", 0 } },
      "package '{D}/e.msi' is empty" },
    { "missing", { "--package", "all:{D}/missing.msi" }, {}, "cannot open package '{D}/missing.msi'" },
    { "directory", { "--package", "all:{D}/d.msi" }, { { "d.msi", -1 } }, "package '{D}/d.msi' is not a regular file" },
    { "same-name", { "--package", "all:{D}/a/X.msi", "--package", "x86:{D}/b/x.MSI" }, { { "a/X.msi", 9 }, { "b/x.MSI", 9 } },
      "packages '{D}/a/X.msi' and '{D}/b/x.MSI' have the same file name" },
    { "same-file-twice", { "--package", "x86:{D}/p.msi", "--package", "amd64:{D}/p.msi" }, { { "p.msi", 9 } },
      "have the same file name 'p.msi'" },
    { "selector", { "--package", "arm:{D}/p.msi" }, { { "p.msi", 9 } },
      "expected all:FILE, x86:FILE, amd64:FILE or arm64:FILE, or kinds separated by commas (arm64,amd64:FILE)" },
    { "selector-zero", { "--package", "0:{D}/p.msi" }, { { "p.msi", 9 } }, "expected all:FILE, x86:FILE, amd64:FILE" },
    { "selector-twice", { "--package", "amd64,amd64:{D}/p.msi" }, { { "p.msi", 9 } }, "expected all:FILE" },
    { "selector-all-in-a-list", { "--package", "all,arm64:{D}/p.msi" }, { { "p.msi", 9 } }, "expected all:FILE" },
    { "selector-empty-kind", { "--package", "arm64,:{D}/p.msi" }, { { "p.msi", 9 } }, "expected all:FILE" },
    { "selector-case", { "--package", "AMD64:{D}/p.msi" }, { { "p.msi", 9 } }, "expected all:FILE" },
    { "out-is-stub", { "--out", "{D}/stub.exe" }, {}, "output '{D}/stub.exe' is the stub '{D}/stub.exe'" },
    { "out-is-stub-dotted", { "--out", "{D}/./stub.exe" }, {}, "is the stub" },
    { "out-is-package", { "--package", "all:{D}/p.msi", "--out", "{D}/p.msi" }, { { "p.msi", 9 } },
      "output '{D}/p.msi' is the package '{D}/p.msi'" },
    { "out-is-directory", { "--out", "{D}/sub" }, { { "sub", -1 } }, "output '{D}/sub' is a directory" },
    { "unknown-option", { "--bogus" }, {}, "unknown argument '--bogus'" },
    { "value-missing", { "--package" }, {}, "--package needs a value" },
    { "value-empty", { "--icon=" }, {}, "--icon needs a value" },
    { "short-options-together", { "-hx" }, {}, "unknown argument '-hx'" },
    { "short-option-with-value", { "-h=1" }, {}, "unknown argument '-h=1'" },
    { "operand", { "stray" }, {}, "unknown argument 'stray'" },
    { "operand-after-dashes", { "--", "--icon" }, {}, "unknown argument '--icon'" },
    { "unknown-before-missing", { "--bogus", "--package" }, {}, "unknown argument '--bogus'" },
};

/* Every refusal: exit 2, one line naming the input, and nothing written.
 * The rows start from a working command line: stub and output in the test
 * directory; a row's arguments come last and win where they repeat. */
TEST_F(KelbPackTest, Refusals)
{
    // The stub is copied into the test directory so that the out-is-stub rows can name it through
    // {D}. It stays there for every row; only the files a row adds are removed again.
    file("stub.exe", readFile(stubPath("stub64-linked")));
    // Each row runs in the same directory, so rows must not depend on the order they run in. That
    // holds only because each row's own files are removed at the end of its pass.
    for (const REFUSAL &Row : g_aRefusals)
    {
        SCOPED_TRACE(Row.pszLabel);
        // The files are created before the command runs, so the refusals for a missing file, a
        // directory or an empty file come from the file's actual state, not from its name.
        for (const auto &[Name, cb] : Row.Files)
        {
            if (cb < 0)
                fs::create_directories(path(Name));
            else
                file(Name, pattern((size_t)cb, 1));
        }
        // This base command would otherwise succeed. The row's arguments are appended after it, so
        // a repeated --out in a row overrides the base output path.
        std::vector<std::string> Args = { KELB_PACK_EXE, "--stub", path("stub.exe"), "--out", path("out.exe") };
        for (const std::string &Arg : Row.Args)
            Args.push_back(expand(Arg, m_Dir));
        // The expected fragment is expanded the same way as the arguments, because the messages
        // name the full paths of the inputs.
        expectFailure(Args, 2, expand(Row.Fragment, m_Dir));
        // remove_all also deletes a directory made for a -1 row. Without this cleanup, a later row
        // with the same name would find that file or directory already there.
        for (const auto &[Name, cb] : Row.Files)
            fs::remove_all(path(Name));
    }
}

/* The output named through links is still the input. */
TEST_F(KelbPackTest, RefusesOutputLinkedToAnInput)
{
    // Two links are tested, one of each kind: a symbolic link to the stub and a hard link to the
    // package. Each is then passed as the output, so the refusal must compare the files themselves
    // and not just the path strings.
    std::string const Stub = file("stub.exe", readFile(stubPath("stub64-linked")));
    std::string const Pkg = file("p.msi", pattern(100, 2));
    fs::create_symlink(Stub, path("stub-link.exe"));
    fs::create_hard_link(Pkg, path("hard.exe"));
    // The message checked here names the path given as the output, not the stub that the link
    // resolves to.
    expectFailure({ KELB_PACK_EXE, "--stub", Stub, "--out", path("stub-link.exe"), "--package", "all:" + Pkg }, 2,
                  "is the stub");
    // A hard link shares the file, not its name. The message therefore pairs the output name
    // hard.exe with the package name p.msi.
    expectFailure({ KELB_PACK_EXE, "--stub", Stub, "--out", path("hard.exe"), "--package", "all:" + Pkg }, 2,
                  "output '" + path("hard.exe").string() + "' is the package '" + Pkg + "'");
}

TEST_F(KelbPackTest, RefusesStubsItCannotUse)
{
    // An .msi package is used so that each run gets past package validation and fails on the stub
    // alone.
    std::string const Pkg = file("p.msi", msiPackage("x86"));
    BYTES const Stub = readFile(stubPath("stub64-stripped"));
    // Each case is a stub that is not a usable PE image. cut.exe keeps only the first 0x100 bytes
    // of a real stub, so it starts like a PE image but ends too early. The empty file fails the
    // same length check as the five text bytes.
    struct { const char *pszName; BYTES Bytes; const char *pszFragment; } const aCases[] =
    {
        { "text.exe",  BYTES{ 'h', 'e', 'l', 'l', 'o' },           "is not a PE image: too short" },
        { "zeros.exe", BYTES(4096, 0),                             "is not a PE image: no MZ signature" },
        { "cut.exe",   BYTES(Stub.begin(), Stub.begin() + 0x100),  "is not a PE image" },
        { "empty.exe", BYTES(),                                    "is not a PE image: too short" },
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszName);
        // The expected message quotes the stub path exactly as it was given, followed by the
        // reason.
        std::string const Path = file(Case.pszName, Case.Bytes);
        expectFailure({ KELB_PACK_EXE, "--stub", Path, "--out", path("out.exe"), "--package", "all:" + Pkg }, 2,
                      "stub '" + Path + "' " + Case.pszFragment);
    }
    // This command has no --package at all. The failure still comes from opening the stub.
    expectFailure({ KELB_PACK_EXE, "--stub", path("none.exe"), "--out", path("out.exe") }, 2,
                  "cannot open stub '" + path("none.exe").string() + "'");
    // When --out is missing, the run is refused even though the stub exists.
    expectFailure({ KELB_PACK_EXE, "--stub", stubPath("stub64-linked") }, 2, "--out is required");

    /* A launcher that already carries packages is no stub. */
    ASSERT_EQ(run({ KELB_PACK_EXE, "--stub", stubPath("stub64-stripped"), "--out", path("packed.exe"),
                    "--package", "all:" + Pkg }).rcExit, 0);
    // The launcher built just above is a valid PE image. It is refused only because its resources
    // already hold packages.
    expectFailure({ KELB_PACK_EXE, "--stub", path("packed.exe"), "--out", path("out.exe"), "--package", "all:" + Pkg },
                  2, "already carries packages");
}

/* 255 packages fit, with three-digit names from 100 on; 256 do not. */
TEST_F(KelbPackTest, PackageCount)
{
    // The loop builds 256 packages. Odd indices are .cab files holding i+1 pattern bytes, and even
    // indices are .msi packages of i+1 bytes. The selector cycles by i % 3 through all, x86 and
    // amd64. For example, i = 123 gives pkg123.cab with the selector all.
    std::vector<std::string> Args = { KELB_PACK_EXE, "--stub", stubPath("stub32-stripped"), "--out", path("out.exe") };
    for (int i = 0; i < 256; i++)
    {
        char szName[32];
        std::snprintf(szName, sizeof(szName), "pkg%03d.%s", i, i % 2 ? "cab" : "msi");
        Args.push_back("--package");
        BYTES const Bytes = i % 2 ? pattern((size_t)i + 1, (uint32_t)i) : msiPackage("x86", (size_t)i + 1, (uint32_t)i);
        Args.push_back((i % 3 == 0 ? "all:" : i % 3 == 1 ? "x86:" : "amd64:") + file(szName, Bytes));
    }
    // The count is checked before anything is written, and the message names both 256 and the
    // limit.
    expectFailure(Args, 2, "256 packages given; a launcher carries at most 255");

    // This drops the last "--package" and its value, leaving 255 packages, indices 0 through 254.
    Args.resize(Args.size() - 2);
    RUN_RESULT const Result = run(Args);
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    auto const List = listResources(path("out.exe"));
    // Resource names use at least two digits: HDR_00 and HDR_99, then HDR_100 from the 101st
    // package on.
    for (const char *pszKey : { "10/MANIFEST/0", "10/HDR_00/0", "10/HDR_99/0", "10/HDR_100/0", "10/HDR_123/0",
                                "10/HDR_254/0", "10/BIN_123/0", "10/BIN_254/0" })
        EXPECT_EQ(List.count(pszKey), 1u) << pszKey;
    EXPECT_EQ(List.count("10/HDR_255/0"), 0u);
    EXPECT_EQ(extractResource(path("out.exe"), "10/MANIFEST/0"), manifestBytes(255));
    // The first argument to headerBytes follows the selector as these tests pair them: 1 for all,
    // 2 for x86, 3 for amd64. Package 123 has 123 % 3 = 0, so it is all and gets 1. Package 100
    // has 100 % 3 = 1, so it is x86 and gets 2.
    EXPECT_EQ(extractResource(path("out.exe"), "10/HDR_123/0"), headerBytes(1, "BIN_123", "pkg123.cab"));
    EXPECT_EQ(extractResource(path("out.exe"), "10/HDR_100/0"), headerBytes(2, "BIN_100", "pkg100.msi"));
    EXPECT_TRUE(extractResource(path("out.exe"), "10/BIN_254/0") == readFile(path("pkg254.msi")));
    // Package 253 has an odd index, so it is a .cab file holding pattern(254, 253) bytes.
    EXPECT_EQ(extractResource(path("out.exe"), "10/BIN_253/0"), pattern(254, 253));
}

/* The help of the tool and of each command: on standard output, exit 0,
 * and the command line each describes. */
TEST_F(KelbPackTest, Help)
{
    // Each case lists the arguments, the exact start of the output and fragments that must appear
    // somewhere in the rest of the help text.
    struct { std::vector<std::string> Args; const char *pszFirstLine; std::vector<const char *> Fragments; } const aCases[] =
    {
        { { "--help" }, "Usage: kelb-pack [build] --out SETUP.exe [--arch x86|amd64 | --stub STUB.exe]\n",
          { "kelb-pack list [--json] SETUP.exe", "kelb-pack extract SETUP.exe DIR", "[--installer-exit-codes]",
            "Exit codes:" } },
        { { "-h" }, "Usage: kelb-pack [build] --out SETUP.exe", {} },
        { { "build", "--help" }, "Usage: kelb-pack [build] --out SETUP.exe",
          { "all, x86 (32-bit hosts), amd64 (64-bit x64 hosts),", "arm64 (Arm64 hosts), or kinds separated by commas",
            "--sign-pass-file FILE", "--icon ICON.ico",
            "[--installer-exit-codes]", "Windows Installer's own error" } },
        { { "--out", "x.exe", "--help" }, "Usage: kelb-pack [build] --out SETUP.exe", { "--timestamp-url URL" } },
        { { "list", "--help" }, "Usage: kelb-pack list [--json] SETUP.exe\n", { "SHA-256", "installer-exit-codes, or none" } },
        { { "extract", "-h" }, "Usage: kelb-pack extract SETUP.exe DIR\n", { "never replaced" } },
    };
    for (const auto &Case : aCases)
    {
        // This labels a failure with the first two arguments, or with the first argument and an
        // empty string when there is only one.
        SCOPED_TRACE(Case.Args[0] + " " + (Case.Args.size() > 1 ? Case.Args[1] : ""));
        std::vector<std::string> Args = { KELB_PACK_EXE };
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        RUN_RESULT const Result = run(Args);
        EXPECT_EQ(Result.rcExit, 0);
        // rfind with a position of 0 only looks for a match at the very start, so this checks that
        // the output begins with the expected first line.
        EXPECT_EQ(Result.Out.rfind(Case.pszFirstLine, 0), 0u) << Result.Out;
        for (const char *psz : Case.Fragments)
            EXPECT_NE(Result.Out.find(psz), std::string::npos) << psz;
        // Help is printed to standard output only, so nothing may appear on standard error.
        EXPECT_EQ(Result.Err, "");
    }
}

/* ------------------------------------------------------------------------ */

class KelbPackStubTest : public KelbPackTest, public ::testing::WithParamInterface<const char *>
{
};

/* A launcher from each kind of stub: every resource with exactly the bytes
 * given, the stub's own resources kept byte for byte, and an image that
 * pefile and objdump accept. */
TEST_P(KelbPackStubTest, RoundTrip)
{
    // The parameter is the stub's name. The name also picks the objdump build, through its stub64
    // prefix, and the expected resource count, through "nores".
    std::string const StubName = GetParam();
    std::string const Stub = stubPath(StubName);
    // 65536 and 65537 bytes place the package sizes on and just past a 64 KiB boundary, and P2 is
    // a single byte. The .MSI name in upper case still counts as an .msi package.
    BYTES const P0 = msiPackage("x64", 65536, 10), P1 = msiPackage("x86", 65537, 11), P2 = pattern(1, 12);
    std::string const Out = path("Product-Setup.exe");
    RUN_RESULT const Result = run({ KELB_PACK_EXE, "--stub", Stub, "--out", Out,
                                    "--package", "amd64:" + file("in/Product-amd64.msi", P0),
                                    "--package", "x86:" + file("in/Product-x86.MSI", P1),
                                    "--package=all:" + file("in/common.cab", P2) });
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    EXPECT_EQ(Result.Err, "");

    // Each .msi package also gets a SET_ record holding its scope and product code. The .cab file
    // gets none, so SET_02 must be absent from the output list, which is compared in full.
    std::map<std::string, BYTES> const Added =
    {
        { "10/MANIFEST/0", manifestBytes(3) },
        { "10/HDR_00/0", headerBytes(3, "BIN_00", "Product-amd64.msi") },
        { "10/HDR_01/0", headerBytes(2, "BIN_01", "Product-x86.MSI") },
        { "10/HDR_02/0", headerBytes(1, "BIN_02", "common.cab") },
        { "10/BIN_00/0", P0 },
        { "10/BIN_01/0", P1 },
        { "10/BIN_02/0", P2 },
        /* Each .msi's scope (the test packages install per machine). */
        { "10/SET_00/0", recbytes::pkgSettingsRecord3({}, {}, STUB_MSI_SCOPE_PER_MACHINE, {},
                                                      msiProductCode(path("in/Product-amd64.msi"))) },
        { "10/SET_01/0", recbytes::pkgSettingsRecord3({}, {}, STUB_MSI_SCOPE_PER_MACHINE, {},
                                                      msiProductCode(path("in/Product-x86.MSI"))) },
    };
    auto const StubList = listResources(Stub);
    bool const fStubHasResources = StubName.find("nores") == std::string::npos;
    // The stubs whose name lacks "nores" carry five resources of their own. The nores stubs carry
    // none.
    EXPECT_EQ(StubList.size(), fStubHasResources ? 5u : 0u);
    // The expected listing is the stub's own resources plus the added ones, keyed by type, name
    // and language, with sizes from the bytes given.
    auto Expected = StubList;
    for (const auto &[Key, Bytes] : Added)
        Expected[Key] = Bytes.size();
    EXPECT_EQ(listResources(Out), Expected);
    for (const auto &[Key, Bytes] : Added)
        EXPECT_EQ(extractResource(Out, Key), Bytes) << Key;
    // For each resource the stub already had, its size is checked against the stub's listing and
    // its bytes are compared with the copy in the output.
    for (const auto &[Key, cb] : StubList)
    {
        BYTES const Original = extractResource(Stub, Key);
        EXPECT_EQ(Original.size(), cb) << Key;
        EXPECT_EQ(extractResource(Out, Key), Original) << Key;
    }

    RUN_RESULT const Check = run({ KELB_DEBIAN_PYTHON, KELB_PACK_CHECK_PY, Out });
    EXPECT_EQ(Check.rcExit, 0) << Check.Out << Check.Err;
    // pe-check must print exactly this line, so any warning on standard output fails the test too.
    EXPECT_EQ(Check.Out, "pe-check: OK\n");

    // objdump is chosen by the stub's bit width, because one build reads only one image format.
    std::string const ObjDump = StubName.rfind("stub64", 0) == 0 ? KELB_OBJDUMP64 : KELB_OBJDUMP32;
    RUN_RESULT const Dump = run({ ObjDump, "-p", Out });
    EXPECT_EQ(Dump.rcExit, 0);
    EXPECT_EQ(Dump.Err, "");
    EXPECT_NE(Dump.Out.find("Resource Directory [.rsrc]"), std::string::npos);
    EXPECT_NE(Dump.Out.find("Base Relocation Directory [.reloc]"), std::string::npos);
    EXPECT_NE(Dump.Out.find(": MANIFEST, Value:"), std::string::npos);
    /* The symbol table and the section names kept in its string table moved
     * with the sections behind the resources. */
    RUN_RESULT const StubSyms = run({ ObjDump, "-t", "-h", Stub });
    RUN_RESULT const OutSyms = run({ ObjDump, "-t", Out });
    // When the heading is absent, find returns npos and min turns it into the text length, so both
    // outputs reduce to an empty string.
    auto symbols = [](const std::string &Text) { return Text.substr(std::min(Text.size(), Text.find("SYMBOL TABLE:"))); };
    EXPECT_EQ(symbols(OutSyms.Out), symbols(StubSyms.Out));
    // This ties the stub's name to its contents: only the linked stubs may have .debug_info.
    // Without it, the symbol comparison could pass without ever moving debug sections.
    EXPECT_EQ(StubName.find("linked") != std::string::npos,
              StubSyms.Out.find(".debug_info") != std::string::npos) << "the linked stubs have debug sections to move";

    /* Nothing else was left beside the output. */
    std::set<std::string> Names;
    // Temporary files are written beside the output, so any file left after the run would show up
    // here.
    for (const auto &Entry : fs::directory_iterator(m_Dir))
        Names.insert(Entry.path().filename().string());
    EXPECT_EQ(Names, (std::set<std::string>{ "in", "Product-Setup.exe" }));
}

// The name generator replaces '-' with '_' because GoogleTest accepts only letters, digits and
// underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(Stubs, KelbPackStubTest,
                         ::testing::Values("stub64-linked", "stub64-stripped", "stub64-linked-nores",
                                           "stub64-stripped-nores", "stub32-linked", "stub32-stripped",
                                           "stub32-linked-nores", "stub32-stripped-nores"),
                         [](const auto &Info) {
                             std::string Name = Info.param;
                             std::replace(Name.begin(), Name.end(), '-', '_');
                             return Name;
                         });

/* The same inputs give the same bytes, wherever the inputs are and whatever
 * the output replaces. */
TEST_F(KelbPackTest, SameInputsSameBytes)
{
    // The same two files are written under two directories of different depth. Only the input
    // paths differ between the runs.
    BYTES const P0 = msiPackage("x64", 200000, 20), P1 = pattern(3, 21);
    for (const char *pszDir : { "one", "two/deeper" })
    {
        file(std::string(pszDir) + "/Product.msi", P0);
        file(std::string(pszDir) + "/data.cab", P1);
    }
    // two.exe exists with 1000 bytes before the second pack. The output must replace it fully,
    // with no bytes left over from the old file.
    file("two.exe", BYTES(1000, 'x'));
    auto pack = [&](const std::string &Dir, const std::string &Out) {
        RUN_RESULT const Result = run({ KELB_PACK_EXE, "--stub", stubPath("stub64-linked"), "--out", path(Out),
                                        "--package", "amd64:" + path(Dir + "/Product.msi").string(),
                                        "--package", "all:" + path(Dir + "/data.cab").string() });
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        return readFile(path(Out));
    };
    BYTES const One = pack("one", "one.exe");
    // The output must be larger than the 200000-byte package it holds.
    EXPECT_GT(One.size(), P0.size());
    EXPECT_EQ(pack("two/deeper", "two.exe"), One);
    // This packs again onto the existing one.exe, so replacing an earlier output must also give
    // the same bytes.
    EXPECT_EQ(pack("one", "one.exe"), One);
}

/* An Authenticode signature no longer matches once resources change: it is
 * dropped, and the output is the one from the stub before it was signed
 * (padded to the signature's 8-byte alignment, as signing does). */
TEST_F(KelbPackTest, DropsSignature)
{
    for (const char *pszStub : { "stub64-stripped", "stub32-linked" })
    {
        SCOPED_TRACE(pszStub);
        BYTES Unsigned = readFile(stubPath(pszStub));
        // The stub is padded with zeros to a multiple of 8, for example 1001 bytes becomes
        // (1001+7) & ~7 = 1008. The certificate then starts aligned, and the unsigned copy matches
        // what signing leaves before the certificate.
        Unsigned.resize((Unsigned.size() + 7) & ~(size_t)7, 0);
        BYTES Signed = Unsigned;
        uint32_t const offCert = (uint32_t)Signed.size();
        BYTES Cert = pattern(0x180, 30);
        // dwLength is little-endian 0x180, which equals Cert.size() of 384 bytes.
        Cert[0] = 0x80; Cert[1] = 0x01; Cert[2] = 0; Cert[3] = 0;     /* WIN_CERTIFICATE.dwLength */
        Signed.insert(Signed.end(), Cert.begin(), Cert.end());
        uint32_t offPe = 0;
        // This reads e_lfanew, the offset of the PE signature, from offset 0x3c.
        std::memcpy(&offPe, &Signed[0x3c], 4);
        // The optional header starts 24 bytes past the PE signature, after the 4-byte signature
        // and the 20-byte file header. Its magic 0x20b marks PE32+.
        bool const f64 = Signed[offPe + 24] == 0x0b && Signed[offPe + 25] == 0x02;
        // The data directories start 112 bytes into a PE32+ optional header and 96 bytes into a
        // PE32 one. Entry 4, 8 bytes each, is the certificate table.
        size_t const offSecDir = offPe + 24 + (f64 ? 112 : 96) + 4 * 8;
        uint32_t const auDir[2] = { offCert, (uint32_t)Cert.size() };
        // The certificate table entry holds a file offset and a size, here the padded stub size
        // and 384.
        std::memcpy(&Signed[offSecDir], auDir, sizeof(auDir));
        std::string const SignedPath = file("signed.exe", Signed);
        std::string const UnsignedPath = file("unsigned.exe", Unsigned);
        std::string const Pkg = file("p.msi", msiPackage("x86", 5000, 31));

        ASSERT_EQ(run({ KELB_PACK_EXE, "--stub", SignedPath, "--out", path("a.exe"), "--package", "all:" + Pkg }).rcExit, 0);
        ASSERT_EQ(run({ KELB_PACK_EXE, "--stub", UnsignedPath, "--out", path("b.exe"), "--package", "all:" + Pkg }).rcExit, 0);
        BYTES const Out = readFile(path("a.exe"));
        // Packing the signed stub must give the very bytes of packing the unsigned one, so the
        // padding and the directory entry are removed along with the certificate.
        EXPECT_TRUE(Out == readFile(path("b.exe")));
        // The search skips the 8-byte WIN_CERTIFICATE header and looks for the remaining 376
        // bytes, which must not appear anywhere in the output.
        EXPECT_TRUE(std::search(Out.begin(), Out.end(), Cert.begin() + 8, Cert.end()) == Out.end());
        RUN_RESULT const Check = run({ KELB_DEBIAN_PYTHON, KELB_PACK_CHECK_PY, path("a.exe") });
        EXPECT_EQ(Check.Out, "pe-check: OK\n");
    }
}

/* A write that fails part way (here: the file size limit, as a full disk
 * would) leaves neither an output nor a temporary file, and an output that
 * existed stays as it was. Exit 1. */
TEST_F(KelbPackTest, FailedWriteLeavesNothing)
{
    // The 1 MiB package makes the output larger than the 256 KiB passed as the last argument
    // below, so the write stops part way through.
    std::string const Pkg = file("big.msi", msiPackage("x86", 1 << 20, 40));
    std::vector<std::string> const Args = { KELB_PACK_EXE, "--stub", stubPath("stub64-linked"), "--out", path("out.exe"),
                                            "--package", "all:" + Pkg };
    // The message names a temporary file with the output path as its prefix, showing that the
    // output is written under another name first.
    expectFailure(Args, 1, "cannot write '" + path("out.exe").string() + ".kelb-pack-", 256 * 1024);
    // With an existing output, the failure reported is the system's error text for the size limit.
    file("out.exe", BYTES{ 'o', 'l', 'd' });
    expectFailure(Args, 1, "File too large", 256 * 1024);
    /* A directory the output cannot be created in. */
    expectFailure({ KELB_PACK_EXE, "--stub", stubPath("stub64-linked"), "--out", path("nodir/out.exe"),
                    "--package", "all:" + Pkg }, 1, "cannot create '" + path("nodir/out.exe").string());
}

/* The payload is copied in pieces: packing, listing and extracting 96 MiB
 * take far less memory than the payload. */
TEST_F(KelbPackTest, StreamsLargePayload)
{
    // The payload is 96 MiB, and each of the three runs may peak at 48 MiB of resident memory,
    // half the payload.
    size_t const cbPayload = 96u << 20;
    std::string const Pkg = path("large.msi");
    {
        std::ofstream Out(Pkg, std::ios::binary);
        // Only the first 1 MiB block is an .msi package; the other 95 blocks are pattern bytes. 96
        // MiB divides into 96 blocks of 1 MiB exactly.
        BYTES const First = msiPackage("x86", 1 << 20, 51), Block = pattern(1 << 20, 50);
        for (size_t i = 0; i < cbPayload / Block.size(); i++)
            Out.write(reinterpret_cast<const char *>(i ? Block.data() : First.data()), (std::streamsize)Block.size());
    }
    RUN_RESULT const Result = run({ KELB_PACK_EXE, "--stub", stubPath("stub64-stripped"), "--out", path("out.exe"),
                                    "--package", "all:" + Pkg });
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    EXPECT_LT(Result.cKiBMaxRss, 48 * 1024) << "peak resident memory in KiB";
    /* Reading it back does not hold it in memory either: not the resource
     * section (which holds the payload), not the payload. Run before this
     * process reads the payload itself: a child's peak counts the pages it
     * shared with its parent before it started the program. */
    RUN_RESULT const Listed = run({ KELB_PACK_EXE, "list", path("out.exe") });
    ASSERT_EQ(Listed.rcExit, 0) << Listed.Err;
    EXPECT_LT(Listed.cKiBMaxRss, 48 * 1024) << "peak resident memory in KiB";
    RUN_RESULT const Extracted = run({ KELB_PACK_EXE, "extract", path("out.exe"), path("x") });
    ASSERT_EQ(Extracted.rcExit, 0) << Extracted.Err;
    EXPECT_LT(Extracted.cKiBMaxRss, 48 * 1024) << "peak resident memory in KiB";

    auto const List = listResources(path("out.exe"));
    // at() throws if BIN_00 is missing, so a missing payload fails here rather than reading as
    // size 0.
    EXPECT_EQ(List.at("10/BIN_00/0"), cbPayload);
    EXPECT_EQ(extractResource(path("out.exe"), "10/BIN_00/0") == readFile(Pkg), true);
    EXPECT_EQ(readFile(path("x/large.msi")) == readFile(Pkg), true);
}

/* ------------------------------------------------------------------------ */

/* kelb-pack-raw writes exactly what it is given, also what kelb-pack
 * refuses: a header without terminators, a name with "..\", an empty
 * payload, a count that disagrees. */
TEST_F(KelbPackTest, RawWritesExactBytes)
{
    // The 256 header bytes have a count of 4 in the first four bytes, followed by 'A' everywhere,
    // with no terminating zero anywhere.
    BYTES Header(256, 'A');
    Header[0] = 4; Header[1] = Header[2] = Header[3] = 0;
    std::string Hex;
    for (uint8_t b : Header)
    {
        // Three chars hold two hex digits and the terminating NUL. The loop writes two digits per
        // byte, 512 in all.
        char sz[3];
        std::snprintf(sz, sizeof(sz), "%02x", b);
        Hex += sz;
    }
    BYTES const Evil = headerBytes(0, "BIN_01", "..\\evil.msi");
    std::string const EvilPath = file("evil.hdr", Evil);
    file("empty", {});
    std::string const Out = path("raw.exe");
    // The last value, "x_y=", has no hex digits, so it gives a resource of zero bytes under a
    // lower-case name.
    RUN_RESULT const Result = run({ KELB_PACK_RAW_EXE, "--stub", stubPath("stub32-linked"), "--out", Out,
                                    "--rcdata-hex", "MANIFEST=4b656c62496e73745631000000000009",
                                    "--rcdata-hex", "HDR_00=" + Hex, "--rcdata", "HDR_123=" + EvilPath,
                                    "--rcdata", "BIN_00=" + path("empty").string(), "--rcdata-hex", "x_y=" });
    ASSERT_EQ(Result.rcExit, 0) << Result.Err;
    EXPECT_EQ(extractResource(Out, "10/MANIFEST/0"), (BYTES{ 'K', 'e', 'l', 'b', 'I', 'n', 's', 't', 'V', '1', 0, 0, 0, 0, 0, 9 }));
    EXPECT_EQ(extractResource(Out, "10/HDR_00/0"), Header);
    EXPECT_EQ(extractResource(Out, "10/HDR_123/0"), Evil);
    auto const List = listResources(Out);
    // The empty file gives a zero-length resource, not a refusal.
    EXPECT_EQ(List.at("10/BIN_00/0"), 0u);
    EXPECT_EQ(List.at("10/X_Y/0"), 0u) << "names are stored in upper case";
    // The five given are MANIFEST, HDR_00, HDR_123, BIN_00 and X_Y.
    EXPECT_EQ(List.size(), 5u + 5u) << "the stub's own five and the five given";
    RUN_RESULT const Check = run({ KELB_DEBIAN_PYTHON, KELB_PACK_CHECK_PY, Out });
    EXPECT_EQ(Check.Out, "pe-check: OK\n");

    /* The writer's own refusals hold here too. */
    expectFailure({ KELB_PACK_RAW_EXE, "--stub", stubPath("stub32-linked"), "--out", path("dup.exe"),
                    "--rcdata-hex", "BIN_00=00", "--rcdata-hex", "bin_00=01" }, 2, "resource RCDATA/'BIN_00'/0 is given twice");
    // "0" is a single hex digit, an odd count, so it does not form whole bytes.
    expectFailure({ KELB_PACK_RAW_EXE, "--stub", stubPath("stub32-linked"), "--out", path("bad.exe"),
                    "--rcdata-hex", "BIN_00=0" }, 2, "the value is not hexadecimal bytes");
    expectFailure({ KELB_PACK_RAW_EXE, "--stub", stubPath("stub32-linked"), "--out", path("bad.exe"),
                    "--rcdata", "BIN_00=" + path("none").string() }, 2, "cannot open file");
    // The name holds bytes outside printable ASCII, so the argument is refused before any value is
    // read.
    expectFailure({ KELB_PACK_RAW_EXE, "--stub", stubPath("stub32-linked"), "--out", path("bad.exe"),
                    "--rcdata-hex", "BIN_\xc3\xa9=00" }, 2, "expected NAME=VALUE with a printable ASCII name");
}

} /* anonymous namespace */
