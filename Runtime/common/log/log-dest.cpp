/*
 * The destination language: words such as "file=x.log", "stdout",
 * "nostderr", "ringbuf=1M" or "histsize=1048576", separated by blanks or ';'.
 * A value runs to ';' or the end, and also ends before blanks followed by
 * another destination word, so that "file=my log.txt stdout" names a file
 * with a blank in it and still turns on standard output.
 */
#include "common/log/log-internal.h"

#include <tulo/err.h>
#include <tulo/path.h>
#include <tulo/string.h>

#include <string.h>

namespace {

enum RTLOGDESTVALUE
{
    RTLOGDESTVALUE_NONE = 0,
    RTLOGDESTVALUE_FILE,
    RTLOGDESTVALUE_DIR,
    RTLOGDESTVALUE_HISTORY,
    RTLOGDESTVALUE_HISTSIZE,
    RTLOGDESTVALUE_HISTTIME,
    RTLOGDESTVALUE_RINGBUF
};

struct RTLOGDESTWORD
{
    const char     *pszWord;
    uint8_t         cchWord;
    uint32_t        fDest;
    RTLOGDESTVALUE  enmValue;
};

#define RTLOG_DEST_WORD(a_sz, a_fDest, a_enmValue) { a_sz, sizeof(a_sz) - 1, a_fDest, a_enmValue }

/** "vmmrel" comes before "vmm", which it starts with. */
const RTLOGDESTWORD g_aDestWords[] =
{
    RTLOG_DEST_WORD("file",     RTLOGDEST_FILE,         RTLOGDESTVALUE_FILE),
    RTLOG_DEST_WORD("dir",      RTLOGDEST_FILE,         RTLOGDESTVALUE_DIR),
    RTLOG_DEST_WORD("history",  0,                      RTLOGDESTVALUE_HISTORY),
    RTLOG_DEST_WORD("histsize", 0,                      RTLOGDESTVALUE_HISTSIZE),
    RTLOG_DEST_WORD("histtime", 0,                      RTLOGDESTVALUE_HISTTIME),
    RTLOG_DEST_WORD("ringbuf",  RTLOGDEST_RINGBUF,      RTLOGDESTVALUE_RINGBUF),
    RTLOG_DEST_WORD("stdout",   RTLOGDEST_STDOUT,       RTLOGDESTVALUE_NONE),
    RTLOG_DEST_WORD("stderr",   RTLOGDEST_STDERR,       RTLOGDESTVALUE_NONE),
    RTLOG_DEST_WORD("debugger", RTLOGDEST_DEBUGGER,     RTLOGDESTVALUE_NONE),
    RTLOG_DEST_WORD("com",      RTLOGDEST_COM,          RTLOGDESTVALUE_NONE),
    RTLOG_DEST_WORD("nodeny",   RTLOGDEST_F_NO_DENY,    RTLOGDESTVALUE_NONE),
    RTLOG_DEST_WORD("vmmrel",   RTLOGDEST_VMM_REL,      RTLOGDESTVALUE_NONE),
    RTLOG_DEST_WORD("vmm",      RTLOGDEST_VMM,          RTLOGDESTVALUE_NONE),
    RTLOG_DEST_WORD("user",     RTLOGDEST_USER,         RTLOGDESTVALUE_NONE),
};

inline bool rtLogDestIsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

inline bool rtLogDestIsSep(char ch)
{
    return rtLogDestIsBlank(ch) || ch == ';';
}

/** The word at psz, when it is one and ends where a word may end. */
const RTLOGDESTWORD *rtLogDestLookup(const char *psz, bool fValueAllowed)
{
    for (const RTLOGDESTWORD &Word : g_aDestWords)
        if (strncmp(psz, Word.pszWord, Word.cchWord) == 0)
        {
            char const chEnd = psz[Word.cchWord];
            if (chEnd == '\0' || rtLogDestIsSep(chEnd) || (fValueAllowed && (chEnd == '=' || chEnd == ':')))
                return &Word;
        }
    return nullptr;
}

/** Whether a destination word, possibly negated, starts at psz. */
bool rtLogDestWordStartsAt(const char *psz)
{
    if (rtLogDestLookup(psz, true))
        return true;
    return psz[0] == 'n' && psz[1] == 'o' && rtLogDestLookup(psz + 2, true);
}

/** The end of a value that starts at psz. */
const char *rtLogDestValueEnd(const char *psz)
{
    for (;;)
    {
        if (*psz == '\0' || *psz == ';')
            return psz;
        if (rtLogDestIsBlank(*psz))
        {
            const char *pszAfter = psz;
            while (rtLogDestIsBlank(*pszAfter))
                pszAfter++;
            if (*pszAfter == '\0' || *pszAfter == ';' || rtLogDestWordStartsAt(pszAfter))
                return psz;
            psz = pszAfter;
            continue;
        }
        psz++;
    }
}

/** Copies a value of cch bytes into a terminated buffer of cbBuf bytes. */
int rtLogDestCopyValue(char *pszBuf, size_t cbBuf, const char *pch, size_t cch)
{
    if (cch >= cbBuf)
        return VERR_OUT_OF_RANGE;
    memcpy(pszBuf, pch, cch);
    pszBuf[cch] = '\0';
    return VINF_SUCCESS;
}

int rtLogDestSetDir(PRTLOGGER pLogger, const char *pchValue, size_t cchValue)
{
    const char *pszName = RTPathFilename(pLogger->szFilename);
    size_t const cchName = pszName ? strlen(pszName) : 0;
    if (cchValue + 1 + cchName >= sizeof(pLogger->szFilename))
        return VERR_OUT_OF_RANGE;
    /* The name moves first: it lives in the buffer the directory goes into. */
    memmove(&pLogger->szFilename[cchValue + 1], pszName ? pszName : "", cchName + 1);
    memcpy(pLogger->szFilename, pchValue, cchValue);
    pLogger->szFilename[cchValue] = '/';
    return VINF_SUCCESS;
}

/** The value as a whole unsigned number of T's width, in the given base (0:
 * by its prefix); anything after the digits is refused. */
template<typename T>
static int rtLogDestParseNumber(const char *pchValue, size_t cchValue, unsigned uBase, T *puValue)
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "32- or 64-bit values only");
    char szNum[32];
    int rc = rtLogDestCopyValue(szNum, sizeof(szNum), pchValue, cchValue);
    if (RT_SUCCESS(rc))
    {
        if constexpr (sizeof(T) == 8)
            rc = RTStrParseU64Whole(szNum, uBase, puValue);
        else
            rc = RTStrParseU32Whole(szNum, uBase, puValue);
    }
    if (rc != VINF_SUCCESS)
        return RT_FAILURE(rc) ? rc : VERR_INVALID_PARAMETER;
    return VINF_SUCCESS;
}

