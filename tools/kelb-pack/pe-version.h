/* kelb-pack: the file version in an image's version resource. */
#ifndef KELB_PACK_PE_VERSION_H
#define KELB_PACK_PE_VERSION_H

#include <cstdint>
#include <string>
#include <vector>

/** The file version "a.b.c.d" of a VS_VERSIONINFO resource's fixed part;
 * false when the bytes are no such resource. */
bool peVersionText(const std::vector<uint8_t> &Bytes, std::string &Version);

#endif
