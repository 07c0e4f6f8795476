/* kelb-pack: reading .ico files and replacing an icon group. */
#include "pe-icon.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// The file directory and a group resource share the 6-byte header (a zero word, the type, the
// count) and the first 12 bytes of each entry. Only the last field differs: a 4-byte file offset
// in the file, a 2-byte image number in the group.
constexpr size_t   ICO_HEADER_SIZE      = 6;
constexpr size_t   ICO_ENTRY_SIZE       = 16;   /* in the file: ends with the image's file offset */
constexpr size_t   GRP_ENTRY_SIZE       = 14;   /* in the resource: ends with the image's number */
constexpr uint16_t ICO_TYPE_ICON        = 1;
/** Far more than any icon: a larger file is not one. */
constexpr uint64_t ICO_MAX_FILE         = 64u << 20;
constexpr uint32_t DIB_INFO_HEADER_SIZE = 40;

const uint8_t g_abPngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

/** The image numbers a group resource refers to; a group too short for its
 * own count refers to those it holds. */
std::vector<uint16_t> groupImageIds(const std::vector<uint8_t> &Group)
{
    std::vector<uint16_t> Ids;
    if (Group.size() < ICO_HEADER_SIZE)
        return Ids;
    size_t const cImages = peGetU16(&Group[4]);
    // The bound stops at the last whole entry. Example: a 20-byte group claiming 3 images holds
    // only one entry (6 + 14 = 20), so one number is returned.
    for (size_t i = 0; i < cImages && ICO_HEADER_SIZE + (i + 1) * GRP_ENTRY_SIZE <= Group.size(); i++)
        Ids.push_back(peGetU16(&Group[ICO_HEADER_SIZE + i * GRP_ENTRY_SIZE + 12]));
    return Ids;
}

// Only numbered types match; a named type never equals a numeric one.
bool isType(const RES_ENTRY &Entry, uint16_t uType)
{
    return !Entry.Type.fNamed && Entry.Type.uId == uType;
}

} /* anonymous namespace */

bool icoReadFile(const std::string &Path, std::vector<ICO_IMAGE> &Images, KP_ERROR &Err)
{
    Images.clear();
    KpFile File;
    if (!File.openRead(Path, "icon", Err))
        return false;
    auto malformed = [&](const std::string &Why) {
        return kpFail(Err, KP_EXIT_REFUSED, "icon '" + Path + "' is not a usable icon file: " + Why);
    };
    // The size is checked before the whole file is allocated, which also makes the cast to size_t
    // lossless.
    if (File.size() > ICO_MAX_FILE)
        return malformed("larger than 64 MiB");
    std::vector<uint8_t> Bytes((size_t)File.size());
    // A failed read becomes a refusal (exit 2) that keeps the read's own message.
    if (!File.readAt(0, Bytes.data(), Bytes.size(), Err))
        return kpFail(Err, KP_EXIT_REFUSED, Err.Msg);
    if (Bytes.size() < ICO_HEADER_SIZE)
        return malformed("too short");
    if (peGetU16(&Bytes[0]) != 0 || peGetU16(&Bytes[2]) != ICO_TYPE_ICON)
        return malformed("no icon file header (a cursor, or another kind of file)");
    size_t const cImages = peGetU16(&Bytes[4]);
    if (cImages == 0)
        return malformed("it holds no images");
    // cImages is at most 0xffff, so cbDir stays near 1 MiB and cannot overflow.
    size_t const cbDir = ICO_HEADER_SIZE + cImages * ICO_ENTRY_SIZE;
    if (cbDir > Bytes.size())
        return malformed("its directory of " + std::to_string(cImages) + " images is cut short");
    for (size_t i = 0; i < cImages; i++)
    {
        const uint8_t *pb = &Bytes[ICO_HEADER_SIZE + i * ICO_ENTRY_SIZE];
        std::string const What = "image " + std::to_string(i + 1) + " ";
        uint32_t const cb  = peGetU32(pb + 8);
        uint32_t const off = peGetU32(pb + 12);
        if (cb == 0)
            return malformed(What + "is empty");
        // off is tested against the size before Bytes.size() - off is taken, so the subtraction
        // cannot wrap. Example: a 1000-byte file, off 990, cb 20: 20 > 10, refused.
        if (off < cbDir || off > Bytes.size() || cb > Bytes.size() - off)
            return malformed(What + "lies outside the file or inside its directory");
        const uint8_t *pbImage = &Bytes[off];
        // A PNG is known by its 8-byte signature. A DIB is known by its info header, whose first
        // field is its own size, 40.
        bool const fPng = cb >= sizeof(g_abPngSignature)
                       && std::memcmp(pbImage, g_abPngSignature, sizeof(g_abPngSignature)) == 0;
        bool const fDib = cb >= DIB_INFO_HEADER_SIZE && peGetU32(pbImage) == DIB_INFO_HEADER_SIZE;
        if (!fPng && !fDib)
            return malformed(What + "is neither a bitmap nor a PNG image");
        ICO_IMAGE Image;
        // Directory fields are copied as they stand; a width or height of 0 is kept as 0.
        Image.bWidth        = pb[0];
        Image.bHeight       = pb[1];
        Image.cColors       = pb[2];
        Image.bReserved     = pb[3];
        Image.cPlanes       = peGetU16(pb + 4);
        Image.cBitsPerPixel = peGetU16(pb + 6);
        Image.Bytes.assign(pbImage, pbImage + cb);
        Images.push_back(std::move(Image));
    }
    return true;
}

