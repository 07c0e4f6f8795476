/* Byte helpers of the tests of the launcher's own records (options, package
 * settings) and of kelb-pack's handling of them: the records are spelt out
 * byte by byte, little-endian, as a launcher finds them in its resources. */
#ifndef KELB_TESTS_RECORD_BYTES_H
#define KELB_TESTS_RECORD_BYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace recbytes {

using BYTES = std::vector<uint8_t>;

/** An options record of cb bytes whose size field says cb, version 1, with
 * these flags; fewer than 16 bytes cut it short, more are zero. */
inline BYTES optionsRecord(uint32_t fFlags, size_t cb = 16)
{
    BYTES Bytes = { 'K', 'e', 'l', 'b', 'O', 'p', 't', 0,
                    1, 0,
                    (uint8_t)cb, (uint8_t)(cb >> 8),
                    (uint8_t)fFlags, (uint8_t)(fFlags >> 8), (uint8_t)(fFlags >> 16), (uint8_t)(fFlags >> 24) };
    Bytes.resize(cb, 0);
    return Bytes;
}

/** The bytes with those from an offset on replaced by Patch. */
inline BYTES with(BYTES Bytes, size_t off, const BYTES &Patch)
{
    std::copy(Patch.begin(), Patch.end(), Bytes.begin() + (ptrdiff_t)off);
    return Bytes;
}

/** The first cb bytes. */
inline BYTES first(const BYTES &Bytes, size_t cb)
{
    return BYTES(Bytes.begin(), Bytes.begin() + (ptrdiff_t)cb);
}

} /* namespace recbytes */

#endif
