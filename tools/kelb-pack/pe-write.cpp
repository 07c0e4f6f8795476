/*
 * kelb-pack: writing the packed image.
 *
 * Layout: the new resource section takes the place of the stub's resource
 * section, with the same address and file offset, and the sections after it
 * move up behind it. Linkers put only discardable sections there (the base
 * relocations, debug information), and nothing in the image refers to those
 * but the base relocation directory, which moves with them. A stub without
 * resources gets a new section header in front of those sections. The image
 * thus looks as if the linker had written the whole tree, and tools that
 * find resources by section name see the one tree there is.
 *
 * The output is streamed: the header bytes, the unchanged sections copied
 * from the stub, the tree, each resource's data copied from its file in
 * pieces, the moved sections and whatever followed the sections in the stub
 * (its symbol table) except an Authenticode signature, which would no longer
 * match. The checksum is summed on the way and patched in at the end.
 */
#include "pe-write.h"
#include "pe-checksum.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

/** Where the COFF header keeps the image's time stamp. */
constexpr uint32_t PE_COFF_TIME_DATE_STAMP = 4;
/** Copy in pieces of this size: a payload is never held in memory whole. */
constexpr size_t   PE_COPY_CHUNK = 1024 * 1024;
/** The loader's limit on an image's size in memory. */
constexpr uint64_t PE_MAX_IMAGE  = 0x80000000u;

struct FILE_RANGE
{
    uint64_t off;
    uint64_t cb;
};

/** Where every piece of the output comes from. */
struct PE_PLAN
{
    PE_IMAGE                Img;            /**< the new headers; checksum still zero */
    uint64_t                offPrefixEnd = 0; /**< stub bytes [SizeOfHeaders, here) stay as they are */
    size_t                  iRsrc = 0;      /**< the resource section in Img.Sections */
    RES_LAYOUT              Layout;
    std::vector<std::pair<PE_SECTION, PE_SECTION>> Moved;  /**< (in the stub, in the output) */
    std::vector<FILE_RANGE> Trail;          /**< stub bytes after the sections, signature left out */
    uint64_t                offTrailOut = 0;
    uint64_t                cbOut = 0;
};

bool refuse(KP_ERROR &Err, const KpFile &Stub, const std::string &Why)
{
    return kpFail(Err, KP_EXIT_REFUSED, "cannot add resources to stub '" + Stub.path() + "': " + Why);
}

/* The data directories that hold addresses and must not point into a
 * section that moves or is replaced. */
bool checkNothingPointsInto(const KpFile &Stub, const PE_IMAGE &In, const PE_SECTION &Sect, const char *pszWhy,
                            KP_ERROR &Err)
{
    for (unsigned iDir = 0; iDir < In.cDataDirs; iDir++)
    {
        PE_DATA_DIR const Dir = In.dataDir(iDir);
        if (iDir == PE_DIR_RESOURCE || iDir == PE_DIR_SECURITY || iDir == PE_DIR_BASERELOC || Dir.cb == 0)
            continue;
        if (Sect.containsRva(Dir.uRva))
            return refuse(Err, Stub, "data directory " + std::to_string(iDir) + " lies in section '" + Sect.name()
                          + "', which " + pszWhy);
    }
    if (Sect.containsRva(In.uEntryPoint))
        return refuse(Err, Stub, "the entry point lies in section '" + Sect.name() + "', which " + pszWhy);
    return true;
}

