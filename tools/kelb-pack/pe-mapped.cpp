/*
 * kelb-pack: a launcher's resources as Windows reads them once it has
 * mapped the image.
 *
 * The rule is what kelb-pack writes, not a list of tricks: the resources
 * alone in a read-only section after the headers, which nothing the loader
 * does afterwards writes into. Where the loader writes is read from its own
 * tables (base relocations, import descriptors, TLS directory, load
 * configuration), within PE_MAX_LOADER_TABLES bytes.
 */
#include "pe-mapped.h"

#include <algorithm>

namespace {

constexpr uint32_t PE_IMPORT_DESCRIPTOR_SIZE = 20;
constexpr uint32_t PE_RELOC_BLOCK_HEADER     = 8;
/* Base relocation types: a word of 2, 4 or 8 bytes patched, or nothing. */
enum : unsigned
{
    PE_REL_ABSOLUTE = 0,
    PE_REL_HIGH     = 1,
    PE_REL_LOW      = 2,
    PE_REL_HIGHLOW  = 3,
    PE_REL_HIGHADJ  = 4,
    PE_REL_DIR64    = 10,
};

const char *dirName(unsigned iDir)
{
    static const char *const s_apsz[] = { "export table", "import table", "resources", "exception table",
                                          "certificate table", "base relocations", "debug directory", "architecture",
                                          "global pointer", "TLS directory", "load configuration",
                                          "bound import table", "import address table", "delay import table",
                                          "runtime header" };
    return iDir < std::size(s_apsz) ? s_apsz[iDir] : "reserved";
}

struct RANGE
{
    uint64_t uStart;
    uint64_t uEnd;

    bool overlaps(const RANGE &Other) const { return uStart < Other.uEnd && Other.uStart < uEnd; }
};

/** What the loader must not write into, named for messages: the headers
 * (the resource lookup reads its directory there) and the resources. */
struct AREA
{
    RANGE       Range;
    std::string Name;
};
using AREAS = std::vector<AREA>;

/** The area a range meets, or null. */
const AREA *areaMet(const AREAS &Areas, const RANGE &Range)
{
    for (const AREA &Area : Areas)
        if (Range.overlaps(Area.Range))
            return &Area;
    return nullptr;
}

/** The loader's tables as mapped, read from the file within the budget. */
class MappedTables
{
public:
    MappedTables(const KpFile &File, const PE_IMAGE &Img, std::string &Problem, KP_ERROR &Err)
        : m_File(File), m_Img(Img), m_Problem(Problem), m_Err(Err) {}

    /** Bytes left in the section holding the address; 0 outside sections. */
    uint64_t leftInSection(uint32_t uRva) const
    {
        int const iSect = m_Img.sectionOfRva(uRva);
        if (iSect < 0)
            return 0;
        const PE_SECTION &Sect = m_Img.Sections[(size_t)iSect];
        return (uint64_t)Sect.uRva + Sect.cbSpan() - uRva;
    }

    /** [uRva, uRva + cb) as mapped: file data, then the zeros a section
     * holds past its file data. It must lie in one section. */
    bool read(uint32_t uRva, uint32_t cb, std::vector<uint8_t> &Bytes, const char *pszWhat)
    {
        Bytes.clear();
        if (cb == 0)
            return true;
        if (leftInSection(uRva) < cb)
            return problem(std::string(pszWhat) + " at " + peHex(uRva) + " lies outside the sections");
        if (cb > PE_MAX_LOADER_TABLES - m_cbRead)
            return problem("the loader's tables take more than " + std::to_string(PE_MAX_LOADER_TABLES) + " bytes");
        m_cbRead += cb;
        Bytes.assign(cb, 0);
        const PE_SECTION &Sect = m_Img.Sections[(size_t)m_Img.sectionOfRva(uRva)];
        uint64_t const offIn = uRva - Sect.uRva;
        if (offIn >= Sect.cbRaw)
            return true;
        uint64_t const cbFile = std::min<uint64_t>(cb, Sect.cbRaw - offIn);
        if (!m_File.readAt(Sect.offRaw + offIn, Bytes.data(), (size_t)cbFile, m_Err))
            return fail();
        return true;
    }

    bool problem(const std::string &Why)
    {
        m_Problem = Why;
        return false;
    }

private:
    bool fail()
    {
        m_Problem.clear();
        return false;
    }

