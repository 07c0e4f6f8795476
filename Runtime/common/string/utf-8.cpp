/*
 * UTF-8 text: validation, counting, code point readers and writers, stepping
 * back, and the conversions to UTF-16 and to code point arrays.
 *
 * Every conversion first walks the whole source to validate it and measure
 * the result, so the exact size is known before anything is allocated or
 * written, and a bad source leaves the caller's buffers alone. Short texts
 * are converted into a scratch buffer of our own during that walk.
 */
#include <tulo/string.h>
#include <tulo/mem.h>
#include <tulo/err.h>

#include <string.h>
#if defined(__SSE2__) && defined(__x86_64__)
# include <emmintrin.h>
#endif

namespace {

/** Which code points a walk over UTF-8 text accepts. */
enum RTUTF8RULE
{
    /** Anything the 1 to 6 byte forms can carry, up to 0x7FFFFFFF. */
    RTUTF8RULE_ANY,
    /** Only what UTF-16 can represent, up to 0x10FFFF. */
    RTUTF8RULE_UTF16
};

/**
 * Decodes the sequence at pb, of which at most cbLeft bytes (at least one)
 * may be read. Bytes are examined one at a time and a NUL is no continuation
 * byte, so a sequence cut by the terminator is rejected before anything
 * behind the terminator is touched.
 */
inline int rtUtf8DecodeSeq(const uint8_t *pb, size_t cbLeft, RTUTF8RULE enmRule, RTUNICP *pCp, size_t *pcb)
{
    uint8_t const b0 = pb[0];
    if (b0 < 0x80)
    {
        *pCp = b0;
        *pcb = 1;
        return VINF_SUCCESS;
    }
    if (b0 < 0xc0 || cbLeft < 2 || (pb[1] & 0xc0) != 0x80)
        return VERR_INVALID_UTF8_ENCODING; /* a continuation byte cannot lead */

    /* The common forms unrolled; the byte after a continuation byte is only
     * read once that one has been found good. */
    RTUNICP uCp;
    if (b0 < 0xe0)
    {
        uCp = ((RTUNICP)(b0 & 0x1f) << 6) | (pb[1] & 0x3f);
        if (uCp < 0x80)
            return VERR_INVALID_UTF8_ENCODING; /* overlong */
        *pCp = uCp;
        *pcb = 2;
        return VINF_SUCCESS;
    }
    if (cbLeft < 3 || (pb[2] & 0xc0) != 0x80)
        return VERR_INVALID_UTF8_ENCODING;
    if (b0 < 0xf0)
    {
        uCp = ((RTUNICP)(b0 & 0x0f) << 12) | ((RTUNICP)(pb[1] & 0x3f) << 6) | (pb[2] & 0x3f);
        if (uCp < 0x800)
            return VERR_INVALID_UTF8_ENCODING;
        if (uCp >= 0xd800 && uCp <= 0xdfff)
            return VERR_CODE_POINT_SURROGATE;
        if (uCp >= 0xfffe)
            return VERR_CODE_POINT_NONCHARACTER;
        *pCp = uCp;
        *pcb = 3;
        return VINF_SUCCESS;
    }
    if (cbLeft < 4 || (pb[3] & 0xc0) != 0x80)
        return VERR_INVALID_UTF8_ENCODING;
    size_t  cb;
    RTUNICP uMin; /* smallest value that needs this many bytes */
    if (b0 < 0xf8)
    {
        cb = 4; uCp = b0 & 0x07; uMin = 0x10000;
    }
    else if (b0 < 0xfc)
    {
        cb = 5; uCp = b0 & 0x03; uMin = 0x200000;
    }
    else if (b0 < 0xfe)
    {
        cb = 6; uCp = b0 & 0x01; uMin = 0x4000000;
    }
    else
        return VERR_INVALID_UTF8_ENCODING; /* 0xFE and 0xFF never occur */
    for (size_t i = 1; i < cb; i++)
    {
        if (i >= cbLeft)
            return VERR_INVALID_UTF8_ENCODING;
        uint8_t const b = pb[i];
        if ((b & 0xc0) != 0x80)
            return VERR_INVALID_UTF8_ENCODING;
        uCp = (uCp << 6) | (b & 0x3f);
    }
    if (uCp < uMin)
        return VERR_INVALID_UTF8_ENCODING;
    if (enmRule == RTUTF8RULE_UTF16 && uCp > 0x10ffff)
        return VERR_CODE_POINT_OUT_OF_RANGE;
    *pCp = uCp;
    *pcb = cb;
    return VINF_SUCCESS;
}

/** What a walk over UTF-8 text found. */
struct RTUTF8SCAN
{
    /** Bytes consumed, the terminator not counted. */
    size_t cb;
    /** Code points (counted only by a walk that does not write). */
    size_t cCps;
    /** UTF-16 units (meaningful under RTUTF8RULE_UTF16). */
    size_t cwc;
};

/** Bytes of psz before its NUL, at most cchMax. Without a limit the C
 * library's strlen does it, which reads a word or more at a time. The small
 * helpers of the walks are inlined also where the build optimises for size:
 * a call for every eight bytes would cost more than the walks save. */
__attribute__((always_inline)) inline size_t rtUtf8Length(const char *psz, size_t cchMax)
{
    if (cchMax == RTSTR_MAX)
        return strlen(psz);
    size_t cch = 0;
    while (cch < cchMax && psz[cch])
        cch++;
    return cch;
}

/** A machine word that may be loaded from any bytes of text. */
typedef size_t __attribute__((__may_alias__)) RTUTF8ALIASWORD;

/**
 * Bytes of the terminated text psz before its NUL, and whether they are all
 * ASCII (*pfAscii): one pass for what would otherwise be a length and a
 * check. Whole words are read at addresses that are multiples of their
 * size: such a word never reaches into a page that the text's own bytes do
 * not, so the bytes read beyond the NUL in its word are harmless, as in the
 * C libraries' own strlen. Only AddressSanitizer, which checks bytes, would
 * object to them.
 */
__attribute__((no_sanitize_address)) size_t rtUtf8LengthAscii(const char *psz, bool *pfAscii)
{
    size_t const   uLow   = ~(size_t)0 / 0xff;  /* 0x01 in every byte */
    size_t const   uHigh  = uLow << 7;          /* 0x80 in every byte */
    const uint8_t *pb     = (const uint8_t *)psz;
    size_t         uBits  = 0;                  /* the bytes before the NUL, or-ed */
    for (; (uintptr_t)pb & (sizeof(size_t) - 1); pb++)
    {
        if (!*pb)
        {
            *pfAscii = uBits < 0x80;
            return (size_t)(pb - (const uint8_t *)psz);
        }
        uBits |= *pb;
    }
    for (;;)
    {
        size_t const u = *(const RTUTF8ALIASWORD *)pb;
        if ((u - uLow) & ~u & uHigh)
            break; /* a NUL in this word */
        uBits |= u;
        pb += sizeof(size_t);
    }
    for (; *pb; pb++)
        uBits |= *pb;
    *pfAscii = !(uBits & uHigh);
    return (size_t)(pb - (const uint8_t *)psz);
}

/** rtUtf8DecodeSeq kept out of the walks' loops, which only need it for
 * errors and rare forms and run faster with fewer registers in use. */
__attribute__((noinline)) int rtUtf8DecodeSeqOutOfLine(const uint8_t *pb, size_t cbLeft, RTUTF8RULE enmRule,
                                                       RTUNICP *pCp, size_t *pcb)
{
    return rtUtf8DecodeSeq(pb, cbLeft, enmRule, pCp, pcb);
}

/** Eight bytes of text, which the ASCII runs go at a time; also where
 * pointers have 32 bits, as two registers. */
typedef uint64_t RTUTF8WORD;

/** The top bit of every byte of a word. */
#define RTUTF8_WORD_HIGH_BITS   UINT64_C(0x8080808080808080)

/** The bytes at pb as a word, in memory order. */
__attribute__((always_inline)) inline RTUTF8WORD rtUtf8LoadWord(const uint8_t *pb)
{
    RTUTF8WORD u;
    memcpy(&u, pb, sizeof(u));
    return u;
}

/**
 * Puts the last cbLeft bytes (1 to 7) of a text of cbText bytes that ends at
 * pbEnd into pabTail (two words), so that they end with its first word and
 * 0xFF fills the rest; returns where they start. One function for every walk:
 * it runs at most once per text.
 */
__attribute__((noinline)) const uint8_t *rtUtf8CopyTail(const uint8_t *pbEnd, size_t cbLeft, size_t cbText,
                                                        uint8_t *pabTail)
{
    memset(pabTail, 0xff, 2 * sizeof(RTUTF8WORD));
    uint8_t *const pbDst = &pabTail[sizeof(RTUTF8WORD)]; /* where they end */
    if (cbText >= sizeof(RTUTF8WORD))
        memcpy(pbDst - sizeof(RTUTF8WORD), pbEnd - sizeof(RTUTF8WORD), sizeof(RTUTF8WORD)); /* ends with them */
    else if (cbLeft >= 4)
    {
        /* Two moves of four that overlap: cheaper than a call. */
        memcpy(pbDst - cbLeft, pbEnd - cbLeft, 4);
        memcpy(pbDst - 4, pbEnd - 4, 4);
    }
    else
        for (size_t off = 1; off <= cbLeft; off++)
            pbDst[-(ptrdiff_t)off] = pbEnd[-(ptrdiff_t)off];
    return pbDst - cbLeft;
}

#if !defined(__SSE2__) || !defined(__x86_64__)
/** Four ASCII bytes, as loaded into a 32-bit word, stored as four units at
 * pwc, with 32-bit operations only. */
__attribute__((always_inline)) inline void rtUtf8SpreadAscii4(uint32_t u, PRTUTF16 pwc)
{
# if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    uint32_t const u01 = ((u >> 8) & 0xff0000) | ((u >> 16) & 0xff);
    uint32_t const u23 = ((u << 8) & 0xff0000) | (u & 0xff);
# else
    uint32_t const u01 = (u & 0xff) | ((u << 8) & 0xff0000);
    uint32_t const u23 = ((u >> 16) & 0xff) | ((u >> 8) & 0xff0000);
# endif
    memcpy(pwc, &u01, sizeof(u01));
    memcpy(pwc + 2, &u23, sizeof(u23));
}
#endif

/** Stores the bytes of a word of text at pb as as many units at pwc. Only
 * the leading ASCII ones need be right: the others are written over next. */
__attribute__((always_inline)) inline void rtUtf8SpreadWord(const uint8_t *pb, PRTUTF16 pwc)
{
#if defined(__SSE2__) && defined(__x86_64__)
    /* Interleaving with zero bytes does eight at once where the processor
     * always has it (x86-64). */
    __m128i const xmm = _mm_loadl_epi64((const __m128i *)pb);
    _mm_storeu_si128((__m128i *)pwc, _mm_unpacklo_epi8(xmm, _mm_setzero_si128()));
#else
    uint32_t u32Lo, u32Hi;
    memcpy(&u32Lo, pb, sizeof(u32Lo));
    memcpy(&u32Hi, pb + 4, sizeof(u32Hi));
    rtUtf8SpreadAscii4(u32Lo, pwc);
    rtUtf8SpreadAscii4(u32Hi, pwc + 4);
#endif
}

/**
 * The one walk over UTF-8 text on its way to UTF-16: validates and measures
 * it (t_fValidate), writes its units (t_fWrite), or both at once.
 *
 * The text is the bytes from pb to pbEnd, its length already known. The
 * steps of the main loop never look at the end: a step takes words of ASCII,
 * a run of ASCII that ends within a word, or one sequence of up to four
 * bytes, and reads no further than a word from where it starts, so it may
 * start anywhere up to a word before the end. The last bytes, fewer than a
 * word, are walked by the same loop in a copy followed by bytes that are
 * neither ASCII nor continue a sequence (0xFF): no word of ASCII, no run and
 * no sequence reaches into them, so the steps need not look at the end there
 * either. Their ASCII before the first sequence among them is taken as it
 * comes, without the copy.
 *
 * Validation takes the well-formed sequences of up to four bytes that UTF-16
 * can carry inline; anything else, every error included, goes to
 * rtUtf8DecodeSeq, which has the final say and gives the exact status. The
 * pointer moves by constants in predicted branches, never by amounts
 * computed from the bytes, so that the processor can run ahead of the loads.
 *
 * Writing alone trusts the text to be validated, but keeps every read within
 * the text (or the copy) and every write within the room, so even a text that
 * changed since it was measured cannot make it read or write out of bounds;
 * it terminates what it wrote. pwsz has room for cwcBuf units including the
 * terminator; when validating too, cwcBuf must exceed the number of bytes, and
 * a word of units may be written beyond the last one (though within that
 * room).
 */
template<bool t_fValidate, bool t_fWrite>
int rtUtf8Utf16Walk(const uint8_t *pb, const uint8_t *pbEnd, RTUTF8RULE enmRule, RTUTF8SCAN *pScan,
                    PRTUTF16 pwsz, size_t cwcBuf)
{
    size_t const   cbText  = (size_t)(pbEnd - pb);
    /* Only measuring counts; writing has its units to count. */
    bool const     fCount  = !t_fWrite;
    size_t         cbCont  = 0; /* continuation bytes of the sequences seen */
    size_t         cPairs  = 0; /* code points that need a surrogate pair */
    PRTUTF16       pwc     = pwsz;
    PRTUTF16       pwcEnd  = t_fWrite ? pwsz + cwcBuf - 1 : nullptr; /* the terminator's place */
    /* Writing with validation is given a unit for every byte, more than any
     * text needs; writing alone trusts a measurement that may be stale, so it
     * watches the room, and puts the units of the copy of the last bytes in a
     * buffer of their own first (a unit for every byte of the copy suffices). */
    bool const     fCheckRoom = t_fWrite && !t_fValidate;
    uint8_t        abTail[2 * sizeof(RTUTF8WORD)];
    RTUTF16        awcTail[2 * sizeof(RTUTF8WORD)];
    bool           fTail   = false;
    int            rc      = VINF_SUCCESS;
    for (;;)
    {
        /* Where steps may start this round, and words of ASCII. A step never
         * writes more units than it takes bytes, so the room left, counted
         * in bytes from here, bounds them too; when that ends the round
         * early, the next one starts with the room then left. */
        const uint8_t *pbSafe;
        const uint8_t *pbSafeWord;
        if (!fTail)
        {
            size_t cbLeft = (size_t)(pbEnd - pb);
            if (cbLeft < sizeof(RTUTF8WORD))
            {
                /* The last bytes: ASCII as it comes, the rest from the first
                 * sequence on in the copy. */
                while (pb < pbEnd && *pb < 0x80)
                {
                    if (t_fWrite)
                    {
                        if (fCheckRoom && pwc >= pwcEnd)
                            break;
                        *pwc++ = *pb;
                    }
                    pb++;
                }
                if (pb >= pbEnd)
                    break;
                pb     = rtUtf8CopyTail(pbEnd, (size_t)(pbEnd - pb), cbText, abTail);
                pbEnd  = &abTail[sizeof(RTUTF8WORD)];
                fTail  = true;
                if (fCheckRoom)
                {
                    pwsz   = pwc; /* where the units of the copy go in the end */
                    pwc    = awcTail;
                }
                continue;
            }
            pbSafe     = pbEnd - (sizeof(RTUTF8WORD) - 1);
            pbSafeWord = pbSafe;
            if (fCheckRoom)
            {
                size_t const cwcLeft = (size_t)(pwcEnd - pwc);
                if (cwcLeft < 2)
                {
                    rc = VERR_BUFFER_OVERFLOW; /* a word's bytes need two units or more */
                    break;
                }
                if (cwcLeft - 1 < cbLeft - (sizeof(RTUTF8WORD) - 1))
                    pbSafe = pb + cwcLeft - 1;
                if (cwcLeft < sizeof(RTUTF8WORD))
                    pbSafeWord = pb;
                else if (cwcLeft < cbLeft)
                    pbSafeWord = pb + cwcLeft - (sizeof(RTUTF8WORD) - 1);
            }
        }
        else
        {
            if (pb >= pbEnd)
                break;
            pbSafe     = pbEnd;
            pbSafeWord = pbEnd;
        }

        while (pb < pbSafe)
        {
            uint32_t b0 = pb[0];
            if (b0 < 0x80)
            {
                if (!fCheckRoom || pb < pbSafeWord)
                {
                    /* Words of ASCII while they last. Otherwise the run ends
                     * within the word, so its bytes need no look at the end. */
                    if (!(rtUtf8LoadWord(pb) & RTUTF8_WORD_HIGH_BITS))
                    {
                        do
                        {
                            if (t_fWrite)
                            {
                                rtUtf8SpreadWord(pb, pwc);
                                pwc += sizeof(RTUTF8WORD);
                            }
                            pb += sizeof(RTUTF8WORD);
                        } while (pb < pbSafeWord && !(rtUtf8LoadWord(pb) & RTUTF8_WORD_HIGH_BITS));
                        continue;
                    }
                    do
                    {
                        if (t_fWrite)
                            *pwc++ = (RTUTF16)b0;
                        pb++;
                    } while ((b0 = *pb) < 0x80);
                    /* On with the sequence that ended it, if a step may start there. */
                    if (pb >= pbSafe)
                        continue;
                }
                else
                {
                    if (t_fWrite)
                        *pwc++ = (RTUTF16)b0;
                    pb++;
                    continue;
                }
            }

            uint32_t const b1 = pb[1];
            if (b0 < 0xe0)
            {
                uint32_t const uCp = (b0 << 6) + b1 - 0x3080; /* wraps below 0xc0 */
                if (!t_fValidate || (((b1 ^ 0x80) < 0x40) & (uCp - 0x80 < 0x780)))
                {
                    if (t_fWrite)
                        *pwc++ = (RTUTF16)uCp;
                    pb     += 2;
                    if (fCount)
                        cbCont += 1;
                    continue;
                }
            }
            else
            {
                uint32_t const b2 = pb[2];
                if (b0 < 0xf0)
                {
                    uint32_t const uCp = (b0 << 12) + (b1 << 6) + b2 - 0xe2080;
                    if (   !t_fValidate
                        || (  (((b1 ^ 0x80) | (b2 ^ 0x80)) < 0x40)
                            & (uCp - 0x800 < 0xfffe - 0x800) & (uCp - 0xd800 >= 0x800)))
                    {
                        if (t_fWrite)
                            *pwc++ = (RTUTF16)uCp;
                        pb     += 3;
                        if (fCount)
                            cbCont += 2;
                        continue;
                    }
                }
                else
                {
                    /* A lead byte above 0xF7 puts the value beyond the range. */
                    uint32_t const b3  = pb[3];
                    uint32_t const uCp = (b0 << 18) + (b1 << 12) + (b2 << 6) + b3 - 0x3c82080;
                    if (   !t_fValidate
                        || ((((b1 ^ 0x80) | (b2 ^ 0x80) | (b3 ^ 0x80)) < 0x40) & (uCp - 0x10000 < 0x100000)))
                    {
                        if (t_fWrite)
                        {
                            pwc[0] = (RTUTF16)(0xd7c0 + (uCp >> 10));
                            pwc[1] = (RTUTF16)(0xdc00 + (uCp & 0x3ff));
                            pwc += 2;
                        }
                        pb     += 4;
                        if (fCount)
                        {
                            cbCont += 3;
                            cPairs += 1;
                        }
                        continue;
                    }
                }
            }
            /* An error, or a form of the readers' rule alone. */
            break;
        }

        if (t_fValidate && pb < pbSafe)
        {
            /* What the checks above did not take: a sequence of the readers'
             * rule, or the error to report. */
            RTUNICP uCp;
            size_t  cbSeq;
            rc = rtUtf8DecodeSeqOutOfLine(pb, (size_t)(pbEnd - pb), enmRule, &uCp, &cbSeq);
            if (RT_FAILURE(rc))
                break;
            pb     += cbSeq;
            if (fCount)
            {
                cbCont += cbSeq - 1;
                cPairs += uCp >= 0x10000;
            }
        }
    }

    if (fCheckRoom && fTail)
    {
        /* The units of the last bytes, if they fit. */
        size_t const cwcTail = (size_t)(pwc - awcTail);
        pwc = pwsz;
        if (cwcTail <= (size_t)(pwcEnd - pwc))
        {
            memcpy(pwc, awcTail, cwcTail * sizeof(RTUTF16));
            pwc += cwcTail;
        }
        else
            rc = VERR_BUFFER_OVERFLOW;
    }
    if (t_fWrite)
        *pwc = 0;
    if (t_fValidate && RT_SUCCESS(rc))
    {
        pScan->cb   = cbText;
        pScan->cCps = cbText - cbCont;     /* meaningful when only measuring */
        pScan->cwc  = t_fWrite ? (size_t)(pwc - pwsz) : cbText - cbCont + cPairs;
    }
    return rc;
}

/** Validates and measures the text from pb to pbEnd. This and the
 * conversion are kept out of line, so that the walks over long texts are the
 * same code for every caller. */
__attribute__((noinline)) int rtUtf8Measure(const uint8_t *pb, const uint8_t *pbEnd, RTUTF8RULE enmRule,
                                            RTUTF8SCAN *pScan)
{
    return rtUtf8Utf16Walk<true, false>(pb, pbEnd, enmRule, pScan, nullptr, 0);
}

/** Validates and measures at most cchMax bytes of psz, up to its NUL. */
int rtUtf8Scan(const char *psz, size_t cchMax, RTUTF8RULE enmRule, RTUTF8SCAN *pScan)
{
    const uint8_t *pb = (const uint8_t *)psz;
    return rtUtf8Measure(pb, pb + rtUtf8Length(psz, cchMax), enmRule, pScan);
}

/** Converts the cb bytes of validated text at psz into pwsz, which has room
 * for cwcBuf units including the terminator. */
__attribute__((noinline)) int rtUtf8ToUtf16Convert(const char *psz, size_t cb, PRTUTF16 pwsz, size_t cwcBuf)
{
    const uint8_t *pb = (const uint8_t *)psz;
    return rtUtf8Utf16Walk<false, true>(pb, pb + cb, RTUTF8RULE_UTF16, nullptr, pwsz, cwcBuf);
}

/** Decodes the cb bytes of validated text at psz into paCps (cCpsBuf
 * elements including the final 0). */
int rtUtf8ToCodePointsConvert(const char *psz, size_t cb, RTUNICP *paCps, size_t cCpsBuf)
{
    const uint8_t *pb    = (const uint8_t *)psz;
    size_t         off   = 0;
    size_t         iOut  = 0;
    int            rc    = VINF_SUCCESS;
    while (off < cb && pb[off])
    {
        if (iOut >= cCpsBuf - 1)
        {
            rc = VERR_BUFFER_OVERFLOW;
            break;
        }
        RTUNICP uCp;
        size_t  cbSeq;
        rc = rtUtf8DecodeSeq(&pb[off], cb - off, RTUTF8RULE_ANY, &uCp, &cbSeq);
        if (RT_FAILURE(rc))
            break;
        paCps[iOut++] = uCp;
        off += cbSeq;
    }
    paCps[iOut] = 0;
    return rc;
}

} /* namespace */