bool planImage(const KpFile &Stub, const PE_IMAGE &In, std::vector<RES_ENTRY> &Entries, PE_PLAN &Plan, KP_ERROR &Err)
{
    size_t const cSections = In.Sections.size();
    PE_DATA_DIR const OldRes = In.dataDir(PE_DIR_RESOURCE);
    int const iOld = OldRes.cb ? In.sectionOfRva(OldRes.uRva) : -1;

    /* The sections from iFirstTail on move up behind the new resources. */
    size_t iFirstTail;
    if (iOld >= 0)
    {
        if (!checkNothingPointsInto(Stub, In, In.Sections[(size_t)iOld], "holds the resources to be replaced", Err))
            return false;
        iFirstTail = (size_t)iOld + 1;
    }
    else
    {
        iFirstTail = cSections;
        while (iFirstTail > 0 && (In.Sections[iFirstTail - 1].fFlags & PE_SCN_MEM_DISCARDABLE))
            iFirstTail--;
        if (In.cFreeSectionHeaders() == 0)
            return refuse(Err, Stub, "the stub has no resources and its header has no room for another section header");
    }
    for (size_t i = iFirstTail; i < cSections; i++)
    {
        const PE_SECTION &Sect = In.Sections[i];
        if (!(Sect.fFlags & PE_SCN_MEM_DISCARDABLE))
            return refuse(Err, Stub, "section '" + Sect.name() + "' follows the resources and is not discardable,"
                          " so it cannot be moved");
        if (!checkNothingPointsInto(Stub, In, Sect, "follows the resources and must move", Err))
            return false;
    }

    /* The resource section: where the replaced one was, or where the first
     * moved section was, or after the last section. */
    size_t const iReplacedEnd = iOld >= 0 ? (size_t)iOld : iFirstTail;
    Plan.offPrefixEnd = In.endOfSectionData();
    for (size_t i = iReplacedEnd; i < cSections; i++)
        if (In.Sections[i].cbRaw)
        {
            Plan.offPrefixEnd = In.Sections[i].offRaw;
            break;
        }
    PE_SECTION Rsrc{};
    if (iOld >= 0)
        Rsrc = In.Sections[(size_t)iOld];
    else
    {
        std::memcpy(Rsrc.achName, ".rsrc\0\0", 8);
        Rsrc.fFlags = PE_SCN_CNT_INITIALIZED_DATA | PE_SCN_MEM_READ;
        Rsrc.uRva = iFirstTail < cSections ? In.Sections[iFirstTail].uRva
                  : (uint32_t)peAlign((uint64_t)In.Sections.back().uRva + In.Sections.back().cbSpan(), In.uSectionAlign);
    }
    if (!resLayoutTree(Entries, Rsrc.uRva, Plan.Layout, Err))
        return false;
    /* Read-only, as list requires: in a writable section the resources
     * could change in memory before the launcher reads them. */
    Rsrc.fFlags &= ~PE_SCN_MEM_WRITE;
    Rsrc.cbVirtual = Plan.Layout.cbSection;
    Rsrc.cbRaw     = (uint32_t)peAlign(Plan.Layout.cbSection, In.uFileAlign);
    /* The resources start on a page boundary of the file as well: a loader
     * can then map them from the file instead of reading them into private
     * memory (Wine does so per section), which matters for a payload of a
     * hundred megabytes. */
    uint64_t const offRsrc = peAlign(Plan.offPrefixEnd, std::max<uint32_t>(In.uFileAlign, PE_PAGE_SIZE));
    if (offRsrc + Rsrc.cbRaw > UINT32_MAX)
        return refuse(Err, Stub, "the image would be larger than 4 GiB");
    Rsrc.offRaw    = (uint32_t)offRsrc;

    Plan.Img = In;
    PE_IMAGE &Img = Plan.Img;
    Img.Sections.assign(In.Sections.begin(), In.Sections.begin() + (ptrdiff_t)iReplacedEnd);
    Plan.iRsrc = Img.Sections.size();
    Img.Sections.push_back(Rsrc);

    uint64_t uNextRva = peAlign((uint64_t)Rsrc.uRva + Rsrc.cbVirtual, In.uSectionAlign);
    uint64_t offNext  = (uint64_t)Rsrc.offRaw + Rsrc.cbRaw;
    PE_DATA_DIR Reloc = In.dataDir(PE_DIR_BASERELOC);
    PE_DATA_DIR const OldReloc = Reloc;
    for (size_t i = iFirstTail; i < cSections; i++)
    {
        const PE_SECTION &Old = In.Sections[i];
        PE_SECTION New = Old;
        New.uRva = (uint32_t)std::min<uint64_t>(uNextRva, UINT32_MAX);
        if (Old.cbRaw)
        {
            New.offRaw = (uint32_t)std::min<uint64_t>(peAlign(offNext, In.uFileAlign), UINT32_MAX);
            offNext = (uint64_t)New.offRaw + New.cbRaw;
        }
        if (OldReloc.cb && Old.containsRva(OldReloc.uRva))
            Reloc.uRva = OldReloc.uRva - Old.uRva + New.uRva;
        uNextRva = peAlign(uNextRva + Old.cbSpan(), In.uSectionAlign);
        Img.Sections.push_back(New);
        Plan.Moved.emplace_back(Old, New);
    }
    if (uNextRva > PE_MAX_IMAGE || offNext > UINT32_MAX)
        return refuse(Err, Stub, "the image would be larger than 2 GiB");

    /* What followed the sections in the stub, without the signature. */
    uint64_t const offTrailIn = In.endOfSectionData();
    PE_DATA_DIR const Sig = In.dataDir(PE_DIR_SECURITY);
    uint64_t offSig = In.cbFile, cbSig = 0;
    if (Sig.cb)
    {
        offSig = Sig.uRva;  /* a file offset for this directory */
        cbSig  = Sig.cb;
        if (offSig < offTrailIn || offSig + cbSig > In.cbFile)
            return refuse(Err, Stub, "its signature overlaps the sections or lies past the end of the file");
    }
    if (offSig > offTrailIn)
        Plan.Trail.push_back({ offTrailIn, offSig - offTrailIn });
    if (offSig + cbSig < In.cbFile)
        Plan.Trail.push_back({ offSig + cbSig, In.cbFile - offSig - cbSig });
    Plan.offTrailOut = offNext;
    Plan.cbOut = offNext;
    for (const FILE_RANGE &Range : Plan.Trail)
        Plan.cbOut += Range.cb;

    /* The COFF symbol table, when the stub kept one, follows the sections. */
    uint32_t const offSymbols = peGetU32(&Img.Headers[Img.offCoffHdr + PE_COFF_SYMBOL_TABLE]);
    if (offSymbols)
    {
        uint64_t offOut = Plan.offTrailOut;
        bool fFound = false;
        for (const FILE_RANGE &Range : Plan.Trail)
        {
            if (offSymbols >= Range.off && offSymbols < Range.off + Range.cb)
            {
                offOut += offSymbols - Range.off;
                fFound = true;
                break;
            }
            offOut += Range.cb;
        }
        if (!fFound || offOut > UINT32_MAX)
            return refuse(Err, Stub, "its symbol table does not follow its sections");
        pePutU32(&Img.Headers[Img.offCoffHdr + PE_COFF_SYMBOL_TABLE], (uint32_t)offOut);
    }

    Img.storeSectionTable();
    Img.setOptU32(PE_OPT_SIZE_OF_IMAGE, (uint32_t)uNextRva);
    if (Rsrc.fFlags & PE_SCN_CNT_INITIALIZED_DATA)
    {
        uint32_t const cbOldRaw = iOld >= 0 ? In.Sections[(size_t)iOld].cbRaw : 0;
        Img.setOptU32(PE_OPT_SIZE_OF_INIT_DATA, Img.optU32(PE_OPT_SIZE_OF_INIT_DATA) - cbOldRaw + Rsrc.cbRaw);
    }
    Img.setDataDir(PE_DIR_RESOURCE, { Rsrc.uRva, Rsrc.cbVirtual });
    Img.setDataDir(PE_DIR_SECURITY, { 0, 0 });
    Img.setDataDir(PE_DIR_BASERELOC, Reloc);
    Img.setOptU32(PE_OPT_CHECKSUM, 0);
    return true;
}

