/*
 * Tests of kelb-pack's reader against hostile launchers: resource trees
 * Windows reads differently from a careless reader (decoys), trees and
 * headers that cost unbounded reads, copies or memory, shared payloads,
 * names that hide what they are, and file systems without hard links.
 * Every refusal must come within a second of CPU time, in bounded memory,
 * as one line, with exit 1, and write nothing.
 */
#include "kelb-pack-test-util.h"
#include "kelb-pack-hostile.h"
#include "record-bytes.h"

#include <nlohmann/json.hpp>

using namespace kptest;
namespace kh = kphostile;

namespace {

/** The memory a run may take: the sanitizer stops the program when one
 * allocation is larger than the first or its resident memory grows past the
 * second, and the test sees that as a failure. (The peak the kernel reports
 * for a child counts the pages it shared with this process before it
 * started the program, which is large under the sanitizer.) */
constexpr int MIB_MAX_ALLOCATION = 64;
constexpr int MIB_MAX_RSS        = 256;

class HostileTest : public KelbPackTest
{
public:
    void SetUp() override
    {
        KelbPackTest::SetUp();
        /* Files of gigabytes (holes on the disk) live apart from the test
         * directory, whose snapshots read every byte. */
        char szDir[] = "/tmp/kelb-pack-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_BigDir = szDir;
    }
    void TearDown() override
    {
        fs::remove_all(m_BigDir);
        KelbPackTest::TearDown();
    }

    /** Writes a file as its extents over holes. */
    std::string sparse(const std::string &Name, const kh::SPARSE_FILE &File)
    {
        std::string const Path = (m_BigDir / Name).string();
        int const fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0) << Path;
        for (const auto &[off, Bytes] : File.Extents)
            EXPECT_EQ(pwrite(fd, Bytes.data(), Bytes.size(), (off_t)off), (ssize_t)Bytes.size()) << Path;
        EXPECT_EQ(ftruncate(fd, (off_t)File.cb), 0) << Path;
        close(fd);
        return Path;
    }

    /** Runs with a CPU limit and the memory limits above, so that a reader
     * that spends without bound fails here rather than taking the machine. */
    static RUN_RESULT runBounded(const std::vector<std::string> &Args, RUN_OPTIONS Opts = {})
    {
        Opts.cSecCpuLimit = 30;
        const char *pszAsan = getenv("ASAN_OPTIONS");
        Opts.Env.push_back("ASAN_OPTIONS=" + std::string(pszAsan ? pszAsan : "") + (pszAsan ? ":" : "")
                           + "max_allocation_size_mb=" + std::to_string(MIB_MAX_ALLOCATION)
                           + ":hard_rss_limit_mb=" + std::to_string(MIB_MAX_RSS));
        return runWith(Args, Opts);
    }

    static void expectCheap(const RUN_RESULT &Result)
    {
        EXPECT_LT(Result.cSecCpu, 1.0) << "CPU seconds";
    }

    /** A refusal: the exit code, one line with the fragment, quickly, in
     * little memory, and nothing written. */
    void expectRefused(const std::vector<std::string> &Args, int rcExit, const std::string &Fragment)
    {
        auto const Before = snapshot(m_Dir);
        RUN_RESULT const Result = runBounded(Args);
        EXPECT_EQ(Result.rcExit, rcExit) << Result.Err.substr(0, 2000);
        EXPECT_EQ(Result.Err.rfind("kelb-pack: error: ", 0), 0u) << Result.Err.substr(0, 2000);
        EXPECT_EQ(std::count(Result.Err.begin(), Result.Err.end(), '\n'), 1) << Result.Err.substr(0, 2000);
        EXPECT_NE(Result.Err.find(Fragment), std::string::npos) << "expected \"" << Fragment << "\" in: "
                                                                 << Result.Err.substr(0, 2000);
        EXPECT_EQ(Result.Out, "");
        expectCheap(Result);
        EXPECT_TRUE(snapshot(m_Dir) == Before) << "the test directory changed";
    }

    /** list, list --json and extract all refuse the launcher the same way. */
    void expectAllRefuse(const std::string &Exe, const std::string &Fragment)
    {
        expectRefused({ KELB_PACK_EXE, "list", Exe }, 1, Fragment);
        expectRefused({ KELB_PACK_EXE, "list", "--json", Exe }, 1, Fragment);
        expectRefused({ KELB_PACK_EXE, "extract", Exe, path("out").string() }, 1, Fragment);
    }

