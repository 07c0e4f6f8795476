/*
 * Fuzz target of kelb-pack's reader: what 'list' does with a launcher file
 * (kelb-pack-reader-fuzz-input.h), held in memory: the PE headers and
 * section table, the resource tree, the package records, the hashes. It
 * checks, besides the sanitizers' findings:
 * - a refusal is one line naming the launcher, with exit 1;
 * - what is read into memory stays within kelb-pack's limits, and a
 *   payload several headers name is read once when hashed;
 * - whenever the tree is accepted, a plain model of Windows' lookup (binary
 *   search per directory, with stored names compared as they are and as
 *   upper case: both must agree) finds every entry the reader listed, and
 *   for the launcher's own names (MANIFEST, OPTIONS, HDR_nn, the payloads)
 *   picks what the reader picks, or sees the same ambiguity;
 * - the writer lays the accepted entries out again, and the reader reads
 *   that tree back as the same entries: kelb-pack writes what it reads;
 * - an accepted launcher's packages are the bytes the model finds: each
 *   header's fields, each payload's place and size; file names pass the
 *   launcher's check and no two are one file on Windows;
 * - an accepted launcher reads the same once Windows has mapped it: a model
 *   of the loader (sections over the headers and over each other, then the
 *   relocation, import, TLS and cookie writes as unknown bytes) finds every
 *   entry and every record the launcher asks for as the file's bytes the
 *   reader read.
 * Any broken rule traps.
 */
#include "kelb-pack-reader-fuzz-input.h"
#include "kelb-pack-reader-fuzz-mapped.h"

#include "launcher.h"
#include "pe-resources.h"
#include "win-upcase.h"

#include "KelbStubFormat.h"
#include "KelbStubPkgName.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#define CHECK(expr) do { if (!(expr)) __builtin_trap(); } while (0)

