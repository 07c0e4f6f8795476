/*
 * The package resources a launcher carries: the manifest, one header per
 * package and the payloads the headers name. kelb-pack writes them, the
 * launcher reads them, so this header is shared by both and uses nothing but
 * the fixed-width types (the launcher has no C runtime).
 */
#ifndef KELB_STUB_FORMAT_H
#define KELB_STUB_FORMAT_H

#include <stddef.h>
#include <stdint.h>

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
#undef STUB_FORMAT_ASSERT

#endif /* KELB_STUB_FORMAT_H */
