/*
 * The runtime's %R format types: the keyword dispatch, the table-driven types
 * (sized integers, handles and pointers at their natural width, booleans, far
 * pointers, network addresses, UUIDs, error information), time specs, x86
 * control registers and status codes. Integers, booleans and status codes
 * print here; every other type takes its arguments here and prints through
 * the printer table of format-rt-internal.h (format-rt-printers.cpp and the
 * format-rt-*.cpp files beside this one).
 *
 * The format pointer never moves past the terminator: a keyword cut short by
 * the end of the format ends it, and a keyword that is not recognised leaves
 * the pointer where recognition stopped, so the rest prints as literal text.
 */
#include "format-rt-internal.h"
#include "common/status/errmsg.h"

#include <tulo/err.h>

namespace {

/** What a row of the keyword table prints. */
enum RTFMTTYPEKIND : uint32_t
{
    kRTFmtKind_Number = 0,
    kRTFmtKind_NaturalNumber,
    kRTFmtKind_Bool,
    kRTFmtKind_Far16,
    kRTFmtKind_Far32,
    kRTFmtKind_Far64,
    kRTFmtKind_IPv4,
    kRTFmtKind_IPv6,
    kRTFmtKind_Mac,
    kRTFmtKind_NetAddr,
    kRTFmtKind_Uuid,
    kRTFmtKind_ErrInfoWithStatus,
    kRTFmtKind_ErrInfoMessage
};

/** One keyword of the table; the keyword is what follows %R. */
struct RTFMTTYPEDESC
{
    uint8_t         cchKeyword;
    char            achKeyword[10];
    uint8_t         cbArg;          /**< argument bytes: 1, 2, 4, 6, 8 or 10 */
    uint8_t         uBase;
    RTFMTTYPEKIND   enmKind;
    uint32_t        fFlags;         /**< added to the conversion's flags */
};

/* Handles, pointers and registers take their natural width; a row of this
 * width reads a pointer-sized argument and prints all of its digits. */
constexpr uint8_t g_cbNat = (uint8_t)sizeof(void *);

#define RTFMT_KW(a_sz) (uint8_t)(sizeof(a_sz) - 1), a_sz

/** Sorted by keyword in byte order, for the bisection in rtFmtRtLookup. */
constexpr RTFMTTYPEDESC g_aTypes[] =
{
    { RTFMT_KW("Ci"),      4,       10, kRTFmtKind_Number,            RTFMT_F_VALSIGNED },
    { RTFMT_KW("Cp"),      8,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Cr"),      g_cbNat, 16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Cu"),      4,       10, kRTFmtKind_Number,            0 },
    { RTFMT_KW("Cv"),      g_cbNat, 16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Cx"),      4,       16, kRTFmtKind_Number,            0 },
    { RTFMT_KW("Gi"),      8,       10, kRTFmtKind_Number,            RTFMT_F_VALSIGNED },
    { RTFMT_KW("Gp"),      8,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Gr"),      8,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Gu"),      8,       10, kRTFmtKind_Number,            0 },
    { RTFMT_KW("Gv"),      8,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Gx"),      8,       16, kRTFmtKind_Number,            0 },
    { RTFMT_KW("Hi"),      4,       10, kRTFmtKind_Number,            RTFMT_F_VALSIGNED },
    { RTFMT_KW("Hp"),      8,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Hr"),      g_cbNat, 16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Hu"),      4,       10, kRTFmtKind_Number,            0 },
    { RTFMT_KW("Hv"),      g_cbNat, 16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Hx"),      4,       16, kRTFmtKind_Number,            0 },
    { RTFMT_KW("I16"),     2,       10, kRTFmtKind_Number,            RTFMT_F_VALSIGNED },
    { RTFMT_KW("I32"),     4,       10, kRTFmtKind_Number,            RTFMT_F_VALSIGNED },
    { RTFMT_KW("I64"),     8,       10, kRTFmtKind_Number,            RTFMT_F_VALSIGNED },
    { RTFMT_KW("I8"),      1,       10, kRTFmtKind_Number,            RTFMT_F_VALSIGNED },
    { RTFMT_KW("Kv"),      4,       16, kRTFmtKind_Number,            RTFMT_F_HIDE_VALUE },
    { RTFMT_KW("Rv"),      4,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Tbool"),   1,       10, kRTFmtKind_Bool,              0 },
    { RTFMT_KW("Teic"),    g_cbNat, 16, kRTFmtKind_ErrInfoWithStatus, 0 },
    { RTFMT_KW("Teim"),    g_cbNat, 16, kRTFmtKind_ErrInfoMessage,    0 },
    { RTFMT_KW("Tfile"),   4,       10, kRTFmtKind_Number,            0 },
    { RTFMT_KW("Tfmode"),  4,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Tfoff"),   8,       10, kRTFmtKind_Number,            RTFMT_F_VALSIGNED },
    { RTFMT_KW("Tfp16"),   4,       16, kRTFmtKind_Far16,             RTFMT_F_ZEROPAD },
    { RTFMT_KW("Tfp32"),   6,       16, kRTFmtKind_Far32,             RTFMT_F_ZEROPAD },
    { RTFMT_KW("Tfp64"),   10,      16, kRTFmtKind_Far64,             RTFMT_F_ZEROPAD },
    { RTFMT_KW("Tgid"),    4,       10, kRTFmtKind_Number,            RTFMT_F_VALSIGNED },
    { RTFMT_KW("Tino"),    8,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Tint"),    4,       10, kRTFmtKind_Number,            RTFMT_F_VALSIGNED },
    { RTFMT_KW("Tiop"),    2,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Tldrm"),   g_cbNat, 16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Tmac"),    g_cbNat, 16, kRTFmtKind_Mac,               0 },
    { RTFMT_KW("Tnaddr"),  g_cbNat, 10, kRTFmtKind_NetAddr,           0 },
    { RTFMT_KW("Tnaipv4"), 4,       10, kRTFmtKind_IPv4,              0 },
    { RTFMT_KW("Tnaipv6"), g_cbNat, 16, kRTFmtKind_IPv6,              0 },
    { RTFMT_KW("Tnthrd"),  g_cbNat, 16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Tproc"),   4,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Tptr"),    8,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Treg"),    g_cbNat, 16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Tsel"),    2,       16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Tsem"),    g_cbNat, 16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Tsock"),   4,       10, kRTFmtKind_Number,            0 },
    { RTFMT_KW("Tthrd"),   g_cbNat, 16, kRTFmtKind_NaturalNumber,     0 },
    { RTFMT_KW("Tuid"),    4,       10, kRTFmtKind_Number,            RTFMT_F_VALSIGNED },
    { RTFMT_KW("Tuint"),   4,       10, kRTFmtKind_Number,            0 },
    { RTFMT_KW("Tunicp"),  4,       16, kRTFmtKind_NaturalNumber,     RTFMT_F_ZEROPAD },
    { RTFMT_KW("Tutf16"),  2,       16, kRTFmtKind_NaturalNumber,     RTFMT_F_ZEROPAD },
    { RTFMT_KW("Tuuid"),   g_cbNat, 16, kRTFmtKind_Uuid,              0 },
    { RTFMT_KW("Txint"),   4,       16, kRTFmtKind_Number,            0 },
    { RTFMT_KW("U16"),     2,       10, kRTFmtKind_Number,            0 },
    { RTFMT_KW("U32"),     4,       10, kRTFmtKind_Number,            0 },
    { RTFMT_KW("U64"),     8,       10, kRTFmtKind_Number,            0 },
    { RTFMT_KW("U8"),      1,       10, kRTFmtKind_Number,            0 },
    { RTFMT_KW("X16"),     2,       16, kRTFmtKind_Number,            0 },
    { RTFMT_KW("X32"),     4,       16, kRTFmtKind_Number,            0 },
    { RTFMT_KW("X64"),     8,       16, kRTFmtKind_Number,            0 },
    { RTFMT_KW("X8"),      1,       16, kRTFmtKind_Number,            0 },
};

