/*
 * The package resources a launcher carries: the manifest, one header per
 * package and the payloads the headers name. kelb-pack writes them, the
 * launcher reads them, so this header is shared by both and uses nothing but
 * the fixed-width types (the launcher has no C runtime).
 */
#ifndef KELB_STUB_FORMAT_H
#define KELB_STUB_FORMAT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/** Little-endian fields of the launcher's own records, read a byte at a
 * time: the same on every host, whatever the alignment of the data. */
static inline uint32_t StubReadU16(const uint8_t *pb)
{
    return (uint32_t)pb[0] | (uint32_t)pb[1] << 8;
}

static inline uint32_t StubReadU32(const uint8_t *pb)
{
    return StubReadU16(pb) | StubReadU16(pb + 2) << 16;
}

/** Whether the cch bytes at pch are a Windows Installer property name as a
 * settings record lists it: letters, digits, '_' and '.', not empty. */
static inline bool StubIsMsiPropertyName(const char *pch, size_t cch)
{
    if (!cch)
        return false;
    for (size_t i = 0; i < cch; i++)
    {
        char const ch = pch[i];
        if (!(   (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')
              || ch == '_' || ch == '.'))
            return false;
    }
    return true;
}

/** Text at the start of the manifest; the rest of its field is zero bytes. */
#define STUB_MANIFEST_MAGIC         "KelbInstV1"

/** Resource names: the manifest, and the formats of the header and payload
 * names (two digits, three from package 100 on). */
#define STUB_MANIFEST_RES_NAME      "MANIFEST"
#define STUB_PKG_HEADER_RES_FORMAT  "HDR_%02d"
#define STUB_PKG_PAYLOAD_RES_FORMAT "BIN_%02d"

/** Host selectors of a package header; any other value matches no host. */
#define STUB_PKG_ARCH_ALL       1u
#define STUB_PKG_ARCH_X86       2u
#define STUB_PKG_ARCH_AMD64     3u
#define STUB_PKG_ARCH_ARM64     4u
/** A package for several kinds of host ("arm64,amd64:"): this bit and the
 * set of them, two or more STUB_HOST_F_XXX. */
#define STUB_PKG_ARCH_F_SET     0x100u

/** The kinds of host a launcher chooses packages for. */
#define STUB_HOST_F_X86         1u
#define STUB_HOST_F_AMD64       2u
#define STUB_HOST_F_ARM64       4u
#define STUB_HOST_F_ALL         7u

/** The kinds of host a header's selector installs on (STUB_HOST_F_XXX);
 * 0 for a value no launcher knows. */
static inline uint32_t StubPkgArchHosts(uint32_t enmArch)
{
    switch (enmArch)
    {
        case STUB_PKG_ARCH_ALL:   return STUB_HOST_F_ALL;
        case STUB_PKG_ARCH_X86:   return STUB_HOST_F_X86;
        case STUB_PKG_ARCH_AMD64: return STUB_HOST_F_AMD64;
        case STUB_PKG_ARCH_ARM64: return STUB_HOST_F_ARM64;
        default:
        {
            /* A set names two kinds or more, and no other bits. */
            uint32_t const fHosts = enmArch & ~STUB_PKG_ARCH_F_SET;
            bool const fSet = (enmArch & STUB_PKG_ARCH_F_SET) && !(fHosts & ~STUB_HOST_F_ALL) && (fHosts & (fHosts - 1));
            return fSet ? fHosts : 0;
        }
    }
}

/** Resource "OPTIONS": the defaults the product maker chose when packing.
 * A launcher without it behaves as if every setting were off. Settings that
 * come later are added behind the ones here and mean "off" when zero: a
 * reader takes the fields it knows and refuses a record in which a field it
 * does not know is set, so that no setting asked for is silently dropped.
 * uVersion changes only when a field here changes its meaning. */
#define STUB_OPTIONS_RES_NAME       "OPTIONS"
#define STUB_OPTIONS_MAGIC          "KelbOpt"
#define STUB_OPTIONS_VERSION        1u
/** Largest record a launcher reads; anything longer is damaged. */
#define STUB_OPTIONS_MAX_SIZE       1024u
/** Exit with the Windows Installer's own number when a package fails. */
#define STUB_OPTIONS_F_INSTALLER_EXIT_CODES 0x00000001u
/** The flags this source knows. */
#define STUB_OPTIONS_F_KNOWN        0x00000001u

/** Resource "SET_nn": package nn's own settings, chosen when packing (the
 * arguments of an executable, which of its exit codes mean what, and when the
 * package is skipped), and what kelb-pack read from a Windows Installer
 * package that the launcher acts on (the names of the properties it hides,
 * where it installs). A package without the resource has none: an
 * executable then runs without arguments, 0 is its success and 3010 and 1641
 * its restart codes. The record (STUB_PKG_SETTINGS, as long as its version's
 * header) is followed by the codes, 32-bit little-endian, the success codes
 * first, then by the texts that are present, each UTF-8 with its terminator,
 * in the order of their size fields: the arguments, the arguments of a
 * passive run, the skip condition, from version 2 the hidden property names,
 * and from version 3 the packed properties and the product code. Its size is
 * exactly that; a flag this source does not know is refused.
 *
 * A version adds its fields behind the header of the one before and its
 * texts behind the others, so that a reader takes every version it knows
 * (the fields an older one lacks count as zero) and a writer writes the
 * oldest version that holds what it has to say. */
#define STUB_PKG_SETTINGS_RES_FORMAT "SET_%02d"
#define STUB_PKG_SETTINGS_MAGIC     "KelbPkg"
/** The newest version this source reads and writes. */
#define STUB_PKG_SETTINGS_VERSION   3u
/** Header sizes: version 1 ends after cbSkipIf, version 2 after bReserved,
 * version 3 after cbProductCode. */
#define STUB_PKG_SETTINGS_V1_SIZE   24u
#define STUB_PKG_SETTINGS_V2_SIZE   28u
#define STUB_PKG_SETTINGS_V3_SIZE   32u
/** The record gives the exit code lists (a program); without it the
 * defaults apply. */
#define STUB_PKG_SETTINGS_F_EXIT_CODES  0x00000001u
/** An uninstall leaves the product of this Windows Installer package in
 * place: it is a prerequisite other products may share. */
#define STUB_PKG_SETTINGS_F_KEEP_ON_UNINSTALL 0x00000002u
/** The launcher waits for every process the program started, not only for
 * the program. */
#define STUB_PKG_SETTINGS_F_WAIT_FOR_CHILDREN 0x00000004u
/** The flags this source knows. */
#define STUB_PKG_SETTINGS_F_KNOWN   0x00000007u
/** Where a Windows Installer package installs (enmMsiScope), as its ALLUSERS
 * property says: not recorded (version 1, or a package kelb-pack could not
 * read), per machine ("1"), per user (absent or empty), dual-purpose ("2",
 * per machine unless MSIINSTALLPERUSER is "1"), or a value the Windows
 * Installer does not define. */
#define STUB_MSI_SCOPE_NONE         0u
#define STUB_MSI_SCOPE_PER_MACHINE  1u
#define STUB_MSI_SCOPE_PER_USER     2u
#define STUB_MSI_SCOPE_DUAL         3u
#define STUB_MSI_SCOPE_UNKNOWN      4u
/** Largest list of hidden property names ("A;B"), terminator included. */
#define STUB_PKG_HIDDEN_MAX         4096u
/** Largest packed property text, terminator included. */
#define STUB_PKG_PROPS_MAX          2048u
/** A product code: a GUID in braces, terminator included. */
#define STUB_PKG_PRODUCT_CODE_SIZE  39u
/** Most codes in one list. */
#define STUB_PKG_CODES_MAX          32u
/** Largest arguments text, terminator included: with the quoted path of the
 * program it stays well inside a command line's 32767 UTF-16 units. */
#define STUB_PKG_ARGS_MAX           8192u
/** Largest skip condition, terminator included. */
#define STUB_PKG_CONDITION_MAX      1024u
/** The exit code that means "installed, and the program has started the
 * restart": in a reboot list it ends the chain (as the Windows Installer's). */
#define STUB_PKG_CODE_REBOOT_INITIATED  1641u

/** Resource "MANIFEST": the number of packages. */
typedef struct STUB_MANIFEST
{
    char        szMagic[15];
    uint8_t     cPackages;
} STUB_MANIFEST;

/** Resource "HDR_nn": where package nn's bytes are and what to call its file.
 * Both texts are zero-terminated and zero-padded within their fields. */
typedef struct STUB_PKG_HEADER
{
    uint32_t    enmArch;                /**< STUB_PKG_ARCH_XXX, little-endian */
    char        szResourceName[28];
    char        szFileName[224];
} STUB_PKG_HEADER;

/** Resource "OPTIONS", little-endian; cbRecord is the resource's size. */
typedef struct STUB_OPTIONS
{
    char        szMagic[8];             /**< STUB_OPTIONS_MAGIC and its terminator */
    uint16_t    uVersion;               /**< STUB_OPTIONS_VERSION */
    uint16_t    cbRecord;               /**< bytes written, this record's size or more */
    uint32_t    fFlags;                 /**< STUB_OPTIONS_F_XXX */
} STUB_OPTIONS;

/** Resource "SET_nn", little-endian; the codes and texts follow it. */
typedef struct STUB_PKG_SETTINGS
{
    char        szMagic[8];             /**< STUB_PKG_SETTINGS_MAGIC and its terminator */
    uint16_t    uVersion;               /**< 1 or 2 (STUB_PKG_SETTINGS_VERSION) */
    uint16_t    cbRecord;               /**< the resource's size */
    uint32_t    fFlags;                 /**< STUB_PKG_SETTINGS_F_XXX */
    uint8_t     cSuccessCodes;          /**< with STUB_PKG_SETTINGS_F_EXIT_CODES, 1 to STUB_PKG_CODES_MAX */
    uint8_t     cRebootCodes;           /**< with STUB_PKG_SETTINGS_F_EXIT_CODES, 0 to STUB_PKG_CODES_MAX */
    uint16_t    cbArgs;                 /**< 0 when absent, else with the terminator */
    uint16_t    cbArgsPassive;
    uint16_t    cbSkipIf;
    /* Version 2. */
    uint16_t    cbHiddenProps;          /**< the names of MsiHiddenProperties, ';' between them */
    uint8_t     enmMsiScope;            /**< STUB_MSI_SCOPE_XXX */
    uint8_t     bReserved;              /**< zero */
    /* Version 3. */
    uint16_t    cbProperties;           /**< NAME=VALUE text put before the command line's properties */
    uint16_t    cbProductCode;          /**< 0, or STUB_PKG_PRODUCT_CODE_SIZE: the product an uninstall removes */
} STUB_PKG_SETTINGS;

/** Largest settings record a launcher reads. */
#define STUB_PKG_SETTINGS_MAX_SIZE  (sizeof(STUB_PKG_SETTINGS) + 2u * 4u * STUB_PKG_CODES_MAX + 2u * STUB_PKG_ARGS_MAX \
                                     + STUB_PKG_CONDITION_MAX + STUB_PKG_HIDDEN_MAX + STUB_PKG_PROPS_MAX \
                                     + STUB_PKG_PRODUCT_CODE_SIZE)

