/* kelb-pack: SOURCE_DATE_EPOCH, read once for every command that stamps. */
#include "source-date.h"

#include <cstdlib>
#include <string>

bool kpSourceDateEpoch(std::optional<uint32_t> &uTime, KP_ERROR &Err)
{
    const char *psz = std::getenv("SOURCE_DATE_EPOCH");
    // Emptied first, so a refused value also leaves uTime empty.
    uTime.reset();
    if (!psz)
        return true;
    std::string const Text = psz;
    uint64_t u = 0;
    // At most ten digits keeps u below 10^10, far from overflowing 64 bits; a sign or space fails
    // the digit test; 4294967296 passes it and is refused by the UINT32_MAX test.
    bool fOk = !Text.empty() && Text.size() <= 10;
    for (size_t i = 0; fOk && i < Text.size(); i++)
    {
        fOk = Text[i] >= '0' && Text[i] <= '9';
        u = u * 10 + (uint64_t)(Text[i] - '0');
    }
    if (!fOk || u > UINT32_MAX)
        return kpFail(Err, KP_EXIT_REFUSED, "SOURCE_DATE_EPOCH '" + Text + "' is not a time: expected the seconds since"
                      " 1970 as a decimal number from 0 to 4294967295");
    uTime = (uint32_t)u;
    return true;
}