    /** A launcher from kelb-pack-raw with the stub's resources and these. */
    std::string raw(const std::vector<std::string> &Items, const std::string &Name = "raw.exe")
    {
        std::vector<std::string> Args = { KELB_PACK_RAW_EXE, "--stub", stubPath("stub64-stripped"), "--out",
                                          (m_BigDir / Name).string() };
        Args.insert(Args.end(), Items.begin(), Items.end());
        RUN_RESULT const Result = run(Args);
        EXPECT_EQ(Result.rcExit, 0) << Result.Err;
        return (m_BigDir / Name).string();
    }

    /** A launcher from kelb-pack-raw whose cHeaders headers all name the
     * one payload, the file at PayloadPath. */
    std::string sharedPayload(const std::string &PayloadPath, size_t cHeaders, const std::string &Name = "raw.exe")
    {
        std::vector<std::string> Items = { "--rcdata-hex", "MANIFEST=" + hex(kh::manifest((uint8_t)cHeaders)),
                                           "--rcdata", "BIN_00=" + PayloadPath };
        for (size_t i = 0; i < cHeaders; i++)
        {
            char szName[16];
            std::snprintf(szName, sizeof(szName), "HDR_%02zu", i);
            Items.push_back("--rcdata-hex");
            Items.push_back(std::string(szName) + "=" + hex(kh::header(1, "BIN_00", "p" + std::to_string(i) + ".msi")));
        }
        return raw(Items, Name);
    }

    fs::path m_BigDir;
};

const kh::SPARSE_FILE &hostile(const std::vector<kh::HOSTILE> &List, const std::string &Name)
{
    for (const kh::HOSTILE &H : List)
        if (Name == H.pszName)
            return H.File;
    ADD_FAILURE() << "no hostile launcher " << Name;
    static kh::SPARSE_FILE const s_Empty;
    return s_Empty;
}

/* ------------------------------------------------------------------------ */

/* Trees Windows' binary search reads differently from a reader that scans
 * in file order and folds case on both sides: each is refused with its
 * first problem named, never listed with the decoy's payload. */
TEST_F(HostileTest, TreesWindowsReadsOtherwise)
{
    struct { const char *pszName; const char *pszFragment; } const aCases[] =
    {
        { "decoy-lower-case-twin",    "directory RCDATA: the name 'pkg_00' has lower-case letters" },
        { "decoy-duplicate-name",     "directory RCDATA: 'PKG_00' appears twice" },
        { "decoy-second-language",    "resource RCDATA/'PKG_00' has 2 languages" },
        { "decoy-number-sign",        "the payload name '#5' begins with '#'" },
        { "name-in-lower-case",       "the name 'pkg_00' has lower-case letters" },
        { "names-out-of-order",       "directory RCDATA: 'HDR_00' after 'MANIFEST' is out of order" },
        { "names-counted-as-numbers", "directory RCDATA: a named entry is counted among the numbered ones" },
        { "number-before-names",      "directory RCDATA: a numbered entry is counted among the named ones" },
        { "rcdata-counted-as-name",   "the type directory: a numbered entry is counted among the named ones" },
        { "section-data-unaligned",   "section '.rsrc' has its file data at an offset that is not a multiple of 512" },
        { "section-name-unprintable", "section '\\x0d\\x0a\\x1b[2J' has its file data at an offset" },
    };
    auto const List = kh::hostileLaunchers(true);
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszName);
        std::string const Exe = sparse(std::string(Case.pszName) + ".exe", hostile(List, Case.pszName));
        expectAllRefuse(Exe, Case.pszFragment);
        expectAllRefuse(Exe, "launcher '" + Exe + "'");
    }
}

/* A program's settings record is found as the launcher finds it, by
 * FindResourceEx for the neutral language: its only language, whichever it
 * is, is the one shown; two languages leave the pick to the system and are
 * refused. A stub that brings a settings record of its own is refused by
 * build, as it would apply to a package given none. */
