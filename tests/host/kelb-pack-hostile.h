/*
 * Hostile launchers for the tests of kelb-pack's reader and the seeds of its
 * fuzz target: small PE images whose resource trees are laid out byte by
 * byte as given (in any order, with any counts, sharing what they like),
 * and files that are mostly holes (sparse on disk, extents in the fuzzer).
 * The standard library only, so that the seed writer can use it too.
 */
#ifndef KELB_PACK_HOSTILE_H
#define KELB_PACK_HOSTILE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kphostile {

using BYTES = std::vector<uint8_t>;

/** A file as pieces of data at offsets; the rest of its cb bytes are zero. */
struct SPARSE_FILE
{
    uint64_t                               cb = 0;
    std::vector<std::pair<uint64_t, BYTES>> Extents;

    static SPARSE_FILE whole(BYTES Bytes)
    {
        SPARSE_FILE File;
        File.cb = Bytes.size();
        File.Extents.emplace_back(0, std::move(Bytes));
        return File;
    }
};

inline void put16(BYTES &B, size_t off, uint32_t u) { B.at(off) = (uint8_t)u; B.at(off + 1) = (uint8_t)(u >> 8); }
inline void put32(BYTES &B, size_t off, uint32_t u) { for (int i = 0; i < 4; i++) B.at(off + i) = (uint8_t)(u >> (8 * i)); }

constexpr uint32_t HIGH = 0x80000000u;

/* The package records, spelt out as the launcher reads them. */
inline BYTES manifest(uint8_t cPackages)
{
    BYTES B(16, 0);
    std::memcpy(B.data(), "KelbInstV1", 10);
    B[15] = cPackages;
    return B;
}

inline BYTES header(uint32_t enmArch, const std::string &ResName, const std::string &FileName)
{
    BYTES B(256, 0);
    put32(B, 0, enmArch);
    std::memcpy(&B[4], ResName.data(), std::min<size_t>(ResName.size(), 28));
    std::memcpy(&B[32], FileName.data(), std::min<size_t>(FileName.size(), 224));
    return B;
}

/** The fixed part of a version resource for version a.b.c.d (92 bytes). */
inline BYTES versionInfo(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    BYTES B(92, 0);
    put16(B, 0, 92);
    put16(B, 2, 52);
    const char szKey[] = "VS_VERSION_INFO";
    for (size_t i = 0; i < sizeof(szKey); i++)
        put16(B, 6 + 2 * i, (uint8_t)szKey[i]);
    put32(B, 40, 0xfeef04bdu);
    put32(B, 44, 0x10000);
    put32(B, 48, (uint32_t)a << 16 | b);
    put32(B, 52, (uint32_t)c << 16 | d);
    return B;
}

/**
 * A resource section built front to back exactly as told: directories with
 * the counts given and their entries in the order given, counted names and
 * data entries. The root directory is reserved first, at offset 0, so that
 * children can be written before the parents that point to them.
 */
class RawTree
{
public:
    explicit RawTree(uint32_t uRva) : m_uRva(uRva) {}

    /** Room for a directory of c entries, filled in later by setDir(). */
    uint32_t reserveDir(size_t c) { return append(BYTES(16 + 8 * c, 0)); }

    /** A directory's counts and its (name field, offset field) pairs. */
    void setDir(uint32_t off, uint16_t cNamed, uint16_t cIds, const std::vector<std::pair<uint32_t, uint32_t>> &aEntries)
    {
        put16(m_Bytes, off + 12, cNamed);
        put16(m_Bytes, off + 14, cIds);
        for (size_t i = 0; i < aEntries.size(); i++)
        {
            put32(m_Bytes, off + 16 + 8 * i, aEntries[i].first);
            put32(m_Bytes, off + 16 + 8 * i + 4, aEntries[i].second);
        }
    }

    uint32_t dir(uint16_t cNamed, uint16_t cIds, const std::vector<std::pair<uint32_t, uint32_t>> &aEntries)
    {
        uint32_t const off = reserveDir(aEntries.size());
        setDir(off, cNamed, cIds, aEntries);
        return off;
    }

    /** A counted UTF-16 name; returns the name field that refers to it. */
    uint32_t name(const std::u16string &Name)
    {
        BYTES B(2 + 2 * Name.size());
        put16(B, 0, (uint32_t)Name.size());
        for (size_t i = 0; i < Name.size(); i++)
            put16(B, 2 + 2 * i, Name[i]);
        return HIGH | append(B);
    }

