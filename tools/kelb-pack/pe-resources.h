/*
 * kelb-pack: the resource tree of a PE image. Reading gives a flat list of
 * entries (type, name, language, data); laying out turns such a list into
 * the bytes of a complete new tree whose data follows it.
 */
#ifndef KELB_PACK_PE_RESOURCES_H
#define KELB_PACK_PE_RESOURCES_H

#include "pe-image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/** Resource types by number. */
enum : uint16_t { RES_TYPE_ICON = 3, RES_TYPE_RCDATA = 10, RES_TYPE_GROUP_ICON = 14, RES_TYPE_VERSION = 16 };

/** A type or a name: a number, or a text in UTF-16. */
struct RES_KEY
{
    bool           fNamed = false;
    uint16_t       uId = 0;
    std::u16string Name;

    static RES_KEY id(uint16_t uId) { RES_KEY Key; Key.uId = uId; return Key; }
    /** A name from printable ASCII text, stored in upper case; false if the
     * text is empty, longer than 255 or not printable ASCII. FindResource
     * upper-cases the name it looks for and the loader compares it with the
     * stored names as they are (so a name stored in lower case is never
     * found); resource compilers store names upper-cased for that reason.
     * ASCII only, since that is the only mapping to upper case we can be
     * sure the system shares. */
    static bool    fromAscii(const std::string &Text, RES_KEY &Key);
    /** For messages: the number, or the name in quotes. */
    std::string    display() const;
};

/** Windows' order of directory entries: names before numbers; names compared
 * without regard to case, a name before the longer names it begins. Returns
 * <0, 0 or >0. */
int resCompareKeys(const RES_KEY &A, const RES_KEY &B);

/** Where a resource's bytes are: in memory, or a range of a file that is
 * copied while the image is written, so payloads never sit in memory. */
struct RES_DATA
{
    std::vector<uint8_t>          Bytes;    /**< used when pFile is null */
    std::shared_ptr<const KpFile> pFile;
    uint64_t                      off = 0;
    uint32_t                      cbFile = 0;

    uint32_t size() const { return pFile ? cbFile : (uint32_t)Bytes.size(); }
};

struct RES_ENTRY
{
    RES_KEY  Type;
    RES_KEY  Name;
    uint16_t uLang = 0;
    uint32_t uCodePage = 0;
    RES_DATA Data;

    std::string display() const;
};

/** Reads the image's resource tree; the entries' data refer to ranges of
 * the file. An image without resources gives an empty list. A tree that is
 * not well formed is refused (exit 2); messages name the file as
 * "<pszRole> '<path>'". */
bool resReadTree(const std::shared_ptr<const KpFile> &pFile, const PE_IMAGE &Img, std::vector<RES_ENTRY> &Entries,
                 KP_ERROR &Err, const char *pszRole = "stub");

/** The bytes of a resource, read into memory (for the small ones). */
bool resReadData(const RES_DATA &Data, std::vector<uint8_t> &Bytes, KP_ERROR &Err);

/** The entry with this type and name and language, or null. Names compare as
 * FindResource compares them. */
const RES_ENTRY *resFind(const std::vector<RES_ENTRY> &Entries, const RES_KEY &Type, const RES_KEY &Name,
                         uint16_t uLang);

/** Where each piece of a laid-out resource section goes. */
struct RES_LAYOUT
{
    std::vector<uint8_t>  Tree;         /**< directories, names and data entries: the section's start */
    std::vector<uint32_t> aoffData;     /**< section offset of each entry's data, in entry order */
    uint32_t              cbSection = 0;
};

/** Sorts the entries into tree order and lays out a section at address uRva:
 * the tree first, then the data, each 8-byte aligned. Two entries with the
 * same type, name and language, or a tree too large for an image, are
 * refused (exit 2). */
bool resLayoutTree(std::vector<RES_ENTRY> &Entries, uint32_t uRva, RES_LAYOUT &Layout, KP_ERROR &Err);

#endif
