/* kelb-pack: MSI_INFO as the reader process sends it. */
#include "msi-info-wire.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

/* "KPMSI" and a version: an answer from another build is no answer. */
constexpr char   g_achMagic[] = { 'K', 'P', 'M', 'S', 'I', '1' };
/* Problem codes: 0 for a package that was read, i + 1 for these. */
const char *const g_apszProblems[] = { MSI_PROBLEM_NOT_DATABASE, MSI_PROBLEM_NO_PROPERTIES };

// Writes u least significant byte first, which is the order Reader::u32 reassembles, so 0x01020304
// goes out as the bytes 04 03 02 01.
void putU32(std::string &Out, uint32_t u)
{
    for (int i = 0; i < 4; i++)
        Out += (char)(u >> (8 * i));
}

// A four-byte length and then the bytes, with no terminator: "Intel" goes out as 05 00 00 00 and
// then five characters.
void putString(std::string &Out, const std::string &Text)
{
    putU32(Out, (uint32_t)Text.size());
    Out += Text;
}

/** The Property table's rows as MSI_INFO keeps them, in the answer's order. */
std::optional<std::string> MSI_INFO::*const g_apOptional[] =
{
    &MSI_INFO::ProductName, &MSI_INFO::ProductCode, &MSI_INFO::ProductVersion, &MSI_INFO::UpgradeCode,
    &MSI_INFO::Manufacturer, &MSI_INFO::AllUsers, &MSI_INFO::InstallPerUser, &MSI_INFO::HiddenProperties,
};

/** Reads an answer front to back; any read past its end fails, and so does
 * every read after that. */
class Reader
{
public:
    Reader(const uint8_t *pb, size_t cb) : m_pb(pb), m_cb(cb) {}

    bool byte(uint8_t &b)
    {
        if (m_off >= m_cb)
            return false;
        b = m_pb[m_off++];
        return true;
    }

    bool u32(uint32_t &u)
    {
        // Compares the bytes left rather than m_off + 4, which cannot wrap because m_off never
        // passes m_cb.
        if (m_cb - m_off < 4)
            return false;
        u = 0;
        for (int i = 0; i < 4; i++)
            u |= (uint32_t)m_pb[m_off++] << (8 * i);
        return true;
    }

    /** A string of the answer: no NUL, which no text libmsi gives holds. */
    bool string(std::string &Text)
    {
        uint32_t cch = 0;
        // The length is checked against what is left, so a claimed 0xFFFFFFFF fails here instead
        // of reading past the buffer.
        if (!u32(cch) || m_cb - m_off < cch || std::memchr(m_pb + m_off, 0, cch))
            return false;
        Text.assign((const char *)m_pb + m_off, cch);
        m_off += cch;
        return true;
    }

    bool flag(bool &f)
    {
        uint8_t b = 0;
        // Only 0 and 1 are flags; any other byte makes the whole answer malformed.
        if (!byte(b) || b > 1)
            return false;
        f = b == 1;
        return true;
    }

    bool magic()
    {
        if (m_cb < sizeof(g_achMagic) || std::memcmp(m_pb, g_achMagic, sizeof(g_achMagic)) != 0)
            return false;
        m_off = sizeof(g_achMagic);
        return true;
    }

    size_t left() const { return m_cb - m_off; }

private:
    const uint8_t *m_pb;
    size_t         m_cb;
    size_t         m_off = 0;
};

bool decode(Reader &In, MSI_INFO &Info)
{
    uint8_t bProblem = 0;
    // Code 0 means the package was read; 1 and 2 pick from g_apszProblems, so Problem always
    // points at kelb-pack's own text, and 3 or more is refused.
    if (!In.magic() || !In.byte(bProblem) || bProblem > std::size(g_apszProblems))
        return false;
    if (bProblem)
    {
        Info.Problem = g_apszProblems[bProblem - 1];
        // A problem answer is exactly the magic and its code byte, with nothing after them.
        return In.left() == 0;
    }
    // The reader puts "Intel" in place of a blank platform, so an empty one cannot come from it.
    if (!In.string(Info.Platform) || !In.string(Info.Languages) || Info.Platform.empty())
        return false;
    for (auto pField : g_apOptional)
    {
        bool fPresent = false;
        if (!In.flag(fPresent))
            return false;
        // emplace() makes the field present and the read fills it; a field whose flag is 0 stays
        // without a value.
        if (fPresent && !In.string((Info.*pField).emplace()))
            return false;
    }
    uint32_t cNames = 0;
    // Each name takes at least its four length bytes, so with 10 bytes left at most 2 names are
    // accepted; a larger claimed count is refused before resize allocates for it.
    if (!In.flag(Info.fInstallDir) || !In.u32(cNames) || cNames > In.left() / 4)
        return false;
    Info.DefinedNames.resize(cNames);
    for (std::string &Name : Info.DefinedNames)
        if (!In.string(Name))
            return false;
    /* msiKnowsProperty() searches them. */
    return In.left() == 0 && std::is_sorted(Info.DefinedNames.begin(), Info.DefinedNames.end());
}

} /* anonymous namespace */

bool msiEncodeInfo(const MSI_INFO &Info, std::string &Out)
{
    Out.assign(g_achMagic, sizeof(g_achMagic));
    if (!Info.readable())
    {
        // Compares text, not pointers: a Problem must equal one of the reader's own texts, or
        // nothing is encoded.
        auto const it = std::find_if(std::begin(g_apszProblems), std::end(g_apszProblems),
                                     [&](const char *psz) { return Info.Problem == psz; });
        if (it == std::end(g_apszProblems))
            return false;
        // The code is the index plus one, so MSI_PROBLEM_NO_PROPERTIES goes out as 2.
        Out += (char)(it - std::begin(g_apszProblems) + 1);
        return true;
    }
    Out += '\0';
    putString(Out, Info.Platform);
    putString(Out, Info.Languages);
    for (auto pField : g_apOptional)
    {
        // A presence byte for each optional field and its string only when present, in the
        // g_apOptional order that decode walks too.
        Out += (char)((Info.*pField).has_value() ? 1 : 0);
        if ((Info.*pField).has_value())
            putString(Out, *(Info.*pField));
    }
    Out += (char)(Info.fInstallDir ? 1 : 0);
    putU32(Out, (uint32_t)Info.DefinedNames.size());
    for (const std::string &Name : Info.DefinedNames)
        putString(Out, Name);
    return true;
}

bool msiDecodeInfo(const uint8_t *pb, size_t cb, MSI_INFO &Info)
{
    // Info is reset both before and after decoding, so a failed decode leaves it empty, not partly
    // filled.
    Info = MSI_INFO();
    Reader In(pb, cb);
    if (decode(In, Info))
        return true;
    Info = MSI_INFO();
    return false;
}
