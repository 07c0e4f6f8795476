/*
 * Tests of kelb-pack's reader against launchers Windows maps otherwise than
 * the file reads: a section mapped over the headers, and resources where
 * the loader writes after mapping (a writable section, the import address
 * table, relocated words, the TLS index slot, the security cookie), and
 * sections out of their order. list, extract and manifest refuse each with
 * one line naming the first condition broken, exit 1, and write nothing.
 */
#include "kelb-pack-test-util.h"
#include "kelb-pack-hostile.h"

#include <functional>

using namespace kptest;
namespace kh = kphostile;

namespace {

/* Where the small images keep what the cases edit. */
constexpr size_t   OFF_OPT      = 0x58;
constexpr size_t   OFF_SECTIONS = OFF_OPT + 0xf0;
constexpr uint32_t IMAGE_BASE   = 0x40000000;
constexpr uint32_t RDATA_RVA    = 0x2000;

uint32_t get32(const BYTES &B, size_t off)
{
    return (uint32_t)B.at(off) | (uint32_t)B.at(off + 1) << 8 | (uint32_t)B.at(off + 2) << 16 | (uint32_t)B.at(off + 3) << 24;
}

BYTES flatten(const kh::SPARSE_FILE &File)
{
    BYTES B((size_t)File.cb, 0);
    for (const auto &[off, Bytes] : File.Extents)
        std::copy(Bytes.begin(), Bytes.end(), B.begin() + (ptrdiff_t)off);
    return B;
}

/** A launcher of one package whose payload is realPayload(), read from a
 * file image: its header offsets, so that a case can edit any field. */
struct LAUNCHER
{
    BYTES    File;
    size_t   offOpt = 0;
    size_t   offSections = 0;
    uint32_t uPayloadRva = 0;

    void setDir(unsigned iDir, uint32_t uRva, uint32_t cb)
    {
        bool const f64 = (File.at(offOpt) | File.at(offOpt + 1) << 8) == 0x20b;
        size_t const offDirs = offOpt + (f64 ? 112 : 96);
        kh::put32(File, offDirs + 8 * iDir, uRva);
        kh::put32(File, offDirs + 8 * iDir + 4, cb);
    }

    /** The section table's entry i: name, address, size in memory, file
     * data and flags. */
    void setSection(unsigned i, const char *pszName, uint32_t uRva, uint32_t cbVirtual, uint32_t offRaw, uint32_t cbRaw,
                    uint32_t fFlags)
    {
        size_t const off = offSections + 40 * i;
        std::fill(File.begin() + (ptrdiff_t)off, File.begin() + (ptrdiff_t)off + 40, 0);
        std::memcpy(&File[off], pszName, std::min<size_t>(std::strlen(pszName), 8));
        kh::put32(File, off + 8, cbVirtual);
        kh::put32(File, off + 12, uRva);
        kh::put32(File, off + 16, cbRaw);
        kh::put32(File, off + 20, offRaw);
        kh::put32(File, off + 36, fFlags);
    }

    /** The section whose name is given: its index. */
    unsigned section(const char *pszName) const
    {
        for (unsigned i = 0;; i++)
            if (std::strncmp((const char *)&File.at(offSections + 40 * i), pszName, 8) == 0)
                return i;
    }

