/* SHA-256 message digests: incremental hashing into a caller-owned record,
 * the one-shot form, and the digest as hex text. Nothing is allocated. */
#ifndef TULO_SHA256_H
#define TULO_SHA256_H

#include <tulo/cdefs.h>

RT_C_DECLS_BEGIN

/** Size of a SHA-256 digest in bytes. */
#define RTSHA256_HASH_SIZE  32
/** Length of a digest as hex text, terminator excluded. */
#define RTSHA256_DIGEST_LEN 64

/** Hashing state: the chaining value, the bytes hashed so far and the
 * partial block waiting for the rest of its 64 bytes. The byte count is
 * 64 bits wide whatever size_t is, so that long streams fed in pieces on
 * 32-bit builds still end with the right message length. */
typedef struct RTSHA256CONTEXT
{
    uint32_t au32H[8];
    uint64_t cbMessage;
    uint8_t  abBlock[64];
} RTSHA256CONTEXT;
typedef RTSHA256CONTEXT *PRTSHA256CONTEXT;
typedef const RTSHA256CONTEXT *PCRTSHA256CONTEXT;

/** Starts a new message. */
void RTSha256Init(PRTSHA256CONTEXT pCtx);
/** Adds cb bytes at pv to the message; cb may be 0 (pv is then not read). */
void RTSha256Update(PRTSHA256CONTEXT pCtx, const void *pv, size_t cb);
/** Pads the message, stores its digest in pabDigest and leaves the context
 * spent: RTSha256Init starts it again. */
void RTSha256Final(PRTSHA256CONTEXT pCtx, uint8_t pabDigest[RTSHA256_HASH_SIZE]);
/** The digest of the cb bytes at pv in one call. */
void RTSha256(const void *pv, size_t cb, uint8_t pabDigest[RTSHA256_HASH_SIZE]);

/** Writes the digest as RTSHA256_DIGEST_LEN lower-case hex digits and a
 * terminator. VERR_BUFFER_OVERFLOW when cchDigest is below
 * RTSHA256_DIGEST_LEN + 1 (a buffer of at least one byte then holds an empty
 * string); VERR_INVALID_POINTER for a pointer in the guard zone. */
int RTSha256ToString(const uint8_t pabDigest[RTSHA256_HASH_SIZE], char *pszDigest, size_t cchDigest);

RT_C_DECLS_END

#endif
