/* kelb-pack: SHA-256 of a file or of a piece of one. */
#include "file-hash.h"
#include "progress.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <openssl/evp.h>

bool kpFileSha256Bytes(const KpFile &File, uint64_t off, uint64_t cb, KpProgress *pProgress,
                       std::vector<uint8_t> &Digest, KP_ERROR &Err)
{
    // The deleter frees the context on every return, the failures included.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> pCtx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pCtx)
        return kpFail(Err, KP_EXIT_FAILURE, "out of memory for a SHA-256 context");
    if (EVP_DigestInit_ex(pCtx.get(), EVP_sha256(), nullptr) != 1)
        return kpFail(Err, KP_EXIT_FAILURE, "OpenSSL cannot compute SHA-256");
    std::vector<uint8_t> Buf(1024 * 1024);
    // At most one buffer per turn: cb of 2.5 MiB reads pieces of 1, 1 and 0.5 MiB; cb of 0 reads
    // nothing and gives the digest of empty input.
    for (uint64_t cbLeft = cb; cbLeft > 0;)
    {
        size_t const cbPiece = (size_t)std::min<uint64_t>(cbLeft, Buf.size());
        if (!File.readAt(off, Buf.data(), cbPiece, Err))
            return false;
        EVP_DigestUpdate(pCtx.get(), Buf.data(), cbPiece);
        off    += cbPiece;
        cbLeft -= cbPiece;
        if (pProgress)
            pProgress->advance(cbPiece);
    }
    unsigned char abDigest[EVP_MAX_MD_SIZE];
    unsigned int  cbDigest = 0;
    if (EVP_DigestFinal_ex(pCtx.get(), abDigest, &cbDigest) != 1)
        return kpFail(Err, KP_EXIT_FAILURE, "OpenSSL cannot compute SHA-256");
    // Digest is set only on success; after a failure it keeps what it held.
    Digest.assign(abDigest, abDigest + cbDigest);
    return true;
}

bool kpFileSha256(const KpFile &File, uint64_t off, uint64_t cb, KP_HEX_CASE enmCase, KpProgress *pProgress,
                  std::string &Hex, KP_ERROR &Err)
{
    std::vector<uint8_t> Digest;
    if (!kpFileSha256Bytes(File, off, cb, pProgress, Digest, Err))
        return false;
    static const char s_szLower[] = "0123456789abcdef";
    static const char s_szUpper[] = "0123456789ABCDEF";
    const char *pszDigits = enmCase == KP_HEX_CASE::Upper ? s_szUpper : s_szLower;
    // Hex changes only once the digest is done, and is cleared so nothing from before stays.
    Hex.clear();
    // Two digits per byte, high nibble first: 0xa5 gives "a5" or "A5", so 32 bytes give 64
    // characters.
    for (uint8_t b : Digest)
    {
        Hex += pszDigits[b >> 4];
        Hex += pszDigits[b & 0xf];
    }
    return true;
}
