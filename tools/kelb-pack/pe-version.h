/* kelb-pack: the file version in an image's version resource. */
#ifndef KELB_PACK_PE_VERSION_H
#define KELB_PACK_PE_VERSION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** Bytes of a version resource peVersionText looks at: its header, key and
 * fixed part. The rest need not be read. */
constexpr size_t PE_VERSION_HEAD_SIZE = 92;

/** The file version "a.b.c.d" of a VS_VERSIONINFO resource's fixed part;
 * false when the bytes are no such resource. Bytes may be its first
 * PE_VERSION_HEAD_SIZE bytes only. */
bool peVersionText(const std::vector<uint8_t> &Bytes, std::string &Version);

#endif