    /** The bytes, then a data entry for them; returns the entry's offset. */
    uint32_t data(const BYTES &Data)
    {
        uint32_t const offData = append(Data, 8);
        return dataEntry(m_uRva + offData, (uint32_t)Data.size());
    }

    /** A data entry for any address and size. */
    uint32_t dataEntry(uint32_t uRva, uint32_t cb)
    {
        BYTES B(16, 0);
        put32(B, 0, uRva);
        put32(B, 4, cb);
        return append(B);
    }

    static uint32_t sub(uint32_t off) { return HIGH | off; }

    BYTES &bytes() { return m_Bytes; }

private:
    uint32_t append(const BYTES &B, size_t cbAlign = 4)
    {
        m_Bytes.resize((m_Bytes.size() + cbAlign - 1) / cbAlign * cbAlign, 0);
        uint32_t const off = (uint32_t)m_Bytes.size();
        m_Bytes.insert(m_Bytes.end(), B.begin(), B.end());
        return off;
    }

    uint32_t m_uRva;
    BYTES    m_Bytes;
};

/** Where a small image puts its one section, the resources. */
constexpr uint32_t RSRC_RVA = 0x1000;
constexpr uint32_t RSRC_OFF = 0x200;

/**
 * A PE32+ (x86-64) image whose only section, at RSRC_RVA and file offset
 * offRaw, holds cbSection bytes (the tree at its start, the rest zero unless
 * extents are added); the resource directory covers cbDir bytes of it.
 */
inline SPARSE_FILE peImage(const BYTES &Tree, uint64_t cbSection, uint32_t cbDir, uint32_t cbHeaders = 0x200,
                           uint32_t offRaw = RSRC_OFF)
{
    BYTES H(std::min<uint32_t>(cbHeaders, 0x200), 0);
    H[0] = 'M';
    H[1] = 'Z';
    put32(H, 0x3c, 0x40);
    std::memcpy(&H[0x40], "PE\0\0", 4);
    put16(H, 0x44, 0x8664);                 /* machine */
    put16(H, 0x46, 1);                      /* sections */
    put16(H, 0x54, 0xf0);                   /* optional header size */
    put16(H, 0x56, 0x22);
    size_t const offOpt = 0x58;
    put16(H, offOpt, 0x20b);
    put32(H, offOpt + 24, 0x40000000);      /* image base, low half */
    put32(H, offOpt + 32, 0x1000);          /* section alignment */
    put32(H, offOpt + 36, 0x200);           /* file alignment */
    uint64_t const cbRawAligned = (cbSection + 0x1ff) & ~(uint64_t)0x1ff;
    put32(H, offOpt + 56, (uint32_t)(RSRC_RVA + ((cbSection + 0xfff) & ~(uint64_t)0xfff)));
    put32(H, offOpt + 60, cbHeaders);
    put16(H, offOpt + 68, 2);               /* GUI subsystem */
    put32(H, offOpt + 108, 16);             /* data directories */
    put32(H, offOpt + 112 + 8 * 2, RSRC_RVA);
    put32(H, offOpt + 112 + 8 * 2 + 4, cbDir);
    size_t const offSect = offOpt + 0xf0;
    std::memcpy(&H[offSect], ".rsrc", 5);
    put32(H, offSect + 8, (uint32_t)cbSection);
    put32(H, offSect + 12, RSRC_RVA);
    put32(H, offSect + 16, (uint32_t)cbRawAligned);
    put32(H, offSect + 20, offRaw);
    put32(H, offSect + 36, 0x40000040);
    SPARSE_FILE File;
    File.cb = offRaw + cbRawAligned;
    File.Extents.emplace_back(0, std::move(H));
    File.Extents.emplace_back(offRaw, Tree);
    return File;
}

/** An image whose section is exactly its tree. */
inline SPARSE_FILE peImage(const BYTES &Tree)
{
    return peImage(Tree, Tree.size(), (uint32_t)Tree.size());
}

/** One RCDATA entry as stored: a name (as is, any case) or a number, and
 * its languages with their bytes, in the order given. */
struct RC_ITEM
{
    std::u16string                          Name;   /**< empty: the number */
    uint16_t                                uId = 0;
    std::vector<std::pair<uint16_t, BYTES>> Langs;
};

inline RC_ITEM named(const std::u16string &Name, BYTES Bytes) { return { Name, 0, { { 0, std::move(Bytes) } } }; }
inline RC_ITEM numbered(uint16_t uId, BYTES Bytes) { return { u"", uId, { { 0, std::move(Bytes) } } }; }