    uint32_t flags(unsigned i) const { return get32(File, offSections + 40 * i + 36); }
    void     setFlags(unsigned i, uint32_t fFlags) { kh::put32(File, offSections + 40 * i + 36, fFlags); }
};

/** The payload's address: where realPayload()'s bytes lie in the section
 * that holds the file offset. */
uint32_t payloadRva(const LAUNCHER &L, uint32_t uSectRva, uint32_t offSectRaw)
{
    BYTES const Real = kh::realPayload();
    auto const it = std::search(L.File.begin() + offSectRaw, L.File.end(), Real.begin(), Real.end());
    EXPECT_NE(it, L.File.end());
    return uSectRva + (uint32_t)(it - L.File.begin() - offSectRaw);
}

/** The small image of kelb-pack-hostile.h with the one package, and a
 * second, read-only section .rdata after the resources: 0x200 bytes of
 * zeros where a case puts the loader's tables. */
LAUNCHER smallLauncher()
{
    std::vector<kh::RC_ITEM> Items = kh::onePackage();
    Items.push_back(kh::named(u"PKG_00", kh::realPayload()));
    LAUNCHER L;
    L.File = flatten(kh::peImage(kh::rcdataTree(Items)));
    L.offOpt = OFF_OPT;
    L.offSections = OFF_SECTIONS;
    uint32_t const offRdata = (uint32_t)L.File.size();
    L.File.resize(offRdata + 0x200, 0);
    L.setSection(1, ".rdata", RDATA_RVA, 0x200, offRdata, 0x200, 0x40000040);
    kh::put16(L.File, 0x46, 2);
    kh::put32(L.File, OFF_OPT + 56, RDATA_RVA + 0x1000);
    L.uPayloadRva = payloadRva(L, kh::RSRC_RVA, kh::RSRC_OFF);
    return L;
}

/** Bytes into .rdata of the small image, at an offset in it. */
void putRdata(LAUNCHER &L, uint32_t off, const BYTES &Bytes)
{
    std::copy(Bytes.begin(), Bytes.end(), L.File.end() - 0x200 + off);
}

/** One base relocation block in .rdata: a 64-bit word at uRva. */
void relocateWord(LAUNCHER &L, uint32_t uRva)
{
    BYTES Block(12, 0);
    kh::put32(Block, 0, uRva & ~0xfffu);
    kh::put32(Block, 4, 12);
    kh::put16(Block, 8, 0xa000 | (uRva & 0xfff));
    putRdata(L, 0, Block);
    L.setDir(5, RDATA_RVA, 12);
}

/** A table of cb bytes in .rdata for data directory iDir whose field at
 * offField holds the address of uRva; its first field holds cb. */
void pointerTable(LAUNCHER &L, unsigned iDir, uint32_t cb, size_t offField, uint32_t uRva)
{
    BYTES Table(cb, 0);
    kh::put32(Table, 0, cb);
    kh::put32(Table, offField, IMAGE_BASE + uRva);
    putRdata(L, 0, Table);
    L.setDir(iDir, RDATA_RVA, cb);
}

/** A section over the headers: its file data a copy of them in which the
 * resource directory is a second tree, whose payload is the real one; the
 * file's own headers name the first tree, whose payload is harmless. */
LAUNCHER headersReplaced()
{
    std::vector<kh::RC_ITEM> Decoy = kh::onePackage(), Real = kh::onePackage();
    Decoy.push_back(kh::named(u"PKG_00", kh::decoyPayload()));
    Real.push_back(kh::named(u"PKG_00", kh::realPayload()));
    BYTES TreeA = kh::rcdataTree(Decoy);
    TreeA.resize((TreeA.size() + 0xff) & ~(size_t)0xff, 0);
    uint32_t const uRvaB = kh::RSRC_RVA + (uint32_t)TreeA.size();
    /* rcdataTree lays its data out for a tree at RSRC_RVA: the second tree's
     * data entries move with it. */
    BYTES TreeB = kh::rcdataTree(Real);
    for (size_t off = 0; off + 16 <= TreeB.size(); off += 4)
        if (uint32_t const u = get32(TreeB, off); u >= kh::RSRC_RVA && u < kh::RSRC_RVA + TreeB.size()
                                                  && get32(TreeB, off + 4) > 0 && get32(TreeB, off + 4) <= 256)
            kh::put32(TreeB, off, u + (uint32_t)TreeA.size());
    BYTES Both = TreeA;
    Both.insert(Both.end(), TreeB.begin(), TreeB.end());

    LAUNCHER L;
    L.File = flatten(kh::peImage(Both, Both.size(), (uint32_t)TreeA.size(), 0x200, 0x400));
    L.offOpt = OFF_OPT;
    L.offSections = OFF_SECTIONS;
    /* .rsrc moves to entry 1; entry 0 maps file bytes [0x200, 0x400) at 0. */
    std::memmove(&L.File[OFF_SECTIONS + 40], &L.File[OFF_SECTIONS], 40);
    kh::put16(L.File, 0x46, 2);
    L.setSection(0, "HDR", 0, 0x200, 0x200, 0x200, 0x40000040);
    std::copy(L.File.begin(), L.File.begin() + 0x200, L.File.begin() + 0x200);
    kh::put32(L.File, 0x200 + OFF_OPT + 112 + 8 * 2, uRvaB);
    kh::put32(L.File, 0x200 + OFF_OPT + 112 + 8 * 2 + 4, (uint32_t)TreeB.size());
    return L;
}

std::string hexOf(uint32_t u)
{
    char sz[16];
    std::snprintf(sz, sizeof(sz), "0x%x", u);
    return sz;
}

class MappedTest : public KelbPackTest
{
public:
    /** list, list --json, extract and manifest: each refuses with exit 1
     * and one line holding the fragments, and writes nothing. */
    void expectAllRefuse(const std::string &Exe, const std::vector<std::string> &Fragments)
    {
        for (const std::vector<std::string> &Args : std::vector<std::vector<std::string>>{
                 { KELB_PACK_EXE, "list", Exe },
                 { KELB_PACK_EXE, "list", "--json", Exe },
                 { KELB_PACK_EXE, "extract", Exe, path("out").string() },
                 { KELB_PACK_EXE, "manifest", "--winget", Exe, "--id", "Corvane.Test", "--url", "https://example.com/a.exe" } })
        {
            SCOPED_TRACE(Args[1]);
            for (const std::string &Fragment : Fragments)
                expectFailure(Args, 1, Fragment);
        }
    }

