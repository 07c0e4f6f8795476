/*
 * kelb-pack: the PE image checksum. Windows checks it for drivers and some
 * system images only, but signing and inspection tools report a wrong one.
 * It is the file's 16-bit little-endian words added with end-around carry,
 * plus the file size.
 */
#include "pe-checksum.h"

void PeChecksum::add(const void *pv, size_t cb)
{
    auto const *pb = static_cast<const uint8_t *>(pv);
    uint64_t uSum = m_uSum;
    if (cb && m_fOdd)
    {
        uSum += (uint64_t)pb[0] << 8;   /* high byte of the word begun before */
        pb++;
        cb--;
        m_fOdd = false;
    }
    /* A 64-bit sum of 16-bit words cannot overflow for any file size that
     * exists; the carries are folded in at the end. */
    size_t i = 0;
    for (; i + 1 < cb; i += 2)
        uSum += (uint32_t)pb[i] | (uint32_t)pb[i + 1] << 8;
    if (i < cb)
    {
        uSum += pb[i];
        m_fOdd = true;
    }
    m_uSum = uSum;
}

uint32_t PeChecksum::finish(uint64_t cbFile) const
{
    uint64_t uSum = m_uSum;
    while (uSum >> 16)
        uSum = (uSum & 0xffff) + (uSum >> 16);
    return (uint32_t)(uSum + cbFile);
}