int RTStrCheckUtf8(const char *psz, size_t cchMax, uint32_t fFlags)
{
    if (fFlags & ~(RTSTRCHECK_F_TERMINATED | RTSTRCHECK_F_EXACT))
        return VERR_INVALID_PARAMETER;
    if (!RT_VALID_PTR(psz))
        return VERR_INVALID_POINTER;

    RTUTF8SCAN Scan;
    int rc = rtUtf8Scan(psz, cchMax, RTUTF8RULE_ANY, &Scan);
    if (RT_FAILURE(rc))
        return rc;

    if (fFlags & RTSTRCHECK_F_EXACT)
    {
        /* The consumed bytes never exceed the limit, so this cannot wrap. */
        size_t const cbExpected = Scan.cb + (fFlags & RTSTRCHECK_F_TERMINATED ? 1 : 0);
        if (cbExpected == cchMax)
            return VINF_SUCCESS;
        return cbExpected < cchMax ? VERR_BUFFER_UNDERFLOW : VERR_BUFFER_OVERFLOW;
    }
    if ((fFlags & RTSTRCHECK_F_TERMINATED) && Scan.cb == cchMax)
        return VERR_BUFFER_OVERFLOW; /* no NUL within the limit */
    return VINF_SUCCESS;
}


size_t RTStrCountCodePoints(const char *psz)
{
    if (!RT_VALID_PTR(psz))
        return 0;
    RTUTF8SCAN Scan;
    if (RT_FAILURE(rtUtf8Scan(psz, RTSTR_MAX, RTUTF8RULE_ANY, &Scan)))
        return 0;
    return Scan.cCps;
}