int rtLogDestApplyValue(PRTLOGGER pLogger, RTLOGDESTVALUE enmValue, const char *pchValue, size_t cchValue)
{
    switch (enmValue)
    {
        case RTLOGDESTVALUE_FILE:
            if (pLogger->fDestFlags & RTLOGDEST_FIXED_FILE)
                return VINF_SUCCESS;
            return rtLogDestCopyValue(pLogger->szFilename, sizeof(pLogger->szFilename), pchValue, cchValue);

        case RTLOGDESTVALUE_DIR:
            if (pLogger->fDestFlags & RTLOGDEST_FIXED_DIR)
                return VINF_SUCCESS;
            return rtLogDestSetDir(pLogger, pchValue, cchValue);

        case RTLOGDESTVALUE_HISTORY:
        {
            uint32_t cHistory = 0;
            int const rc = rtLogDestParseNumber(pchValue, cchValue, 10, &cHistory);
            if (RT_FAILURE(rc))
                return rc;
            if (cHistory >= RTLOG_MAX_HISTORY)
                return VERR_OUT_OF_RANGE;
            pLogger->cHistory = cHistory;
            return VINF_SUCCESS;
        }

        case RTLOGDESTVALUE_HISTSIZE:
        {
            uint64_t cb = 0;
            int const rc = rtLogDestParseNumber(pchValue, cchValue, 0, &cb);
            if (RT_FAILURE(rc))
                return rc;
            pLogger->cbHistoryFileMax = cb ? cb : UINT64_MAX;
            return VINF_SUCCESS;
        }

        case RTLOGDESTVALUE_HISTTIME:
        {
            uint32_t cSecs = 0;
            int const rc = rtLogDestParseNumber(pchValue, cchValue, 0, &cSecs);
            if (RT_FAILURE(rc))
                return rc;
            pLogger->cSecsHistoryTimeSlot = cSecs ? cSecs : UINT32_MAX;
            return VINF_SUCCESS;
        }

        case RTLOGDESTVALUE_RINGBUF:
        {
            uint64_t cb = 0;
            int const rc = rtLogDestParseNumber(pchValue, cchValue, 0, &cb);
            if (RT_FAILURE(rc))
                return rc;
            return rtLogRingBufAlloc(pLogger, rtLogRingBufSize(cb));
        }

        case RTLOGDESTVALUE_NONE:
            break;
    }
    return VERR_INVALID_PARAMETER;
}