/** Keywords beginning with D. */
enum RTFMTDTYPEKIND : uint32_t
{
    kRTFmtDKind_TimeSpec = 0
};
#define RTFMTDTYPE_F_PTR 1u     /**< the argument is a pointer, tested before use */
struct RTFMTDTYPEDESC
{
    uint8_t         cchKeyword;
    char            achKeyword[14];
    uint8_t         cbArg;
    uint32_t        fFlags;
    RTFMTDTYPEKIND  enmKind;
};

constexpr RTFMTDTYPEDESC g_aDTypes[] =
{
    { RTFMT_KW("Dtimespec"), g_cbNat, RTFMTDTYPE_F_PTR, kRTFmtDKind_TimeSpec },
};

#undef RTFMT_KW

template<typename T, size_t N>
constexpr bool rtFmtRtIsSorted(const T (&aRows)[N])
{
    for (size_t i = 1; i < N; i++)
    {
        const T &Prev = aRows[i - 1];
        const T &Cur  = aRows[i];
        size_t j = 0;
        while (j < Prev.cchKeyword && j < Cur.cchKeyword && Prev.achKeyword[j] == Cur.achKeyword[j])
            j++;
        /* Neither may be a prefix of the other: a prefix would shadow the
         * longer keyword in a comparison over the keyword's length. */
        if (j == Prev.cchKeyword || j == Cur.cchKeyword)
            return false;
        if ((unsigned char)Prev.achKeyword[j] >= (unsigned char)Cur.achKeyword[j])
            return false;
    }
    return true;
}
static_assert(RT_ELEMENTS(g_aTypes) == 64, "the keyword table has 64 rows");
static_assert(rtFmtRtIsSorted(g_aTypes), "the keyword table must be sorted in byte order");
static_assert(rtFmtRtIsSorted(g_aDTypes), "the D table must be sorted in byte order");