TEST_F(HostileTest, SettingsRecordFoundAsTheLauncherFindsIt)
{
    BYTES const Record = recbytes::pkgSettingsRecord({}, {}, std::string("/S"), {}, {});
    BYTES const Payload = pattern(300, 41);
    auto launcher = [&](const std::string &Name, std::vector<std::pair<uint16_t, BYTES>> SetLangs)
    {
        std::vector<kh::RC_ITEM> const Items = { kh::named(u"HDR_00", kh::header(1, "PKG_00", "p.exe")),
                                                 kh::named(u"MANIFEST", kh::manifest(1)), kh::named(u"PKG_00", Payload),
                                                 { u"SET_00", 0, std::move(SetLangs) } };
        return sparse(Name, kh::peImage(kh::rcdataTree(Items)));
    };

    std::string const Us = launcher("set-in-1033.exe", { { 1033, Record } });
    RUN_RESULT const Json = run({ KELB_PACK_EXE, "list", "--json", Us });
    ASSERT_EQ(Json.rcExit, 0) << Json.Err;
    nlohmann::json const Doc = nlohmann::json::parse(Json.Out);
    EXPECT_EQ(Doc["packages"][0]["settings"]["arguments"], "/S") << Json.Out;

    std::string const Two = launcher("set-in-two.exe", { { 0, Record }, { 1033, Record } });
    expectAllRefuse(Two, "resource RCDATA/'SET_00' has 2 languages");

    std::string const Stub = raw({ "--rcdata-hex", "SET_00=" + hex(Record) }, "set-stub.exe");
    expectRefused({ KELB_PACK_EXE, "--stub", Stub, "--out", path("out.exe"), "--package", "all:" + file("p.exe", Payload) },
                  2, "stub '" + Stub + "' already has a resource SET_00");
    EXPECT_FALSE(fs::exists(path("out.exe")));
}

/* Trees, headers and resources that cost a careless reader gigabytes or
 * billions of reads: refused (or read in part) at once. */
TEST_F(HostileTest, CostlyFilesRefusedCheaply)
{
    struct { const char *pszName; const char *pszFragment; } const aCases[] =
    {
        { "shared-long-name",     "directory RCDATA has 65535 entries; at most 4096" },
        { "long-name",            "directory RCDATA: a name of 65535 characters; at most 255" },
        { "long-names-in-all",    "more than 65536 characters of names in all" },
        { "entries-in-all",       "more than 16384 directory entries in all" },
        { "fan-out",              "the type directory has 131070 entries; at most 4096" },
        { "pe-header-past-4-gib", "is not a PE image: the PE header lies outside the header area" },
        { "huge-header-area",     "is not a PE image: the header area is 1073741824 bytes; at most 262144" },
    };
    auto const List = kh::hostileLaunchers(true);
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.pszName);
        expectAllRefuse(sparse(std::string(Case.pszName) + ".exe", hostile(List, Case.pszName)), Case.pszFragment);
    }
}

/* A version resource of a gigabyte: only its fixed part is read. */
TEST_F(HostileTest, HugeVersionResourceReadInPart)
{
    std::string const Exe = sparse("huge-version.exe", hostile(kh::hostileLaunchers(true), "huge-version"));
    RUN_RESULT const Result = runBounded({ KELB_PACK_EXE, "list", Exe });
    EXPECT_EQ(Result.rcExit, 0) << Result.Err;
    EXPECT_NE(Result.Out.find("stub:     version 1.2.3.4, amd64\n"), std::string::npos) << Result.Out;
    expectCheap(Result);
    EXPECT_LT(Result.cbRead, 4u << 20) << "bytes read";
}

/* A stub whose PE header offset wraps in 32 bits: build refuses it (exit 2,
 * the stub named) instead of patching header fields 4 GiB past its buffer. */
TEST_F(HostileTest, BuildRefusesStubWithHeaderPast4GiB)
{
    std::string const Stub = sparse("stub.exe", hostile(kh::hostileLaunchers(true), "pe-header-past-4-gib"));
    std::string const Pkg = file("p.msi", pattern(100, 1));
    expectRefused({ KELB_PACK_EXE, "--stub", Stub, "--out", path("out.exe"), "--package", "all:" + Pkg }, 2,
                  "stub '" + Stub + "' is not a PE image: the PE header lies outside the header area");
}

/* ------------------------------------------------------------------------ */

/* Sixteen headers naming one payload: the launcher writes sixteen files,
 * and so do list (sixteen rows) and extract (sixteen files); but the
 * payload's bytes are read once, not once per header. */
