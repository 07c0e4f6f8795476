/* kelb-pack: the build's time, by the reproducible-builds convention. */
#ifndef KELB_PACK_SOURCE_DATE_H
#define KELB_PACK_SOURCE_DATE_H

#include "kp-error.h"

#include <cstdint>
#include <optional>

/** SOURCE_DATE_EPOCH: seconds since 1970 as a decimal number; uTime stays
 * empty when the variable is not set. The launcher's PE time stamp holds 32
 * bits; anything else in the variable is refused (exit 2) rather than
 * guessed at. */
bool kpSourceDateEpoch(std::optional<uint32_t> &uTime, KP_ERROR &Err);

#endif
