/*
 * RTSha256 throughput: the launcher hashes every payload it extracts (up to
 * about 100 MiB) as it writes it, so what matters is bytes per second over a
 * large buffer, whole and in the pieces a copy loop hands over.
 *
 * It has its own timing loop rather than Google Benchmark's, so that the
 * Windows builds have it too and the figures for the x86 launcher's own code
 * (built for size) come from the x86 tree under Wine. Figures are medians.
 *
 *   sha256-bench [samples] [MiB]      (default 9 samples of 32 MiB)
 */
#include <tulo/sha256.h>

#include <algorithm>
#include <chrono>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <vector>

namespace {

/** Seconds to hash the buffer in pieces of cbPiece bytes (0: in one call). */
double TimeHash(const std::vector<uint8_t> &ab, size_t cbPiece, uint8_t *pabDigest)
{
    auto const tsStart = std::chrono::steady_clock::now();
    if (!cbPiece)
        RTSha256(ab.data(), ab.size(), pabDigest);
    else
    {
        RTSHA256CONTEXT Ctx;
        RTSha256Init(&Ctx);
        for (size_t off = 0; off < ab.size(); off += cbPiece)
            RTSha256Update(&Ctx, &ab[off], std::min(cbPiece, ab.size() - off));
        RTSha256Final(&Ctx, pabDigest);
    }
    auto const tsEnd = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(tsEnd - tsStart).count();
}

} /* namespace */

int main(int argc, char **argv)
{
    unsigned cSamples = 9;
    unsigned cMiB     = 32;
    if (   argc > 3
        || (argc >= 2 && (cSamples = (unsigned)strtoul(argv[1], nullptr, 10)) == 0)
        || (argc == 3 && (cMiB = (unsigned)strtoul(argv[2], nullptr, 10)) == 0))
    {
        fprintf(stderr, "usage: sha256-bench [samples] [MiB]\n");
        return 2;
    }

    std::vector<uint8_t> ab((size_t)cMiB << 20);
    for (size_t i = 0; i < ab.size(); i++)
        ab[i] = (uint8_t)((uint64_t)i * 2654435761u >> 13);

    static const struct { const char *pszName; size_t cbPiece; } s_aModes[] =
    {
        { "one call",       0 },
        { "64 KiB pieces",  65536 },
        { "4093 B pieces",  4093 },     /* never on a block boundary */
    };
    printf("%-15s %10s   %s\n", "input", "MB/s", "digest");
    for (const auto &Mode : s_aModes)
    {
        std::vector<double> aSeconds;
        uint8_t abDigest[RTSHA256_HASH_SIZE];
        for (unsigned iSample = 0; iSample < cSamples; iSample++)
            aSeconds.push_back(TimeHash(ab, Mode.cbPiece, abDigest));
        std::sort(aSeconds.begin(), aSeconds.end());
        char szDigest[RTSHA256_DIGEST_LEN + 1];
        RTSha256ToString(abDigest, szDigest, sizeof(szDigest));
        printf("%-15s %10.1f   %s\n", Mode.pszName, ab.size() / aSeconds[cSamples / 2] / 1e6, szDigest);
    }
    return 0;
}