int RTStrCountUtf16Units(const char *psz, size_t *pcwc)
{
    if (!RT_VALID_PTR(psz) || !RT_VALID_PTR(pcwc))
        return VERR_INVALID_POINTER;
    RTUTF8SCAN Scan;
    int rc = rtUtf8Scan(psz, RTSTR_MAX, RTUTF8RULE_UTF16, &Scan);
    if (RT_SUCCESS(rc))
        *pcwc = Scan.cwc;
    return rc;
}


int RTStrCountUtf16UnitsEx(const char *psz, size_t cchMax, size_t *pcwc)
{
    if (pcwc && !RT_VALID_PTR(pcwc))
        return VERR_INVALID_POINTER;
    int rc = VERR_INVALID_POINTER;
    RTUTF8SCAN Scan;
    if (RT_VALID_PTR(psz))
        rc = rtUtf8Scan(psz, cchMax, RTUTF8RULE_UTF16, &Scan);
    if (pcwc)
        *pcwc = RT_SUCCESS(rc) ? Scan.cwc : ~(size_t)0;
    return rc;
}


namespace {

/** Copies cwc units (at least one) of converted text: machine words, the
 * last one overlapping the one before. For the units of a path that is
 * cheaper than the string move the compiler makes of memcpy, whose start-up
 * alone costs a tenth of converting it (in the 32-bit build). The words are
 * loaded and stored through pointers, not memcpy into a local, which this
 * compiler keeps writing to the stack. */
__attribute__((always_inline)) inline void rtUtf16CopyShort(PRTUTF16 pwszDst, const RTUTF16 *pwszSrc, size_t cwc)
{
    typedef size_t __attribute__((__may_alias__, __aligned__(sizeof(RTUTF16)))) RTUTF16WORDS;
    size_t const cb = cwc * sizeof(RTUTF16);
    if (cb < sizeof(size_t))
    {
        for (size_t i = 0; i < cwc; i++)
            pwszDst[i] = pwszSrc[i];
        return;
    }
    uint8_t *const       pbDst = (uint8_t *)pwszDst;
    const uint8_t *const pbSrc = (const uint8_t *)pwszSrc;
    size_t off = 0;
    for (; off + 2 * sizeof(size_t) < cb; off += 2 * sizeof(size_t))
    {
        size_t const u0 = *(const RTUTF16WORDS *)(pbSrc + off);
        size_t const u1 = *(const RTUTF16WORDS *)(pbSrc + off + sizeof(size_t));
        *(RTUTF16WORDS *)(pbDst + off) = u0;
        *(RTUTF16WORDS *)(pbDst + off + sizeof(size_t)) = u1;
    }
    if (off + sizeof(size_t) < cb)
        *(RTUTF16WORDS *)(pbDst + off) = *(const RTUTF16WORDS *)(pbSrc + off);
    *(RTUTF16WORDS *)(pbDst + cb - sizeof(size_t)) = *(const RTUTF16WORDS *)(pbSrc + cb - sizeof(size_t));
}

/** Whether the cb bytes at pb are ASCII alone: words of eight while they
 * last, then the bytes left; other text is told at its first word that is
 * not. */
__attribute__((always_inline)) inline bool rtUtf8IsAscii(const uint8_t *pb, size_t cb)
{
    size_t off = 0;
    for (; off + sizeof(RTUTF8WORD) <= cb; off += sizeof(RTUTF8WORD))
        if (rtUtf8LoadWord(pb + off) & RTUTF8_WORD_HIGH_BITS)
            return false;
    uint32_t bHigh = 0;
    for (; off < cb; off++)
        bHigh |= pb[off];
    return bHigh < 0x80;
}

/** Stores the cb bytes of ASCII at pb as units at pwsz, and the terminator. */
__attribute__((always_inline)) inline void rtUtf8SpreadAscii(const uint8_t *pb, size_t cb, PRTUTF16 pwsz)
{
    size_t off = 0;
    for (; off + sizeof(RTUTF8WORD) <= cb; off += sizeof(RTUTF8WORD))
        rtUtf8SpreadWord(pb + off, pwsz + off);
    for (; off < cb; off++)
        pwsz[off] = pb[off];
    pwsz[cb] = 0;
}

/** The buffer for a result of cwcText units: the caller's (*ppwsz, cwc
 * units, which must hold the terminator too), or a new block of cwc units or
 * of cwcText + 1, whichever is more, with *ppwsz null until the caller
 * hands it over. */
__attribute__((always_inline)) inline int rtUtf16TakeBuffer(size_t cwcText, PRTUTF16 *ppwsz, size_t cwc,
                                                            bool fCallersBuf, const char *pszTag, PRTUTF16 *ppwszBuf)
{
    if (fCallersBuf)
    {
        if (cwc <= cwcText)
            return VERR_BUFFER_OVERFLOW; /* no room for the terminator */
        *ppwszBuf = *ppwsz;
        return VINF_SUCCESS;
    }
    *ppwsz = nullptr;
    size_t const cwcBuf = cwc > cwcText ? cwc : cwcText + 1;
    /* The caller may ask for more than the text needs: guard the multiplication. */
    if (cwcBuf > ~(size_t)0 / sizeof(RTUTF16))
        return VERR_NO_UTF16_MEMORY;
    *ppwszBuf = (PRTUTF16)RTMemAllocTag(cwcBuf * sizeof(RTUTF16), pszTag);
    return *ppwszBuf ? VINF_SUCCESS : VERR_NO_UTF16_MEMORY;
}

/** Texts shorter than this many bytes (paths, messages) that are not ASCII
 * alone are validated and converted in one walk into a scratch buffer on the
 * stack, which has a unit for every byte, and then copied: cheaper than a
 * second walk over the text, and cheaper than shrinking a block allocated for
 * a unit per byte (a short text's conversion cost nearly twice as much with
 * that under Wine). The result is still measured before anything is
 * allocated or written. */
#define RTUTF8_SCRATCH_UNITS    1024

/**
 * RTStrToUtf16ExTag after its argument checks; RTStrToUtf16Tag is the same
 * with no buffer. Inlined into both, so that the short texts the runtime
 * mostly converts do not pay for a second call.
 */
__attribute__((always_inline)) inline int rtStrToUtf16Ex(const char *psz, size_t cchMax, PRTUTF16 *ppwsz, size_t cwc,
                                                         size_t *pcwc, const char *pszTag)
{
    const uint8_t *pb = (const uint8_t *)psz;
    bool           fAscii;
    size_t const   cb = cchMax == RTSTR_MAX ? rtUtf8LengthAscii(psz, &fAscii) : rtUtf8Length(psz, cchMax);
    RTUTF16        awcScratch[RTUTF8_SCRATCH_UNITS];
    bool const     fCallersBuf = cwc && *ppwsz;
    bool const     fScratch = cb < RT_ELEMENTS(awcScratch);
    if (cchMax != RTSTR_MAX)
        fAscii = fScratch && rtUtf8IsAscii(pb, cb);

    /* A text of ASCII alone, most paths, is valid as it stands and needs a
       unit for each byte: it is spread straight into its buffer, with
       neither the walk nor the copy. (A long text with a limit is not
       looked at twice for it.) */
    if (fAscii)
    {
        if (pcwc)
            *pcwc = cb;
        PRTUTF16 pwszBuf;
        int const rc = rtUtf16TakeBuffer(cb, ppwsz, cwc, fCallersBuf, pszTag, &pwszBuf);
        if (RT_FAILURE(rc))
            return rc;
        rtUtf8SpreadAscii(pb, cb, pwszBuf);
        *ppwsz = pwszBuf;
        return VINF_SUCCESS;
    }

    /* A longer text that gets a buffer of ours is validated and converted in
       the same walk too, into room for a unit per byte, which is then shrunk
       to what it needs: a second walk over the text cost more than the
       shrinking (half as much again on mixed text in the 32-bit build). Only
       if that room cannot be had is the text measured first, to allocate
       exactly. A caller's buffer is never written before the text has
       proven valid, so it gets the two walks as well. */
    PRTUTF16 pwszOne = nullptr;
    size_t   cwcOne  = 0;
    if (!fScratch && !fCallersBuf)
    {
        cwcOne = cwc > cb + 1 ? cwc : cb + 1;
        if (cwcOne <= ~(size_t)0 / sizeof(RTUTF16))
            pwszOne = (PRTUTF16)RTMemAllocTag(cwcOne * sizeof(RTUTF16), pszTag);
    }

    RTUTF8SCAN     Scan;
    int rc = fScratch || pwszOne
           ? rtUtf8Utf16Walk<true, true>(pb, pb + cb, RTUTF8RULE_UTF16, &Scan, fScratch ? awcScratch : pwszOne,
                                         fScratch ? cb + 1 : cwcOne)
           : rtUtf8Measure(pb, pb + cb, RTUTF8RULE_UTF16, &Scan);
    if (RT_FAILURE(rc))
    {
        RTMemFree(pwszOne);
        return rc;
    }
    if (pcwc)
        *pcwc = Scan.cwc;

    if (pwszOne)
    {
        size_t const cwcNeed = cwc > Scan.cwc ? cwc : Scan.cwc + 1;
        if (cwcNeed < cwcOne)
        {
            /* Should the shrinking fail, the larger block serves as well. */
            PRTUTF16 pwszShrunk = (PRTUTF16)RTMemReallocTag(pwszOne, cwcNeed * sizeof(RTUTF16), pszTag);
            if (pwszShrunk)
                pwszOne = pwszShrunk;
        }
        *ppwsz = pwszOne;
        return VINF_SUCCESS;
    }

    PRTUTF16 pwszBuf;
    rc = rtUtf16TakeBuffer(Scan.cwc, ppwsz, cwc, fCallersBuf, pszTag, &pwszBuf);
    if (RT_FAILURE(rc))
        return rc;

    if (fScratch)
    {
        /* With its terminator. */
        if (Scan.cwc < 64)
            rtUtf16CopyShort(pwszBuf, awcScratch, Scan.cwc + 1);
        else
            memcpy(pwszBuf, awcScratch, (Scan.cwc + 1) * sizeof(RTUTF16));
    }
    else
        rc = rtUtf8ToUtf16Convert(psz, Scan.cb, pwszBuf, Scan.cwc + 1); /* nothing beyond the terminator */
    if (RT_SUCCESS(rc))
        *ppwsz = pwszBuf;
    else if (!fCallersBuf)
        RTMemFree(pwszBuf);
    return rc;
}

} /* namespace */