TEST_F(HostileTest, SharedPayloadReadOnce)
{
    size_t const cbPayload = 4u << 20, cHeaders = 16;
    BYTES const Payload = pattern(cbPayload, 7);
    std::string const PayloadPath = file("payload.bin", Payload);
    std::string const Exe = sharedPayload(PayloadPath, cHeaders);
    std::string const Sha = sha256Of(PayloadPath);

    RUN_RESULT const Listed = runBounded({ KELB_PACK_EXE, "list", "--json", Exe });
    ASSERT_EQ(Listed.rcExit, 0) << Listed.Err;
    nlohmann::json const Doc = nlohmann::json::parse(Listed.Out);
    ASSERT_EQ(Doc.at("packages").size(), cHeaders);
    for (size_t i = 0; i < cHeaders; i++)
    {
        EXPECT_EQ(Doc.at("packages").at(i).at("file_name"), "p" + std::to_string(i) + ".msi");
        EXPECT_EQ(Doc.at("packages").at(i).at("sha256"), Sha);
    }
    /* Hashed once, and read once more for the product of a .msi: never once
       per header. */
    EXPECT_LT(Listed.cbRead, 2 * cbPayload + (1u << 20)) << "bytes read";

    RUN_RESULT const Extracted = runBounded({ KELB_PACK_EXE, "extract", Exe, path("x").string() });
    ASSERT_EQ(Extracted.rcExit, 0) << Extracted.Err;
    EXPECT_LT(Extracted.cbRead, cbPayload + (1u << 20)) << "bytes read";
    std::map<std::string, BYTES> Expected;
    for (size_t i = 0; i < cHeaders; i++)
        Expected[path("x/p" + std::to_string(i) + ".msi").string()] = Payload;
    EXPECT_TRUE(snapshot(path("x")) == Expected);
}

/* ------------------------------------------------------------------------ */

/* Headers naming one payload: extract writes it once and hard-links the
 * others, so that 255 headers and a large payload cannot fill a disk.
 * Without hard links (a seccomp filter makes link() fail, for the program
 * alone) the copies may write at most 4 times the launcher's size: past
 * that extract fails with one line and leaves nothing. */
TEST_F(HostileTest, SharedPayloadWrittenOnce)
{
    size_t const cbPayload = 1u << 20;
    BYTES const Payload = pattern(cbPayload, 9);
    std::string const PayloadPath = file("in/payload.bin", Payload);
    std::string const Many = sharedPayload(PayloadPath, 32, "shared-32.exe");
    std::string const Few = sharedPayload(PayloadPath, 3, "shared-3.exe");
    fs::remove_all(path("in"));

    RUN_RESULT const Linked = runBounded({ KELB_PACK_EXE, "extract", Many, path("x").string() });
    ASSERT_EQ(Linked.rcExit, 0) << Linked.Err;
    EXPECT_LT(Linked.cbWritten, cbPayload + (1u << 20)) << "bytes written";
    struct stat First = {};
    ASSERT_EQ(stat(path("x/p0.msi").c_str(), &First), 0);
    for (size_t i = 0; i < 32; i++)
    {
        struct stat St = {};
        ASSERT_EQ(stat(path("x/p" + std::to_string(i) + ".msi").c_str(), &St), 0);
        EXPECT_EQ(St.st_ino, First.st_ino);
        EXPECT_EQ(St.st_nlink, 32u);
    }
    EXPECT_EQ(readFile(path("x/p31.msi")), Payload);
    EXPECT_EQ(std::distance(fs::directory_iterator(path("x")), fs::directory_iterator()), 32);

    RUN_OPTIONS NoLinks;
    NoLinks.iLinkErrno = EPERM;
    auto const Before = snapshot(m_Dir);
    RUN_RESULT const Refused = runWith({ KELB_PACK_EXE, "extract", Many, path("y").string() }, NoLinks);
    EXPECT_EQ(Refused.rcExit, 1) << Refused.Err;
    EXPECT_EQ(std::count(Refused.Err.begin(), Refused.Err.end(), '\n'), 1) << Refused.Err;
    EXPECT_NE(Refused.Err.find("'" + path("y").string() + "' has no hard links, and a copy of payload BIN_00 for each"
                               " package that names it would write more than 4 times the launcher's size"),
              std::string::npos) << Refused.Err;
    EXPECT_LT(Refused.cbWritten, 5 * fs::file_size(Many)) << "bytes written";
    EXPECT_TRUE(snapshot(m_Dir) == Before) << "the test directory changed";

    /* Three copies of a payload that is most of the launcher: within the budget. */
    RUN_RESULT const Copied = runWith({ KELB_PACK_EXE, "extract", Few, path("z").string() }, NoLinks);
    ASSERT_EQ(Copied.rcExit, 0) << Copied.Err;
    for (size_t i = 0; i < 3; i++)
    {
        struct stat St = {};
        ASSERT_EQ(stat(path("z/p" + std::to_string(i) + ".msi").c_str(), &St), 0);
        EXPECT_EQ(St.st_nlink, 1u);
        EXPECT_EQ(readFile(path("z/p" + std::to_string(i) + ".msi")), Payload);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(path("z")), fs::directory_iterator()), 3);
}

