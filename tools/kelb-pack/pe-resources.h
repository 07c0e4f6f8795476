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

/* Limits of what kelb-pack reads of a resource tree: far above the trees it
 * writes (a few hundred entries, names of a few characters, directories in
 * the first tens of KiB), far below what costs noticeable time or memory. */
constexpr size_t   RES_MAX_DIR_ENTRIES = 4096;      /**< entries of one directory */
constexpr size_t   RES_MAX_ENTRIES     = 16384;     /**< directory entries of all levels: the reads a tree costs */
constexpr size_t   RES_MAX_NAME_CHARS  = 255;       /**< characters of one name */
constexpr size_t   RES_MAX_NAMES_CHARS = 65536;     /**< characters of all names read */
constexpr uint32_t RES_MAX_TREE_BYTES  = 1u << 20;  /**< directories, names and data entries lie in this
                                                         much of the tree's start, read into memory */
constexpr uint32_t RES_MAX_READ        = 1u << 20;  /**< largest resource read into memory whole */

/**
 * The rules every resource tree kelb-pack reads or writes keeps, one
 * definition for the reader and the writer, so that kelb-pack never writes
 * a tree it would refuse to read. Windows finds a resource by binary search
 * in each directory: a name among the named entries (the name it looks for
 * upper-cased, compared with the stored ones as they are), a number among
 * the numbered ones. A tree in which that search and a plain scan could find
 * different entries, or one and none, breaks a rule:
 * - each directory holds its named entries first, then the numbered ones,
 *   each part strictly ascending in Windows' order (so no key twice);
 * - names are printable ASCII without lower-case letters: what resource
 *   compilers write, and the only names whose order and upper case we know
 *   Windows computes as we do (kelb-pack writes ASCII names only);
 * - languages are numbered;
 * - the limits above hold.
 * The directory header's split into named and numbered entries is checked
 * by the reader as it reads them; the writer derives it from the keys.
 */
class ResTreeRules
{
public:
    /** Before a directory's entries are read: their count. iLevel 0 is the
     * types, 1 the names of Type, 2 the languages of Type/Name. */
    bool count(unsigned iLevel, const RES_KEY &Type, const RES_KEY &Name, size_t cEntries, std::string &Problem);
    /** Before a name's characters are read: its length. */
    bool name(unsigned iLevel, const RES_KEY &Type, const RES_KEY &Name, size_t cch, std::string &Problem);
    /** The keys of a directory in stored order. */
    bool keys(unsigned iLevel, const RES_KEY &Type, const RES_KEY &Name, const std::vector<RES_KEY> &Keys,
              std::string &Problem) const;

private:
    size_t m_cEntries = 0;
    size_t m_cchNames = 0;
};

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
 * not well formed, breaks a rule of ResTreeRules, or reaches a directory
 * from two entries is refused (exit 2) with its first problem; messages
 * name the file as "<pszRole> '<path>'". The entries come in tree order. */
bool resReadTree(const std::shared_ptr<const KpFile> &pFile, const PE_IMAGE &Img, std::vector<RES_ENTRY> &Entries,
                 KP_ERROR &Err, const char *pszRole = "stub");

/** The bytes of a resource, read into memory (for the small ones: one of
 * more than RES_MAX_READ bytes is refused, exit 2). */
bool resReadData(const RES_DATA &Data, std::vector<uint8_t> &Bytes, KP_ERROR &Err);

/** At most the first cbMax bytes of a resource, however large it says it
 * is: for the records whose reader needs no more to judge them. */
bool resReadHead(const RES_DATA &Data, uint32_t cbMax, std::vector<uint8_t> &Bytes, KP_ERROR &Err);

/** The entry with this type and name and language, or null. The name is
 * looked for as FindResource looks for it: upper-case, compared with the
 * stored names as they are (in a tree resReadTree accepted, those have no
 * lower-case letters and no key is there twice). */
const RES_ENTRY *resFind(const std::vector<RES_ENTRY> &Entries, const RES_KEY &Type, const RES_KEY &Name,
                         uint16_t uLang);

/** The entry FindResourceEx picks for this type and name and the neutral
 * language (0), as the launcher asks: the name's only language, whichever it
 * is. Null with Problem empty when there is none; null with Problem set when
 * the name has several languages, since Windows' pick among them depends on
 * the system's languages. */
const RES_ENTRY *resFindNeutral(const std::vector<RES_ENTRY> &Entries, const RES_KEY &Type, const RES_KEY &Name,
                                std::string &Problem);

/** Where each piece of a laid-out resource section goes. */
struct RES_LAYOUT
{
    std::vector<uint8_t>  Tree;         /**< directories, names and data entries: the section's start */
    std::vector<uint32_t> aoffData;     /**< section offset of each entry's data, in entry order */
    uint32_t              cbSection = 0;
};

/** Sorts the entries into tree order and lays out a section at address uRva:
 * the tree first, then the data, each 8-byte aligned. Two entries with the
 * same type, name and language, a tree that breaks a rule of ResTreeRules,
 * or one too large for an image, are refused (exit 2). */
bool resLayoutTree(std::vector<RES_ENTRY> &Entries, uint32_t uRva, RES_LAYOUT &Layout, KP_ERROR &Err);

#endif
