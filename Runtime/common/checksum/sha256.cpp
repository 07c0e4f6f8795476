/*
 * SHA-256. The launcher hashes every payload it extracts, so this sits in the
 * size-constrained image: the compression function is one rolled loop, and
 * padding is fed through the ordinary update path instead of having code of
 * its own.
 */
#include <tulo/sha256.h>
#include <tulo/err.h>

#include <string.h>

/* The first 32 bits of the fractional parts of the square roots of the first
 * 8 primes (the initial chaining value) and of the cube roots of the first 64
 * primes (the round constants). */
static const uint32_t g_au32Sha256Init[8] =
{
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

static const uint32_t g_au32Sha256K[64] =
{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

static inline uint32_t rtSha256Ror(uint32_t u, unsigned cShift)
{
    return (u >> cShift) | (u << (32 - cShift));
}

/* Hashes one 64-byte block into the chaining value.
 *
 * Instead of shifting a..h along every round, the working variables live in
 * a window that slides down an array by one word per round: pS[0..7] are
 * a..h, the new a is written below the window and the new e is the old d plus
 * T1, in place. Everything the round touches is then at a fixed offset from
 * one pointer, which keeps the loop short on x86, where eight live variables
 * do not fit in registers anyway. The schedule is kept whole for the same
 * reason: fixed offsets from i, no ring arithmetic. */
static void rtSha256Block(uint32_t *pau32H, const uint8_t *pbBlock)
{
    uint32_t au32W[64];
    uint32_t au32S[64 + 8];
    uint32_t *pS = &au32S[64];
    memcpy(pS, pau32H, 8 * sizeof(uint32_t));
    for (unsigned i = 0; i < 64; i++)
    {
        uint32_t uW;
        if (i < 16)
            uW = ((uint32_t)pbBlock[i * 4] << 24) | ((uint32_t)pbBlock[i * 4 + 1] << 16)
               | ((uint32_t)pbBlock[i * 4 + 2] << 8) | pbBlock[i * 4 + 3];
        else
        {
            uint32_t const uW15 = au32W[i - 15];
            uint32_t const uW2  = au32W[i - 2];
            uW = au32W[i - 16] + au32W[i - 7]
               + (rtSha256Ror(uW15, 7) ^ rtSha256Ror(uW15, 18) ^ (uW15 >> 3))
               + (rtSha256Ror(uW2, 17) ^ rtSha256Ror(uW2, 19) ^ (uW2 >> 10));
        }
        au32W[i] = uW;

        uint32_t const a = pS[0], b = pS[1], c = pS[2], e = pS[4], f = pS[5], g = pS[6];
        uint32_t const uT1 = pS[7] + (rtSha256Ror(e, 6) ^ rtSha256Ror(e, 11) ^ rtSha256Ror(e, 25))
                           + (g ^ (e & (f ^ g))) + g_au32Sha256K[i] + uW;
        uint32_t const uT2 = (rtSha256Ror(a, 2) ^ rtSha256Ror(a, 13) ^ rtSha256Ror(a, 22))
                           + ((a & b) | (c & (a | b)));
        pS[3] += uT1;
        *--pS = uT1 + uT2;
    }
    for (unsigned i = 0; i < 8; i++)
        pau32H[i] += pS[i];
}

void RTSha256Init(PRTSHA256CONTEXT pCtx)
{
    memcpy(pCtx->au32H, g_au32Sha256Init, sizeof(pCtx->au32H));
    pCtx->cbMessage = 0;
}

void RTSha256Update(PRTSHA256CONTEXT pCtx, const void *pv, size_t cb)
{
    const uint8_t *pb = (const uint8_t *)pv;
    size_t offBlock = (size_t)pCtx->cbMessage & 63;
    pCtx->cbMessage += cb;
    while (cb)
    {
        /* Whole blocks are hashed where they lie; only pieces are copied. */
        if (!offBlock && cb >= 64)
        {
            rtSha256Block(pCtx->au32H, pb);
            pb += 64;
            cb -= 64;
            continue;
        }
        size_t const cbPiece = RT_MIN(64 - offBlock, cb);
        memcpy(&pCtx->abBlock[offBlock], pb, cbPiece);
        pb       += cbPiece;
        cb       -= cbPiece;
        offBlock += cbPiece;
        if (offBlock == 64)
        {
            rtSha256Block(pCtx->au32H, pCtx->abBlock);
            offBlock = 0;
        }
    }
}

void RTSha256Final(PRTSHA256CONTEXT pCtx, uint8_t pabDigest[RTSHA256_HASH_SIZE])
{
    /* The length in bits, big-endian, ends the last block; before it a 1 bit
     * and as many zero bytes as bring the message to 56 modulo 64. Padding
     * goes through the update path one byte at a time: at most 72 calls per
     * message, and no second copy of the block handling. */
    uint64_t cBits = pCtx->cbMessage << 3;
    uint8_t  b     = 0x80;
    do
    {
        RTSha256Update(pCtx, &b, 1);
        b = 0;
    } while (((size_t)pCtx->cbMessage & 63) != 56);
    for (unsigned i = 0; i < 8; i++)
    {
        b = (uint8_t)(cBits >> 56);
        cBits <<= 8;
        RTSha256Update(pCtx, &b, 1);
    }

    for (unsigned i = 0; i < RTSHA256_HASH_SIZE; i++)
        pabDigest[i] = (uint8_t)(pCtx->au32H[i / 4] >> (24 - (i % 4) * 8));
}

void RTSha256(const void *pv, size_t cb, uint8_t pabDigest[RTSHA256_HASH_SIZE])
{
    RTSHA256CONTEXT Ctx;
    RTSha256Init(&Ctx);
    RTSha256Update(&Ctx, pv, cb);
    RTSha256Final(&Ctx, pabDigest);
}

int RTSha256ToString(const uint8_t pabDigest[RTSHA256_HASH_SIZE], char *pszDigest, size_t cchDigest)
{
    if (!RT_VALID_PTR(pabDigest) || (cchDigest && !RT_VALID_PTR(pszDigest)))
        return VERR_INVALID_POINTER;
    if (cchDigest < RTSHA256_DIGEST_LEN + 1)
    {
        /* A caller that logs the buffer regardless prints nothing rather than garbage. */
        if (cchDigest)
            *pszDigest = '\0';
        return VERR_BUFFER_OVERFLOW;
    }
    for (unsigned i = 0; i < RTSHA256_DIGEST_LEN; i++)
    {
        unsigned const uNibble = (pabDigest[i / 2] >> (i % 2 ? 0 : 4)) & 15;
        pszDigest[i] = (char)(uNibble < 10 ? '0' + uNibble : 'a' - 10 + uNibble);
    }
    pszDigest[RTSHA256_DIGEST_LEN] = '\0';
    return VINF_SUCCESS;
}