/** The output file as it is written front to back, summed on the way. */
class OutputStream
{
public:
    OutputStream(const KpFile &Out, KpProgress *pProgress) : m_Out(Out), m_Buf(PE_COPY_CHUNK), m_pProgress(pProgress) {}

    uint64_t offset() const { return m_off; }
    uint32_t checksum() const { return m_Sum.finish(m_off); }

    bool put(const void *pv, size_t cb, KP_ERROR &Err)
    {
        m_Sum.add(pv, cb);
        if (!m_Out.writeAt(m_off, pv, cb, Err))
            return false;
        m_off += cb;
        if (m_pProgress)
            m_pProgress->advance(cb);
        return true;
    }

    /** Zero bytes up to offEnd: alignment padding. */
    bool padTo(uint64_t offEnd, KP_ERROR &Err)
    {
        std::fill(m_Buf.begin(), m_Buf.end(), 0);
        while (m_off < offEnd)
            if (!put(m_Buf.data(), (size_t)std::min<uint64_t>(offEnd - m_off, m_Buf.size()), Err))
                return false;
        return true;
    }

    bool copy(const KpFile &In, uint64_t off, uint64_t cb, KP_ERROR &Err)
    {
        if (off > In.size() || cb > In.size() - off)
            return kpFail(Err, KP_EXIT_FAILURE, "'" + In.path() + "' became shorter while it was read");
        while (cb > 0)
        {
            size_t const cbChunk = (size_t)std::min<uint64_t>(cb, m_Buf.size());
            if (!In.readAt(off, m_Buf.data(), cbChunk, Err) || !put(m_Buf.data(), cbChunk, Err))
                return false;
            off += cbChunk;
            cb  -= cbChunk;
        }
        return true;
    }

private:
    const KpFile        &m_Out;
    std::vector<uint8_t> m_Buf;
    uint64_t             m_off = 0;
    PeChecksum           m_Sum;
    KpProgress          *m_pProgress;
};

