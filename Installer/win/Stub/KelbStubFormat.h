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
#undef STUB_FORMAT_ASSERT

#endif /* KELB_STUB_FORMAT_H */