/** Compares the format text with a keyword over the keyword's length; the
 * terminator of the format differs from every keyword byte, so the text is
 * never read past it. */
int rtFmtRtCompareKeyword(const char *psz, const char *pachKeyword, size_t cchKeyword)
{
    for (size_t i = 0; i < cchKeyword; i++)
    {
        unsigned char const ch1 = (unsigned char)psz[i];
        unsigned char const ch2 = (unsigned char)pachKeyword[i];
        if (ch1 != ch2)
            return ch1 < ch2 ? -1 : 1;
    }
    return 0;
}

/** The row whose keyword the text begins with, by bisection; NULL if none. */
template<typename T, size_t N>
const T *rtFmtRtLookup(const T (&aRows)[N], const char *psz)
{
    size_t iStart = 0;
    size_t iEnd   = N;
    while (iStart < iEnd)
    {
        size_t const i = iStart + (iEnd - iStart) / 2;
        int const iDiff = rtFmtRtCompareKeyword(psz, aRows[i].achKeyword, aRows[i].cchKeyword);
        if (!iDiff)
            return &aRows[i];
        if (iDiff < 0)
            iEnd = i;
        else
            iStart = i + 1;
    }
    return nullptr;
}

/** The row of the keyword at psz, with the format moved past the keyword;
 * without one (NULL) the format moves past the first letter only. */
template<typename T, size_t N>
const T *rtFmtRtTakeKeyword(const T (&aRows)[N], const char *psz, const char **ppszFormat)
{
    const T *pDesc = rtFmtRtLookup(aRows, psz);
    *ppszFormat = psz + (pDesc ? pDesc->cchKeyword : 1);
    return pDesc;
}

/** Integer argument of a table row, widened to 64 bits, with its size flag. */
uint64_t rtFmtRtFetchInteger(va_list *pArgs, unsigned cbArg, bool fSigned, unsigned *pfSizeFlag)
{
    switch (cbArg)
    {
        case 1:
        {
            /* Promoted to int on the way in; a signed value is not cut. */
            int const i = va_arg(*pArgs, int);
            *pfSizeFlag = RTFMT_F_8BIT;
            return fSigned ? (uint64_t)(int64_t)i : (uint64_t)(uint8_t)i;
        }
        case 2:
        {
            int const i = va_arg(*pArgs, int);
            *pfSizeFlag = RTFMT_F_16BIT;
            return fSigned ? (uint64_t)(int64_t)i : (uint64_t)(uint16_t)i;
        }
        case 4:
        {
            uint32_t const u32 = va_arg(*pArgs, uint32_t);
            *pfSizeFlag = RTFMT_F_32BIT;
            return fSigned ? (uint64_t)(int64_t)(int32_t)u32 : (uint64_t)u32;
        }
        default:
            *pfSizeFlag = RTFMT_F_64BIT;
            return (uint64_t)va_arg(*pArgs, unsigned long long);
    }
}

