/*
 * The group language: items such as "+dev_*.e.l2", "-all", "rt_file=0x15",
 * each enabling (ORing in) or disabling (clearing) flag bits in every group
 * whose name matches the item's pattern.
 */
#include "common/log/log-internal.h"

#include <tulo/err.h>
#include <tulo/string.h>

#include <string.h>

namespace {

struct RTLOGGROUPWORD
{
    const char *pszWord;
    uint32_t    fFlags;
};

/** Words after a '.', compared whole and without regard to case. */
const RTLOGGROUPWORD g_aGroupWords[] =
{
    { "eo",          RTLOGGRPFLAGS_ENABLED },
    { "enabledonly", RTLOGGRPFLAGS_ENABLED },
    { "e",           RTLOGGRPFLAGS_ENABLED | RTLOGGRPFLAGS_WARN | RTLOGGRPFLAGS_LEVEL_1 },
    { "enabled",     RTLOGGRPFLAGS_ENABLED | RTLOGGRPFLAGS_WARN | RTLOGGRPFLAGS_LEVEL_1 },
    { "l1",          RTLOGGRPFLAGS_LEVEL_1 },
    { "level1",      RTLOGGRPFLAGS_LEVEL_1 },
    { "l",           RTLOGGRPFLAGS_LEVEL_2 },
    { "l2",          RTLOGGRPFLAGS_LEVEL_2 },
    { "level2",      RTLOGGRPFLAGS_LEVEL_2 },
    { "l3",          RTLOGGRPFLAGS_LEVEL_3 },   { "level3",  RTLOGGRPFLAGS_LEVEL_3 },
    { "l4",          RTLOGGRPFLAGS_LEVEL_4 },   { "level4",  RTLOGGRPFLAGS_LEVEL_4 },
    { "l5",          RTLOGGRPFLAGS_LEVEL_5 },   { "level5",  RTLOGGRPFLAGS_LEVEL_5 },
    { "l6",          RTLOGGRPFLAGS_LEVEL_6 },   { "level6",  RTLOGGRPFLAGS_LEVEL_6 },
    { "l7",          RTLOGGRPFLAGS_LEVEL_7 },   { "level7",  RTLOGGRPFLAGS_LEVEL_7 },
    { "l8",          RTLOGGRPFLAGS_LEVEL_8 },   { "level8",  RTLOGGRPFLAGS_LEVEL_8 },
    { "l9",          RTLOGGRPFLAGS_LEVEL_9 },   { "level9",  RTLOGGRPFLAGS_LEVEL_9 },
    { "l10",         RTLOGGRPFLAGS_LEVEL_10 },  { "level10", RTLOGGRPFLAGS_LEVEL_10 },
    { "l11",         RTLOGGRPFLAGS_LEVEL_11 },  { "level11", RTLOGGRPFLAGS_LEVEL_11 },
    { "l12",         RTLOGGRPFLAGS_LEVEL_12 },  { "level12", RTLOGGRPFLAGS_LEVEL_12 },
    { "f",           RTLOGGRPFLAGS_FLOW },
    { "flow",        RTLOGGRPFLAGS_FLOW },
    { "w",           RTLOGGRPFLAGS_WARN },
    { "warn",        RTLOGGRPFLAGS_WARN },
    { "warning",     RTLOGGRPFLAGS_WARN },
    { "restrict",    RTLOGGRPFLAGS_RESTRICT },
};

inline char rtLogGroupLower(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? (char)(ch + ('a' - 'A')) : ch;
}

/** Separators before an item. */
inline bool rtLogGroupIsSep(char ch)
{
    return ch == '+' || ch == '-' || ch == ';' || ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

/** What ends an item: ';' and line ends too, since they separate items. */
inline bool rtLogGroupIsItemEnd(char ch)
{
    return ch == '\0' || rtLogGroupIsSep(ch);
}

/** Whether cchName bytes of pszName equal the lower-case word, ignoring case. */
bool rtLogGroupWordEq(const char *pch, size_t cch, const char *pszWord)
{
    size_t i = 0;
    for (; i < cch; i++)
        if (!pszWord[i] || rtLogGroupLower(pch[i]) != pszWord[i])
            return false;
    return pszWord[i] == '\0';
}

/**
 * Case-insensitive match of a pattern (cchPat bytes, '*' matching any run)
 * against a whole group name. Backtracks only to the last '*', so the cost
 * stays at pattern length times name length whatever the input.
 */
bool rtLogGroupMatch(const char *pchPat, size_t cchPat, const char *pszName)
{
    size_t iPat = 0;
    size_t iName = 0;
    size_t iStarPat = SIZE_MAX;
    size_t iStarName = 0;
    for (;;)
    {
        if (iPat < cchPat && pchPat[iPat] == '*')
        {
            iStarPat  = ++iPat;
            iStarName = iName;
            continue;
        }
        if (!pszName[iName])
        {
            if (iPat == cchPat)
                return true;
            /* Only trailing stars may remain. */
            while (iPat < cchPat && pchPat[iPat] == '*')
                iPat++;
            return iPat == cchPat;
        }
        if (iPat < cchPat && rtLogGroupLower(pchPat[iPat]) == rtLogGroupLower(pszName[iName]))
        {
            iPat++;
            iName++;
            continue;
        }
        if (iStarPat == SIZE_MAX)
            return false;
        /* Let the last star take one more character of the name. */
        iPat  = iStarPat;
        iName = ++iStarName;
    }
}

/** The bits of the part after the pattern (cch bytes from pch). A number
 * longer than the parser takes is refused with VERR_OUT_OF_RANGE rather than
 * cut, since a cut number is another number. */
int rtLogGroupParseBits(const char *pch, size_t cch, uint32_t *pfBits)
{
    if (!cch)
    {
        *pfBits = RTLOGGRPFLAGS_ENABLED | RTLOGGRPFLAGS_LEVEL_1;
        return VINF_SUCCESS;
    }
    uint32_t fBits = 0;
    size_t off = 0;
    while (off < cch)
    {
        char const ch = pch[off++];
        if (ch == '.')
        {
            size_t const offWord = off;
            while (off < cch && pch[off] != '.' && pch[off] != '=')
                off++;
            for (const RTLOGGROUPWORD &Word : g_aGroupWords)
                if (rtLogGroupWordEq(&pch[offWord], off - offWord, Word.pszWord))
                {
                    fBits |= Word.fFlags;
                    break;
                }
            /* An unknown word adds nothing. */
        }
        else if (ch == '=')
        {
            bool fComplement = false;
            if (off < cch && pch[off] == '~')
            {
                fComplement = true;
                off++;
            }
            /* The number is parsed from a bounded copy: the item is not
             * terminated where it ends. */
            char szNum[24];
            size_t const offNum = off;
            while (off < cch && pch[off] != '.' && pch[off] != '=')
                off++;
            size_t const cchNum = off - offNum;
            if (cchNum >= sizeof(szNum))
                return VERR_OUT_OF_RANGE;
            memcpy(szNum, &pch[offNum], cchNum);
            szNum[cchNum] = '\0';
            uint32_t uValue = 0;
            if (RT_SUCCESS(RTStrParseU32Whole(szNum, 0, &uValue)))
                fBits |= fComplement ? ~uValue : uValue;
        }
        /* Anything else between items cannot occur: the pattern stops only at '.' or '='. */
    }
    *pfBits = fBits;
    return VINF_SUCCESS;
}

/** Goes through the items of the text; with fApply false it only checks them. */
int rtLogGroupSettingsWalk(PRTLOGGER pLogger, const char *pszValue, bool fApply)
{
    const char *psz = pszValue;
    for (;;)
    {
        /* The last '+' or ';' before the item enables, the last '-' disables. */
        bool fEnable = true;
        while (*psz && rtLogGroupIsSep(*psz))
        {
            if (*psz == '+' || *psz == ';')
                fEnable = true;
            else if (*psz == '-')
                fEnable = false;
            psz++;
        }
        if (!*psz)
            return VINF_SUCCESS;

        const char *pchItem = psz;
        while (!rtLogGroupIsItemEnd(*psz))
            psz++;
        size_t const cchItem = (size_t)(psz - pchItem);
        size_t cchPat = 0;
        while (cchPat < cchItem && pchItem[cchPat] != '.' && pchItem[cchPat] != '=')
            cchPat++;

        uint32_t fBits = 0;
        int const rc = rtLogGroupParseBits(&pchItem[cchPat], cchItem - cchPat, &fBits);
        if (RT_FAILURE(rc))
            return rc;
        if (!fApply)
            continue;
        bool const fAll = rtLogGroupWordEq(pchItem, cchPat, "all");
        for (uint32_t iGroup = 0; iGroup < pLogger->cGroups; iGroup++)
        {
            const char *pszName = pLogger->papszGroups[iGroup];
            if (!fAll && (!pszName || !rtLogGroupMatch(pchItem, cchPat, pszName)))
                continue;
            if (fEnable)
                pLogger->pafGroups[iGroup] |= fBits;
            else
                pLogger->pafGroups[iGroup] &= ~fBits;
        }
    }
}

} /* namespace */

int rtLogGroupSettingsApply(PRTLOGGER pLogger, const char *pszValue)
{
    if (!RT_VALID_PTR(pszValue))
        return VERR_INVALID_POINTER;

    /* A refused item leaves every group as it was: the whole text is checked
     * before any item is applied. */
    int const rc = rtLogGroupSettingsWalk(pLogger, pszValue, false);
    if (RT_FAILURE(rc))
        return rc;
    return rtLogGroupSettingsWalk(pLogger, pszValue, true);
}