int RTStrToUtf16Tag(const char *psz, PRTUTF16 *ppwsz, const char *pszTag)
{
    if (!RT_VALID_PTR(ppwsz))
        return VERR_INVALID_POINTER;
    *ppwsz = nullptr;
    if (!RT_VALID_PTR(psz))
        return VERR_INVALID_POINTER;
    /* With no buffer given, the Ex form allocates exactly units + 1. */
    return rtStrToUtf16Ex(psz, RTSTR_MAX, ppwsz, 0, nullptr, pszTag);
}


int RTStrToUtf16ExTag(const char *psz, size_t cchMax, PRTUTF16 *ppwsz, size_t cwc, size_t *pcwc,
                      const char *pszTag)
{
    if (!RT_VALID_PTR(psz) || !RT_VALID_PTR(ppwsz) || (pcwc && !RT_VALID_PTR(pcwc)))
        return VERR_INVALID_POINTER;
    return rtStrToUtf16Ex(psz, cchMax, ppwsz, cwc, pcwc, pszTag);
}


int RTStrToCodePointsTag(const char *psz, size_t cchMax, RTUNICP **ppaCps, size_t cCps, size_t *pcCps,
                         const char *pszTag)
{
    if (!RT_VALID_PTR(psz) || !RT_VALID_PTR(ppaCps) || (pcCps && !RT_VALID_PTR(pcCps)))
        return VERR_INVALID_POINTER;

    RTUTF8SCAN Scan;
    int rc = rtUtf8Scan(psz, cchMax, RTUTF8RULE_ANY, &Scan);
    if (RT_FAILURE(rc))
        return rc;
    if (pcCps)
        *pcCps = Scan.cCps;

    RTUNICP *paBuf;
    size_t   cBuf;
    bool     fOwn;
    if (cCps && *ppaCps)
    {
        if (cCps <= Scan.cCps)
            return VERR_BUFFER_OVERFLOW;
        paBuf = *ppaCps;
        cBuf  = cCps;
        fOwn  = false;
    }
    else
    {
        *ppaCps = nullptr;
        cBuf = cCps > Scan.cCps ? cCps : Scan.cCps + 1;
        if (cBuf > ~(size_t)0 / sizeof(RTUNICP))
            return VERR_NO_CODE_POINT_MEMORY;
        paBuf = (RTUNICP *)RTMemAllocTag(cBuf * sizeof(RTUNICP), pszTag);
        if (!paBuf)
            return VERR_NO_CODE_POINT_MEMORY;
        fOwn = true;
    }

    rc = rtUtf8ToCodePointsConvert(psz, Scan.cb, paBuf, cBuf);
    if (RT_SUCCESS(rc))
        *ppaCps = paBuf;
    else if (fOwn)
        RTMemFree(paBuf);
    return rc;
}