size_t rtFmtRtNumber(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTTYPEDESC *pDesc, uint64_t u64Value,
                     int cchWidth, int cchPrecision, unsigned fFlags)
{
    if (fFlags & RTFMT_F_HIDE_VALUE)
    {
        /* A value that must not appear in logs; width and precision do not apply. */
        static const char s_szHidden[] = "0xXXXXXXXX";
        return fFlags & RTFMT_F_SPECIAL ? rtFmtRtPut(pfnOutput, pvArgOutput, s_szHidden, 10)
                                        : rtFmtRtPut(pfnOutput, pvArgOutput, &s_szHidden[2], 8);
    }
    if (pDesc->enmKind == kRTFmtKind_NaturalNumber && cchWidth < 0)
    {
        /* Every digit of the type, so that values line up. */
        cchWidth = pDesc->cbArg * 2 + (fFlags & RTFMT_F_SPECIAL ? 2 : 0);
        fFlags |= RTFMT_F_ZEROPAD | RTFMT_F_WIDTH;
    }
    return rtFmtRtPutNumber(pfnOutput, pvArgOutput, u64Value, pDesc->uBase, cchWidth, cchPrecision, fFlags);
}

size_t rtFmtRtBool(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, uint64_t u64Value, unsigned fFlags)
{
    if (u64Value == 1)
        return fFlags & RTFMT_F_SPECIAL ? rtFmtRtPut(pfnOutput, pvArgOutput, "true ", 5)
                                        : rtFmtRtPut(pfnOutput, pvArgOutput, "true", 4);
    if (u64Value == 0)
        return rtFmtRtPut(pfnOutput, pvArgOutput, "false", 5);
    char szBuf[24];
    szBuf[0] = '!';
    char *pch = rtFmtRtWriteDec(&szBuf[1], u64Value);
    *pch++ = '!';
    return rtFmtRtPut(pfnOutput, pvArgOutput, szBuf, (size_t)(pch - szBuf));
}

/** Hands the value to its printer (format-rt-internal.h), with the keyword
 * that ends where the format now points. */
size_t rtFmtRtPrint(RTFMTRTPRINTER enmPrinter, PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, RTFMTRTVALUE *pValue,
                    const char *pchKeyword, const char *pchKeywordEnd, int cchWidth, int cchPrecision, unsigned fFlags)
{
    pValue->pchKeyword = pchKeyword;
    pValue->cchKeyword = (size_t)(pchKeywordEnd - pchKeyword);
    return g_apfnRTFmtRtPrinters[enmPrinter](pfnOutput, pvArgOutput, pValue, cchWidth, cchPrecision, fFlags);
}