/* A file system without hard links (vfat, some FUSE ones) answers link()
 * with one of these; here a seccomp filter gives the answer, for the
 * program and nothing else. Extraction then claims each name exclusively
 * instead, and the files come out the same. */
TEST_F(HostileTest, ExtractWithoutHardLinks)
{
    std::string const Exe = raw({ "--rcdata-hex", "MANIFEST=" + hex(kh::manifest(2)),
                                  "--rcdata-hex", "HDR_00=" + hex(kh::header(1, "BIN_00", "a.msi")),
                                  "--rcdata-hex", "HDR_01=" + hex(kh::header(1, "BIN_01", "b.cab")),
                                  "--rcdata-hex", "BIN_00=" + hex(pattern(5000, 1)),
                                  "--rcdata", "BIN_01=" + file("in/b.cab", pattern(70000, 2)) });
    fs::remove_all(path("in"));
    for (int iErrno : { EPERM, EOPNOTSUPP, ENOSYS })
    {
        SCOPED_TRACE(iErrno);
        fs::remove_all(path("x"));
        RUN_OPTIONS Opts;
        Opts.iLinkErrno = iErrno;
        RUN_RESULT const Result = runWith({ KELB_PACK_EXE, "extract", Exe, path("x").string() }, Opts);
        ASSERT_EQ(Result.rcExit, 0) << Result.Err;
        EXPECT_EQ(Result.Err, "");
        EXPECT_EQ(Result.Out, path("x/a.msi").string() + "  5000 bytes\n" + path("x/b.cab").string() + "  70000 bytes\n");
        std::map<std::string, BYTES> const Expected = { { path("x/a.msi").string(), pattern(5000, 1) },
                                                        { path("x/b.cab").string(), pattern(70000, 2) } };
        EXPECT_TRUE(snapshot(path("x")) == Expected);
    }

    /* Any other failure of link() is a failure, and nothing is left. */
    fs::remove_all(path("x"));
    auto const Before = snapshot(m_Dir);
    RUN_OPTIONS Opts;
    Opts.iLinkErrno = EMLINK;
    RUN_RESULT const Result = runWith({ KELB_PACK_EXE, "extract", Exe, path("x").string() }, Opts);
    EXPECT_EQ(Result.rcExit, 1);
    EXPECT_NE(Result.Err.find("cannot create '" + path("x/a.msi").string() + "': Too many links"), std::string::npos)
        << Result.Err;
    EXPECT_TRUE(snapshot(m_Dir) == Before);
}

/* ------------------------------------------------------------------------ */

std::string packageItems(std::vector<std::string> &Items, const std::vector<std::string> &Names)
{
    Items = { "--rcdata-hex", "MANIFEST=" + hex(kh::manifest((uint8_t)Names.size())) };
    for (size_t i = 0; i < Names.size(); i++)
    {
        Items.push_back("--rcdata-hex");
        Items.push_back("HDR_0" + std::to_string(i) + "=" + hex(kh::header(1, "BIN_0" + std::to_string(i), Names[i])));
        Items.push_back("--rcdata-hex");
        Items.push_back("BIN_0" + std::to_string(i) + "=" + hex(pattern(10 + i, (uint32_t)i)));
    }
    return Names.back();
}

/* Names that would show something else than they are: refused by the check
 * the launcher shares, so that neither writes them. */