bool icoReplaceGroup(PeResourceWriter &Writer, uint16_t uGroupId, const std::vector<ICO_IMAGE> &Images,
                     KP_ERROR &Err)
{
    /* The images of the stub's group, unless another group shares them. */
    uint16_t uLang = 0;
    // Every group with our number, in any language, adds to OldIds; every other group adds to
    // SharedIds.
    std::set<uint16_t> OldIds, SharedIds;
    bool fFound = false;
    for (const RES_ENTRY &Entry : Writer.stubResources())
    {
        if (!isType(Entry, RES_TYPE_GROUP_ICON))
            continue;
        std::vector<uint8_t> Group;
        if (!resReadData(Entry.Data, Group, Err))
            return false;
        bool const fOurs = !Entry.Name.fNamed && Entry.Name.uId == uGroupId;
        for (uint16_t uId : groupImageIds(Group))
            (fOurs ? OldIds : SharedIds).insert(uId);
        // The language is taken from the first matching group in the stub's order.
        if (fOurs && !fFound)
        {
            uLang  = Entry.uLang;
            fFound = true;
        }
    }
    // Named entries are always kept. The group is removed in every language; an icon goes only if
    // our group used it and no other group does.
    Writer.removeStubResources([&](const RES_ENTRY &Entry) {
        if (Entry.Name.fNamed)
            return false;
        if (isType(Entry, RES_TYPE_GROUP_ICON))
            return Entry.Name.uId == uGroupId;
        return isType(Entry, RES_TYPE_ICON) && OldIds.count(Entry.Name.uId) && !SharedIds.count(Entry.Name.uId);
    });

    // The numbers still taken are counted after the removal, so numbers freed by it can be reused.
    std::set<uint16_t> UsedIds;
    for (const RES_ENTRY &Entry : Writer.stubResources())
        if (isType(Entry, RES_TYPE_ICON) && !Entry.Name.fNamed)
            UsedIds.insert(Entry.Name.uId);
    // This leaves at least as many free numbers from 1 to 0xffff as there are images, so uNextId
    // below never wraps past 0xffff. Example: with 3 numbers in use, at most 65532 images are
    // accepted.
    if (Images.size() > 0xffff - UsedIds.size())
        return kpFail(Err, KP_EXIT_REFUSED, "too many icon images");

    RES_ENTRY Group;
    Group.Type  = RES_KEY::id(RES_TYPE_GROUP_ICON);
    Group.Name  = RES_KEY::id(uGroupId);
    Group.uLang = uLang;
    std::vector<uint8_t> &Dir = Group.Data.Bytes;
    // Zero-filled, so the header's first word stays zero.
    Dir.assign(ICO_HEADER_SIZE + Images.size() * GRP_ENTRY_SIZE, 0);
    pePutU16(&Dir[2], ICO_TYPE_ICON);
    pePutU16(&Dir[4], (uint16_t)Images.size());
    // Lowest free numbers first. Example: with 1, 2 and 5 in use, three images get 3, 4 and 6.
    uint16_t uNextId = 1;
    for (size_t i = 0; i < Images.size(); i++)
    {
        const ICO_IMAGE &Image = Images[i];
        while (UsedIds.count(uNextId))
            uNextId++;
        UsedIds.insert(uNextId);
        uint8_t *pb = &Dir[ICO_HEADER_SIZE + i * GRP_ENTRY_SIZE];
        pb[0] = Image.bWidth;
        pb[1] = Image.bHeight;
        pb[2] = Image.cColors;
        pb[3] = Image.bReserved;
        pePutU16(pb + 4, Image.cPlanes);
        pePutU16(pb + 6, Image.cBitsPerPixel);
        pePutU32(pb + 8, (uint32_t)Image.Bytes.size());
        pePutU16(pb + 12, uNextId);

        RES_ENTRY Icon;
        Icon.Type  = RES_KEY::id(RES_TYPE_ICON);
        Icon.Name  = RES_KEY::id(uNextId);
        Icon.uLang = uLang;
        Icon.Data.Bytes = Image.Bytes;
        Writer.add(std::move(Icon));
    }
    // The group directory is added after the icons it refers to.
    Writer.add(std::move(Group));
    return true;
}