size_t rtFmtRtTableType(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTTYPEDESC *pDesc, va_list *pArgs,
                        int cchWidth, int cchPrecision, unsigned fFlags)
{
    fFlags = (fFlags & ~RTFMTRT_F_SIZE_MASK) | pDesc->fFlags;
    RTFMTRTVALUE Value;
    memset(&Value, 0, sizeof(Value));
    RTFMTRTPRINTER enmPrinter;
    switch (pDesc->enmKind)
    {
        case kRTFmtKind_Number:
        case kRTFmtKind_NaturalNumber:
        case kRTFmtKind_Bool:
        case kRTFmtKind_IPv4:
        {
            unsigned fSizeFlag;
            uint64_t const u64 = rtFmtRtFetchInteger(pArgs, pDesc->cbArg, (fFlags & RTFMT_F_VALSIGNED) != 0,
                                                     &fSizeFlag);
            if (pDesc->enmKind == kRTFmtKind_Bool)
                return rtFmtRtBool(pfnOutput, pvArgOutput, u64, fFlags);
            if (pDesc->enmKind != kRTFmtKind_IPv4)
                return rtFmtRtNumber(pfnOutput, pvArgOutput, pDesc, u64, cchWidth, cchPrecision, fFlags | fSizeFlag);
            Value.u64  = (uint32_t)u64;
            enmPrinter = kRTFmtRtPrinter_IPv4;
            break;
        }

        case kRTFmtKind_Far16:
        {
            uint32_t const u32 = va_arg(*pArgs, uint32_t);
            Value.u64    = (uint16_t)u32;
            Value.u64Aux = (uint16_t)(u32 >> 16);
            Value.uAux   = 4;
            enmPrinter   = kRTFmtRtPrinter_FarPointer;
            break;
        }
        case kRTFmtKind_Far32:
        {
            /* Eight bytes: the offset, then the selector in the next 32 bits. */
            uint64_t const u64 = va_arg(*pArgs, unsigned long long);
            Value.u64    = (uint32_t)u64;
            Value.u64Aux = (uint16_t)(u64 >> 32);
            Value.uAux   = 8;
            enmPrinter   = kRTFmtRtPrinter_FarPointer;
            break;
        }
        case kRTFmtKind_Far64:
        {
            /* Twelve bytes: the 64-bit offset, then the selector in a 32-bit slot. */
            Value.u64    = va_arg(*pArgs, unsigned long long);
            Value.u64Aux = (uint16_t)va_arg(*pArgs, uint32_t);
            Value.uAux   = 16;
            enmPrinter   = kRTFmtRtPrinter_FarPointer;
            break;
        }

        case kRTFmtKind_IPv6:
            enmPrinter = kRTFmtRtPrinter_IPv6;
            Value.pv   = va_arg(*pArgs, const void *);
            break;
        case kRTFmtKind_Mac:
            enmPrinter = kRTFmtRtPrinter_Mac;
            Value.pv   = va_arg(*pArgs, const void *);
            break;
        case kRTFmtKind_NetAddr:
            enmPrinter = kRTFmtRtPrinter_NetAddr;
            Value.pv   = va_arg(*pArgs, const void *);
            break;
        case kRTFmtKind_Uuid:
            enmPrinter = kRTFmtRtPrinter_Uuid;
            Value.pv   = va_arg(*pArgs, const void *);
            break;
        case kRTFmtKind_ErrInfoWithStatus:
        case kRTFmtKind_ErrInfoMessage:
            enmPrinter  = kRTFmtRtPrinter_ErrInfo;
            Value.pv    = va_arg(*pArgs, const void *);
            Value.fFlag = pDesc->enmKind == kRTFmtKind_ErrInfoWithStatus;
            break;
        default:
            return 0;
    }
    return rtFmtRtPrint(enmPrinter, pfnOutput, pvArgOutput, &Value, pDesc->achKeyword,
                        &pDesc->achKeyword[pDesc->cchKeyword], cchWidth, cchPrecision, fFlags);
}

/** %RDtimespec: a pointer to the nanoseconds. */
size_t rtFmtRtDType(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTDTYPEDESC *pDesc, va_list *pArgs,
                    int cchWidth, unsigned fFlags)
{
    const void *pv = va_arg(*pArgs, const void *);
    if ((pDesc->fFlags & RTFMTDTYPE_F_PTR) && !RT_VALID_PTR(pv))
        return rtFmtBadPointer(pfnOutput, pvArgOutput, pv, cchWidth, fFlags, "!BadRD");
    RTFMTRTVALUE Value;
    memset(&Value, 0, sizeof(Value));
    Value.pv = pv;
    return rtFmtRtPrint(kRTFmtRtPrinter_TimeSpec, pfnOutput, pvArgOutput, &Value, pDesc->achKeyword,
                        &pDesc->achKeyword[pDesc->cchKeyword], cchWidth, -1, fFlags);
}

/*
 * x86 control registers: %RAx86[cr0] and %RAx86[cr4].
 */
bool rtFmtRtTextIs(const char *pchStart, const char *pchEnd, const char *psz)
{
    size_t const cch = strlen(psz);
    return (size_t)(pchEnd - pchStart) == cch && memcmp(pchStart, psz, cch) == 0;
}