/**
 * A launcher whose only resource type is RCDATA holding the items in the
 * order given. The RCDATA directory's counts are the named and the numbered
 * items unless given; fTypeCountedNamed counts the RCDATA type itself among
 * the root's named entries.
 */
inline BYTES rcdataTree(const std::vector<RC_ITEM> &Items, int cNamed = -1, int cIds = -1,
                        bool fTypeCountedNamed = false)
{
    RawTree T(RSRC_RVA);
    uint32_t const offRoot = T.reserveDir(1);
    uint32_t const offRc = T.reserveDir(Items.size());
    std::vector<std::pair<uint32_t, uint32_t>> aRc;
    int cNamedItems = 0;
    for (const RC_ITEM &Item : Items)
    {
        std::vector<std::pair<uint32_t, uint32_t>> aLangs;
        for (const auto &[uLang, Bytes] : Item.Langs)
            aLangs.emplace_back(uLang, T.data(Bytes));
        uint32_t const offLangs = T.dir(0, (uint16_t)aLangs.size(), aLangs);
        uint32_t const uNameField = Item.Name.empty() ? Item.uId : T.name(Item.Name);
        cNamedItems += !Item.Name.empty();
        aRc.emplace_back(uNameField, RawTree::sub(offLangs));
    }
    T.setDir(offRc, (uint16_t)(cNamed >= 0 ? cNamed : cNamedItems),
             (uint16_t)(cIds >= 0 ? cIds : (int)Items.size() - cNamedItems), aRc);
    T.setDir(offRoot, fTypeCountedNamed ? 1 : 0, fTypeCountedNamed ? 0 : 1, { { 10, RawTree::sub(offRc) } });
    return T.bytes();
}

/** The decoy's payload and the real one: which one a listing shows tells
 * which lookup it made. */
inline BYTES decoyPayload() { return BYTES{ 'h', 'a', 'r', 'm', 'l', 'e', 's', 's' }; }
inline BYTES realPayload() { return BYTES{ 'r', 'e', 'a', 'l', ' ', 'o', 'n', 'e' }; }

/** One package whose header names PKG_00, with the decoy or real payload
 * entries around it as given. */
inline std::vector<RC_ITEM> onePackage(const std::string &PayloadName = "PKG_00")
{
    return { named(u"HDR_00", header(1, PayloadName, "Setup.msi")), named(u"MANIFEST", manifest(1)) };
}

struct HOSTILE
{
    const char *pszName;
    SPARSE_FILE File;
};

/** A directory of cNamed + cIds entries (names sharing one of cchName
 * characters, numbers ascending) all pointing to one directory of the same
 * kind, whose entries all point to one empty directory: every path through
 * it is read, cNamed + cIds squared of them. */
inline SPARSE_FILE fanOut(uint16_t cNamed, uint16_t cIds)
{
    RawTree T(RSRC_RVA);
    uint32_t const offRoot = T.reserveDir((size_t)cNamed + cIds);
    uint32_t const offMid = T.reserveDir((size_t)cNamed + cIds);
    uint32_t const offLeaf = T.dir(0, 0, {});
    uint32_t const uName = T.name(u"A");
    std::vector<std::pair<uint32_t, uint32_t>> aRoot, aMid;
    for (uint32_t i = 0; i < (uint32_t)cNamed + cIds; i++)
    {
        uint32_t const uKey = i < cNamed ? uName : i - cNamed + 1;
        aRoot.emplace_back(uKey, RawTree::sub(offMid));
        aMid.emplace_back(uKey, RawTree::sub(offLeaf));
    }
    T.setDir(offRoot, cNamed, cIds, aRoot);
    T.setDir(offMid, cNamed, cIds, aMid);
    return peImage(T.bytes());
}

/** An RCDATA directory of c entries that all use one name of cch characters
 * and one language directory: a reader that copies the name per entry
 * copies c times cch characters. */
inline SPARSE_FILE sharedLongName(uint16_t c, uint16_t cch)
{
    RawTree T(RSRC_RVA);
    uint32_t const offRoot = T.reserveDir(1);
    uint32_t const offRc = T.reserveDir(c);
    uint32_t const uName = T.name(std::u16string(cch, u'A'));
    uint32_t const offLang = T.dir(0, 1, { { 0, T.data(BYTES{ 1 }) } });
    T.setDir(offRc, c, 0, std::vector<std::pair<uint32_t, uint32_t>>(c, { uName, RawTree::sub(offLang) }));
    T.setDir(offRoot, 0, 1, { { 10, RawTree::sub(offRc) } });
    return peImage(T.bytes());
}

