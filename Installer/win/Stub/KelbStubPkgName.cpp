/*
 * Package file names: a header's file name becomes a path under the
 * extraction directory, so it must be one plain file name there and nothing
 * Windows would read as another directory, a drive, a stream or a device.
 *
 * Compiled into the launcher, which has no C runtime: plain loops only.
 */
#include "KelbStubPkgName.h"

namespace {

unsigned char stubUpperAscii(unsigned char ch)
{
    return ch >= 'a' && ch <= 'z' ? (unsigned char)(ch - 'a' + 'A') : ch;
}

/* Whether pb[0..cb) is the text psz, ASCII letters in any case. */
bool stubEqualsIgnoreCase(const unsigned char *pb, size_t cb, const char *psz)
{
    size_t i = 0;
    for (; i < cb; i++)
        if (psz[i] == '\0' || stubUpperAscii(pb[i]) != (unsigned char)psz[i])
            return false;
    return psz[i] == '\0';
}

/* Windows opens a device for these names whatever extension follows them and
 * whatever spaces stand before that extension ("nul .cab", "Com1.msi"). The
 * serial and parallel ports come with a digit, the superscripts included. */
bool stubIsDeviceName(const unsigned char *pb, size_t cb)
{
    size_t cbBase = 0;
    while (cbBase < cb && pb[cbBase] != '.')
        cbBase++;
    while (cbBase > 0 && pb[cbBase - 1] == ' ')
        cbBase--;

    static const char * const s_apszPlain[] = { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" };
    for (const char *psz : s_apszPlain)
        if (stubEqualsIgnoreCase(pb, cbBase, psz))
            return true;

    if (cbBase < 4 || !(stubEqualsIgnoreCase(pb, 3, "COM") || stubEqualsIgnoreCase(pb, 3, "LPT")))
        return false;
    if (cbBase == 4)
        return pb[3] >= '0' && pb[3] <= '9';
    /* U+00B9, U+00B2, U+00B3: superscript one, two and three. */
    return cbBase == 5 && pb[3] == 0xc2 && (pb[4] == 0xb9 || pb[4] == 0xb2 || pb[4] == 0xb3);
}

} /* anonymous namespace */

/* Well-formed UTF-8: shortest forms only, no UTF-16 surrogates, nothing past
 * U+10FFFF. The launcher converts the name to UTF-16 for the file system, and
 * a sloppy decoder there could turn an overlong '/' into a separator. */
bool StubIsValidUtf8(const unsigned char *pb, size_t cb)
{
    size_t i = 0;
    while (i < cb)
    {
        unsigned const uLead = pb[i];
        if (uLead < 0x80)
        {
            i++;
            continue;
        }
        size_t   cbSeq;
        unsigned uMin;
        unsigned uCp;
        if ((uLead & 0xe0) == 0xc0)
        {
            cbSeq = 2;
            uMin  = 0x80;
            uCp   = uLead & 0x1f;
        }
        else if ((uLead & 0xf0) == 0xe0)
        {
            cbSeq = 3;
            uMin  = 0x800;
            uCp   = uLead & 0x0f;
        }
        else if ((uLead & 0xf8) == 0xf0)
        {
            cbSeq = 4;
            uMin  = 0x10000;
            uCp   = uLead & 0x07;
        }
        else
            return false;
        if (cb - i < cbSeq)
            return false;
        for (size_t j = 1; j < cbSeq; j++)
        {
            unsigned const uCont = pb[i + j];
            if ((uCont & 0xc0) != 0x80)
                return false;
            uCp = (uCp << 6) | (uCont & 0x3f);
        }
        if (uCp < uMin || uCp > 0x10ffff || (uCp >= 0xd800 && uCp <= 0xdfff))
            return false;
        i += cbSeq;
    }
    return true;
}

const char *StubCheckPackageFileName(const char *pchField, size_t cbField)
{
    size_t cch = 0;
    while (cch < cbField && pchField[cch] != '\0')
        cch++;
    if (cch >= cbField)
        return "has no terminator within its field";
    if (cch == 0)
        return "is empty";
    if (cch > STUB_PKG_FILE_NAME_MAX)
        return "is longer than 223 bytes";

    const unsigned char *pb = (const unsigned char *)pchField;
    if (!StubIsValidUtf8(pb, cch))
        return "is not valid UTF-8";
    for (size_t i = 0; i < cch; i++)
        if (pb[i] == '/' || pb[i] == '\\')
            return "contains a path separator";
    for (size_t i = 0; i < cch; i++)
        if (pb[i] == ':')
            return "contains a colon (drive or stream)";
    if ((cch == 1 && pb[0] == '.') || (cch == 2 && pb[0] == '.' && pb[1] == '.'))
        return "is '.' or '..'";
    for (size_t i = 0; i < cch; i++)
    {
        unsigned char const ch = pb[i];
        if (ch < 0x20 || ch == '<' || ch == '>' || ch == '"' || ch == '|' || ch == '?' || ch == '*')
            return "contains a character not allowed in file names";
    }
    /* Windows allows these, but a name holding one shows as something else:
     * DEL and the C1 controls (U+0080-U+009F, C2 80-9F) print as nothing or
     * move the cursor, and the direction controls U+202A-U+202E (E2 80 AA-AE)
     * and U+2066-U+2069 (E2 81 A6-A9) turn the text around them, so that
     * "Setup<U+202E>gpj.msi" shows as "Setupism.jpg". The sequences were
     * checked above, so the bytes looked at lie within the name. */
    for (size_t i = 0; i < cch; i++)
    {
        unsigned char const ch = pb[i];
        if (   ch == 0x7f
            || (ch == 0xc2 && pb[i + 1] <= 0x9f)
            || (ch == 0xe2 && pb[i + 1] == 0x80 && pb[i + 2] >= 0xaa && pb[i + 2] <= 0xae)
            || (ch == 0xe2 && pb[i + 1] == 0x81 && pb[i + 2] >= 0xa6 && pb[i + 2] <= 0xa9))
            return "contains a control or text-direction character";
    }
    /* Windows drops trailing dots and spaces: the file created would not be
     * the one named, and "x.msi." would lose the suffix that was checked. */
    if (pb[cch - 1] == '.' || pb[cch - 1] == ' ')
        return "ends with a dot or a space";
    if (stubIsDeviceName(pb, cch))
        return "is a reserved device name";
    return nullptr;
}