    /** The same for a launcher whose resources would read otherwise. */
    void expectMappedRefused(const std::string &Exe, const std::string &Fragment)
    {
        expectAllRefuse(Exe, { Fragment, "launcher '" + Exe + "': Windows could read its resources otherwise" });
    }
};

/* The small image as built lists its one package: each case below breaks
 * it by its edit alone. */
TEST_F(MappedTest, SmallLauncherListsAsBuilt)
{
    std::string const Exe = file("small.exe", smallLauncher().File);
    RUN_RESULT const Result = run({ KELB_PACK_EXE, "list", Exe });
    EXPECT_EQ(Result.rcExit, 0) << Result.Err;
    EXPECT_NE(Result.Out.find("Setup.msi"), std::string::npos) << Result.Out;
}

/* Each launcher is one edit of the small image; Windows would not read its
 * payload as the file holds it. */
TEST_F(MappedTest, ResourcesTheLoaderChangesRefused)
{
    struct CASE
    {
        const char                      *pszName;
        std::function<void(LAUNCHER &)>  fnEdit;
        std::function<std::string(const LAUNCHER &)> fnFragment;
    };
    std::vector<CASE> const aCases =
    {
        { "writable-section",
          [](LAUNCHER &L) { L.setFlags(0, L.flags(0) | 0x80000000u); },
          [](const LAUNCHER &) { return std::string("the resource section '.rsrc' is writable"); } },
        { "iat-directory-over-payload",
          [](LAUNCHER &L) { L.setDir(12, L.uPayloadRva, 8); },
          [](const LAUNCHER &) { return std::string("the import address table (data directory 12) overlaps the resource section '.rsrc'"); } },
        { "import-descriptor-writes-payload",
          [](LAUNCHER &L) {
              BYTES Desc(0x100, 0);
              kh::put32(Desc, 0, RDATA_RVA + 0x40);         /* name table */
              kh::put32(Desc, 12, RDATA_RVA + 0x80);        /* library name */
              kh::put32(Desc, 16, L.uPayloadRva);           /* its address table */
              kh::put32(Desc, 0x40, RDATA_RVA + 0x90);      /* one import by name, then the end */
              std::memcpy(&Desc[0x80], "a.dll", 5);
              std::memcpy(&Desc[0x92], "f", 1);
              putRdata(L, 0, Desc);
              L.setDir(1, RDATA_RVA, 40);
          },
          [](const LAUNCHER &L) { return "the import address table at " + hexOf(L.uPayloadRva) + " lies in the resource section '.rsrc'"; } },
        { "relocation-patches-payload",
          [](LAUNCHER &L) { relocateWord(L, L.uPayloadRva); },
          [](const LAUNCHER &L) { return "a base relocation patches " + hexOf(L.uPayloadRva) + " in the resource section '.rsrc'"; } },
        { "relocation-patches-headers",     /* the word that holds the resource directory's address */
          [](LAUNCHER &L) { relocateWord(L, OFF_OPT + 112 + 16); },
          [](const LAUNCHER &) { return "a base relocation patches " + hexOf(OFF_OPT + 112 + 16) + " in the headers"; } },
        { "tls-index-in-payload",           /* AddressOfIndex */
          [](LAUNCHER &L) { pointerTable(L, 9, 40, 16, L.uPayloadRva); },
          [](const LAUNCHER &L) { return "the TLS directory refers to " + hexOf(L.uPayloadRva) + " in the resource section '.rsrc'"; } },
        { "security-cookie-in-payload",     /* SecurityCookie */
          [](LAUNCHER &L) { pointerTable(L, 10, 0x100, 0x58, L.uPayloadRva); },
          [](const LAUNCHER &L) { return "the load configuration refers to " + hexOf(L.uPayloadRva) + " in the resource section '.rsrc'"; } },
        { "payload-outside-directory",
          [](LAUNCHER &L) {
              /* The payload's data entry names a copy in .rdata. */
              for (size_t off = kh::RSRC_OFF;; off += 4)
                  if (get32(L.File, off) == L.uPayloadRva)
                  {
                      kh::put32(L.File, off, RDATA_RVA);
                      break;
                  }
              putRdata(L, 0, kh::realPayload());
          },
          [](const LAUNCHER &) { return std::string("the data of resource RCDATA/'PKG_00'/0 lies outside the resource directory"); } },
        { "data-directory-in-section",
          [](LAUNCHER &L) { L.setDir(6, kh::RSRC_RVA, 28); },
          [](const LAUNCHER &) { return std::string("the debug directory (data directory 6) overlaps the resource section '.rsrc'"); } },
    };
    for (const CASE &Case : aCases)
    {
        SCOPED_TRACE(Case.pszName);
        LAUNCHER L = smallLauncher();
        Case.fnEdit(L);
        std::string const Exe = file(std::string(Case.pszName) + ".exe", L.File);
        expectMappedRefused(Exe, Case.fnFragment(L));
    }
}

/* Sections over the headers, out of order or over each other: the loader
 * maps each over what came before, so the file's order is not memory's. */
TEST_F(MappedTest, SectionsOutOfTheirLayoutRefused)
{
    struct CASE
    {
        const char *pszName;
        std::function<LAUNCHER()> fnMake;
        const char *pszFragment;
    };
    std::vector<CASE> const aCases =
    {
        { "section-over-headers", headersReplaced, "section 'HDR' lies over the headers (address 0x0, below their end 0x1000)" },
        { "sections-out-of-order",
          [] {
              LAUNCHER L = smallLauncher();
              /* .rdata first in the table at the higher address. */
              BYTES Rsrc(&L.File[OFF_SECTIONS], &L.File[OFF_SECTIONS + 40]);
              std::copy(&L.File[OFF_SECTIONS + 40], &L.File[OFF_SECTIONS + 80], &L.File[OFF_SECTIONS]);
              std::copy(Rsrc.begin(), Rsrc.end(), &L.File[OFF_SECTIONS + 40]);
              return L;
          },
          "section '.rsrc' overlaps or comes before the section before it in memory" },
        { "sections-overlapping",
          [] {
              LAUNCHER L = smallLauncher();
              kh::put32(L.File, OFF_SECTIONS + 40 + 12, kh::RSRC_RVA);
              return L;
          },
          "section '.rdata' overlaps or comes before the section before it in memory" },
    };
    for (const CASE &Case : aCases)
    {
        SCOPED_TRACE(Case.pszName);
        std::string const Exe = file(std::string(Case.pszName) + ".exe", Case.fnMake().File);
        expectAllRefuse(Exe, { Case.pszFragment, "launcher '" + Exe + "' is not a PE image" });
    }
}

/* A launcher kelb-pack wrote from a real stub, then edited as an older
 * kelb-pack wrote it (the resource section writable, as linkers make it)
 * or with its import address table moved over the payload. */
TEST_F(MappedTest, PackedLauncherEditedRefused)
{
    std::string const Exe = path("packed.exe").string();
    std::string const Pkg = file("in/Setup.exe", kh::realPayload());
    RUN_RESULT const Built = run({ KELB_PACK_EXE, "--stub", stubPath("stub64-stripped"), "--out", Exe, "--package", "all:" + Pkg });
    ASSERT_EQ(Built.rcExit, 0) << Built.Err;
    fs::remove_all(path("in"));
    RUN_RESULT const Listed = run({ KELB_PACK_EXE, "list", Exe });
    ASSERT_EQ(Listed.rcExit, 0) << Listed.Err;

    LAUNCHER L;
    L.File = readFile(Exe);
    size_t const offPe = get32(L.File, 0x3c);
    L.offOpt = offPe + 24;
    L.offSections = L.offOpt + (L.File[offPe + 20] | L.File[offPe + 21] << 8);
    unsigned const iRsrc = L.section(".rsrc");
    EXPECT_EQ(L.flags(iRsrc) & 0x80000000u, 0u) << "kelb-pack writes the resources read-only";
    L.uPayloadRva = payloadRva(L, get32(L.File, L.offSections + 40 * iRsrc + 12), get32(L.File, L.offSections + 40 * iRsrc + 20));

    LAUNCHER Writable = L;
    Writable.setFlags(iRsrc, L.flags(iRsrc) | 0x80000000u);
    expectMappedRefused(file("writable.exe", Writable.File), "the resource section '.rsrc' is writable");
    LAUNCHER Iat = L;
    Iat.setDir(12, L.uPayloadRva, 8);
    expectMappedRefused(file("iat.exe", Iat.File), "the import address table (data directory 12) overlaps the resource section '.rsrc'");
}

} /* anonymous namespace */
