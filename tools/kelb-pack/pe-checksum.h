/* kelb-pack: the PE image checksum, computed while the image is written. */
#ifndef KELB_PACK_PE_CHECKSUM_H
#define KELB_PACK_PE_CHECKSUM_H

#include <cstddef>
#include <cstdint>

/** Sums the image as it streams past, in pieces of any size. The checksum
 * field itself must pass as zero bytes. */
class PeChecksum
{
public:
    void     add(const void *pv, size_t cb);
    /** The checksum of the whole file of cbFile bytes. */
    uint32_t finish(uint64_t cbFile) const;

private:
    uint64_t m_uSum = 0;
    bool     m_fOdd = false;     /**< an odd number of bytes went by so far */
};

#endif