int RTStrReadCp(const char **ppsz, RTUNICP *pCp)
{
    if (!RT_VALID_PTR(ppsz) || !RT_VALID_PTR(*ppsz) || !RT_VALID_PTR(pCp))
        return VERR_INVALID_POINTER;
    size_t cb;
    int rc = rtUtf8DecodeSeq((const uint8_t *)*ppsz, RTSTR_MAX, RTUTF8RULE_ANY, pCp, &cb);
    if (RT_FAILURE(rc))
    {
        /* Step over the offending byte only, so that the caller can resync. */
        *pCp = RTCP_INVALID;
        cb = 1;
    }
    *ppsz += cb;
    return rc;
}


int RTStrReadCpN(const char **ppsz, size_t *pcch, RTUNICP *pCp)
{
    if (!RT_VALID_PTR(ppsz) || !RT_VALID_PTR(pcch) || !RT_VALID_PTR(pCp))
        return VERR_INVALID_POINTER;
    if (!*pcch)
    {
        *pCp = RTCP_INVALID;
        return VERR_END_OF_STRING;
    }
    if (!RT_VALID_PTR(*ppsz))
        return VERR_INVALID_POINTER;
    size_t cb;
    int rc = rtUtf8DecodeSeq((const uint8_t *)*ppsz, *pcch, RTUTF8RULE_ANY, pCp, &cb);
    if (RT_FAILURE(rc))
    {
        *pCp = RTCP_INVALID;
        cb = 1;
    }
    *ppsz += cb;
    *pcch -= cb;
    return rc;
}


