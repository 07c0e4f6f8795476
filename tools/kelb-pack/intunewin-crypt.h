/*
 * kelb-pack: the encrypted content of an .intunewin file, as Intune's
 * readers take it apart: the content zip encrypted with AES-256-CBC (PKCS#7
 * padding), laid out as the HMAC-SHA256 of what follows (32 bytes), the IV
 * (16 bytes) and the ciphertext. The keys are fresh random bytes each time.
 */
#ifndef KELB_PACK_INTUNEWIN_CRYPT_H
#define KELB_PACK_INTUNEWIN_CRYPT_H

#include "file-io.h"

#include <cstdint>
#include <vector>

/** What Detection.xml tells the reader about the encrypted content. */
struct KP_INTUNE_ENCRYPTION
{
    std::vector<uint8_t> Key;           /**< AES-256, 32 bytes */
    std::vector<uint8_t> MacKey;        /**< HMAC-SHA256, 32 bytes */
    std::vector<uint8_t> Iv;            /**< 16 bytes */
    std::vector<uint8_t> Mac;           /**< HMAC-SHA256 over the IV and the ciphertext */
    std::vector<uint8_t> Digest;        /**< SHA-256 of the unencrypted content */
    uint64_t             cbContent = 0; /**< the unencrypted content's size */
};

/** Encrypts the whole of Content into Out (a new, empty file) under fresh
 * keys from OpenSSL's random generator, and gives what Detection.xml
 * needs. Fails (exit 1) with the reason; the caller removes Out. */
bool kpIntuneEncrypt(const KpFile &Content, const KpFile &Out, KP_INTUNE_ENCRYPTION &Enc, KP_ERROR &Err);

#endif
