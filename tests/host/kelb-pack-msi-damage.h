/*
 * Damaged Windows Installer packages for the tests of kelb-pack's package
 * reader and the seeds of its fuzz target: a package wixl built, with one
 * byte changed where libmsi (msitools 0.101) crashes on it. Each damage is
 * found by the package's structure, not at a fixed offset: the compound
 * file's header, directory and allocation tables lead to the streams, the
 * string pool to the names in the tables. Found by changing every byte of a
 * wixl-built package to a few values and reading each result with libmsi
 * in a child process. The standard library only, so that the seed writer
 * can use it too.
 */
#ifndef KELB_PACK_MSI_DAMAGE_H
#define KELB_PACK_MSI_DAMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace kpmsidamage {

using BYTES = std::vector<uint8_t>;

enum class DAMAGE
{
    /** The compound file's mini sector shift 0 (of 6): libmsi reads through
     * a null pointer while opening the database. */
    Header,
    /** The length of the summary information's first string property 0:
     * libmsi copies that length less one, 4 GiB. */
    Summary,
    /** The _Columns table's first row of the Property table names the null
     * string as its table: libmsi's SQL parser reads through a null pointer
     * when a query names the Property table's columns. */
    Columns,
};

struct DAMAGE_INFO
{
    DAMAGE      enm;
    const char *pszName;
};

inline constexpr DAMAGE_INFO g_aDamages[] =
{
    { DAMAGE::Header, "header" }, { DAMAGE::Summary, "summary" }, { DAMAGE::Columns, "columns" },
};

namespace detail {

inline uint32_t get16(const BYTES &B, size_t off) { return off + 2 <= B.size() ? B[off] | B[off + 1] << 8 : 0; }
inline uint32_t get32(const BYTES &B, size_t off) { return off + 4 <= B.size() ? get16(B, off) | get16(B, off + 2) << 16 : 0; }

/** The streams of a compound file (version 3, its FAT listed in the
 * header, as wixl writes them), each as the file offset of every byte. */
class Compound
{
public:
    explicit Compound(const BYTES &File) : m_File(File)
    {
        m_cbSector     = 1u << get16(File, 0x1e);
        m_cbMini       = 1u << get16(File, 0x20);
        m_cbMiniCutoff = get32(File, 0x38);
        for (uint32_t i = 0; i < get32(File, 0x2c) && i < 109; i++)
            for (uint32_t off = 0; off < m_cbSector; off += 4)
                m_Fat.push_back(get32(File, sectorOffset(get32(File, 0x4c + 4 * i)) + off));
        for (uint32_t uSector : chain(m_Fat, get32(File, 0x3c)))
            for (uint32_t off = 0; off < m_cbSector; off += 4)
                m_MiniFat.push_back(get32(File, sectorOffset(uSector) + off));
        for (uint32_t uSector : chain(m_Fat, get32(File, 0x30)))
            for (uint32_t off = 0; off < m_cbSector; off += 128)
                m_Entries.push_back(sectorOffset(uSector) + off);
        if (!m_Entries.empty())
            m_MiniStream = bytesOf(m_Entries[0], false);
    }

    /** The stream of that name (as stored: MSI names are encoded), each
     * byte's file offset; empty when there is none. */
    std::vector<size_t> stream(const std::u16string &Name) const
    {
        for (size_t offEntry : m_Entries)
        {
            size_t const cb = get16(m_File, offEntry + 64);
            if (m_File[offEntry + 66] != 2 || cb != 2 * (Name.size() + 1))
                continue;
            bool fSame = true;
            for (size_t i = 0; i < Name.size() && fSame; i++)
                fSame = get16(m_File, offEntry + 2 * i) == Name[i];
            if (fSame)
                return bytesOf(offEntry, get32(m_File, offEntry + 120) < m_cbMiniCutoff);
        }
        return {};
    }

private:
    size_t sectorOffset(uint32_t uSector) const { return (size_t)(uSector + 1) * m_cbSector; }

    static std::vector<uint32_t> chain(const std::vector<uint32_t> &Table, uint32_t u)
    {
        std::vector<uint32_t> Chain;
        while (u < Table.size() && Chain.size() <= Table.size())
        {
            Chain.push_back(u);
            u = Table[u];
        }
        return Chain;
    }

    std::vector<size_t> bytesOf(size_t offEntry, bool fMini) const
    {
        uint32_t const cb = get32(m_File, offEntry + 120);
        std::vector<size_t> Offsets;
        uint32_t const cbUnit = fMini ? m_cbMini : m_cbSector;
        for (uint32_t u : chain(fMini ? m_MiniFat : m_Fat, get32(m_File, offEntry + 116)))
            for (uint32_t off = 0; off < cbUnit && Offsets.size() < cb; off++)
            {
                size_t const offStream = (size_t)u * cbUnit + off;
                if (!fMini)
                    Offsets.push_back(sectorOffset(u) + off);
                else if (offStream < m_MiniStream.size())
                    Offsets.push_back(m_MiniStream[offStream]);
            }
        return Offsets;
    }

