/* kelb-pack: the file version in an image's version resource. */
#include "pe-version.h"
#include "pe-image.h"

namespace {

constexpr uint32_t VS_FFI_SIGNATURE = 0xfeef04bd;
/** Header (length, value length, type), the key "VS_VERSION_INFO" in UTF-16
 * with its terminator, padded to 4 bytes. */
constexpr size_t   VS_OFF_FIXED     = 40;
constexpr size_t   VS_FIXED_SIZE    = 52;
static_assert(VS_OFF_FIXED + VS_FIXED_SIZE == PE_VERSION_HEAD_SIZE, "the head covers the fixed part");

} /* anonymous namespace */

bool peVersionText(const std::vector<uint8_t> &Bytes, std::string &Version)
{
    static const char s_szKey[] = "VS_VERSION_INFO";
    if (Bytes.size() < VS_OFF_FIXED + VS_FIXED_SIZE || peGetU16(&Bytes[2]) < VS_FIXED_SIZE)
        return false;
    for (size_t i = 0; i < sizeof(s_szKey); i++)
        if (peGetU16(&Bytes[6 + 2 * i]) != (uint16_t)s_szKey[i])
            return false;
    const uint8_t *pbFixed = &Bytes[VS_OFF_FIXED];
    if (peGetU32(pbFixed) != VS_FFI_SIGNATURE)
        return false;
    uint32_t const uMs = peGetU32(pbFixed + 8), uLs = peGetU32(pbFixed + 12);
    Version = std::to_string(uMs >> 16) + "." + std::to_string(uMs & 0xffff) + "." + std::to_string(uLs >> 16) + "."
            + std::to_string(uLs & 0xffff);
    return true;
}