/** *ppszFormat points after the A. */
size_t rtFmtRtX86(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const char **ppszFormat, va_list *pArgs,
                  unsigned fFlags)
{
    const char *pszName = *ppszFormat;
    const char *pszOpen = pszName;
    while (*pszOpen && *pszOpen != '[')
        pszOpen++;
    if (!*pszOpen)
        return 0;
    const char *pszClose = pszOpen + 1;
    while (*pszClose && *pszClose != ']')
        pszClose++;
    if (!*pszClose)
        return 0;
    *ppszFormat = pszClose + 1;

    if (!rtFmtRtTextIs(pszName, pszOpen, "x86"))
        return 0;
    RTFMTRTVALUE Value;
    memset(&Value, 0, sizeof(Value));
    if (rtFmtRtTextIs(pszOpen + 1, pszClose, "cr0"))
        Value.uAux = 0;
    else if (rtFmtRtTextIs(pszOpen + 1, pszClose, "cr4"))
        Value.uAux = 4;
    else
        return 0;
    Value.u64 = va_arg(*pArgs, unsigned long long);
    return rtFmtRtPrint(kRTFmtRtPrinter_X86Cr, pfnOutput, pvArgOutput, &Value, pszName - 1, *ppszFormat, -1, -1, fFlags);
}

/** Steps over one sub-letter; false (the pointer left at the terminator)
 * when the format ends there. */
bool rtFmtRtNextLetter(const char **ppszFormat, char *pch)
{
    char const ch = **ppszFormat;
    if (!ch)
        return false;
    *ppszFormat += 1;
    *pch = ch;
    return true;
}

/*
 * Status codes: r (runtime status), w and hr (Win32 errors, result codes).
 * Once the group letter is known the argument is taken; the letter after it
 * picks the form, and one not listed prints nothing.
 */
size_t rtFmtRtStatus(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const char **ppszFormat, va_list *pArgs)
{
    char chForm;
    if (!rtFmtRtNextLetter(ppszFormat, &chForm))
        return 0;
    int const rc = va_arg(*pArgs, int);
    char szTmp[RTERR_SCRATCH_SIZE];
    switch (chForm)
    {
        case 'c': return rtErrFormatDefine(rc, pfnOutput, pvArgOutput, szTmp);
        case 's':
        case 'f': return rtErrFormatMessage(rc, pfnOutput, pvArgOutput, szTmp);
        case 'a': return rtErrFormatAll(rc, pfnOutput, pvArgOutput, szTmp);
        default:  return 0;
    }
}

size_t rtFmtRtWinStatus(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const char **ppszFormat, va_list *pArgs)
{
    char chForm;
    if (!rtFmtRtNextLetter(ppszFormat, &chForm))
        return 0;
    uint32_t const uCode = va_arg(*pArgs, uint32_t);
    char szTmp[RTERR_SCRATCH_SIZE];
    switch (chForm)
    {
        case 'c':
        case 'f': return rtErrWinFormatDefine(uCode, pfnOutput, pvArgOutput, szTmp);
        case 'a': return rtErrWinFormatAll(uCode, pfnOutput, pvArgOutput, szTmp);
        default:  return 0;
    }
}

/*
 * Multi-letter keywords: M (escaped strings), b and f (names), h (dumps,
 * sizes, result codes). *ppszFormat points at the group letter; a letter that
 * does not fit is consumed and prints nothing, the terminator is not.
 */

