/* kelb-pack: escaping what does not print as itself. */
#include "display.h"
#include "text.h"

#include <cstdint>
#include <cstdio>

namespace {

// A closed range of code points, both ends included; kpIsPrintable() refuses any code point inside
// one.
struct CP_RANGE
{
    char32_t cpFirst;
    char32_t cpLast;
};

/* Controls, format characters, spaces and separators other than U+0020,
 * fillers that show as blanks, variation selectors, private use. */
const CP_RANGE g_aUnprintable[] =
{
    { 0x0000, 0x001f },  { 0x007f, 0x00a0 },  { 0x00ad, 0x00ad },  { 0x034f, 0x034f },
    { 0x061c, 0x061c },  { 0x115f, 0x1160 },  { 0x1680, 0x1680 },  { 0x17b4, 0x17b5 },
    { 0x180b, 0x180f },  { 0x2000, 0x200f },  { 0x2028, 0x202f },  { 0x205f, 0x206f },
    { 0x3000, 0x3000 },  { 0x3164, 0x3164 },  { 0xe000, 0xf8ff },  { 0xfdd0, 0xfdef },
    { 0xfe00, 0xfe0f },  { 0xfeff, 0xfeff },  { 0xffa0, 0xffa0 },  { 0xfff0, 0xfffb },
    { 0x1bca0, 0x1bca3 }, { 0x1d173, 0x1d17a }, { 0xe0000, 0xe0fff }, { 0xf0000, 0x10ffff },
};


// Formats one unsigned with a printf pattern; the longest used, \U%08x, needs 10 characters and
// the terminator, within the 16 here.
std::string hexEscape(const char *pszFormat, unsigned u)
{
    char sz[16];
    std::snprintf(sz, sizeof(sz), pszFormat, u);
    return sz;
}

} /* anonymous namespace */

// After the table, the mask clears bit 0, so U+xFFFE and U+xFFFF of any plane both give 0xfffe:
// U+1FFFF is refused, while U+FFFD gives 0xfffc and passes.
bool kpIsPrintable(char32_t cp)
{
    for (const CP_RANGE &Range : g_aUnprintable)
        if (cp >= Range.cpFirst && cp <= Range.cpLast)
            return false;
    /* The two noncharacters at the end of every plane. */
    return (cp & 0xfffe) != 0xfffe;
}

std::string kpDisplayText(const std::string &Text)
{
    std::string Out;
    for (size_t off = 0; off < Text.size();)
    {
        size_t const offStart = off;
        char32_t cp;
        // A byte at off that does not decode becomes \xNN and one byte is skipped; otherwise off
        // has moved past the sequence, so offStart to off is the code point's own UTF-8.
        if (!kpDecodeUtf8(Text, off, cp))
            Out += hexEscape("\\x%02x", (unsigned char)Text[off++]);
        else if (cp == '\\')
            Out += "\\x5c";
        else if (kpIsPrintable(cp))
            Out.append(Text, offStart, off - offStart);
        else
            Out += hexEscape(cp < 0x10000 ? "\\u%04x" : "\\U%08x", (unsigned)cp);
    }
    return Out;
}

std::string kpJsonEscapeUnprintable(const std::string &Json)
{
    std::string Out;
    for (size_t off = 0; off < Json.size();)
    {
        size_t const offStart = off;
        char32_t cp;
        if (!kpDecodeUtf8(Json, off, cp))
            Out += Json[off++];
        else if (kpIsPrintable(cp) || cp < 0x20)     /* the JSON writer escapes those itself */
            Out.append(Json, offStart, off - offStart);
        else if (cp < 0x10000)
            Out += hexEscape("\\u%04x", (unsigned)cp);
        else
            Out += hexEscape("\\u%04x", 0xd800 + ((unsigned)(cp - 0x10000) >> 10))
                 + hexEscape("\\u%04x", 0xdc00 + ((unsigned)(cp - 0x10000) & 0x3ff));
    }
    return Out;
}

std::string kpEscapeBytes(const char *pch, size_t cch)
{
    std::string Out;
    for (size_t i = 0; i < cch; i++)
    {
        unsigned char const ch = (unsigned char)pch[i];
        // Only 0x20 to 0x7e, backslash excepted, pass; each byte from 0x80 up is escaped on its
        // own, never read as UTF-8.
        if (ch >= 0x20 && ch < 0x7f && ch != '\\')
            Out += (char)ch;
        else
        {
            char szHex[8];
            std::snprintf(szHex, sizeof(szHex), "\\x%02x", ch);
            Out += szHex;
        }
    }
    return Out;
}
