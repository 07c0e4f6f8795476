/*
 * kelb-pack: MSI_INFO as the reader process sends it to kelb-pack, and its
 * strict decoding. The reader runs libmsi on untrusted packages, so what it
 * sends is untrusted too: the decoder takes only what the reader could
 * have meant, and the reasons a package was not read are chosen from
 * kelb-pack's own texts, never taken as text from the reader.
 */
#ifndef KELB_PACK_MSI_INFO_WIRE_H
#define KELB_PACK_MSI_INFO_WIRE_H

#include "msi-info.h"

#include <cstddef>
#include <cstdint>
#include <string>

/** The answer for Info. False for a Problem that is none of the reader's
 * own (MSI_PROBLEM_XXX), which a reader never gives. */
bool msiEncodeInfo(const MSI_INFO &Info, std::string &Out);

/** Info from an answer: false, Info empty, unless the cb bytes are one
 * whole answer: the magic, known problem codes, strings within the bytes
 * and without NUL, the names sorted, nothing after the end. */
bool msiDecodeInfo(const uint8_t *pb, size_t cb, MSI_INFO &Info);

#endif
