/* kelb-pack: the encrypted content of an .intunewin file, with OpenSSL. */
#include "intunewin-crypt.h"
#include "file-hash.h"

#include <algorithm>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace {

// Sizes in bytes: the AES-256 key and the HMAC key, the CBC IV (one AES block), the HMAC-SHA256
// output, and the slice of content read and encrypted per round. The chunk keeps memory at about
// two buffers of 1 MiB, whatever the content's size.
enum : size_t { CB_KEY = 32, CB_IV = 16, CB_MAC = 32, CB_CHUNK = 1024 * 1024 };

// Records which OpenSSL step failed as an exit-1 failure and hands kpFail's result back, so
// callers can return it directly.
bool opensslFail(const char *pszWhat, KP_ERROR &Err)
{
    return kpFail(Err, KP_EXIT_FAILURE, std::string("OpenSSL cannot ") + pszWhat);
}

bool randomBytes(std::vector<uint8_t> &Bytes, size_t cb, KP_ERROR &Err)
{
    Bytes.resize(cb);
    // RAND_bytes returns 1 on success; any other result is turned into the recorded failure
    // through opensslFail.
    return RAND_bytes(Bytes.data(), (int)cb) == 1 || opensslFail("give random bytes for the keys", Err);
}

} /* anonymous namespace */

bool kpIntuneEncrypt(const KpFile &Content, const KpFile &Out, KP_INTUNE_ENCRYPTION &Enc, KP_ERROR &Err)
{
    Enc = KP_INTUNE_ENCRYPTION();
    Enc.cbContent = Content.size();
    // The keys and IV come first, then the SHA-256 of the whole plain content, all before any byte
    // of Out is written.
    if (   !randomBytes(Enc.Key, CB_KEY, Err) || !randomBytes(Enc.MacKey, CB_KEY, Err)
        || !randomBytes(Enc.Iv, CB_IV, Err)
        || !kpFileSha256Bytes(Content, 0, Content.size(), nullptr, Enc.Digest, Err))
        return false;

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> pCipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> pMac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr),
                                                           EVP_MAC_free);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> pMacCtx(pMac ? EVP_MAC_CTX_new(pMac.get()) : nullptr,
                                                                      EVP_MAC_CTX_free);
    // This is a writable array because OSSL_PARAM_construct_utf8_string takes a char pointer; the
    // size 0 lets OpenSSL measure the string itself.
    char szDigest[] = "SHA256";
    OSSL_PARAM const aParams[] = { OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, szDigest, 0),
                                   OSSL_PARAM_construct_end() };
    // The HMAC is fed the IV before any ciphertext, so it covers IV then ciphertext, in the order
    // they follow the MAC slot in Out.
    if (   !pCipher || !pMacCtx
        || EVP_EncryptInit_ex(pCipher.get(), EVP_aes_256_cbc(), nullptr, Enc.Key.data(), Enc.Iv.data()) != 1
        || EVP_MAC_init(pMacCtx.get(), Enc.MacKey.data(), Enc.MacKey.size(), aParams) != 1
        || EVP_MAC_update(pMacCtx.get(), Enc.Iv.data(), Enc.Iv.size()) != 1)
        return opensslFail("set up AES-256-CBC and HMAC-SHA256", Err);

    /* The MAC's place first, filled in once the MAC is known. */
    std::vector<uint8_t> const Zeros(CB_MAC);
    uint64_t offOut = CB_MAC;
    // Out's layout: the MAC at offsets 0 to 31, the IV at 32 to 47, and the ciphertext from 48 on.
    if (!Out.writeAt(0, Zeros.data(), Zeros.size(), Err) || !Out.writeAt(offOut, Enc.Iv.data(), Enc.Iv.size(), Err))
        return false;
    offOut += CB_IV;
    // Cipher holds one chunk plus one block: a round's update gives at most its input (whole
    // blocks only, since each chunk is a multiple of 16), and the final call adds at most 16 bytes
    // of padding.
    std::vector<uint8_t> In(CB_CHUNK), Cipher(CB_CHUNK + CB_IV);
    // The loop condition is <= so that empty content still gets one round, with cbIn 0 and fLast
    // true, where EVP_EncryptFinal_ex writes one block of padding. For content of exactly 2 MiB,
    // the second round ends at the size, so it is the last round and adds a full padding block.
    for (uint64_t offIn = 0; offIn <= Content.size(); offIn += CB_CHUNK)
    {
        /* The last round, with nothing or less than a chunk left, adds the padding. */
        size_t const cbIn = (size_t)std::min<uint64_t>(Content.size() - offIn, CB_CHUNK);
        bool const fLast = offIn + cbIn == Content.size();
        int cbOut = 0, cbFinal = 0;
        if (!Content.readAt(offIn, In.data(), cbIn, Err))
            return false;
        if (   EVP_EncryptUpdate(pCipher.get(), Cipher.data(), &cbOut, In.data(), (int)cbIn) != 1
            || (fLast && EVP_EncryptFinal_ex(pCipher.get(), Cipher.data() + cbOut, &cbFinal) != 1))
            return opensslFail("encrypt the content", Err);
        // cbFinal stays 0 in every round but the last.
        size_t const cbCipher = (size_t)cbOut + (size_t)cbFinal;
        if (EVP_MAC_update(pMacCtx.get(), Cipher.data(), cbCipher) != 1)
            return opensslFail("compute the HMAC of the content", Err);
        if (!Out.writeAt(offOut, Cipher.data(), cbCipher, Err))
            return false;
        offOut += cbCipher;
        if (fLast)
            break;
    }
    Enc.Mac.resize(CB_MAC);
    size_t cbMac = 0;
    // The MAC must come out as exactly 32 bytes to fill the slot reserved at offset 0.
    if (EVP_MAC_final(pMacCtx.get(), Enc.Mac.data(), &cbMac, Enc.Mac.size()) != 1 || cbMac != CB_MAC)
        return opensslFail("compute the HMAC of the content", Err);
    // This overwrites the zero placeholder, so Out is complete only once this write succeeds.
    return Out.writeAt(0, Enc.Mac.data(), Enc.Mac.size(), Err);
}
