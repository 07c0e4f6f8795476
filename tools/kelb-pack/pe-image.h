/* kelb-pack: the headers and section table of a PE32 or PE32+ image. */
#ifndef KELB_PACK_PE_IMAGE_H
#define KELB_PACK_PE_IMAGE_H

#include "file-io.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/* Data directory indexes and section flags the writer deals with. */
enum : unsigned
{
    PE_DIR_RESOURCE  = 2,
    PE_DIR_SECURITY  = 4,   /* a file offset, not an address: the Authenticode signature */
    PE_DIR_BASERELOC = 5,
};
/* The directories whose tables the loader reads to write into the image. */
enum : unsigned
{
    PE_DIR_IMPORT      = 1,
    PE_DIR_TLS         = 9,
    PE_DIR_LOAD_CONFIG = 10,
    PE_DIR_IAT         = 12,
};
enum : uint32_t
{
    PE_SCN_CNT_INITIALIZED_DATA = 0x00000040,
    PE_SCN_MEM_DISCARDABLE      = 0x02000000,
    PE_SCN_MEM_READ             = 0x40000000,
    PE_SCN_MEM_WRITE            = 0x80000000,
};
/** Size of one section header. */
constexpr uint32_t PE_SECTION_HEADER_SIZE = 40;
/** The page size of x86 and x86-64 Windows. */
constexpr uint32_t PE_PAGE_SIZE = 4096;

struct PE_SECTION
{
    char     achName[8];
    uint32_t cbVirtual;
    uint32_t uRva;
    uint32_t cbRaw;
    uint32_t offRaw;
    uint32_t offRelocs;
    uint32_t offLineNumbers;
    uint16_t cRelocs;
    uint16_t cLineNumbers;
    uint32_t fFlags;

    /** The name for messages, other bytes than printable ASCII as \xNN. */
    std::string name() const;
    /** Address space the section takes before alignment. */
    uint32_t cbSpan() const { return cbVirtual ? cbVirtual : cbRaw; }
    bool containsRva(uint32_t uAddr) const { return uAddr >= uRva && uAddr - uRva < cbSpan(); }
};

struct PE_DATA_DIR
{
    uint32_t uRva;
    uint32_t cb;
};

/** What the writer needs of an image: the header bytes as they are in the
 * file, where the fields it changes live in them, and the sections. */
struct PE_IMAGE
{
    std::vector<uint8_t>    Headers;        /**< file bytes [0, SizeOfHeaders) */
    uint64_t                cbFile = 0;
    bool                    f64 = false;    /**< PE32+ */
    /* Offsets in the file, and in Headers. The PE header's offset is a
     * 32-bit field, and what follows it can lie past 4 GiB. */
    uint64_t                offCoffHdr = 0;
    uint64_t                offOptHdr = 0;
    uint64_t                offSectionTable = 0;
    uint64_t                offDataDirs = 0;
    uint32_t                cDataDirs = 0;
    uint32_t                uSectionAlign = 0;
    uint32_t                uFileAlign = 0;
    uint32_t                cbHeaders = 0;
    uint32_t                uEntryPoint = 0;
    uint16_t                uMachine = 0;   /**< COFF machine: 0x14c x86, 0x8664 x86-64 */
    std::vector<PE_SECTION> Sections;

    PE_DATA_DIR dataDir(unsigned iDir) const;
    void        setDataDir(unsigned iDir, PE_DATA_DIR Dir);
    /** Index of the section holding the address, or -1. */
    int         sectionOfRva(uint32_t uRva) const;
    /** File offset of an address range that lies wholly in a section's file
     * data; false when it does not. */
    bool        rvaToFileOffset(uint32_t uRva, uint32_t cb, uint64_t &off) const;
    /** End of the last section's file data. */
    uint64_t    endOfSectionData() const;
    /** Room left for section headers in the header area. */
    uint32_t    cFreeSectionHeaders() const;

    /* Header fields by offset in the optional header. */
    uint32_t    optU32(uint32_t off) const;
    void        setOptU32(uint32_t off, uint32_t u);
    /** Writes the section table back into the header bytes. */
    void        storeSectionTable();
};

/* Offsets in the optional header, the same for PE32 and PE32+. */
enum : uint32_t
{
    PE_OPT_SIZE_OF_INIT_DATA = 8,
    PE_OPT_ENTRY_POINT       = 16,
    PE_OPT_SECTION_ALIGN     = 32,
    PE_OPT_FILE_ALIGN        = 36,
    PE_OPT_SIZE_OF_IMAGE     = 56,
    PE_OPT_SIZE_OF_HEADERS   = 60,
    PE_OPT_CHECKSUM          = 64,
};
/* Offsets in the COFF file header. */
enum : uint32_t
{
    PE_COFF_NUMBER_OF_SECTIONS = 2,
    PE_COFF_SYMBOL_TABLE       = 8,
};

/** The most header bytes (SizeOfHeaders) read into memory: the headers of a
 * linker's image take one or two KiB, rounded up to the file alignment (at
 * most 64 KiB). */
constexpr uint32_t PE_MAX_HEADERS = 256 * 1024;

/** COFF machine values of the two launcher builds. */
enum : uint16_t { PE_MACHINE_I386 = 0x14c, PE_MACHINE_AMD64 = 0x8664 };

/** Reads and checks the headers of the image in File; a file that is no PE
 * image the writer can handle is refused (exit 2) with the reason. Messages
 * name the file as "<pszRole> '<path>'". */
bool peReadImage(const KpFile &File, PE_IMAGE &Img, KP_ERROR &Err, const char *pszRole = "stub");

/* Little-endian fields in byte buffers. */
inline uint16_t peGetU16(const uint8_t *pb) { return (uint16_t)(pb[0] | pb[1] << 8); }
inline uint32_t peGetU32(const uint8_t *pb) { return (uint32_t)pb[0] | (uint32_t)pb[1] << 8 | (uint32_t)pb[2] << 16 | (uint32_t)pb[3] << 24; }
inline void     pePutU16(uint8_t *pb, uint16_t u) { pb[0] = (uint8_t)u; pb[1] = (uint8_t)(u >> 8); }
inline void     pePutU32(uint8_t *pb, uint32_t u) { for (int i = 0; i < 4; i++) pb[i] = (uint8_t)(u >> (8 * i)); }

/** An address or offset for messages: "0x1000". */
inline std::string peHex(uint64_t u)
{
    char sz[24];
    std::snprintf(sz, sizeof(sz), "0x%llx", (unsigned long long)u);
    return sz;
}

/** Rounds up to a power-of-two alignment. */
inline uint64_t peAlign(uint64_t u, uint32_t uAlign) { return (u + uAlign - 1) & ~(uint64_t)(uAlign - 1); }

#endif
