/* kelb-pack: shared text helpers. */
#include "text.h"

#include <cstdio>
#include <cstdlib>

// pb[off] is read before any length check, so callers pass off below Text.size().
bool kpDecodeUtf8(const std::string &Text, size_t &off, char32_t &cp)
{
    auto const *pb = reinterpret_cast<const unsigned char *>(Text.data());
    unsigned const uLead = pb[off];
    size_t cb;
    char32_t cpMin;
    if (uLead < 0x80)
    {
        cp = uLead;
        off++;
        return true;
    }
    // The lead byte's high bits give the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx
    // four; a stray continuation byte or 0xF8 and above fails.
    if ((uLead & 0xe0) == 0xc0)
        cb = 2, cpMin = 0x80, cp = uLead & 0x1f;
    else if ((uLead & 0xf0) == 0xe0)
        cb = 3, cpMin = 0x800, cp = uLead & 0x0f;
    else if ((uLead & 0xf8) == 0xf0)
        cb = 4, cpMin = 0x10000, cp = uLead & 0x07;
    else
        return false;
    if (Text.size() - off < cb)
        return false;
    for (size_t i = 1; i < cb; i++)
    {
        if ((pb[off + i] & 0xc0) != 0x80)
            return false;
        cp = cp << 6 | (pb[off + i] & 0x3f);
    }
    // cpMin refuses overlong forms: C0 80 decodes to 0, below 0x80; surrogates and values past
    // U+10FFFF are refused too.
    if (cp < cpMin || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return false;
    // off moves only on success, so a failure consumes nothing.
    off += cb;
    return true;
}

namespace {

char asciiLower(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? (char)(ch - 'A' + 'a') : ch;
}

} /* anonymous namespace */

bool kpEqualsIgnoreCase(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); i++)
        if (asciiLower(A[i]) != asciiLower(B[i]))
            return false;
    return true;
}

std::string kpAsciiUpper(std::string Text)
{
    for (char &ch : Text)
        if (ch >= 'a' && ch <= 'z')
            ch = (char)(ch - 'a' + 'A');
    return Text;
}

std::string kpAsciiLower(std::string Text)
{
    for (char &ch : Text)
        ch = asciiLower(ch);
    return Text;
}

std::string kpResourceName(const char *pszFormat, unsigned i)
{
    char szName[32];
    // snprintf cuts a name longer than 31 characters instead of overrunning szName.
    std::snprintf(szName, sizeof(szName), pszFormat, (int)i);
    return szName;
}

std::string kpTempDir()
{
    const char *pszTmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return pszTmp && *pszTmp ? pszTmp : "/tmp";
}