size_t rtFmtRtEscapedType(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const char **ppszFormat, va_list *pArgs,
                          int cchWidth, int cchPrecision, unsigned fFlags)
{
    const char *pszKeyword = *ppszFormat - 1;
    char ch1, ch2;
    if (!rtFmtRtNextLetter(ppszFormat, &ch1))
        return 0;
    if (ch1 != 'a' && ch1 != 'e' && ch1 != 'j' && ch1 != 'p')
        return 0;
    if (!rtFmtRtNextLetter(ppszFormat, &ch2))
        return 0;
    RTFMTRTESCAPE enmEscape;
    switch (ch1)
    {
        case 'a':
        case 'e':
        case 'j':
            if (ch2 != 's')
                return 0;
            enmEscape = ch1 == 'a' ? kRTFmtRtEscape_XmlAttr : ch1 == 'e' ? kRTFmtRtEscape_XmlElem : kRTFmtRtEscape_Json;
            break;
        default:
            switch (ch2)
            {
                case 'a': enmEscape = kRTFmtRtEscape_Percent; break;
                case 'q': enmEscape = kRTFmtRtEscape_PercentQuery; break;
                case 'f': enmEscape = kRTFmtRtEscape_PercentForm; break;
                case 'p': enmEscape = kRTFmtRtEscape_PercentPath; break;
                default:  return 0;
            }
            break;
    }
    RTFMTRTVALUE Value;
    memset(&Value, 0, sizeof(Value));
    Value.pv   = va_arg(*pArgs, const char *);
    Value.uAux = enmEscape;
    return rtFmtRtPrint(kRTFmtRtPrinter_Escaped, pfnOutput, pvArgOutput, &Value, pszKeyword, *ppszFormat, cchWidth,
                        cchPrecision, fFlags);
}

size_t rtFmtRtHType(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const char **ppszFormat, va_list *pArgs,
                    int cchWidth, int cchPrecision, unsigned fFlags)
{
    const char *pszKeyword = *ppszFormat - 1;
    char chGroup;
    if (!rtFmtRtNextLetter(ppszFormat, &chGroup))
        return 0;
    switch (chGroup)
    {
        case 'r':
            return rtFmtRtWinStatus(pfnOutput, pvArgOutput, ppszFormat, pArgs);

        case 'x':
        case 'X':
        {
            /* The arguments go with the group; the form letter is consumed
             * whatever it is, and one not known prints nothing. */
            char chForm;
            if (!rtFmtRtNextLetter(ppszFormat, &chForm))
                return 0;
            RTFMTRTVALUE Value;
            memset(&Value, 0, sizeof(Value));
            Value.pv     = va_arg(*pArgs, const void *);
            Value.u64    = chGroup == 'X' ? (uint64_t)va_arg(*pArgs, unsigned long long) : 0;
            Value.fFlag  = chGroup == 'X';
            Value.chForm = chForm;
            return rtFmtRtPrint(kRTFmtRtPrinter_HexDump, pfnOutput, pvArgOutput, &Value, pszKeyword, *ppszFormat,
                                cchWidth, cchPrecision, fFlags);
        }

        case 'c':
        case 'u':
        {
            char chUnits;
            if (!rtFmtRtNextLetter(ppszFormat, &chUnits))
                return 0;
            if (chUnits != 'b' && chUnits != 'B' && chUnits != 'i')
                return 0;
            RTFMTRTVALUE Value;
            memset(&Value, 0, sizeof(Value));
            Value.u64    = va_arg(*pArgs, unsigned long long);
            Value.chForm = chUnits;
            Value.fFlag  = chGroup == 'c';
            return rtFmtRtPrint(kRTFmtRtPrinter_Size, pfnOutput, pvArgOutput, &Value, pszKeyword, *ppszFormat,
                                cchWidth, cchPrecision, fFlags);
        }

        default:
            return 0;
    }
}

size_t rtFmtRtNameType(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, char chGroup, const char **ppszFormat,
                       va_list *pArgs, int cchWidth, int cchPrecision, unsigned fFlags, char chArgSize)
{
    const char *pszKeyword = *ppszFormat - 1;
    char ch;
    if (!rtFmtRtNextLetter(ppszFormat, &ch))
        return 0;
    RTFMTRTPRINTER enmPrinter;
    if (chGroup == 'f')
    {
        if (ch != 'n')
            return 0;
        enmPrinter = kRTFmtRtPrinter_FunctionName;
    }
    else if (ch == 'n')
        enmPrinter = kRTFmtRtPrinter_BaseName;
    else if (ch != 's')
        return 0;
    /* Big-endian UTF-16 exists only as %lRbs; without the size nothing is taken. */
    else if (chArgSize != 'l')
        return 0;
    else
        enmPrinter = kRTFmtRtPrinter_BeUtf16;
    RTFMTRTVALUE Value;
    memset(&Value, 0, sizeof(Value));
    Value.pv = va_arg(*pArgs, const void *);
    return rtFmtRtPrint(enmPrinter, pfnOutput, pvArgOutput, &Value, pszKeyword, *ppszFormat, cchWidth, cchPrecision,
                        fFlags);
}

} /* namespace */

