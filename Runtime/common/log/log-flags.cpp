/*
 * The flag language: words such as "buffered", "nobuffered", "!time",
 * "enabled", separated by blanks or ';', each setting or clearing one flag.
 */
#include "common/log/log-internal.h"

#include <tulo/err.h>

#include <string.h>

namespace {

struct RTLOGFLAGWORD
{
    const char *pszWord;
    uint8_t     cchWord;
    /** The word clears its bit (and its negation sets it). */
    bool        fInverted;
    uint64_t    fFlag;
    /** Destination bits under which the word is ignored. */
    uint32_t    fFixedDest;
};

#define RTLOG_FLAG_WORD(a_sz, a_fInv, a_fFlag, a_fFixed) { a_sz, sizeof(a_sz) - 1, a_fInv, a_fFlag, a_fFixed }

/** Looked up by prefix in this order, so a longer word comes before a
 * shorter word it starts with ("timeprog" before "time"). */
const RTLOGFLAGWORD g_aFlagWords[] =
{
    RTLOG_FLAG_WORD("disabled",     false, RTLOGFLAGS_DISABLED, 0),
    RTLOG_FLAG_WORD("enabled",      true,  RTLOGFLAGS_DISABLED, 0),
    RTLOG_FLAG_WORD("buffered",     false, RTLOGFLAGS_BUFFERED, 0),
    RTLOG_FLAG_WORD("unbuffered",   true,  RTLOGFLAGS_BUFFERED, 0),
    RTLOG_FLAG_WORD("usecrlf",      false, RTLOGFLAGS_USECRLF, 0),
    RTLOG_FLAG_WORD("uself",        true,  RTLOGFLAGS_USECRLF, 0),
    RTLOG_FLAG_WORD("append",       false, RTLOGFLAGS_APPEND, RTLOGDEST_FIXED_FILE),
    RTLOG_FLAG_WORD("overwrite",    true,  RTLOGFLAGS_APPEND, RTLOGDEST_FIXED_FILE),
    RTLOG_FLAG_WORD("rel",          false, RTLOGFLAGS_REL_TS, 0),
    RTLOG_FLAG_WORD("abs",          true,  RTLOGFLAGS_REL_TS, 0),
    RTLOG_FLAG_WORD("dec",          false, RTLOGFLAGS_DECIMAL_TS, 0),
    RTLOG_FLAG_WORD("hex",          true,  RTLOGFLAGS_DECIMAL_TS, 0),
    RTLOG_FLAG_WORD("writethru",    false, RTLOGFLAGS_WRITE_THROUGH, 0),
    RTLOG_FLAG_WORD("writethrough", false, RTLOGFLAGS_WRITE_THROUGH, 0),
    RTLOG_FLAG_WORD("flush",        false, RTLOGFLAGS_FLUSH, 0),
    RTLOG_FLAG_WORD("lockcnts",     false, RTLOGFLAGS_PREFIX_LOCK_COUNTS, 0),
    RTLOG_FLAG_WORD("cpuid",        false, RTLOGFLAGS_PREFIX_CPUID, 0),
    RTLOG_FLAG_WORD("pid",          false, RTLOGFLAGS_PREFIX_PID, 0),
    RTLOG_FLAG_WORD("flagno",       false, RTLOGFLAGS_PREFIX_FLAG_NO, 0),
    RTLOG_FLAG_WORD("flag",         false, RTLOGFLAGS_PREFIX_FLAG, 0),
    RTLOG_FLAG_WORD("groupno",      false, RTLOGFLAGS_PREFIX_GROUP_NO, 0),
    RTLOG_FLAG_WORD("group",        false, RTLOGFLAGS_PREFIX_GROUP, 0),
    RTLOG_FLAG_WORD("tid",          false, RTLOGFLAGS_PREFIX_TID, 0),
    RTLOG_FLAG_WORD("thread",       false, RTLOGFLAGS_PREFIX_THREAD, 0),
    RTLOG_FLAG_WORD("custom",       false, RTLOGFLAGS_PREFIX_CUSTOM, 0),
    RTLOG_FLAG_WORD("timeprog",     false, RTLOGFLAGS_PREFIX_TIME_PROG, 0),
    RTLOG_FLAG_WORD("time",         false, RTLOGFLAGS_PREFIX_TIME, 0),
    RTLOG_FLAG_WORD("msprog",       false, RTLOGFLAGS_PREFIX_MS_PROG, 0),
    RTLOG_FLAG_WORD("tsc",          false, RTLOGFLAGS_PREFIX_TSC, 0),
    RTLOG_FLAG_WORD("ts",           false, RTLOGFLAGS_PREFIX_TS, 0),
};

inline bool rtLogFlagIsSep(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == ';';
}

} /* namespace */

int rtLogFlagsApply(PRTLOGGER pLogger, const char *pszValue)
{
    if (!RT_VALID_PTR(pszValue))
        return VERR_INVALID_POINTER;

    const char *psz = pszValue;
    for (;;)
    {
        while (rtLogFlagIsSep(*psz))
            psz++;
        if (!*psz)
            break;

        /* Negation marks, any number of them; '+' makes the item positive
         * again, so that a later mark overrides the earlier ones ("-+x" is "+x"). */
        bool fNo = false;
        for (;;)
        {
            if (*psz == '!' || *psz == '-' || *psz == '~')
            {
                fNo = !fNo;
                psz++;
            }
            else if (*psz == '+')
            {
                fNo = false;
                psz++;
            }
            else if (psz[0] == 'n' && psz[1] == 'o')
            {
                fNo = !fNo;
                psz += 2;
            }
            else
                break;
        }

        const RTLOGFLAGWORD *pWord = nullptr;
        for (const RTLOGFLAGWORD &Word : g_aFlagWords)
            if (strncmp(psz, Word.pszWord, Word.cchWord) == 0)
            {
                pWord = &Word;
                break;
            }
        if (!pWord)
        {
            /* Unknown text is passed over one character at a time. */
            if (*psz)
                psz++;
            continue;
        }
        psz += pWord->cchWord;
        if (pWord->fFixedDest & pLogger->fDestFlags)
            continue;
        if (fNo == pWord->fInverted)
            pLogger->fFlags |= pWord->fFlag;
        else
            pLogger->fFlags &= ~pWord->fFlag;
    }
    return VINF_SUCCESS;
}
