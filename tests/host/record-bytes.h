/* Byte helpers of the tests of the launcher's own records (options, package
 * settings) and of kelb-pack's handling of them: the records are spelt out
 * byte by byte, little-endian, as a launcher finds them in its resources. */
#ifndef KELB_TESTS_RECORD_BYTES_H
#define KELB_TESTS_RECORD_BYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace recbytes {

using BYTES = std::vector<uint8_t>;
using CODES = std::vector<uint32_t>;
using TEXT = std::optional<std::string>;

/** Little-endian 16 bits at off. */
inline void putU16(BYTES &Bytes, size_t off, size_t u)
{
    Bytes[off]     = (uint8_t)u;
    Bytes[off + 1] = (uint8_t)(u >> 8);
}

/** The texts that are given, each behind the record with its terminator
 * and its size (terminator included) in the next 16-bit size field from
 * offSize on; a text not given leaves its field zero. */
inline void appendTexts(BYTES &Bytes, size_t offSize, std::initializer_list<const TEXT *> Texts)
{
    for (const TEXT *pText : Texts)
    {
        if (*pText)
        {
            putU16(Bytes, offSize, (*pText)->size() + 1);
            Bytes.insert(Bytes.end(), (*pText)->begin(), (*pText)->end());
            Bytes.push_back(0);
        }
        offSize += 2;
    }
}

/** An options record of cb bytes whose size field says cb, version 1, with
 * these flags; fewer than 16 bytes cut it short, more are zero. */
inline BYTES optionsRecord(uint32_t fFlags, size_t cb = 16)
{
    BYTES Bytes = { 'K', 'e', 'l', 'b', 'O', 'p', 't', 0,
                    1, 0,
                    (uint8_t)cb, (uint8_t)(cb >> 8),
                    (uint8_t)fFlags, (uint8_t)(fFlags >> 8), (uint8_t)(fFlags >> 16), (uint8_t)(fFlags >> 24) };
    Bytes.resize(cb, 0);
    return Bytes;
}

/** A package settings record as the launcher reads it: magic, version 1, size, flags (the
 * exit code flag when lists are given), counts, text sizes, the codes, then
 * the texts with their terminators. */
inline BYTES pkgSettingsRecord(const CODES &Success, const CODES &Reboot, const TEXT &Args, const TEXT &ArgsPassive,
                    const TEXT &SkipIf)
{
    BYTES Bytes = { 'K', 'e', 'l', 'b', 'P', 'k', 'g', 0, 1, 0, 0, 0,
                    (uint8_t)(Success.empty() ? 0 : 1), 0, 0, 0,
                    (uint8_t)Success.size(), (uint8_t)Reboot.size(), 0, 0, 0, 0, 0, 0 };
    for (const CODES *pList : { &Success, &Reboot })
        for (uint32_t u : *pList)
            for (int i = 0; i < 4; i++)
                Bytes.push_back((uint8_t)(u >> (8 * i)));
    appendTexts(Bytes, 18, { &Args, &ArgsPassive, &SkipIf });
    putU16(Bytes, 10, Bytes.size());
    return Bytes;
}

/** A version 2 record, as kelb-pack writes one for a Windows Installer
 * package: version 1's fields, the hidden names' size, the scope and a zero
 * byte in the header, the names (absent: none) behind the other texts. */
inline BYTES pkgSettingsRecord2(const TEXT &SkipIf, const TEXT &Hidden, uint8_t enmScope)
{
    BYTES Bytes = pkgSettingsRecord({}, {}, {}, {}, SkipIf);
    Bytes[8] = 2;
    Bytes.insert(Bytes.begin() + 24, { 0, 0, enmScope, 0 });
    appendTexts(Bytes, 24, { &Hidden });
    putU16(Bytes, 10, Bytes.size());
    return Bytes;
}

/** Version 3, as kelb-pack writes it for a .msi: version 2's fields, the
 * packed properties and the product code, and the flags given. */
inline BYTES pkgSettingsRecord3(const TEXT &SkipIf, const TEXT &Hidden, uint8_t enmScope, const TEXT &Props,
                                const TEXT &ProductCode, uint8_t fFlags = 0)
{
    BYTES Bytes = pkgSettingsRecord2(SkipIf, Hidden, enmScope);
    Bytes[8] = 3;
    Bytes[12] = fFlags;
    Bytes.insert(Bytes.begin() + 28, { 0, 0, 0, 0 });
    appendTexts(Bytes, 28, { &Props, &ProductCode });
    putU16(Bytes, 10, Bytes.size());
    return Bytes;
}

/** The bytes with those from an offset on replaced by Patch. */
inline BYTES with(BYTES Bytes, size_t off, const BYTES &Patch)
{
    std::copy(Patch.begin(), Patch.end(), Bytes.begin() + (ptrdiff_t)off);
    return Bytes;
}

/** The first cb bytes. */
inline BYTES first(const BYTES &Bytes, size_t cb)
{
    return BYTES(Bytes.begin(), Bytes.begin() + (ptrdiff_t)cb);
}

} /* namespace recbytes */

#endif