char *RTStrStepBackCp(const char *pszStart, const char *psz)
{
    if (psz <= pszStart)
        return (char *)pszStart;

    const uint8_t *pbStart = (const uint8_t *)pszStart;
    const uint8_t *pb      = (const uint8_t *)psz - 1;
    if (*pb < 0x80)
        return (char *)pb;
    if (*pb & 0x40)
        return (char *)pszStart; /* a lead byte right before the position: a cut sequence */

    /* Walk back over the continuation bytes to the lead byte; it has to
     * announce exactly the bytes found up to the position. */
    size_t cbSeq = 1;
    while (pb > pbStart)
    {
        pb--;
        cbSeq++;
        uint8_t const b = *pb;
        if ((b & 0xc0) == 0x80)
        {
            if (cbSeq >= 6)
                break; /* no sequence has more than five continuation bytes */
            continue;
        }
        size_t cbLead;
        if (b < 0xc0)
            cbLead = 0; /* ASCII before a continuation byte */
        else if (b < 0xe0)
            cbLead = 2;
        else if (b < 0xf0)
            cbLead = 3;
        else if (b < 0xf8)
            cbLead = 4;
        else if (b < 0xfc)
            cbLead = 5;
        else if (b < 0xfe)
            cbLead = 6;
        else
            cbLead = 0;
        return cbLead == cbSeq ? (char *)pb : (char *)pszStart;
    }
    return (char *)pszStart;
}


