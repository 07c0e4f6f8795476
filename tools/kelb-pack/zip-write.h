/* kelb-pack: zip archives written with libzip, the same bytes for the same
 * inputs and time. */
#ifndef KELB_PACK_ZIP_WRITE_H
#define KELB_PACK_ZIP_WRITE_H

#include "kp-error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct KP_ZIP_ENTRY
{
    std::string Name;           /**< '/' between the parts; a directory's without the trailing '/' */
    std::string SourcePath;     /**< the file whose bytes it holds; empty for a directory */
    uint64_t    cb = 0;         /**< the file's size: one that has changed since fails the write */
};

enum class KP_ZIP_METHOD { Store, Deflate };

/**
 * Writes a new zip archive at Path (replacing a file there) with the
 * entries in the order given, each stored or deflated. Entries carry the
 * DOS attributes (archive, directory) Windows' readers expect. With uTime,
 * every entry's time is that moment as UTC (a zip's DOS time has no zone);
 * without, a file's own modification time. Fails (exit 1) with libzip's
 * reason; libzip leaves no partial archive.
 */
bool kpZipWrite(const std::string &Path, const std::vector<KP_ZIP_ENTRY> &Entries, KP_ZIP_METHOD enmMethod,
                std::optional<uint32_t> uTime, KP_ERROR &Err);

#endif