    const KpFile   &m_File;
    const PE_IMAGE &m_Img;
    std::string    &m_Problem;
    KP_ERROR       &m_Err;
    uint64_t        m_cbRead = 0;
};

uint64_t getPtr(const uint8_t *pb, bool f64)
{
    return f64 ? peGetU32(pb) | (uint64_t)peGetU32(pb + 4) << 32 : peGetU32(pb);
}

/** Every relocated word, as the loader patches them. */
bool checkRelocations(MappedTables &Tables, const PE_IMAGE &Img, const AREAS &Areas)
{
    PE_DATA_DIR const Dir = Img.dataDir(PE_DIR_BASERELOC);
    if (!Dir.uRva || !Dir.cb)
        return true;
    std::vector<uint8_t> Blocks;
    if (!Tables.read(Dir.uRva, Dir.cb, Blocks, "the base relocations"))
        return false;
    for (size_t off = 0; off < Blocks.size();)
    {
        if (Blocks.size() - off < PE_RELOC_BLOCK_HEADER)
            return Tables.problem("the base relocations end in a partial block");
        uint32_t const uPage = peGetU32(&Blocks[off]);
        uint32_t const cbBlock = peGetU32(&Blocks[off + 4]);
        if (cbBlock < PE_RELOC_BLOCK_HEADER || cbBlock % 2 || cbBlock > Blocks.size() - off)
            return Tables.problem("a block of the base relocations has the size " + std::to_string(cbBlock));
        for (size_t i = off + PE_RELOC_BLOCK_HEADER; i < off + cbBlock; i += 2)
        {
            uint16_t const uEntry = peGetU16(&Blocks[i]);
            unsigned const uType = uEntry >> 12;
            if (uType == PE_REL_ABSOLUTE)
                continue;
            /* Types of other machines patch up to 8 bytes. */
            unsigned const cb = uType == PE_REL_HIGHLOW ? 4 : uType == PE_REL_HIGH || uType == PE_REL_LOW ? 2 : 8;
            if (uType == PE_REL_HIGHADJ)
                i += 2;     /* its second entry is a value, not an address */
            RANGE const Word = { (uint64_t)uPage + (uEntry & 0xfff), (uint64_t)uPage + (uEntry & 0xfff) + cb };
            if (const AREA *pArea = areaMet(Areas, Word))
                return Tables.problem("a base relocation patches " + peHex(Word.uStart) + " in " + pArea->Name);
        }
        off += cbBlock;
    }
    return true;
}

/** The import address table of each imported library: the loader writes
 * one pointer per name in its name table. */
bool checkImports(MappedTables &Tables, const PE_IMAGE &Img, const AREAS &Areas)
{
    PE_DATA_DIR const Dir = Img.dataDir(PE_DIR_IMPORT);
    if (!Dir.uRva)
        return true;
    uint32_t const cbPtr = Img.f64 ? 8 : 4;
    std::vector<uint8_t> Desc, Thunks;
    for (uint64_t uDesc = Dir.uRva;; uDesc += PE_IMPORT_DESCRIPTOR_SIZE)
    {
        if (uDesc > UINT32_MAX || !Tables.read((uint32_t)uDesc, PE_IMPORT_DESCRIPTOR_SIZE, Desc, "an import descriptor"))
            return uDesc > UINT32_MAX ? Tables.problem("the import descriptors run past 4 GiB") : false;
        uint32_t const uNames = peGetU32(&Desc[0]);
        uint32_t const uName  = peGetU32(&Desc[12]);
        uint32_t const uIat   = peGetU32(&Desc[16]);
        /* Where the loader stops. */
        if (!uName || !uIat)
            return true;
        /* The name table, or the address table itself where there is none. */
        uint32_t const uTable = uNames ? uNames : uIat;
        uint64_t cThunks = 0;
        for (bool fEnd = false; !fEnd;)
        {
            uint64_t const uAt = uTable + cThunks * cbPtr;
            uint64_t const cbLeft = uAt > UINT32_MAX ? 0 : Tables.leftInSection((uint32_t)uAt) / cbPtr * cbPtr;
            if (cbLeft == 0)
                return Tables.problem("the import name table at " + peHex(uTable) + " runs out of its section");
            if (!Tables.read((uint32_t)uAt, (uint32_t)std::min<uint64_t>(cbLeft, 4096), Thunks, "an import name table"))
                return false;
            for (size_t i = 0; i < Thunks.size() && !fEnd; i += cbPtr, cThunks++)
                fEnd = getPtr(&Thunks[i], Img.f64) == 0;
        }
        RANGE const Iat = { uIat, uIat + cThunks * cbPtr };
        if (const AREA *pArea = areaMet(Areas, Iat))
            return Tables.problem("the import address table at " + peHex(uIat) + " lies in " + pArea->Name);
    }
}

/** The TLS directory and the load configuration hold addresses of what the
 * loader writes (the TLS index, the security cookie, the control-flow guard
 * pointers) and reads: none may refer to the resources. */
bool checkPointers(MappedTables &Tables, const PE_IMAGE &Img, const AREAS &Areas, unsigned iDir)
{
    PE_DATA_DIR const Dir = Img.dataDir(iDir);
    if (!Dir.uRva)
        return true;
    std::vector<uint8_t> Bytes;
    /* The TLS directory is read whole, whatever size it is given. */
    uint32_t cb = iDir == PE_DIR_TLS ? std::max<uint32_t>(Dir.cb, Img.f64 ? 40 : 24) : Dir.cb;
    if (iDir == PE_DIR_LOAD_CONFIG)
    {
        /* The loader goes by the size the structure gives itself. */
        if (!Tables.read(Dir.uRva, 4, Bytes, "the load configuration"))
            return false;
        cb = std::max(cb, peGetU32(Bytes.data()));
    }
    cb = (uint32_t)std::min<uint64_t>(cb, Tables.leftInSection(Dir.uRva));
    if (!Tables.read(Dir.uRva, cb, Bytes, dirName(iDir)))
        return false;
    uint64_t const uBase = Img.f64 ? Img.optU32(24) | (uint64_t)Img.optU32(28) << 32 : Img.optU32(28);
    uint32_t const cbPtr = Img.f64 ? 8 : 4;
    for (size_t off = 0; off + cbPtr <= Bytes.size(); off += 4)
    {
        uint64_t const uVa = getPtr(&Bytes[off], Img.f64);
        if (uVa < uBase)
            continue;
        if (const AREA *pArea = areaMet(Areas, RANGE{ uVa - uBase, uVa - uBase + 1 }))
            return Tables.problem(std::string("the ") + dirName(iDir) + " refers to " + peHex(uVa - uBase) + " in "
                                  + pArea->Name);
    }
    return true;
}

} /* anonymous namespace */