TEST_F(HostileTest, NamesThatHideWhatTheyAre)
{
    for (const char *pszName : { "Setup\xe2\x80\xaegpj.msi",       /* U+202E: right-to-left override */
                                 "a\xe2\x80\xaa" "b.msi",           /* U+202A */
                                 "a\xe2\x81\xa6" "b.msi",           /* U+2066 */
                                 "a\xe2\x81\xa9" "b.msi",           /* U+2069 */
                                 "a\x7f" "b.msi",                   /* DEL */
                                 "a\xc2\x85" "b.msi",               /* U+0085, a C1 control */
                                 "a\xc2\x9f" "b.msi" })
    {
        SCOPED_TRACE(pszName);
        std::vector<std::string> Items;
        packageItems(Items, { pszName });
        std::string const Exe = raw(Items);
        expectAllRefuse(Exe, "package header HDR_00: the file name ");
        expectAllRefuse(Exe, "contains a control or text-direction character");
        std::string const Pkg = file("in/" + std::string(pszName), pattern(10, 1));
        expectRefused({ KELB_PACK_EXE, "--stub", stubPath("stub64-stripped"), "--out", path("out.exe"),
                        "--package", "all:" + Pkg }, 2, "contains a control or text-direction character");
        fs::remove_all(path("in"));
    }
}

/* Names the check lets through that still print as something else: the
 * table shows them escaped, the JSON escapes them as JSON does, and reads
 * back as the name. */
TEST_F(HostileTest, UnprintableNamesEscaped)
{
    std::vector<std::string> const Names = { "a\xe2\x80\x8b.msi",   /* U+200B zero width space */
                                             "b\xe2\x80\xa8.msi",   /* U+2028 line separator */
                                             "c\xef\xbb\xbf.msi",   /* U+FEFF */
                                             "d\xc2\xad.msi",       /* U+00AD soft hyphen */
                                             "e\xf3\xa0\x80\x81.msi", /* U+E0001 language tag */
                                             "J\xc3\xb6rg.msi" };   /* printable: as it is */
    std::vector<std::string> const Shown = { "a\\u200b.msi", "b\\u2028.msi", "c\\ufeff.msi", "d\\u00ad.msi",
                                             "e\\U000e0001.msi", "J\xc3\xb6rg.msi" };
    std::vector<std::string> const InJson = { "a\\u200b.msi", "b\\u2028.msi", "c\\ufeff.msi", "d\\u00ad.msi",
                                              "e\\udb40\\udc01.msi", "J\xc3\xb6rg.msi" };
    std::vector<std::string> Items;
    packageItems(Items, Names);
    std::string const Exe = raw(Items);

    RUN_RESULT const Text = run({ KELB_PACK_EXE, "list", Exe });
    ASSERT_EQ(Text.rcExit, 0) << Text.Err;
    for (size_t i = 0; i < Names.size(); i++)
    {
        EXPECT_NE(Text.Out.find("  " + Shown[i] + " "), std::string::npos) << Shown[i] << " in:\n" << Text.Out;
        if (i + 1 < Names.size())
            EXPECT_EQ(Text.Out.find(Names[i]), std::string::npos) << "shown as it is: " << Shown[i];
    }

    RUN_RESULT const Json = run({ KELB_PACK_EXE, "list", "--json", Exe });
    ASSERT_EQ(Json.rcExit, 0) << Json.Err;
    nlohmann::json const Doc = nlohmann::json::parse(Json.Out);
    for (size_t i = 0; i < Names.size(); i++)
    {
        EXPECT_EQ(Doc.at("packages").at(i).at("file_name"), Names[i]);
        EXPECT_NE(Json.Out.find("\"" + InJson[i] + "\""), std::string::npos) << InJson[i] << " in:\n" << Json.Out;
    }
}

/* File names that differ only in case are one file on Windows' file
 * systems, beyond ASCII too; names that differ otherwise are not. */
