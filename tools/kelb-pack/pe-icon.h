/*
 * kelb-pack: icons. An .ico file holds a directory of images; in an image the
 * same images are RT_ICON resources, each under its own number, and an
 * RT_GROUP_ICON resource is the directory that refers to them by number.
 */
#ifndef KELB_PACK_PE_ICON_H
#define KELB_PACK_PE_ICON_H

#include "pe-write.h"

#include <cstdint>
#include <string>
#include <vector>

/** The launcher's icon group, the one Explorer shows for the file. */
constexpr uint16_t KP_ICON_GROUP_ID = 101;

struct ICO_IMAGE
{
    uint8_t              bWidth;
    uint8_t              bHeight;
    uint8_t              cColors;
    uint8_t              bReserved;
    uint16_t             cPlanes;
    uint16_t             cBitsPerPixel;
    std::vector<uint8_t> Bytes;     /**< a DIB (without file header) or a PNG */
};

/** Reads an .ico file; one that is not a well-formed icon file is refused
 * (exit 2) naming it and the fault. */
bool icoReadFile(const std::string &Path, std::vector<ICO_IMAGE> &Images, KP_ERROR &Err);

/** Replaces the stub's icon group uGroupId and the images only it uses by
 * the given images, in the group's language (0 when the stub has no such
 * group). The new images take the lowest numbers no other icon uses. */
bool icoReplaceGroup(PeResourceWriter &Writer, uint16_t uGroupId, const std::vector<ICO_IMAGE> &Images,
                     KP_ERROR &Err);

#endif