namespace {

uint64_t getLe(const uint8_t *pb, unsigned cb)
{
    uint64_t u = 0;
    for (unsigned i = 0; i < cb; i++)
        u |= (uint64_t)pb[i] << (8 * i);
    return u;
}

/** The file an input stands for. */
std::shared_ptr<KpFile> fileOf(const uint8_t *pbData, size_t cbData)
{
    auto pFile = std::make_shared<KpFile>();
    std::vector<KP_MEM_EXTENT> Extents;
    if (cbData < KPRF_SPARSE_MAGIC_SIZE + 8 || std::memcmp(pbData, KPRF_SPARSE_MAGIC, KPRF_SPARSE_MAGIC_SIZE) != 0)
    {
        Extents.push_back({ 0, std::vector<uint8_t>(pbData, pbData + cbData) });
        pFile->openMemory("fuzz.exe", std::move(Extents), cbData);
        return pFile;
    }
    uint64_t const cb = std::min<uint64_t>(getLe(pbData + KPRF_SPARSE_MAGIC_SIZE, 8), KPRF_MAX_SIZE);
    size_t off = KPRF_SPARSE_MAGIC_SIZE + 8;
    while (off + 12 <= cbData && Extents.size() < KPRF_MAX_EXTENTS)
    {
        uint64_t const offExtent = getLe(pbData + off, 8);
        size_t cbExtent = (size_t)getLe(pbData + off + 8, 4);
        off += 12;
        cbExtent = std::min(cbExtent, cbData - off);
        if (offExtent < cb)
        {
            size_t const cbKept = (size_t)std::min<uint64_t>(cbExtent, cb - offExtent);
            Extents.push_back({ offExtent, std::vector<uint8_t>(pbData + off, pbData + off + cbKept) });
        }
        off += cbExtent;
    }
    pFile->openMemory("fuzz.exe", std::move(Extents), cb);
    return pFile;
}

/** A key as the model looks for it. */
struct KEY
{
    bool           fNamed = false;
    uint16_t       uId = 0;
    std::u16string Name;
};

KEY keyOf(const RES_KEY &Key)
{
    return { Key.fNamed, Key.uId, Key.Name };
}

KEY nameKey(const std::string &Ascii)
{
    KEY Key;
    Key.fNamed = true;
    for (char ch : Ascii)
        Key.Name += (char16_t)(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    return Key;
}

/**
 * Windows' lookup, straight from the bytes: in each directory a binary
 * search among the named entries for a name, among the numbered ones for a
 * number, then the data entry. For the neutral language, the only language
 * there is. Stored names are compared as they are (fUpperStored false) or
 * upper-cased first.
 */
class WinLookup
{
public:
    enum RESULT { FOUND, NONE, SEVERAL, BROKEN };

    /** The tree's first 2 MiB are all it looks at: twice what the reader
     * reads, so that a reader that went further would be caught. */
    WinLookup(const KpFile &File, const PE_IMAGE &Img)
    {
        PE_DATA_DIR const Dir = Img.dataDir(PE_DIR_RESOURCE);
        uint64_t offTree = 0;
        m_fTree = Dir.uRva && Dir.cb && Img.rvaToFileOffset(Dir.uRva, Dir.cb, offTree);
        if (!m_fTree)
            return;
        auto pTree = std::make_shared<std::vector<uint8_t>>(std::min<uint32_t>(Dir.cb, 2u << 20));
        KP_ERROR Err;
        CHECK(File.readAt(offTree, pTree->data(), pTree->size(), Err));
        m_fnRead = [pTree](uint64_t off, unsigned cb, uint8_t *pb) {
            if (off + cb > pTree->size())
                return false;
            std::memcpy(pb, &(*pTree)[off], cb);
            return true;
        };
    }

    /** The same over another view of the tree: fnRead gives cb bytes at an
     * offset from the tree's start, or false where they cannot be read. */
    explicit WinLookup(std::function<bool(uint64_t, unsigned, uint8_t *)> fnRead)
        : m_fTree(true), m_fnRead(std::move(fnRead)) {}

    bool hasTree() const { return m_fTree; }

    /** Type, name and language (-1: neutral): the data entry's address and size. */
    RESULT find(const KEY &Type, const KEY &Name, int iLang, bool fUpperStored, uint32_t &uRva, uint32_t &cb)
    {
        if (!m_fTree)
            return NONE;
        uint32_t uTarget = 0;
        RESULT rc = search(0, Type, fUpperStored, uTarget);
        if (rc != FOUND)
            return rc;
        if (!(uTarget & 0x80000000u))
            return BROKEN;
        rc = search(uTarget & 0x7fffffffu, Name, fUpperStored, uTarget);
        if (rc != FOUND)
            return rc;
        if (!(uTarget & 0x80000000u))
            return BROKEN;
        uint32_t const offLangs = uTarget & 0x7fffffffu;
        if (iLang >= 0)
            rc = search(offLangs, KEY{ false, (uint16_t)iLang, u"" }, fUpperStored, uTarget);
        else
        {
            uint16_t cNamed = 0, cIds = 0;
            if (!get16(offLangs + 12, cNamed) || !get16(offLangs + 14, cIds))
                return BROKEN;
            if (cNamed + cIds == 0)
                return NONE;
            if (cNamed + cIds > 1)
                return SEVERAL;
            rc = get32(offLangs + 16 + 4, uTarget) ? FOUND : BROKEN;
        }
        if (rc != FOUND)
            return rc;
        if (uTarget & 0x80000000u)
            return BROKEN;
        return get32(uTarget, uRva) && get32(uTarget + 4, cb) ? FOUND : BROKEN;
    }

private:
    bool get16(uint64_t off, uint16_t &u)
    {
        uint8_t ab[2];
        if (!m_fnRead(off, 2, ab))
            return false;
        u = (uint16_t)getLe(ab, 2);
        return true;
    }

    bool get32(uint64_t off, uint32_t &u)
    {
        uint8_t ab[4];
        if (!m_fnRead(off, 4, ab))
            return false;
        u = (uint32_t)getLe(ab, 4);
        return true;
    }

    /** <0, 0, >0: the key against entry i's key; false when it cannot be read. */
    bool compare(uint32_t offEntry, const KEY &Key, bool fUpperStored, int &iCmp)
    {
        uint32_t uField = 0;
        if (!get32(offEntry, uField))
            return false;
        if (!Key.fNamed)
        {
            iCmp = (int)Key.uId - (int)(uField & 0xffff);
            return true;
        }
        uint32_t const offName = uField & 0x7fffffffu;
        uint16_t cwc = 0;
        if (!get16(offName, cwc))
            return false;
        for (uint32_t i = 0; i < cwc && i < Key.Name.size(); i++)
        {
            uint16_t wc = 0;
            if (!get16(offName + 2 + 2ull * i, wc))
                return false;
            if (fUpperStored && wc >= 'a' && wc <= 'z')
                wc = (uint16_t)(wc - 'a' + 'A');
            if (Key.Name[i] != wc)
            {
                iCmp = Key.Name[i] < wc ? -1 : 1;
                return true;
            }
        }
        iCmp = Key.Name.size() < cwc ? -1 : Key.Name.size() > cwc ? 1 : 0;
        return true;
    }

    RESULT search(uint32_t offDir, const KEY &Key, bool fUpperStored, uint32_t &uTarget)
    {
        uint16_t cNamed = 0, cIds = 0;
        if (!get16(offDir + 12, cNamed) || !get16(offDir + 14, cIds))
            return BROKEN;
        int iLo = Key.fNamed ? 0 : cNamed;
        int iHi = Key.fNamed ? cNamed - 1 : cNamed + cIds - 1;
        while (iLo <= iHi)
        {
            int const iMid = (iLo + iHi) / 2;
            uint32_t const offEntry = offDir + 16 + 8 * (uint32_t)iMid;
            int iCmp = 0;
            if (!compare(offEntry, Key, fUpperStored, iCmp))
                return BROKEN;
            if (iCmp == 0)
                return get32(offEntry + 4, uTarget) ? FOUND : BROKEN;
            if (iCmp < 0)
                iHi = iMid - 1;
            else
                iLo = iMid + 1;
        }
        return NONE;
    }

    bool                 m_fTree = false;
    std::function<bool(uint64_t, unsigned, uint8_t *)> m_fnRead;
};

/** The model's pick, both ways of comparing stored names, which agree on
 * every tree the reader accepts; FOUND gives the data's file offset. */
WinLookup::RESULT modelFind(WinLookup &Model, const PE_IMAGE &Img, const KEY &Type, const KEY &Name, int iLang,
                            uint64_t &off, uint32_t &cb)
{
    uint32_t uRva = 0, uRva2 = 0, cb2 = 0;
    WinLookup::RESULT const rc = Model.find(Type, Name, iLang, false, uRva, cb);
    WinLookup::RESULT const rc2 = Model.find(Type, Name, iLang, true, uRva2, cb2);
    CHECK(rc == rc2 && rc != WinLookup::BROKEN);
    if (rc == WinLookup::FOUND)
    {
        CHECK(uRva == uRva2 && cb == cb2);
        off = 0;
        if (cb)
            CHECK(Img.rvaToFileOffset(uRva, cb, off));
    }
    return rc;
}

bool oneLine(const KP_ERROR &Err)
{
    return !Err.Msg.empty() && Err.Msg.find('\n') == std::string::npos && Err.Msg.find("fuzz.exe") != std::string::npos;
}

std::vector<uint8_t> modelBytes(const KpFile &File, uint64_t off, uint32_t cb)
{
    std::vector<uint8_t> Bytes(cb);
    KP_ERROR Err;
    CHECK(File.readAt(off, Bytes.data(), cb, Err));
    return Bytes;
}

/** The names the launcher looks up, and every RCDATA name in the tree:
 * the model and the reader's neutral lookup pick the same, or both see no
 * pick. */
void checkLookups(WinLookup &Model, const PE_IMAGE &Img, const std::vector<RES_ENTRY> &Entries)
{
    std::vector<KEY> Names;
    for (const char *psz : { STUB_MANIFEST_RES_NAME, STUB_OPTIONS_RES_NAME, "HDR_00", "HDR_01", "HDR_100", "BIN_00",
                             "BIN_01", "manifest", "Hdr_00" })
        Names.push_back(nameKey(psz));
    for (const RES_ENTRY &Entry : Entries)
        if (!Entry.Type.fNamed && Entry.Type.uId == RES_TYPE_RCDATA)
            Names.push_back(keyOf(Entry.Name));
    KEY const RcData{ false, RES_TYPE_RCDATA, u"" };
    for (const KEY &Name : Names)
    {
        uint64_t off = 0;
        uint32_t cb = 0;
        WinLookup::RESULT const rc = modelFind(Model, Img, RcData, Name, -1, off, cb);
        RES_KEY Key;
        Key.fNamed = Name.fNamed;
        Key.uId = Name.uId;
        Key.Name = Name.Name;
        std::string Problem;
        const RES_ENTRY *pEntry = resFindNeutral(Entries, RES_KEY::id(RES_TYPE_RCDATA), Key, Problem);
        if (rc == WinLookup::FOUND)
            CHECK(pEntry && pEntry->Data.size() == cb && (cb == 0 || pEntry->Data.off == off));
        else if (rc == WinLookup::SEVERAL)
            CHECK(!pEntry && !Problem.empty());
        else
            CHECK(!pEntry && Problem.empty());
    }

    /* Every entry the reader listed, by its type, name and language. */
    for (const RES_ENTRY &Entry : Entries)
    {
        uint64_t off = 0;
        uint32_t cb = 0;
        CHECK(modelFind(Model, Img, keyOf(Entry.Type), keyOf(Entry.Name), Entry.uLang, off, cb) == WinLookup::FOUND);
        CHECK(Entry.Data.size() == cb && (cb == 0 || Entry.Data.off == off));
    }
}

/** The writer lays the entries out again; the reader reads that back as
 * the same entries, in the same order. */
void checkRewrite(const std::vector<RES_ENTRY> &Entries)
{
    std::vector<RES_ENTRY> Copy = Entries;
    RES_LAYOUT Layout;
    KP_ERROR Err;
    constexpr uint32_t uRva = 0x1000;
    if (!resLayoutTree(Copy, uRva, Layout, Err))
    {
        /* Sizes of data the file shares among entries can add up past an image. */
        CHECK(Err.Msg.find("do not fit in one image") != std::string::npos);
        return;
    }
    for (size_t i = 0; i < Entries.size(); i++)
        CHECK(Copy[i].display() == Entries[i].display() && Copy[i].Data.size() == Entries[i].Data.size());

    /* One section at uRva, file offset 0x200, the tree at its start and the
     * data zero; the headers of a PE32+ image around it. */
    std::vector<uint8_t> H(0x200, 0);
    auto put16 = [&](size_t off, uint32_t u) { H[off] = (uint8_t)u; H[off + 1] = (uint8_t)(u >> 8); };
    auto put32 = [&](size_t off, uint32_t u) { for (int i = 0; i < 4; i++) H[off + i] = (uint8_t)(u >> (8 * i)); };
    uint64_t const cbRaw = (Layout.cbSection + 0x1ffull) & ~0x1ffull;
    H[0] = 'M';
    H[1] = 'Z';
    put32(0x3c, 0x40);
    std::memcpy(&H[0x40], "PE\0\0", 4);
    put16(0x44, 0x8664);
    put16(0x46, 1);
    put16(0x54, 0xf0);
    put16(0x58, 0x20b);
    put32(0x58 + 32, 0x1000);
    put32(0x58 + 36, 0x200);
    put32(0x58 + 60, 0x200);
    put32(0x58 + 108, 16);
    put32(0x58 + 112 + 16, uRva);
    put32(0x58 + 112 + 20, Layout.cbSection);
    put32(0x148 + 8, Layout.cbSection);
    put32(0x148 + 12, uRva);
    put32(0x148 + 16, (uint32_t)cbRaw);
    put32(0x148 + 20, 0x200);
    auto pImage = std::make_shared<KpFile>();
    pImage->openMemory("rewritten.exe", { { 0, H }, { 0x200, Layout.Tree } }, 0x200 + cbRaw);
    PE_IMAGE Img;
    std::vector<RES_ENTRY> Read;
    CHECK(peReadImage(*pImage, Img, Err));
    CHECK(resReadTree(pImage, Img, Read, Err));
    CHECK(Read.size() == Entries.size());
    for (size_t i = 0; i < Read.size(); i++)
        CHECK(   Read[i].display() == Entries[i].display() && Read[i].Data.size() == Entries[i].Data.size()
              && Read[i].uCodePage == Entries[i].uCodePage);
}

/** An accepted launcher: its records as the model finds them. */
void checkLauncher(WinLookup &Model, const PE_IMAGE &Img, const LAUNCHER_INFO &Info)
{
    KEY const RcData{ false, RES_TYPE_RCDATA, u"" };
    uint64_t off = 0;
    uint32_t cb = 0;
    CHECK(modelFind(Model, Img, RcData, nameKey(STUB_MANIFEST_RES_NAME), -1, off, cb) == WinLookup::FOUND);
    CHECK(cb == sizeof(STUB_MANIFEST));
    std::vector<uint8_t> const Manifest = modelBytes(*Info.pFile, off, cb);
    CHECK(Manifest[15] == Info.Packages.size());
    for (size_t i = 0; i < Info.Packages.size(); i++)
    {
        const LAUNCHER_PACKAGE &Pkg = Info.Packages[i];
        char szName[16];
        std::snprintf(szName, sizeof(szName), STUB_PKG_HEADER_RES_FORMAT, (int)i);
        CHECK(Pkg.HeaderName == szName);
        CHECK(modelFind(Model, Img, RcData, nameKey(szName), -1, off, cb) == WinLookup::FOUND);
        CHECK(cb == sizeof(STUB_PKG_HEADER));
        std::vector<uint8_t> const Header = modelBytes(*Info.pFile, off, cb);
        CHECK(getLe(Header.data(), 4) == Pkg.enmArch);
        CHECK(std::string((const char *)&Header[4]) == Pkg.ResourceName);
        CHECK(std::string((const char *)&Header[32]) == Pkg.FileName);
        CHECK(!StubCheckPackageFileName((const char *)&Header[32], 224));
        CHECK(Pkg.ResourceName[0] != '#');
        CHECK(modelFind(Model, Img, RcData, nameKey(Pkg.ResourceName), -1, off, cb) == WinLookup::FOUND);
        CHECK(cb > 0 && Pkg.Payload.size() == cb && Pkg.Payload.off == off);
        for (size_t j = 0; j < i; j++)
            CHECK(!kpSameFileName(Info.Packages[j].FileName, Pkg.FileName));
    }
}

/** An accepted launcher as Windows maps it (kelb-pack-reader-fuzz-mapped.h):
 * the lookup over the mapped image finds, for every entry the reader listed
 * and every name the launcher asks for, exactly the file's bytes the reader
 * read, or nothing where the reader found nothing. */
void checkMapped(const KpFile &File, const std::vector<RES_ENTRY> &Entries, const LAUNCHER_INFO &Info)
{
    MappedModel const Map(File);
    CHECK(Map.mapped() && !Map.tooLarge());
    uint64_t offPe = 0, uMagic = 0;
    CHECK(Map.field(0x3c, 4, offPe) && Map.field(offPe + 24, 2, uMagic));
    uint64_t const offResDir = offPe + 24 + (uMagic == 0x20b ? 112 : 96) + 8 * PE_DIR_RESOURCE;
    uint8_t abDir[4];
    CHECK(Map.read(offResDir, sizeof(abDir), abDir));
    uint64_t const uTree = getLe(abDir, 4);
    WinLookup Mapped([&Map, uTree](uint64_t off, unsigned cb, uint8_t *pb) {
        return off + cb <= (2u << 20) && Map.read(uTree + off, cb, pb);
    });
    auto expectSame = [&](const KEY &Type, const KEY &Name, int iLang, const RES_ENTRY *pEntry) {
        uint32_t uRva = 0, cb = 0;
        WinLookup::RESULT const rc = Mapped.find(Type, Name, iLang, false, uRva, cb);
        if (!pEntry)
        {
            CHECK(rc == WinLookup::NONE);
            return;
        }
        CHECK(rc == WinLookup::FOUND && cb == pEntry->Data.size());
        CHECK(cb == 0 || Map.isFileRange(uRva, cb, pEntry->Data.off));
    };
    for (const RES_ENTRY &Entry : Entries)
        expectSame(keyOf(Entry.Type), keyOf(Entry.Name), Entry.uLang, &Entry);
    std::vector<std::string> Names = { STUB_MANIFEST_RES_NAME, STUB_OPTIONS_RES_NAME };
    for (const LAUNCHER_PACKAGE &Pkg : Info.Packages)
    {
        char szSettings[16];
        std::snprintf(szSettings, sizeof(szSettings), STUB_PKG_SETTINGS_RES_FORMAT, (int)Pkg.iIndex);
        Names.insert(Names.end(), { Pkg.HeaderName, Pkg.ResourceName, szSettings });
    }
    for (const std::string &Name : Names)
    {
        RES_KEY Key;
        CHECK(RES_KEY::fromAscii(Name, Key));
        std::string Problem;
        const RES_ENTRY *pEntry = resFindNeutral(Entries, RES_KEY::id(RES_TYPE_RCDATA), Key, Problem);
        CHECK(Problem.empty());
        expectSame(KEY{ false, RES_TYPE_RCDATA, u"" }, nameKey(Name), -1, pEntry);
    }
}

/** Hashing reads each distinct payload once. */
void checkHashes(LAUNCHER_INFO &Info)
{
    uint64_t cbDistinct = 0;
    for (size_t i = 0; i < Info.Packages.size(); i++)
    {
        bool fFirst = true;
        for (size_t j = 0; j < i && fFirst; j++)
            fFirst = !launcherSamePayload(Info.Packages[j], Info.Packages[i]);
        cbDistinct += fFirst ? Info.Packages[i].Payload.size() : 0;
    }
    /* Hashing gigabytes of zeros proves nothing more and takes long. */
    if (cbDistinct > (4u << 20))
        return;
    uint64_t const cbBefore = Info.pFile->bytesRead();
    KP_ERROR Err;
    CHECK(launcherHashPayloads(Info, nullptr, Err));
    CHECK(Info.pFile->bytesRead() - cbBefore == cbDistinct);
    for (size_t i = 0; i < Info.Packages.size(); i++)
    {
        CHECK(Info.Packages[i].Sha256.size() == 64);
        for (size_t j = 0; j < i; j++)
            if (launcherSamePayload(Info.Packages[j], Info.Packages[i]))
                CHECK(Info.Packages[j].Sha256 == Info.Packages[i].Sha256);
    }
}

/** Headers, the tree, the records: what a read takes into memory at most. */
constexpr uint64_t KPRF_MAX_READ = 64 * 1024 + PE_MAX_HEADERS + RES_MAX_TREE_BYTES + PE_MAX_LOADER_TABLES + 4096 + 255 * 256;

} /* anonymous namespace */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pbData, size_t cbData)
{
    std::shared_ptr<KpFile> const pFile = fileOf(pbData, cbData);

    /* The image, and its tree, as list reads them. */
    PE_IMAGE Img;
    KP_ERROR Err;
    if (!peReadImage(*pFile, Img, Err, "launcher"))
    {
        CHECK(Err.rcExit == KP_EXIT_REFUSED && oneLine(Err));
        return 0;
    }
    CHECK(Img.Headers.size() == Img.cbHeaders && Img.cbHeaders <= PE_MAX_HEADERS);
    CHECK(Img.offSectionTable + Img.Sections.size() * PE_SECTION_HEADER_SIZE <= Img.cbHeaders);
    for (const PE_SECTION &Sect : Img.Sections)     /* one without file data maps nothing */
        CHECK(!Sect.cbRaw || ((uint64_t)Sect.offRaw + Sect.cbRaw <= Img.cbFile && Sect.offRaw % 512 == 0));

    std::vector<RES_ENTRY> Entries;
    uint64_t cbBefore = pFile->bytesRead();
    bool const fTree = resReadTree(pFile, Img, Entries, Err, "launcher");
    CHECK(pFile->bytesRead() - cbBefore <= RES_MAX_TREE_BYTES);
    if (!fTree)
        CHECK(Entries.empty() && oneLine(Err));
    else
    {
        CHECK(Entries.size() <= RES_MAX_ENTRIES);
        WinLookup Model(*pFile, Img);
        CHECK(Model.hasTree() || Entries.empty());
        checkLookups(Model, Img, Entries);
        checkRewrite(Entries);
    }

    /* The launcher's records, as list and extract take them. */
    LAUNCHER_INFO Info;
    cbBefore = pFile->bytesRead();
    if (!launcherReadFile(pFile, Info, Err))
    {
        CHECK(Err.rcExit == KP_EXIT_FAILURE && oneLine(Err));
        CHECK(pFile->bytesRead() - cbBefore <= KPRF_MAX_READ);
        return 0;
    }
    CHECK(pFile->bytesRead() - cbBefore <= KPRF_MAX_READ);
    CHECK(fTree && Info.Packages.size() <= 255);
    WinLookup Model(*pFile, Img);
    checkLauncher(Model, Img, Info);
    checkMapped(*pFile, Entries, Info);
    checkHashes(Info);
    return 0;
}
