/* kelb-pack: reading and checking the headers and section table of a PE image. */
#include "pe-image.h"
#include "display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t PE_MAGIC_PE32     = 0x10b;
constexpr uint16_t PE_MAGIC_PE32PLUS = 0x20b;
/** The granularity in which the loader reads section data from the file. */
constexpr uint32_t PE_LOADER_RAW_ALIGN = 512;
/** The writer touches directories up to the base relocations. */
constexpr uint32_t PE_MIN_DATA_DIRS  = PE_DIR_BASERELOC + 1;

bool isPowerOfTwo(uint32_t u) { return u != 0 && (u & (u - 1)) == 0; }

} /* anonymous namespace */

std::string PE_SECTION::name() const
{
    /* Any bytes at all: a line break or a terminal's escape in a message
     * would make it say something else. */
    return kpEscapeBytes(achName, strnlen(achName, sizeof(achName)));
}

PE_DATA_DIR PE_IMAGE::dataDir(unsigned iDir) const
{
    if (iDir >= cDataDirs)
        return { 0, 0 };
    const uint8_t *pb = &Headers[offDataDirs + 8 * iDir];
    return { peGetU32(pb), peGetU32(pb + 4) };
}

void PE_IMAGE::setDataDir(unsigned iDir, PE_DATA_DIR Dir)
{
    uint8_t *pb = &Headers[offDataDirs + 8 * iDir];
    pePutU32(pb, Dir.uRva);
    pePutU32(pb + 4, Dir.cb);
}

int PE_IMAGE::sectionOfRva(uint32_t uRva) const
{
    for (size_t i = 0; i < Sections.size(); i++)
        if (Sections[i].containsRva(uRva))
            return (int)i;
    return -1;
}

bool PE_IMAGE::rvaToFileOffset(uint32_t uRva, uint32_t cb, uint64_t &off) const
{
    int const iSect = sectionOfRva(uRva);
    if (iSect < 0)
        return false;
    const PE_SECTION &Sect = Sections[(size_t)iSect];
    uint64_t const offInSect = uRva - Sect.uRva;
    if (offInSect + cb > Sect.cbRaw || offInSect + cb > Sect.cbSpan())
        return false;
    off = Sect.offRaw + offInSect;
    return true;
}

uint64_t PE_IMAGE::endOfSectionData() const
{
    uint64_t offEnd = cbHeaders;
    for (const PE_SECTION &Sect : Sections)
        if (Sect.cbRaw)
            offEnd = std::max(offEnd, (uint64_t)Sect.offRaw + Sect.cbRaw);
    return offEnd;
}

uint32_t PE_IMAGE::cFreeSectionHeaders() const
{
    uint64_t offFirstData = cbHeaders;
    for (const PE_SECTION &Sect : Sections)
        if (Sect.cbRaw)
            offFirstData = std::min(offFirstData, (uint64_t)Sect.offRaw);
    uint64_t const offFree = offSectionTable + (uint64_t)Sections.size() * PE_SECTION_HEADER_SIZE;
    /* Only zero bytes are free: some linkers keep the bound import table here. */
    uint32_t cFree = 0;
    for (uint64_t off = offFree; off + PE_SECTION_HEADER_SIZE <= offFirstData; off += PE_SECTION_HEADER_SIZE)
    {
        if (!std::all_of(&Headers[off], &Headers[off] + PE_SECTION_HEADER_SIZE, [](uint8_t b) { return b == 0; }))
            break;
        cFree++;
    }
    return cFree;
}

uint32_t PE_IMAGE::optU32(uint32_t off) const
{
    return peGetU32(&Headers[offOptHdr + off]);
}

void PE_IMAGE::setOptU32(uint32_t off, uint32_t u)
{
    pePutU32(&Headers[offOptHdr + off], u);
}

