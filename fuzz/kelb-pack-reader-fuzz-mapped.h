/*
 * The fuzz target's model of Windows' loader, from a file's bytes alone and
 * apart from kelb-pack's code: it maps the headers, then each section over
 * its address in the order of the section table (a later one over an
 * earlier one, any over the headers), and then marks as unknown every byte
 * the loader writes afterwards: the words the base relocations patch, each
 * import address table, the TLS index slot, and the load configuration's
 * security cookie and control-flow guard pointers. The tables it reads for
 * that are read from the mapped image, as the loader reads them.
 */
#ifndef KELB_PACK_READER_FUZZ_MAPPED_H
#define KELB_PACK_READER_FUZZ_MAPPED_H

#include "file-io.h"
#include "pe-mapped.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

class MappedModel
{
public:
    explicit MappedModel(const KpFile &File) : m_File(File)
    {
        uint8_t abDos[64];
        if (!fileRead(0, abDos, sizeof(abDos)))
            return;
        uint64_t const offPe = le(abDos + 0x3c, 4);
        uint8_t abCoff[24];
        if (!fileRead(offPe, abCoff, sizeof(abCoff)))
            return;
        unsigned const cSections = (unsigned)le(abCoff + 6, 2);
        uint64_t const offOpt = offPe + 24;
        uint64_t const offTable = offOpt + le(abCoff + 20, 2);
        uint8_t abOpt[64];
        if (!fileRead(offOpt, abOpt, sizeof(abOpt)))
            return;
        uint32_t const uAlign = (uint32_t)le(abOpt + 32, 4);
        uint32_t const cbHeaders = (uint32_t)le(abOpt + 60, 4);
        if (uAlign == 0 || (uAlign & (uAlign - 1)) || cSections > 96)
            return;
        m_Pieces.push_back({ 0, cbHeaders, 0, cbHeaders });
        for (unsigned i = 0; i < cSections; i++)
        {
            uint8_t ab[40];
            if (!fileRead(offTable + 40ull * i, ab, sizeof(ab)))
                return;
            uint64_t const cbVirtual = le(ab + 8, 4), uRva = le(ab + 12, 4), cbRaw = le(ab + 16, 4);
            /* The loader reads a section's file data from its offset rounded
             * down to 512 bytes, no more than its size in memory. */
            uint64_t const offRaw = le(ab + 20, 4) & ~0x1ffull;
            uint64_t const cbSpan = cbVirtual ? cbVirtual : cbRaw;
            m_Pieces.push_back({ uRva, (cbSpan + uAlign - 1) / uAlign * uAlign, offRaw, std::min(cbRaw, cbSpan) });
        }
        m_fMapped = true;
        addWrites();
    }

    bool mapped() const { return m_fMapped; }
    /** Whether the loader's tables are larger than the reader reads. */
    bool tooLarge() const { return m_fTooLarge; }

    /** cb bytes at uRva as the launcher finds them: false where a byte is
     * unmapped or written by the loader. */
    bool read(uint64_t uRva, unsigned cb, uint8_t *pb) const
    {
        if (!m_fMapped || overlapsWrite(uRva, uRva + cb))
            return false;
        return readMapped(uRva, cb, pb);
    }

    /** Whether [uRva, uRva + cb) holds, once mapped and written, exactly the
     * file's bytes [off, off + cb). */
    bool isFileRange(uint64_t uRva, uint64_t cb, uint64_t off) const
    {
        if (!m_fMapped || overlapsWrite(uRva, uRva + cb))
            return false;
        for (uint64_t u = uRva, uEnd = uRva + cb; u < uEnd;)
        {
            size_t iWin = 0;
            uint64_t uRunEnd = 0;
            if (!winner(u, iWin, uRunEnd))
                return false;
            const PIECE &P = m_Pieces[iWin];
            if (u - P.uRva >= P.cbFile || P.off + (u - P.uRva) != off + (u - uRva))
                return false;
            u = std::min({ uRunEnd, P.uRva + P.cbFile, uEnd });
        }
        return true;
    }

    /** A little-endian field of the mapped image before the loader's writes. */
    bool field(uint64_t uRva, unsigned cb, uint64_t &u) const
    {
        uint8_t ab[8];
        if (!readMapped(uRva, cb, ab))
            return false;
        u = le(ab, cb);
        return true;
    }

private:
    struct PIECE
    {
        uint64_t uRva;
        uint64_t cb;        /**< in memory */
        uint64_t off;       /**< in the file */
        uint64_t cbFile;    /**< from the file, zeros after */
    };

    static uint64_t le(const uint8_t *pb, unsigned cb)
    {
        uint64_t u = 0;
        for (unsigned i = 0; i < cb; i++)
            u |= (uint64_t)pb[i] << (8 * i);
        return u;
    }

    bool fileRead(uint64_t off, uint8_t *pb, size_t cb) const
    {
        KP_ERROR Err;
        return off <= m_File.size() && cb <= m_File.size() - off && m_File.readAt(off, pb, cb, Err);
    }

    /** The piece mapped last over uRva, and where the next piece mapped
     * after it begins (there the winner may change). */
    bool winner(uint64_t uRva, size_t &iWin, uint64_t &uRunEnd) const
    {
        bool fFound = false;
        for (size_t i = 0; i < m_Pieces.size(); i++)
            if (uRva >= m_Pieces[i].uRva && uRva - m_Pieces[i].uRva < m_Pieces[i].cb)
            {
                iWin = i;
                fFound = true;
            }
        if (!fFound)
            return false;
        uRunEnd = m_Pieces[iWin].uRva + m_Pieces[iWin].cb;
        for (size_t i = iWin + 1; i < m_Pieces.size(); i++)
            if (m_Pieces[i].uRva > uRva)
                uRunEnd = std::min(uRunEnd, m_Pieces[i].uRva);
        return true;
    }