    const BYTES          &m_File;
    uint32_t              m_cbSector = 512, m_cbMini = 64, m_cbMiniCutoff = 4096;
    std::vector<uint32_t> m_Fat, m_MiniFat;
    std::vector<size_t>   m_Entries;      /**< file offsets of the directory entries */
    std::vector<size_t>   m_MiniStream;
};

/** A table's stream name as the Windows Installer stores it: '!' as
 * 0x4840, then two characters of [0-9A-Za-z._] per UTF-16 unit. */
inline std::u16string tableStream(const std::string &Table)
{
    auto code = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
        if (ch >= 'a' && ch <= 'z') return ch - 'a' + 36;
        return ch == '.' ? 62 : ch == '_' ? 63 : -1;
    };
    std::u16string Name(1, (char16_t)0x4840);
    for (size_t i = 0; i < Table.size(); i++)
    {
        int const c1 = code(Table[i]), c2 = i + 1 < Table.size() ? code(Table[i + 1]) : -1;
        if (c1 >= 0 && c2 >= 0)
            Name += (char16_t)(0x3800 + (c2 << 6) + c1), i++;
        else
            Name += (char16_t)(c1 >= 0 ? 0x4800 + c1 : (unsigned char)Table[i]);
    }
    return Name;
}

/** A stream's bytes, read through its offsets. */
inline BYTES contents(const BYTES &File, const std::vector<size_t> &Offsets)
{
    BYTES Bytes;
    for (size_t off : Offsets)
        Bytes.push_back(File[off]);
    return Bytes;
}

/** The id of a string in the string pool (2-byte ids, no long strings, as
 * in a small package); 0 when it is not there. */
inline uint32_t stringId(const BYTES &File, const Compound &Cf, const std::string &Text)
{
    BYTES const Pool = contents(File, Cf.stream(tableStream("_StringPool")));
    BYTES const Data = contents(File, Cf.stream(tableStream("_StringData")));
    size_t offData = 0;
    for (size_t offEntry = 4; offEntry + 4 <= Pool.size(); offEntry += 4)
    {
        size_t const cch = get16(Pool, offEntry);
        if (offData + cch <= Data.size() && std::string(Data.begin() + offData, Data.begin() + offData + cch) == Text)
            return (uint32_t)(offEntry / 4);
        offData += cch;
    }
    return 0;
}

} /* namespace detail */

/** The file offset of the byte a damage changes, and its new value; false
 * when the package does not have what the damage changes. */
inline bool damageSite(const BYTES &Package, DAMAGE enm, size_t &off, uint8_t &bNew)
{
    using namespace detail;
    Compound const Cf(Package);
    bNew = 0;
    switch (enm)
    {
        case DAMAGE::Header:
            off = 0x20;
            return get16(Package, 0x20) == 6;
        case DAMAGE::Summary:
        {
            /* The property set: a header of 28 bytes, the section's FMTID
               and offset; in the section its size, its count, then pairs of
               property id and offset; a string is its type 30, its length. */
            std::vector<size_t> const Stream = Cf.stream(u"\x05SummaryInformation");
            BYTES const Bytes = contents(Package, Stream);
            size_t const offSection = get32(Bytes, 44);
            for (uint32_t i = 0; i < get32(Bytes, offSection + 4); i++)
            {
                size_t const offProp = offSection + get32(Bytes, offSection + 12 + 8 * i);
                if (get32(Bytes, offProp) == 30 && get32(Bytes, offProp + 4) > 0 && get32(Bytes, offProp + 4) < 256)
                {
                    off = Stream[offProp + 4];
                    return true;
                }
            }
            return false;
        }
        case DAMAGE::Columns:
        {
            /* Stored by column: the tables' names, then the numbers, the
               names and the types, 2 bytes each per row. */
            std::vector<size_t> const Stream = Cf.stream(tableStream("_Columns"));
            BYTES const Bytes = contents(Package, Stream);
            uint32_t const idProperty = stringId(Package, Cf, "Property");
            for (size_t iRow = 0; idProperty && idProperty < 256 && iRow < Bytes.size() / 8; iRow++)
                if (get16(Bytes, 2 * iRow) == idProperty)
                {
                    off = Stream[2 * iRow];
                    return true;
                }
            return false;
        }
    }
    return false;
}

/** The package with the damage; empty when it has no place for it. */
inline BYTES damaged(BYTES Package, DAMAGE enm)
{
    size_t off = 0;
    uint8_t bNew = 0;
    if (!damageSite(Package, enm, off, bNew))
        return {};
    Package[off] = bNew;
    return Package;
}

} /* namespace kpmsidamage */

#endif