char *RTStrWriteCp(char *psz, RTUNICP uCp)
{
    uint8_t *pb = (uint8_t *)psz;
    if (uCp < 0x80)
        *pb++ = (uint8_t)uCp;
    else if (uCp < 0x800)
    {
        *pb++ = (uint8_t)(0xc0 | (uCp >> 6));
        *pb++ = (uint8_t)(0x80 | (uCp & 0x3f));
    }
    else if (uCp < 0x10000)
    {
        *pb++ = (uint8_t)(0xe0 | (uCp >> 12));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 6) & 0x3f));
        *pb++ = (uint8_t)(0x80 | (uCp & 0x3f));
    }
    else if (uCp < 0x200000)
    {
        *pb++ = (uint8_t)(0xf0 | (uCp >> 18));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 12) & 0x3f));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 6) & 0x3f));
        *pb++ = (uint8_t)(0x80 | (uCp & 0x3f));
    }
    else if (uCp < 0x4000000)
    {
        *pb++ = (uint8_t)(0xf8 | (uCp >> 24));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 18) & 0x3f));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 12) & 0x3f));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 6) & 0x3f));
        *pb++ = (uint8_t)(0x80 | (uCp & 0x3f));
    }
    else if (uCp < 0x80000000)
    {
        *pb++ = (uint8_t)(0xfc | (uCp >> 30));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 24) & 0x3f));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 18) & 0x3f));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 12) & 0x3f));
        *pb++ = (uint8_t)(0x80 | ((uCp >> 6) & 0x3f));
        *pb++ = (uint8_t)(0x80 | (uCp & 0x3f));
    }
    else
        *pb++ = 0x7f; /* nothing can encode it; keep the output one byte long */
    return (char *)pb;
}