/** A negated history setting means none; false for the other words. */
bool rtLogDestNegateHistory(PRTLOGGER pLogger, RTLOGDESTVALUE enmValue)
{
    switch (enmValue)
    {
        case RTLOGDESTVALUE_HISTORY:  pLogger->cHistory = 0; return true;
        case RTLOGDESTVALUE_HISTSIZE: pLogger->cbHistoryFileMax = UINT64_MAX; return true;
        case RTLOGDESTVALUE_HISTTIME: pLogger->cSecsHistoryTimeSlot = UINT32_MAX; return true;
        default:                      return false;
    }
}

} /* namespace */

int rtLogDestinationsApply(PRTLOGGER pLogger, const char *pszValue)
{
    if (!RT_VALID_PTR(pszValue))
        return VERR_INVALID_POINTER;

    const char *psz = pszValue;
    for (;;)
    {
        while (rtLogDestIsSep(*psz))
            psz++;
        if (!*psz)
            return VINF_SUCCESS;

        /* "no" negates, but "nodeny" is a word of its own. */
        bool fNo = false;
        if (psz[0] == 'n' && psz[1] == 'o' && !rtLogDestLookup(psz, true))
        {
            fNo = true;
            psz += 2;
        }
        const RTLOGDESTWORD *pWord = rtLogDestLookup(psz, true);
        if (!pWord)
            return VERR_INVALID_PARAMETER;
        psz += pWord->cchWord;

        if (pWord->fDest)
        {
            if (fNo)
                pLogger->fDestFlags &= ~pWord->fDest;
            else
                pLogger->fDestFlags |= pWord->fDest;
        }

        if (*psz == '=' || *psz == ':')
        {
            const char *pchValue = psz + 1;
            psz = rtLogDestValueEnd(pchValue);
            size_t cchValue = (size_t)(psz - pchValue);
            /* Blanks before a ';' belong to the separator, not the value. */
            while (cchValue && rtLogDestIsBlank(pchValue[cchValue - 1]))
                cchValue--;
            if (fNo)
            {
                /* Only the history settings take a negation, meaning none. */
                if (!rtLogDestNegateHistory(pLogger, pWord->enmValue))
                    return VERR_INVALID_PARAMETER;
                continue;
            }
            int const rc = rtLogDestApplyValue(pLogger, pWord->enmValue, pchValue, cchValue);
            if (RT_FAILURE(rc))
                return rc;
        }
        else if (pWord->enmValue == RTLOGDESTVALUE_RINGBUF && !fNo && !pLogger->pchRingBuf)
        {
            int const rc = rtLogRingBufAlloc(pLogger, pLogger->cbRingBuf);
            if (RT_FAILURE(rc))
                return rc;
        }
        else if (fNo)
            rtLogDestNegateHistory(pLogger, pWord->enmValue);
    }
}