/** A type directory of cTypes numbers, each with a directory of cNames
 * numbers, each with an empty directory of its own. */
inline SPARSE_FILE manyDirectories(uint16_t cTypes, uint16_t cNames)
{
    RawTree T(RSRC_RVA);
    uint32_t const offRoot = T.reserveDir(cTypes);
    std::vector<std::pair<uint32_t, uint32_t>> aRoot;
    for (uint32_t iType = 0; iType < cTypes; iType++)
    {
        uint32_t const offType = T.reserveDir(cNames);
        std::vector<std::pair<uint32_t, uint32_t>> aNames;
        for (uint32_t iName = 0; iName < cNames; iName++)
            aNames.emplace_back(iName + 1, RawTree::sub(T.dir(0, 0, {})));
        T.setDir(offType, 0, cNames, aNames);
        aRoot.emplace_back(iType + 1, RawTree::sub(offType));
    }
    T.setDir(offRoot, 0, cTypes, aRoot);
    return peImage(T.bytes());
}

/** The PE header offset 0xfffffff0 in a file of more than 4 GiB: kept in 32
 * bits, the offset of the optional header after it wraps to 8, where this
 * file has one, and the header fields the writer patches would lie 4 GiB
 * past the header bytes it holds. */
inline SPARSE_FILE peHeaderPast4GiB()
{
    BYTES H(0x400, 0);
    H[0] = 'M';
    H[1] = 'Z';
    size_t const offOpt = 8;
    put16(H, offOpt, 0x20b);
    put32(H, offOpt + 16, 0x1000);          /* entry point */
    put32(H, offOpt + 24, 0x40000000);
    put32(H, offOpt + 32, 0x1000);
    put32(H, offOpt + 36, 0x200);
    put32(H, offOpt + 56, 0x2000);
    put32(H, offOpt + 60, 0x200);           /* size of headers */
    put16(H, offOpt + 68, 2);
    put32(H, offOpt + 108, 16);
    size_t const offSect = offOpt + 0xf0;
    std::memcpy(&H[offSect], ".text", 5);
    put32(H, offSect + 8, 0x10);
    put32(H, offSect + 12, 0x1000);
    put32(H, offSect + 16, 0x200);
    put32(H, offSect + 20, 0x200);
    put32(H, offSect + 36, 0x60000020);
    put32(H, 0x3c, 0xfffffff0);             /* e_lfanew, inside the optional header's unused version field */
    BYTES Pe(24, 0);
    std::memcpy(Pe.data(), "PE\0\0", 4);
    put16(Pe, 4, 0x8664);
    put16(Pe, 6, 1);
    put16(Pe, 20, 0xf0);
    put16(Pe, 22, 0x22);
    SPARSE_FILE File;
    File.cb = 0x100001000ull;
    File.Extents.emplace_back(0, std::move(H));
    File.Extents.emplace_back(0xfffffff0ull, std::move(Pe));
    return File;
}

/** A launcher without packages whose header area (SizeOfHeaders) is cbHeaders
 * bytes of zeros: a reader that loads the header area whole loads them all. */
inline SPARSE_FILE hugeHeaderArea(uint32_t cbHeaders)
{
    BYTES const Tree = rcdataTree({ named(u"MANIFEST", manifest(0)) });
    return peImage(Tree, Tree.size(), (uint32_t)Tree.size(), cbHeaders, cbHeaders);
}

/** A launcher without packages whose version resource (1.2.3.4) is cb bytes,
 * all but its fixed part zero. */
inline SPARSE_FILE hugeVersion(uint32_t cb)
{
    RawTree T(RSRC_RVA);
    uint32_t const offRoot = T.reserveDir(2);
    uint32_t const offData = 0x1000;        /* the version's bytes, after the tree */
    uint32_t const offVerLang = T.dir(0, 1, { { 0, T.dataEntry(RSRC_RVA + offData, cb) } });
    uint32_t const offVer = T.dir(0, 1, { { 1, RawTree::sub(offVerLang) } });
    uint32_t const offManLang = T.dir(0, 1, { { 0, T.data(manifest(0)) } });
    uint32_t const offRc = T.dir(1, 0, { { T.name(u"MANIFEST"), RawTree::sub(offManLang) } });
    T.setDir(offRoot, 0, 2, { { 10, RawTree::sub(offRc) }, { 16, RawTree::sub(offVer) } });
    BYTES Tree = T.bytes();
    /* The directory's range holds the data too, as in a launcher kelb-pack writes. */
    SPARSE_FILE File = peImage(Tree, (uint64_t)offData + cb, offData + cb);
    File.Extents.emplace_back(RSRC_OFF + offData, versionInfo(1, 2, 3, 4));
    return File;
}

