/* kelb-pack: SHA-256 of a file or of a piece of one. */
#ifndef KELB_PACK_FILE_HASH_H
#define KELB_PACK_FILE_HASH_H

#include "file-io.h"

#include <cstdint>
#include <string>
#include <vector>

class KpProgress;

/** How the digest is written: list and its JSON write lower case, winget's
 * manifests upper case. */
enum class KP_HEX_CASE
{
    Lower,
    Upper
};

/**
 * The SHA-256 of the cb bytes of File at off, in hexadecimal (Hex). Reads a
 * mebibyte at a time; pProgress, if given, advances by every piece read.
 * Fails with the read's error, or with exit 1 where OpenSSL cannot.
 */
bool kpFileSha256(const KpFile &File, uint64_t off, uint64_t cb, KP_HEX_CASE enmCase, KpProgress *pProgress,
                  std::string &Hex, KP_ERROR &Err);

/** The same digest as its 32 bytes. */
bool kpFileSha256Bytes(const KpFile &File, uint64_t off, uint64_t cb, KpProgress *pProgress,
                       std::vector<uint8_t> &Digest, KP_ERROR &Err);

#endif