#ifdef __cplusplus
# define STUB_FORMAT_ASSERT(expr, msg) static_assert(expr, msg)
#else
# define STUB_FORMAT_ASSERT(expr, msg) _Static_assert(expr, msg)
#endif
/* The layouts are a contract between two programs built by different
 * compilers for different targets: pin every offset. */
STUB_FORMAT_ASSERT(sizeof(STUB_MANIFEST) == 16, "STUB_MANIFEST is 16 bytes");
STUB_FORMAT_ASSERT(offsetof(STUB_MANIFEST, szMagic) == 0, "STUB_MANIFEST::szMagic at 0");
STUB_FORMAT_ASSERT(offsetof(STUB_MANIFEST, cPackages) == 15, "STUB_MANIFEST::cPackages at 15");
STUB_FORMAT_ASSERT(sizeof(STUB_MANIFEST_MAGIC) <= sizeof(((STUB_MANIFEST *)0)->szMagic), "magic fits");
STUB_FORMAT_ASSERT(sizeof(STUB_PKG_HEADER) == 256, "STUB_PKG_HEADER is 256 bytes");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_HEADER, enmArch) == 0, "STUB_PKG_HEADER::enmArch at 0");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_HEADER, szResourceName) == 4, "STUB_PKG_HEADER::szResourceName at 4");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_HEADER, szFileName) == 32, "STUB_PKG_HEADER::szFileName at 32");
STUB_FORMAT_ASSERT(sizeof(STUB_OPTIONS) == 16, "STUB_OPTIONS is 16 bytes");
STUB_FORMAT_ASSERT(offsetof(STUB_OPTIONS, uVersion) == 8, "STUB_OPTIONS::uVersion at 8");
STUB_FORMAT_ASSERT(offsetof(STUB_OPTIONS, cbRecord) == 10, "STUB_OPTIONS::cbRecord at 10");
STUB_FORMAT_ASSERT(offsetof(STUB_OPTIONS, fFlags) == 12, "STUB_OPTIONS::fFlags at 12");
STUB_FORMAT_ASSERT(sizeof(STUB_OPTIONS_MAGIC) == sizeof(((STUB_OPTIONS *)0)->szMagic), "options magic fills its field");
STUB_FORMAT_ASSERT(sizeof(STUB_PKG_SETTINGS) == STUB_PKG_SETTINGS_V3_SIZE, "STUB_PKG_SETTINGS is 32 bytes");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, uVersion) == 8, "STUB_PKG_SETTINGS::uVersion at 8");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, cbRecord) == 10, "STUB_PKG_SETTINGS::cbRecord at 10");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, fFlags) == 12, "STUB_PKG_SETTINGS::fFlags at 12");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, cSuccessCodes) == 16, "STUB_PKG_SETTINGS::cSuccessCodes at 16");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, cRebootCodes) == 17, "STUB_PKG_SETTINGS::cRebootCodes at 17");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, cbArgs) == 18, "STUB_PKG_SETTINGS::cbArgs at 18");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, cbArgsPassive) == 20, "STUB_PKG_SETTINGS::cbArgsPassive at 20");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, cbSkipIf) == 22, "STUB_PKG_SETTINGS::cbSkipIf at 22");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, cbHiddenProps) == STUB_PKG_SETTINGS_V1_SIZE,
                   "version 2's fields begin where version 1's header ends");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, enmMsiScope) == 26, "STUB_PKG_SETTINGS::enmMsiScope at 26");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, bReserved) == 27, "STUB_PKG_SETTINGS::bReserved at 27");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, cbProperties) == STUB_PKG_SETTINGS_V2_SIZE,
                   "STUB_PKG_SETTINGS::cbProperties at 28, behind version 2");
STUB_FORMAT_ASSERT(offsetof(STUB_PKG_SETTINGS, cbProductCode) == 30, "STUB_PKG_SETTINGS::cbProductCode at 30");
STUB_FORMAT_ASSERT(sizeof(STUB_PKG_SETTINGS_MAGIC) == sizeof(((STUB_PKG_SETTINGS *)0)->szMagic), "settings magic fills its field");
STUB_FORMAT_ASSERT(STUB_PKG_SETTINGS_MAX_SIZE <= 0xffff, "a settings record's size fits its size field");
#undef STUB_FORMAT_ASSERT

#endif /* KELB_STUB_FORMAT_H */
