/* kelb-pack: Windows' upper case of file names. */
#include "win-upcase.h"
#include "text.h"

#include <cstdint>

namespace {

/* Runs of upper- and lower-case pairs on adjacent units: in [uFirst, uLast]
 * the lower-case letter is the one whose parity is not the upper case's. */
struct UPCASE_PAIRS
{
    char16_t uFirst;
    char16_t uLast;
    bool     fUpperEven;
};

const UPCASE_PAIRS g_aPairs[] =
{
    { 0x0100, 0x012f, true  },  { 0x0132, 0x0137, true  },  { 0x0139, 0x0148, false },
    { 0x014a, 0x0177, true  },  { 0x0179, 0x017e, false },
    { 0x0182, 0x0185, true  },  { 0x0187, 0x0188, false },  { 0x018b, 0x018c, false },
    { 0x0191, 0x0192, false },  { 0x0198, 0x0199, true  },  { 0x01a0, 0x01a5, true  },
    { 0x01a7, 0x01a8, false },  { 0x01ac, 0x01ad, true  },  { 0x01af, 0x01b0, false },
    { 0x01b3, 0x01b6, false },  { 0x01b8, 0x01b9, true  },  { 0x01bc, 0x01bd, true  },
    { 0x01cd, 0x01dc, false },  { 0x01de, 0x01ef, true  },  { 0x01f4, 0x01f5, true  },
    { 0x01f8, 0x021f, true  },  { 0x0222, 0x0233, true  },  { 0x023b, 0x023c, false },
    { 0x0241, 0x0242, false },  { 0x0246, 0x024f, true  },
    { 0x0370, 0x0373, true  },  { 0x0376, 0x0377, true  },  { 0x03d8, 0x03ef, true  },
    { 0x03f7, 0x03f8, false },  { 0x03fa, 0x03fb, true  },
    { 0x0460, 0x0481, true  },  { 0x048a, 0x04bf, true  },  { 0x04c1, 0x04ce, false },
    { 0x04d0, 0x052f, true  },
    { 0x1e00, 0x1e95, true  },  { 0x1ea0, 0x1eff, true  },
};

/* Runs whose lower-case letters lie at a fixed distance from their upper
 * case, and single letters, with their upper case. */
struct UPCASE_RUN
{
    char16_t uFirst;
    char16_t uLast;
    char16_t uUpperFirst;
};

const UPCASE_RUN g_aRuns[] =
{
    { 0x0061, 0x007a, 0x0041 },
    { 0x00b5, 0x00b5, 0x039c },  { 0x00e0, 0x00f6, 0x00c0 },  { 0x00f8, 0x00fe, 0x00d8 },
    { 0x00ff, 0x00ff, 0x0178 },  { 0x0131, 0x0131, 0x0049 },  { 0x017f, 0x017f, 0x0053 },
    { 0x0180, 0x0180, 0x0243 },  { 0x0195, 0x0195, 0x01f6 },  { 0x019a, 0x019a, 0x023d },
    { 0x019e, 0x019e, 0x0220 },  { 0x01bf, 0x01bf, 0x01f7 },
    /* The title-case digraphs (Dž) and the lower-case ones (dž) both map
     * to the upper-case one (DŽ). */
    { 0x01c5, 0x01c5, 0x01c4 },  { 0x01c6, 0x01c6, 0x01c4 },  { 0x01c8, 0x01c8, 0x01c7 },
    { 0x01c9, 0x01c9, 0x01c7 },  { 0x01cb, 0x01cb, 0x01ca },  { 0x01cc, 0x01cc, 0x01ca },
    { 0x01dd, 0x01dd, 0x018e },  { 0x01f2, 0x01f2, 0x01f1 },  { 0x01f3, 0x01f3, 0x01f1 },
    { 0x023f, 0x0240, 0x2c7e },
    { 0x037b, 0x037d, 0x03fd },  { 0x03ac, 0x03ac, 0x0386 },  { 0x03ad, 0x03af, 0x0388 },
    { 0x03b1, 0x03c1, 0x0391 },  { 0x03c2, 0x03c2, 0x03a3 },  { 0x03c3, 0x03cb, 0x03a3 },
    { 0x03cc, 0x03cc, 0x038c },  { 0x03cd, 0x03ce, 0x038e },  { 0x03d0, 0x03d0, 0x0392 },
    { 0x03d1, 0x03d1, 0x0398 },  { 0x03d5, 0x03d5, 0x03a6 },  { 0x03d6, 0x03d6, 0x03a0 },
    { 0x03d7, 0x03d7, 0x03cf },  { 0x03f0, 0x03f0, 0x039a },  { 0x03f1, 0x03f1, 0x03a1 },
    { 0x03f2, 0x03f2, 0x03f9 },  { 0x03f3, 0x03f3, 0x037f },  { 0x03f5, 0x03f5, 0x0395 },
    { 0x0430, 0x044f, 0x0410 },  { 0x0450, 0x045f, 0x0400 },  { 0x04cf, 0x04cf, 0x04c0 },
    { 0x0561, 0x0586, 0x0531 },
    { 0x1e9b, 0x1e9b, 0x1e60 },
    { 0xff41, 0xff5a, 0xff21 },
};

/** The next code point of well-formed UTF-8 at off, as UTF-16 units. */
void appendUtf16(const std::string &Text, size_t &off, std::u16string &Out)
{
    char32_t cp = 0;
    if (!kpDecodeUtf8(Text, off, cp))
    {
        /* Not expected here; a byte that is none reads as U+FFFD. */
        cp = 0xfffd;
        off++;
    }
    if (cp < 0x10000)
        Out += (char16_t)cp;
    else
    {
        Out += (char16_t)(0xd800 + ((cp - 0x10000) >> 10));
        Out += (char16_t)(0xdc00 + ((cp - 0x10000) & 0x3ff));
    }
}

std::u16string upcased(const std::string &Text)
{
    std::u16string Units;
    for (size_t off = 0; off < Text.size();)
        appendUtf16(Text, off, Units);
    for (char16_t &wc : Units)
        wc = kpWinUpcase(wc);
    return Units;
}

} /* anonymous namespace */

char16_t kpWinUpcase(char16_t wc)
{
    for (const UPCASE_RUN &Run : g_aRuns)
        if (wc >= Run.uFirst && wc <= Run.uLast)
            return (char16_t)(Run.uUpperFirst + (wc - Run.uFirst));
    for (const UPCASE_PAIRS &Pairs : g_aPairs)
        if (wc >= Pairs.uFirst && wc <= Pairs.uLast)
            return ((wc & 1) == 0) == Pairs.fUpperEven ? wc : (char16_t)(wc - 1);
    return wc;
}

bool kpSameFileName(const std::string &A, const std::string &B)
{
    return upcased(A) == upcased(B);
}