bool peResourcesMapAsFiled(const KpFile &File, const PE_IMAGE &Img, const std::vector<RES_ENTRY> &Entries,
                           std::string &Problem, KP_ERROR &Err)
{
    Problem.clear();
    auto problem = [&](const std::string &Why) {
        Problem = Why;
        return false;
    };
    /* Below a page, Windows maps the file as one piece at its own offsets. */
    if (Img.uSectionAlign < PE_PAGE_SIZE)
        return problem("the section alignment " + std::to_string(Img.uSectionAlign) + " is below the page size");
    PE_DATA_DIR const ResDir = Img.dataDir(PE_DIR_RESOURCE);
    if (!ResDir.uRva || !ResDir.cb)
        return true;
    /* resReadTree found the directory in one section's file data. */
    uint64_t offDir = 0;
    int const iSect = Img.sectionOfRva(ResDir.uRva);
    if (iSect < 0 || !Img.rvaToFileOffset(ResDir.uRva, ResDir.cb, offDir))
        return problem("the resource directory lies outside the file's sections");
    const PE_SECTION &Sect = Img.Sections[(size_t)iSect];
    std::string const Where = "the resource section '" + Sect.name() + "'";
    if (Sect.fFlags & PE_SCN_MEM_WRITE)
        return problem(Where + " is writable");
    for (const RES_ENTRY &Entry : Entries)
        if (Entry.Data.size()
            && (Entry.Data.off < offDir || Entry.Data.off - offDir > ResDir.cb - Entry.Data.size()
                || Entry.Data.size() > ResDir.cb))
            return problem("the data of " + Entry.display() + " lies outside the resource directory");

    RANGE const Rsrc = { Sect.uRva, (uint64_t)Sect.uRva + Sect.cbSpan() };
    for (unsigned iDir = 0; iDir < Img.cDataDirs; iDir++)
    {
        PE_DATA_DIR const Dir = Img.dataDir(iDir);
        if (iDir == PE_DIR_RESOURCE || iDir == PE_DIR_SECURITY || !Dir.uRva)
            continue;
        if (RANGE{ Dir.uRva, (uint64_t)Dir.uRva + std::max<uint32_t>(Dir.cb, 1) }.overlaps(Rsrc))
            return problem(std::string("the ") + dirName(iDir) + " (data directory " + std::to_string(iDir)
                           + ") overlaps " + Where);
    }
    AREAS const Areas = { { { 0, peAlign(Img.cbHeaders, Img.uSectionAlign) }, "the headers" }, { Rsrc, Where } };
    MappedTables Tables(File, Img, Problem, Err);
    return checkRelocations(Tables, Img, Areas) && checkImports(Tables, Img, Areas)
        && checkPointers(Tables, Img, Areas, PE_DIR_TLS) && checkPointers(Tables, Img, Areas, PE_DIR_LOAD_CONFIG);
}