bool writeImage(const KpFile &Stub, const PE_PLAN &Plan, const std::vector<RES_ENTRY> &Entries, const KpFile &Out,
                KpProgress *pProgress, KP_ERROR &Err)
{
    if (pProgress)
        pProgress->start(Plan.cbOut);
    OutputStream Stream(Out, pProgress);
    const PE_IMAGE &Img = Plan.Img;
    const PE_SECTION &Rsrc = Img.Sections[Plan.iRsrc];
    if (   !Stream.put(Img.Headers.data(), Img.Headers.size(), Err)
        || !Stream.copy(Stub, Img.cbHeaders, Plan.offPrefixEnd - Img.cbHeaders, Err)
        || !Stream.padTo(Rsrc.offRaw, Err)
        || !Stream.put(Plan.Layout.Tree.data(), Plan.Layout.Tree.size(), Err))
        return false;
    for (size_t i = 0; i < Entries.size(); i++)
    {
        const RES_DATA &Data = Entries[i].Data;
        if (!Stream.padTo(Rsrc.offRaw + Plan.Layout.aoffData[i], Err))
            return false;
        if (Data.pFile ? !Stream.copy(*Data.pFile, Data.off, Data.cbFile, Err)
                       : !Stream.put(Data.Bytes.data(), Data.Bytes.size(), Err))
            return false;
    }
    if (!Stream.padTo((uint64_t)Rsrc.offRaw + Rsrc.cbRaw, Err))
        return false;
    for (const auto &[Old, New] : Plan.Moved)
        if (!Stream.padTo(New.offRaw, Err) || !Stream.copy(Stub, Old.offRaw, Old.cbRaw, Err))
            return false;
    if (!Stream.padTo(Plan.offTrailOut, Err))
        return false;
    for (const FILE_RANGE &Range : Plan.Trail)
        if (!Stream.copy(Stub, Range.off, Range.cb, Err))
            return false;
    if (Stream.offset() != Plan.cbOut)
        return kpFail(Err, KP_EXIT_FAILURE, "internal error: wrote " + std::to_string(Stream.offset())
                      + " bytes instead of " + std::to_string(Plan.cbOut));

    uint8_t abSum[4];
    pePutU32(abSum, Stream.checksum());
    return Out.writeAt(Img.offOptHdr + PE_OPT_CHECKSUM, abSum, sizeof(abSum), Err);
}

} /* anonymous namespace */

bool PeResourceWriter::open(const std::string &StubPath, KP_ERROR &Err)
{
    m_pStub = std::make_shared<KpFile>();
    return m_pStub->openRead(StubPath, "stub", Err)
        && peReadImage(*m_pStub, m_Img, Err)
        && resReadTree(m_pStub, m_Img, m_StubEntries, Err);
}

void PeResourceWriter::removeStubResources(const std::function<bool(const RES_ENTRY &)> &fnPick)
{
    m_StubEntries.erase(std::remove_if(m_StubEntries.begin(), m_StubEntries.end(), fnPick), m_StubEntries.end());
}

bool PeResourceWriter::write(const std::string &OutPath, KP_ERROR &Err, KpProgress *pProgress)
{
    std::vector<RES_ENTRY> Entries = m_StubEntries;
    Entries.insert(Entries.end(), m_Added.begin(), m_Added.end());
    PE_PLAN Plan;
    if (!planImage(*m_pStub, m_Img, Entries, Plan, Err))
        return false;
    /* Before the image streams out: the checksum covers it. */
    if (m_fTimeStamp)
        pePutU32(&Plan.Img.Headers[Plan.Img.offCoffHdr + PE_COFF_TIME_DATE_STAMP], m_uTimeStamp);

    KpFile Out;
    std::string TempPath;
    if (!kpCreateBeside(OutPath, Out, TempPath, Err))
        return false;
    if (   writeImage(*m_pStub, Plan, Entries, Out, pProgress, Err)
        && Out.syncAndClose(Err)
        && kpRenameOver(TempPath, OutPath, Err))
        return true;
    ::unlink(TempPath.c_str());
    return false;
}
