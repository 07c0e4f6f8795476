/*
 * The options resource: read byte by byte in little-endian order, so that
 * the same code decides on the launcher (x86, x86-64) and in kelb-pack on any
 * host, whatever the alignment of the data.
 */
#include "KelbStubOptions.h"

#include <string.h>

const char *StubCheckOptions(const void *pv, size_t cb, STUB_OPTIONS *pOptions)
{
    memset(pOptions, 0, sizeof(*pOptions));
    const uint8_t *pb = (const uint8_t *)pv;
    if (cb < sizeof(STUB_OPTIONS))
        return "is shorter than its header";
    if (cb > STUB_OPTIONS_MAX_SIZE)
        return "is longer than a launcher reads";
    if (memcmp(pb, STUB_OPTIONS_MAGIC, sizeof(STUB_OPTIONS_MAGIC)) != 0)
        return "does not begin with its magic";
    if (StubReadU16(pb + offsetof(STUB_OPTIONS, uVersion)) != STUB_OPTIONS_VERSION)
        return "has a version this launcher does not know";
    if (StubReadU16(pb + offsetof(STUB_OPTIONS, cbRecord)) != cb)
        return "gives a size other than its own";
    uint32_t const fFlags = StubReadU32(pb + offsetof(STUB_OPTIONS, fFlags));
    if (fFlags & ~STUB_OPTIONS_F_KNOWN)
        return "asks for a setting this launcher does not know";
    /* Settings added later: this launcher cannot honour one that is set. */
    for (size_t off = sizeof(STUB_OPTIONS); off < cb; off++)
        if (pb[off])
            return "asks for a setting this launcher does not know";

    memcpy(pOptions->szMagic, STUB_OPTIONS_MAGIC, sizeof(STUB_OPTIONS_MAGIC));
    pOptions->uVersion = STUB_OPTIONS_VERSION;
    pOptions->cbRecord = (uint16_t)sizeof(STUB_OPTIONS);
    pOptions->fFlags   = fFlags;
    return nullptr;
}

void StubInitOptions(STUB_OPTIONS *pOptions, uint32_t fFlags)
{
    memset(pOptions, 0, sizeof(*pOptions));
    memcpy(pOptions->szMagic, STUB_OPTIONS_MAGIC, sizeof(STUB_OPTIONS_MAGIC));
    uint8_t *pb = (uint8_t *)pOptions;
    pb[offsetof(STUB_OPTIONS, uVersion)]     = (uint8_t)STUB_OPTIONS_VERSION;
    pb[offsetof(STUB_OPTIONS, uVersion) + 1] = (uint8_t)(STUB_OPTIONS_VERSION >> 8);
    pb[offsetof(STUB_OPTIONS, cbRecord)]     = (uint8_t)sizeof(STUB_OPTIONS);
    pb[offsetof(STUB_OPTIONS, cbRecord) + 1] = 0;
    for (unsigned i = 0; i < 4; i++)
        pb[offsetof(STUB_OPTIONS, fFlags) + i] = (uint8_t)(fFlags >> (8 * i));
}