void PE_IMAGE::storeSectionTable()
{
    pePutU16(&Headers[offCoffHdr + PE_COFF_NUMBER_OF_SECTIONS], (uint16_t)Sections.size());
    for (size_t i = 0; i < Sections.size(); i++)
    {
        const PE_SECTION &Sect = Sections[i];
        uint8_t *pb = &Headers[offSectionTable + i * PE_SECTION_HEADER_SIZE];
        std::memcpy(pb, Sect.achName, 8);
        pePutU32(pb + 8, Sect.cbVirtual);
        pePutU32(pb + 12, Sect.uRva);
        pePutU32(pb + 16, Sect.cbRaw);
        pePutU32(pb + 20, Sect.offRaw);
        pePutU32(pb + 24, Sect.offRelocs);
        pePutU32(pb + 28, Sect.offLineNumbers);
        pePutU16(pb + 32, Sect.cRelocs);
        pePutU16(pb + 34, Sect.cLineNumbers);
        pePutU32(pb + 36, Sect.fFlags);
    }
}

bool peReadImage(const KpFile &File, PE_IMAGE &Img, KP_ERROR &Err, const char *pszRole)
{
    std::string const Who = std::string(pszRole) + " '" + File.path() + "'";
    auto refuse = [&](const std::string &Why) { return kpFail(Err, KP_EXIT_REFUSED, Who + " is not a PE image: " + Why); };

    Img = PE_IMAGE();
    Img.cbFile = File.size();
    uint8_t abDos[64];
    if (Img.cbFile < sizeof(abDos))
        return refuse("too short");
    if (!File.readAt(0, abDos, sizeof(abDos), Err))
        return false;
    if (abDos[0] != 'M' || abDos[1] != 'Z')
        return refuse("no MZ signature");

    /* Everything up to the end of the optional header, then the rest of the
     * header area once its size is known. */
    uint64_t const offPe = peGetU32(&abDos[0x3c]);
    if (offPe + 24 > Img.cbFile)
        return refuse("the PE header lies past the end of the file");
    /* The loader finds the PE header in the header area, which is read into
     * memory and so has a limit. */
    if (offPe + 24 > PE_MAX_HEADERS)
        return refuse("the PE header lies outside the header area");
    uint8_t abCoff[24];
    if (!File.readAt(offPe, abCoff, sizeof(abCoff), Err))
        return false;
    if (std::memcmp(abCoff, "PE\0\0", 4) != 0)
        return refuse("no PE signature");
    Img.offCoffHdr      = offPe + 4;
    Img.offOptHdr       = offPe + 24;
    uint16_t const cSections = peGetU16(&abCoff[4 + PE_COFF_NUMBER_OF_SECTIONS]);
    uint16_t const cbOptHdr  = peGetU16(&abCoff[4 + 16]);
    Img.offSectionTable = Img.offOptHdr + cbOptHdr;
    Img.uMachine        = peGetU16(&abCoff[4]);
    if (cSections == 0 || cSections > 96)
        return refuse("it has " + std::to_string(cSections) + " sections");
    if (cbOptHdr < 96 || (uint64_t)Img.offOptHdr + cbOptHdr > Img.cbFile)
        return refuse("the optional header is cut short");

    std::vector<uint8_t> Opt(cbOptHdr);
    if (!File.readAt(Img.offOptHdr, Opt.data(), Opt.size(), Err))
        return false;
    uint16_t const uMagic = peGetU16(Opt.data());
    if (uMagic != PE_MAGIC_PE32 && uMagic != PE_MAGIC_PE32PLUS)
        return refuse("the optional header is neither PE32 nor PE32+");
    Img.f64 = uMagic == PE_MAGIC_PE32PLUS;
    uint32_t const offDirCount = Img.f64 ? 108 : 92;
    if (cbOptHdr < offDirCount + 4)
        return refuse("the optional header is cut short");
    Img.cDataDirs   = peGetU32(&Opt[offDirCount]);
    Img.offDataDirs = Img.offOptHdr + offDirCount + 4;
    if (Img.cDataDirs < PE_MIN_DATA_DIRS || (uint64_t)offDirCount + 4 + 8ull * Img.cDataDirs > cbOptHdr)
        return refuse("the data directories are missing or cut short");

    Img.uEntryPoint   = peGetU32(&Opt[PE_OPT_ENTRY_POINT]);
    Img.uSectionAlign = peGetU32(&Opt[PE_OPT_SECTION_ALIGN]);
    Img.uFileAlign    = peGetU32(&Opt[PE_OPT_FILE_ALIGN]);
    Img.cbHeaders     = peGetU32(&Opt[PE_OPT_SIZE_OF_HEADERS]);
    if (Img.cbHeaders > PE_MAX_HEADERS)
        return refuse("the header area is " + std::to_string(Img.cbHeaders) + " bytes; at most "
                      + std::to_string(PE_MAX_HEADERS));
    if (!isPowerOfTwo(Img.uFileAlign) || Img.uFileAlign > 0x10000 || !isPowerOfTwo(Img.uSectionAlign)
        || Img.uSectionAlign < Img.uFileAlign)
        return refuse("section alignment " + std::to_string(Img.uSectionAlign) + " and file alignment "
                      + std::to_string(Img.uFileAlign) + " do not fit together");
    uint64_t const offSectionTableEnd = Img.offSectionTable + cSections * PE_SECTION_HEADER_SIZE;
    if (offSectionTableEnd > Img.cbHeaders || Img.cbHeaders > Img.cbFile)
        return refuse("the header area does not hold the section table");

    Img.Headers.resize(Img.cbHeaders);
    if (!File.readAt(0, Img.Headers.data(), Img.Headers.size(), Err))
        return false;

    /* The headers take the first pages of the image, and the sections
     * follow them: a section mapped over the headers would replace, in
     * memory, the data directories every later lookup reads. */
    uint64_t const uHeadersEnd = peAlign(Img.cbHeaders, Img.uSectionAlign);
    uint32_t uNextRva = (uint32_t)std::min<uint64_t>(uHeadersEnd, UINT32_MAX);
    uint64_t offNextRaw = Img.cbHeaders;
    for (uint32_t i = 0; i < cSections; i++)
    {
        const uint8_t *pb = &Img.Headers[Img.offSectionTable + i * PE_SECTION_HEADER_SIZE];
        PE_SECTION Sect;
        std::memcpy(Sect.achName, pb, 8);
        Sect.cbVirtual      = peGetU32(pb + 8);
        Sect.uRva           = peGetU32(pb + 12);
        Sect.cbRaw          = peGetU32(pb + 16);
        Sect.offRaw         = peGetU32(pb + 20);
        Sect.offRelocs      = peGetU32(pb + 24);
        Sect.offLineNumbers = peGetU32(pb + 28);
        Sect.cRelocs        = peGetU16(pb + 32);
        Sect.cLineNumbers   = peGetU16(pb + 34);
        Sect.fFlags         = peGetU32(pb + 36);
        std::string const What = "section '" + Sect.name() + "' ";
        /* The writer moves sections by their order in the table, so their
         * addresses and file data must follow that order, as linkers lay them. */
        if (Sect.uRva < uHeadersEnd)
            return refuse(What + "lies over the headers (address " + peHex(Sect.uRva) + ", below their end "
                          + peHex(uHeadersEnd) + ")");
        if (Sect.uRva < uNextRva)
            return refuse(What + "overlaps or comes before the section before it in memory");
        if (Sect.uRva % Img.uSectionAlign)
            return refuse(What + "is misaligned in memory");
        uNextRva = (uint32_t)std::min<uint64_t>(peAlign((uint64_t)Sect.uRva + Sect.cbSpan(), Img.uSectionAlign),
                                                UINT32_MAX);
        if (Sect.cbRaw)
        {
            if (Sect.offRaw < offNextRaw || (uint64_t)Sect.offRaw + Sect.cbRaw > Img.cbFile)
                return refuse(What + "has its file data out of order or past the end of the file");
            /* Windows maps a section's file data from its offset rounded down
             * to 512 bytes: any other offset would have it read other bytes
             * than we do. */
            if (Sect.offRaw % PE_LOADER_RAW_ALIGN)
                return refuse(What + "has its file data at an offset that is not a multiple of "
                              + std::to_string(PE_LOADER_RAW_ALIGN));
            offNextRaw = (uint64_t)Sect.offRaw + Sect.cbRaw;
        }
        Img.Sections.push_back(Sect);
    }
    return true;
}