TEST_F(HostileTest, NamesEqualIgnoringCase)
{
    /* Cabinet files: build reads every .msi as an installation package,
       and these payloads are only names. */
    struct { const char *pszA; const char *pszB; bool fSame; } const aCases[] =
    {
        { "\xc3\x89.cab",       "\xc3\xa9.cab",       true },     /* É é: Latin-1 Supplement */
        { "\xc3\xbf.cab",       "\xc5\xb8.cab",       true },     /* ÿ Ÿ: the pair crosses blocks */
        { "\xc5\x81odz.cab",    "\xc5\x82odz.cab",    true },     /* Ł ł: Latin Extended-A */
        { "\xce\xa9.cab",       "\xcf\x89.cab",       true },     /* Ω ω: Greek */
        { "\xcf\x82.cab",       "\xcf\x83.cab",       true },     /* final and medial sigma: both Σ */
        { "\xd0\x96.cab",       "\xd0\xb6.cab",       true },     /* Ж ж: Cyrillic */
        { "\xd1\x91.cab",       "\xd0\x81.cab",       true },     /* ё Ё */
        { "\xc7\x85.cab",       "\xc7\x86.cab",       true },     /* ǅ ǆ: both Ǆ */
        { "\xef\xbd\x81.cab",   "\xef\xbc\xa1.cab",   true },     /* ａ Ａ: fullwidth */
        { "\xc3\x9f.cab",       "SS.cab",             false },    /* ß has no simple upper case */
        { "\xc3\xa9.cab",       "e\xcc\x81.cab",      false },    /* no normalisation */
        { "\xc4\xb1.cab",       "i.cab",              true },     /* ı i: both I */
        { "\xc4\xb0.cab",       "i.cab",              false },    /* İ stays İ, i is I */
    };
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(std::string(Case.pszA) + " " + Case.pszB);
        std::vector<std::string> Items;
        packageItems(Items, { Case.pszA, Case.pszB });
        std::string const Exe = raw(Items);
        std::string const A = file("a/" + std::string(Case.pszA), pattern(10, 1));
        std::string const B = file("b/" + std::string(Case.pszB), pattern(10, 2));
        std::vector<std::string> const Build = { KELB_PACK_EXE, "--stub", stubPath("stub64-stripped"),
                                                 "--out", (m_BigDir / "built.exe").string(),
                                                 "--package", "all:" + A, "--package", "all:" + B };
        if (Case.fSame)
        {
            expectAllRefuse(Exe, "package headers HDR_00 and HDR_01 name the same file");
            expectRefused(Build, 2, "have the same file name");
        }
        else
        {
            RUN_RESULT const Listed = run({ KELB_PACK_EXE, "list", Exe });
            EXPECT_EQ(Listed.rcExit, 0) << Listed.Err;
            RUN_RESULT const Built = run(Build);
            EXPECT_EQ(Built.rcExit, 0) << Built.Err;
        }
        fs::remove_all(path("a"));
        fs::remove_all(path("b"));
    }
}

/* ------------------------------------------------------------------------ */

#if defined(__SANITIZE_ADDRESS__)
# define KELB_TEST_ASAN 1
#elif defined(__has_feature)
# if __has_feature(address_sanitizer)
#  define KELB_TEST_ASAN 1
# endif
#endif

/* An allocation that fails is one line and exit 1, wherever it happens:
 * list runs under address space limits from where it cannot start to where
 * it succeeds, and every run between ends one of those two ways. */
TEST_F(HostileTest, OutOfMemoryIsOneLine)
{
#ifdef KELB_TEST_ASAN
    GTEST_SKIP() << "under AddressSanitizer a failed allocation stops the program inside the sanitizer; "
                    "this runs in builds without it (host-release)";
#endif
    std::string const Exe = raw({ "--rcdata-hex", "MANIFEST=" + hex(kh::manifest(1)),
                                  "--rcdata-hex", "HDR_00=" + hex(kh::header(1, "BIN_00", "p.msi")),
                                  "--rcdata", "BIN_00=" + file("in/p.msi", pattern(3u << 20, 1)) });
    unsigned cOutOfMemory = 0, cListed = 0;
    for (rlim_t cKiB = 4096; cKiB < 256 * 1024 && cListed < 3; cKiB += 128)
    {
        std::string const Limit = "ulimit -v " + std::to_string(cKiB) + " && exec '" + KELB_PACK_EXE + "' list '" + Exe + "'";
        RUN_RESULT const Result = run({ "/bin/sh", "-c", Limit });
        if (Result.rcExit == 127)   /* the loader could not map the libraries */
            continue;
        SCOPED_TRACE(cKiB);
        if (Result.rcExit == 0)
            cListed++;
        else
        {
            EXPECT_EQ(Result.rcExit, 1) << Result.Err;
            EXPECT_EQ(Result.Err, "kelb-pack: error: out of memory\n");
            cOutOfMemory += Result.Err == "kelb-pack: error: out of memory\n";
        }
    }
    EXPECT_EQ(cListed, 3u) << "list never ran through";
    EXPECT_GT(cOutOfMemory, 0u) << "no limit made an allocation fail";
}

} /* anonymous namespace */