size_t rtFmtRtPad(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const char *pchUnit, size_t cchUnit, size_t cCount)
{
    /* 48 bytes: a whole number of units of one, two or three bytes. */
    char achBuf[48];
    size_t const cPerCall = sizeof(achBuf) / cchUnit;
    size_t const cFill = cCount < cPerCall ? cCount : cPerCall;
    for (size_t i = 0; i < cFill; i++)
        memcpy(&achBuf[i * cchUnit], pchUnit, cchUnit);
    size_t cchRet = 0;
    while (cCount)
    {
        size_t const cThis = cCount < cPerCall ? cCount : cPerCall;
        cchRet += pfnOutput(pvArgOutput, achBuf, cThis * cchUnit);
        cCount -= cThis;
    }
    return cchRet;
}

size_t rtFmtRtPutNumber(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, uint64_t u64Value, unsigned uBase,
                        int cchWidth, int cchPrecision, unsigned fFlags)
{
    char szBuf[64];
    int const cch = RTFmtNumber(szBuf, u64Value, uBase, cchWidth, cchPrecision, fFlags);
    return rtFmtRtPut(pfnOutput, pvArgOutput, szBuf, (size_t)cch);
}

size_t rtFmtRuntimeType(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const char **ppszFormat, va_list *pArgs,
                        int cchWidth, int cchPrecision, unsigned fFlags, char chArgSize)
{
    const char *psz = *ppszFormat + 1;     /* the first letter after the R */
    char const ch = *psz;
    if (!ch)
    {
        *ppszFormat = psz;
        return 0;
    }
    switch (ch)
    {
        case 'C':
        case 'G':
        case 'H':
        case 'I':
        case 'K':
        case 'R':
        case 'T':
        case 'U':
        case 'X':
        {
            const RTFMTTYPEDESC *pDesc = rtFmtRtTakeKeyword(g_aTypes, psz, ppszFormat);
            return pDesc ? rtFmtRtTableType(pfnOutput, pvArgOutput, pDesc, pArgs, cchWidth, cchPrecision, fFlags) : 0;
        }

        case 'D':
        {
            const RTFMTDTYPEDESC *pDesc = rtFmtRtTakeKeyword(g_aDTypes, psz, ppszFormat);
            return pDesc ? rtFmtRtDType(pfnOutput, pvArgOutput, pDesc, pArgs, cchWidth, fFlags) : 0;
        }

        case 'A':
            /* Stays after the A unless both brackets are found. */
            *ppszFormat = psz + 1;
            return rtFmtRtX86(pfnOutput, pvArgOutput, ppszFormat, pArgs, fFlags);

        case 'M':
            *ppszFormat = psz + 1;
            return rtFmtRtEscapedType(pfnOutput, pvArgOutput, ppszFormat, pArgs, cchWidth, cchPrecision, fFlags);

        case 'b':
        case 'f':
            *ppszFormat = psz + 1;
            return rtFmtRtNameType(pfnOutput, pvArgOutput, ch, ppszFormat, pArgs, cchWidth, cchPrecision, fFlags,
                                   chArgSize);

        case 'h':
            *ppszFormat = psz + 1;
            return rtFmtRtHType(pfnOutput, pvArgOutput, ppszFormat, pArgs, cchWidth, cchPrecision, fFlags);

        case 'r':
            *ppszFormat = psz + 1;
            return rtFmtRtStatus(pfnOutput, pvArgOutput, ppszFormat, pArgs);

        case 'w':
            *ppszFormat = psz + 1;
            return rtFmtRtWinStatus(pfnOutput, pvArgOutput, ppszFormat, pArgs);

        case '[':
            return rtFmtCustomType(pfnOutput, pvArgOutput, ppszFormat, pArgs, cchWidth, cchPrecision, fFlags,
                                   chArgSize);

        default:
            *ppszFormat = psz + 1;
            return 0;
    }
}