/**
 * The hostile launchers, each named; fFull gives them at the sizes that hurt
 * (for the tests), otherwise at sizes a fuzzer can mutate quickly that still
 * pass kelb-pack's limits by a little (for the seeds).
 */
inline std::vector<HOSTILE> hostileLaunchers(bool fFull)
{
    std::vector<HOSTILE> List;
    auto add = [&](const char *pszName, SPARSE_FILE File) { List.push_back({ pszName, std::move(File) }); };
    BYTES const Decoy = decoyPayload(), Real = realPayload();

    /* Decoys: a reader that takes the first match in file order, or folds
     * case on both sides, shows the harmless payload; Windows' binary search
     * for the upper-cased name finds the other one. */
    {
        std::vector<RC_ITEM> Items = { named(u"pkg_00", Decoy) };
        for (RC_ITEM &Item : onePackage())
            Items.push_back(Item);
        Items.push_back(named(u"PKG_00", Real));
        add("decoy-lower-case-twin", peImage(rcdataTree(Items)));
    }
    {
        std::vector<RC_ITEM> Items = onePackage();
        Items.push_back(named(u"PKG_00", Decoy));
        Items.push_back(named(u"PKG_00", Real));
        add("decoy-duplicate-name", peImage(rcdataTree(Items)));
    }
    {
        std::vector<RC_ITEM> Items = onePackage();
        Items.push_back({ u"PKG_00", 0, { { 0, Decoy }, { 1033, Real } } });
        add("decoy-second-language", peImage(rcdataTree(Items)));
    }
    {
        /* '#' sorts before the letters. */
        std::vector<RC_ITEM> Items = { named(u"#5", Decoy) };
        for (RC_ITEM &Item : onePackage("#5"))
            Items.push_back(Item);
        Items.push_back(numbered(5, Real));
        add("decoy-number-sign", peImage(rcdataTree(Items)));
    }
    {
        std::vector<RC_ITEM> Items = onePackage();
        Items.push_back(named(u"pkg_00", Real));
        add("name-in-lower-case", peImage(rcdataTree(Items)));
    }
    {
        std::vector<RC_ITEM> Items = { named(u"MANIFEST", manifest(1)), named(u"HDR_00", header(1, "PKG_00", "Setup.msi")),
                                       named(u"PKG_00", Real) };
        add("names-out-of-order", peImage(rcdataTree(Items)));
    }
    {
        std::vector<RC_ITEM> Items = onePackage();
        Items.push_back(named(u"PKG_00", Real));
        add("names-counted-as-numbers", peImage(rcdataTree(Items, 0, 3)));
        Items.insert(Items.begin(), numbered(1, Decoy));
        add("number-before-names", peImage(rcdataTree(Items, 3, 1)));
    }
    {
        std::vector<RC_ITEM> Items = onePackage();
        Items.push_back(named(u"PKG_00", Real));
        add("rcdata-counted-as-name", peImage(rcdataTree(Items, -1, -1, true)));
        /* Windows reads the section from 0x200, 8 bytes before the tree. */
        BYTES const Tree = rcdataTree(Items);
        SPARSE_FILE Unaligned = peImage(Tree, Tree.size(), (uint32_t)Tree.size(), 0x200, 0x208);
        add("section-data-unaligned", Unaligned);
        /* The same, the section named with a line break and a terminal's
         * escape: a message that names it must stay one line. */
        std::memcpy(&Unaligned.Extents[0].second[0x148], "\r\n\x1b[2J", 7);
        add("section-name-unprintable", Unaligned);
    }

    /* Costs: copies, reads and memory a reader must refuse to spend. */
    add("shared-long-name", fFull ? sharedLongName(65535, 65535) : sharedLongName(4200, 300));
    add("long-name", sharedLongName(1, fFull ? 65535 : 300));
    add("long-names-in-all", sharedLongName(300, 255));
    if (fFull)  /* some 400 KiB at the least: too large a seed */
        add("entries-in-all", manyDirectories(4, 4096));
    add("fan-out", fFull ? fanOut(65535, 65535) : fanOut(2100, 2100));
    add("pe-header-past-4-gib", peHeaderPast4GiB());
    add("huge-header-area", hugeHeaderArea(fFull ? 0x40000000u : 0x100000u));
    add("huge-version", hugeVersion(fFull ? 0x40000000u : 0x200000u));
    return List;
}

} /* namespace kphostile */

#endif