    bool readMapped(uint64_t uRva, unsigned cb, uint8_t *pb) const
    {
        for (unsigned i = 0; i < cb; i++)
        {
            size_t iWin = 0;
            uint64_t uRunEnd = 0;
            if (!winner(uRva + i, iWin, uRunEnd))
                return false;
            const PIECE &P = m_Pieces[iWin];
            uint64_t const offIn = uRva + i - P.uRva;
            pb[i] = 0;
            if (offIn < P.cbFile && !fileRead(P.off + offIn, &pb[i], 1) && P.off + offIn < m_File.size())
                return false;
        }
        return true;
    }

    bool overlapsWrite(uint64_t uStart, uint64_t uEnd) const
    {
        auto it = m_Writes.upper_bound(uStart);
        if (it != m_Writes.begin() && std::prev(it)->second > uStart)
            return true;
        return it != m_Writes.end() && it->first < uEnd;
    }

    /** Adds [uStart, uStart + cb), merged with the ranges it meets, so that
     * the ranges kept never overlap. */
    void write(uint64_t uStart, uint64_t cb)
    {
        uint64_t uEnd = uStart + cb;
        if (cb == 0 || uEnd < uStart)
            return;
        auto it = m_Writes.upper_bound(uStart);
        if (it != m_Writes.begin() && std::prev(it)->second >= uStart)
            --it;
        while (it != m_Writes.end() && it->first <= uEnd)
        {
            uStart = std::min(uStart, it->first);
            uEnd = std::max(uEnd, it->second);
            it = m_Writes.erase(it);
        }
        m_Writes[uStart] = uEnd;
    }

    /** Counts what the tables take; past the reader's own limit the model
     * stops, and the reader must have refused the launcher. */
    bool spend(uint64_t cb)
    {
        m_cbTables += cb;
        m_fTooLarge = m_fTooLarge || m_cbTables > PE_MAX_LOADER_TABLES;
        return !m_fTooLarge;
    }

    void addWrites()
    {
        uint64_t offPe = 0, uMagic = 0, cDirs = 0;
        if (!field(0x3c, 4, offPe) || !field(offPe + 24, 2, uMagic))
            return;
        bool const f64 = uMagic == 0x20b;
        unsigned const cbPtr = f64 ? 8 : 4;
        uint64_t const offOpt = offPe + 24, offDirs = offOpt + (f64 ? 112 : 96);
        uint64_t uBase = 0;
        if (!field(offOpt + (f64 ? 24 : 28), cbPtr, uBase) || !field(offDirs - 4, 4, cDirs))
            return;
        auto dir = [&](unsigned i, uint64_t &uRva, uint64_t &cb) {
            return i < cDirs && field(offDirs + 8 * i, 4, uRva) && field(offDirs + 8 * i + 4, 4, cb) && uRva;
        };
        uint64_t uRva = 0, cb = 0;
        /* Base relocations: block by block, each entry's word. */
        if (dir(5, uRva, cb))
            for (uint64_t off = 0, uPage = 0, cbBlock = 0;
                 off + 8 <= cb && spend(8) && field(uRva + off, 4, uPage) && field(uRva + off + 4, 4, cbBlock) && cbBlock >= 8;
                 off += cbBlock)
                for (uint64_t i = 8, uEntry = 0; i + 2 <= cbBlock && spend(2) && field(uRva + off + i, 2, uEntry); i += 2)
                {
                    unsigned const uType = (unsigned)(uEntry >> 12);
                    if (uType != 0)
                        write(uPage + (uEntry & 0xfff), uType == 3 ? 4 : uType == 1 || uType == 2 ? 2 : 8);
                    i += uType == 4 ? 2 : 0;
                }
        /* Import address tables: one pointer per entry of the name table. */
        if (dir(12, uRva, cb))
            write(uRva, cb);
        if (dir(1, uRva, cb))
            for (uint64_t uDesc = uRva, uNames = 0, uName = 0, uIat = 0;
                 spend(20) && field(uDesc, 4, uNames) && field(uDesc + 12, 4, uName) && field(uDesc + 16, 4, uIat)
                 && uName && uIat;
                 uDesc += 20)
            {
                uint64_t const uTable = uNames ? uNames : uIat;
                uint64_t cThunks = 0, uThunk = 0;
                while (spend(cbPtr) && field(uTable + cThunks * cbPtr, cbPtr, uThunk) && uThunk)
                    cThunks++;
                write(uIat, cThunks * cbPtr);
            }
        /* The TLS index the loader allocates, written where the directory says. */
        uint64_t uVa = 0;
        if (dir(9, uRva, cb) && field(uRva + 2 * cbPtr, cbPtr, uVa) && uVa)
            write(uVa - uBase, 4);
        /* The security cookie, and the control-flow guard's check and
         * dispatch pointers, where the load configuration has them. */
        uint64_t cbConfig = 0;
        if (dir(10, uRva, cb) && field(uRva, 4, cbConfig))
            for (uint64_t offField : f64 ? std::vector<uint64_t>{ 0x58, 0x70, 0x78 } : std::vector<uint64_t>{ 0x3c, 0x48, 0x4c })
                if (offField + cbPtr <= std::max(cb, cbConfig) && field(uRva + offField, cbPtr, uVa) && uVa)
                    write(uVa - uBase, cbPtr);
    }

    const KpFile               &m_File;
    bool                        m_fMapped = false;
    std::vector<PIECE>          m_Pieces;
    std::map<uint64_t, uint64_t> m_Writes;    /**< start, end */
    uint64_t                    m_cbTables = 0;
    bool                        m_fTooLarge = false;
};

#endif /* KELB_PACK_READER_FUZZ_MAPPED_H */
