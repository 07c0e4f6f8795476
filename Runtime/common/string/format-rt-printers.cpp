/*
 * The table of the printers of the %R types few programs print (see
 * format-rt-internal.h), and the printers that have no file of their own: far
 * pointers, error information, x86 control registers and time specs. Each
 * entry takes the value format-rt.cpp read and calls the printer of its type
 * in format-rt-dump.cpp, format-rt-net.cpp or format-rt-text.cpp.
 *
 * Everything here is reached only through g_apfnRTFmtRtPrinters, so that a
 * program linking format-rt-printers-none.cpp takes none of it.
 */
#include "format-rt-internal.h"
#include "common/status/errmsg.h"

#include <tulo/err.h>

namespace {

// Unpacks what rtFmtRtHType stored: pv is the memory, and u64 is the byte count, which only %RhX
// takes (fFlag true); %Rhx leaves it 0. chForm is the form letter after the group, passed on
// unchecked.
size_t rtFmtRtPrintHexDump(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                           int cchPrecision, unsigned fFlags)
{
    return rtFmtRtHexDump(pfnOutput, pvArgOutput, pValue->pv, pValue->u64, pValue->fFlag, pValue->chForm, cchWidth,
                          cchPrecision, fFlags);
}

// rtFmtRtHType has already limited chForm to 'b', 'B' or 'i'. fFlag is true for %Rhc and false for
// %Rhu.
size_t rtFmtRtPrintSize(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                        int cchPrecision, unsigned fFlags)
{
    return rtFmtRtSize(pfnOutput, pvArgOutput, pValue->u64, pValue->chForm, pValue->fFlag, cchWidth, cchPrecision,
                       fFlags);
}

// uAux carries the RTFMTRTESCAPE that rtFmtRtEscapedType chose from the two letters after %RM, so
// it is cast back here.
size_t rtFmtRtPrintEscaped(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                           int cchPrecision, unsigned fFlags)
{
    return rtFmtRtEscaped(pfnOutput, pvArgOutput, (const char *)pValue->pv, (RTFMTRTESCAPE)pValue->uAux, cchWidth,
                          cchPrecision, fFlags);
}

size_t rtFmtRtPrintBaseName(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                            int cchPrecision, unsigned fFlags)
{
    (void)cchPrecision;
    // The name printers take width and flags but no precision.
    return rtFmtRtBaseName(pfnOutput, pvArgOutput, (const char *)pValue->pv, cchWidth, fFlags);
}

size_t rtFmtRtPrintFunctionName(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                                int cchPrecision, unsigned fFlags)
{
    (void)cchPrecision;
    return rtFmtRtFunctionName(pfnOutput, pvArgOutput, (const char *)pValue->pv, cchWidth, fFlags);
}

size_t rtFmtRtPrintBeUtf16(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                           int cchPrecision, unsigned fFlags)
{
    // pv is the string taken by %lRbs; without the l size, rtFmtRtNameType takes no argument and
    // never reaches here.
    return rtFmtRtBeUtf16(pfnOutput, pvArgOutput, pValue->pv, cchWidth, cchPrecision, fFlags);
}

size_t rtFmtRtPrintIPv4(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                        int cchPrecision, unsigned fFlags)
{
    (void)cchWidth; (void)cchPrecision; (void)fFlags;
    // rtFmtRtTableType already cut u64 to 32 bits, so the cast loses nothing; width, precision and
    // flags do not apply.
    return rtFmtRtIPv4(pfnOutput, pvArgOutput, (uint32_t)pValue->u64);
}

size_t rtFmtRtPrintIPv6(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                        int cchPrecision, unsigned fFlags)
{
    (void)cchPrecision;
    return rtFmtRtIPv6(pfnOutput, pvArgOutput, pValue->pv, cchWidth, fFlags);
}

size_t rtFmtRtPrintMac(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                       int cchPrecision, unsigned fFlags)
{
    (void)cchPrecision;
    return rtFmtRtMac(pfnOutput, pvArgOutput, pValue->pv, cchWidth, fFlags);
}

size_t rtFmtRtPrintNetAddr(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                           int cchPrecision, unsigned fFlags)
{
    (void)cchPrecision;
    return rtFmtRtNetAddr(pfnOutput, pvArgOutput, pValue->pv, cchWidth, fFlags);
}

size_t rtFmtRtPrintUuid(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                        int cchPrecision, unsigned fFlags)
{
    (void)cchPrecision;
    return rtFmtRtUuid(pfnOutput, pvArgOutput, pValue->pv, cchWidth, fFlags);
}

/** %RTeic and %RTeim (fFlag: with the status). A record that is not readable
 * or not initialised prints nothing, and neither does a message behind a bad
 * pointer. */
size_t rtFmtRtPrintErrInfo(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                           int cchPrecision, unsigned fFlags)
{
    (void)cchWidth; (void)cchPrecision;
    // The pointer is tested before the record is copied, so a bad pointer prints nothing instead
    // of being read.
    if (!RT_VALID_PTR(pValue->pv))
        return 0;
    RTERRINFO ErrInfo;
    // Working on one copy means the magic test and the later reads of rc, cbMsg and pszMsg all see
    // the same values.
    memcpy(&ErrInfo, pValue->pv, sizeof(ErrInfo));
    // Both the magic and RTERRINFO_FLAGS_SET must be present within the mask; a record with the
    // magic but without the set flag prints nothing.
    if ((ErrInfo.fFlags & RTERRINFO_MAGIC_MASK) != (RTERRINFO_MAGIC | RTERRINFO_FLAGS_SET))
        return 0;

    size_t cchRet = 0;
    // fFlag is set only for %RTeic.
    if (pValue->fFlag)
    {
        char szTmp[RTERR_SCRATCH_SIZE];
        cchRet += rtErrFormatMessage(ErrInfo.rc, pfnOutput, pvArgOutput, szTmp);
    }
    // The separator is written only when there is a message, and it comes first even under %RTeim.
    // An empty message under %RTeic leaves just the status.
    if (ErrInfo.cbMsg && RT_VALID_PTR(ErrInfo.pszMsg))
    {
        // RTFMT_F_SPECIAL picks " - " over ": ".
        cchRet += fFlags & RTFMT_F_SPECIAL ? rtFmtRtPut(pfnOutput, pvArgOutput, " - ", 3)
                                           : rtFmtRtPut(pfnOutput, pvArgOutput, ": ", 2);
        /* The buffer need not be terminated within its size. */
        size_t cchMsg = 0;
        // This is a bounded length scan: at most cbMsg bytes are examined, stopping at the first
        // zero.
        while (cchMsg < ErrInfo.cbMsg && ErrInfo.pszMsg[cchMsg])
            cchMsg++;
        cchRet += rtFmtRtPut(pfnOutput, pvArgOutput, ErrInfo.pszMsg, cchMsg);
    }
    return cchRet;
}

/** selector:offset with a 4-digit selector (u64Aux) and uAux offset digits
 * (u64); only the capital flag and the row's zero fill apply. */
size_t rtFmtRtPrintFarPointer(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                              int cchPrecision, unsigned fFlags)
{
    (void)cchWidth; (void)cchPrecision;
    // The caller's other flags, width and precision are dropped; only zero fill and the capital
    // flag reach the digits.
    unsigned const fNumFlags = RTFMT_F_ZEROPAD | (fFlags & RTFMT_F_CAPITAL);
    char szSel[64];
    char szOff[64];
    // Example: %RTfp16 with 0x12345678 gives selector 0x1234 in u64Aux, offset 0x5678 in u64 and
    // uAux 4, which prints "1234:5678".
    int const cchSel = RTFmtNumber(szSel, (uint16_t)pValue->u64Aux, 16, 4, -1, fNumFlags | RTFMT_F_16BIT);
    int const cchOff = RTFmtNumber(szOff, pValue->u64, 16, (int)pValue->uAux, -1, fNumFlags | RTFMT_F_64BIT);
    // 21 bytes hold a 4-digit selector, the colon and a 16-digit offset. No terminator is written,
    // because the length is passed explicitly.
    char szBuf[4 + 1 + 16];
    memcpy(szBuf, szSel, (size_t)cchSel);
    szBuf[cchSel] = ':';
    memcpy(&szBuf[cchSel + 1], szOff, (size_t)cchOff);
    return rtFmtRtPut(pfnOutput, pvArgOutput, szBuf, (size_t)(cchSel + 1 + cchOff));
}

/*
 * x86 control registers: %RAx86[cr0] and %RAx86[cr4], the value and the
 * names of its bits.
 */
struct RTFMTRTBITNAME
{
    // This is the bit's index in the register value; the tables use indexes up to 31.
    uint8_t     iBit;
    const char *pszName;
};

// Names print in the order of this table, lowest bit first.
constexpr RTFMTRTBITNAME g_aCr0Bits[] =
{
    { 0, "PE" }, { 1, "MP" }, { 2, "EM" }, { 3, "TS" }, { 4, "ET" }, { 5, "NE" },
    { 16, "WP" }, { 18, "AM" }, { 29, "NW" }, { 30, "CD" }, { 31, "PG" },
};

constexpr RTFMTRTBITNAME g_aCr4Bits[] =
{
    { 0, "VME" }, { 1, "PVI" }, { 2, "TSD" }, { 3, "DE" }, { 4, "PSE" }, { 5, "PAE" }, { 6, "MCE" },
    { 7, "PGE" }, { 8, "PCE" }, { 9, "OSFXSR" }, { 10, "OSXMMEEXCPT" }, { 13, "VMXE" }, { 14, "SMXE" },
    { 17, "PCIDE" }, { 18, "OSXSAVE" }, { 20, "SMEP" }, { 21, "SMAP" },
};

/** uAux is the register's number, 0 or 4. */
size_t rtFmtRtPrintX86Cr(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                         int cchPrecision, unsigned fFlags)
{
    (void)cchWidth; (void)cchPrecision;
    // Any uAux other than 0 selects the CR4 table.
    const RTFMTRTBITNAME *paBits = pValue->uAux == 0 ? g_aCr0Bits : g_aCr4Bits;
    size_t const cBits = pValue->uAux == 0 ? RT_ELEMENTS(g_aCr0Bits) : RT_ELEMENTS(g_aCr4Bits);
    uint64_t uValue = pValue->u64;
    // The caller's size flags are cleared, and the value prints with at least 8 zero-filled hex
    // digits.
    size_t cchRet = rtFmtRtPutNumber(pfnOutput, pvArgOutput, uValue, 16, 8, -1,
                                     (fFlags & ~RTFMTRT_F_SIZE_MASK) | RTFMT_F_ZEROPAD);
    // The first named bit opens the brace; every later name is preceded by a comma.
    const char *pszSep = "{";
    for (size_t i = 0; i < cBits; i++)
    {
        uint64_t const fBit = UINT64_C(1) << paBits[i].iBit;
        if (uValue & fBit)
        {
            cchRet += rtFmtRtPutSz(pfnOutput, pvArgOutput, pszSep);
            cchRet += rtFmtRtPutSz(pfnOutput, pvArgOutput, paBits[i].pszName);
            pszSep = ",";
            // Clearing each named bit leaves only unnamed bits for the unkn= tail. Example: CR0
            // 0x80000051 prints "80000051{PE,ET,PG,unkn=40}".
            uValue &= ~fBit;
        }
    }
    if (uValue)
    {
        cchRet += rtFmtRtPutSz(pfnOutput, pvArgOutput, pszSep);
        cchRet += rtFmtRtPut(pfnOutput, pvArgOutput, "unkn=", 5);
        cchRet += rtFmtRtPutNumber(pfnOutput, pvArgOutput, uValue, 16, -1, -1, RTFMT_F_64BIT);
        pszSep = ",";
    }
    // A comma separator means something was printed inside the brace. A value of 0 prints only
    // "00000000" with no brace at all.
    if (*pszSep == ',')
        cchRet += rtFmtRtPut(pfnOutput, pvArgOutput, "}", 1);
    return cchRet;
}

/** %RDtimespec: nanoseconds, grouped by three, and " ns"; the pointer was
 * checked. */
size_t rtFmtRtPrintTimeSpec(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                            int cchPrecision, unsigned fFlags)
{
    (void)cchWidth; (void)cchPrecision; (void)fFlags;
    int64_t i64Nanoseconds;
    // memcpy reads the 64-bit count without requiring pv to be aligned.
    memcpy(&i64Nanoseconds, pValue->pv, sizeof(i64Nanoseconds));
    // The cast keeps the bits, and RTFMT_F_VALSIGNED makes a negative count print with its sign.
    // For example, 1234567 prints as the groups 1, 234 and 567 followed by " ns".
    size_t const cchRet = rtFmtRtPutNumber(pfnOutput, pvArgOutput, (uint64_t)i64Nanoseconds, 10, -1, -1,
                                           RTFMT_F_VALSIGNED | RTFMT_F_THOUSAND_GROUP | RTFMT_F_64BIT);
    return cchRet + rtFmtRtPut(pfnOutput, pvArgOutput, " ns", 3);
}

} /* namespace */

// rtFmtRtPrint indexes this table directly by RTFMTRTPRINTER, so each row must sit at its enum
// value.
const PFNRTFMTRTPRINTER g_apfnRTFmtRtPrinters[kRTFmtRtPrinter_Count] =
{
    rtFmtRtPrintHexDump,
    rtFmtRtPrintSize,
    rtFmtRtPrintEscaped,
    rtFmtRtPrintBaseName,
    rtFmtRtPrintFunctionName,
    rtFmtRtPrintBeUtf16,
    rtFmtRtPrintIPv4,
    rtFmtRtPrintIPv6,
    rtFmtRtPrintMac,
    rtFmtRtPrintNetAddr,
    rtFmtRtPrintUuid,
    rtFmtRtPrintErrInfo,
    rtFmtRtPrintFarPointer,
    rtFmtRtPrintX86Cr,
    rtFmtRtPrintTimeSpec,
};
// format-rt-printers-none.cpp asserts the same count, so adding a printer means adding a row to
// both tables.
static_assert(kRTFmtRtPrinter_Count == 15, "one printer per entry of RTFMTRTPRINTER, in its order");
