/* Tests of the PE checksum as kelb-pack computes it while streaming. */
#include "pe-checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

uint32_t checksumOf(const std::vector<uint8_t> &Bytes)
{
    PeChecksum Sum;
    Sum.add(Bytes.data(), Bytes.size());
    return Sum.finish(Bytes.size());
}

/* Values worked out by hand from the definition: little-endian words added
 * with end-around carry, an odd last byte as a word of its own, plus the size. */
TEST(PeChecksum, KnownValues)
{
    struct { std::vector<uint8_t> Bytes; uint32_t uExpect; } const aCases[] =
    {
        { {},                               0x0 },
        { { 0x01 },                         0x0001 + 1 },
        { { 0x01, 0x02, 0x03 },             0x0201 + 0x0003 + 3 },
        { { 0xff, 0xff, 0xff, 0xff },       0xffff + 4 },       /* 0x1fffe folds to 0xffff */
        { { 0xff, 0xff, 0x02, 0x00 },       0x0002 + 4 },       /* 0x10001 folds to 0x0002 */
        { { 0x34, 0x12, 0xcd, 0xab, 0x01 }, 0xbe01 + 0x0001 + 5 },
    };
    for (const auto &Case : aCases)
        EXPECT_EQ(checksumOf(Case.Bytes), Case.uExpect) << Case.Bytes.size() << " bytes";
}

/* Pieces of any size, odd ones included, give the sum of the whole. */
TEST(PeChecksum, PiecesOfAnySize)
{
    std::vector<uint8_t> Bytes(100003);
    uint32_t uSeed = 12345;
    for (uint8_t &b : Bytes)
    {
        uSeed = uSeed * 1103515245 + 12345;
        b = (uint8_t)(uSeed >> 16);
    }
    uint32_t const uWhole = checksumOf(Bytes);
    for (size_t cbPiece : { 1, 2, 3, 7, 4096, 65537 })
    {
        PeChecksum Sum;
        for (size_t off = 0; off < Bytes.size(); off += cbPiece)
            Sum.add(&Bytes[off], std::min(cbPiece, Bytes.size() - off));
        EXPECT_EQ(Sum.finish(Bytes.size()), uWhole) << "pieces of " << cbPiece;
    }
    /* Empty pieces in between change nothing. */
    PeChecksum Sum;
    Sum.add(Bytes.data(), 1);
    Sum.add(Bytes.data() + 1, 0);
    Sum.add(Bytes.data() + 1, Bytes.size() - 1);
    EXPECT_EQ(Sum.finish(Bytes.size()), uWhole);
}

} /* anonymous namespace */
