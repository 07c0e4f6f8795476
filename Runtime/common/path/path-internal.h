/*
 * Small helpers shared by the path syntax modules.
 */
#ifndef TULO_PATH_INTERNAL_H
#define TULO_PATH_INTERNAL_H

#include <tulo/path.h>

/** The style bits of fFlags with the host style resolved (the reserved value
 * passes through, callers refuse it first). */
static inline uint32_t rtPathStyle(uint32_t fFlags)
{
    uint32_t const fStyle = fFlags & RTPATH_STR_F_STYLE_MASK;
    return fStyle == RTPATH_STR_F_STYLE_HOST ? (uint32_t)RTPATH_STYLE : fStyle;
}

/** Whether ch separates components: '/' always, '\' in the DOS style. */
static inline bool rtPathIsSep(char ch, bool fDos)
{
    return ch == '/' || (fDos && ch == '\\');
}

static inline bool rtPathIsLetter(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

/** Whether the string begins with a drive letter and a colon. */
static inline bool rtPathHasDrive(const char *psz)
{
    return rtPathIsLetter(psz[0]) && psz[1] == ':';
}

static inline char rtPathToUpper(char ch)
{
    return ch >= 'a' && ch <= 'z' ? (char)(ch - 'a' + 'A') : ch;
}

/** Length of psz, but at most cchMax (for texts that need not be terminated). */
static inline size_t rtPathStrNLen(const char *psz, size_t cchMax)
{
    size_t cch = 0;
    while (cch < cchMax && psz[cch])
        cch++;
    return cch;
}

/** How a text appended to a path comes out: the characters of the path that
 * stay, whether a separator follows them, and the part of the text behind. */
typedef struct RTPATHAPPENDPLAN
{
    size_t      cchKeep;
    bool        fAddSep;
    const char *pszAppend;
    size_t      cchAppend;
    /** Length of the whole result, terminator excluded. */
    size_t      cchResult;
} RTPATHAPPENDPLAN;

/** Works out appending cchAppend characters of pszAppend to the cchPath
 * characters of pszPath, without writing anything, so that a caller can
 * refuse a result that does not fit while its destination is still intact. */
void rtPathAppendPlan(const char *pszPath, size_t cchPath, const char *pszAppend, size_t cchAppend, bool fDos,
                      RTPATHAPPENDPLAN *pPlan);
/** Writes the planned result into pszDst, which may be pszPath itself and
 * must hold cchResult + 1 characters. */
void rtPathAppendWrite(char *pszDst, const char *pszPath, const RTPATHAPPENDPLAN *pPlan, bool fDos);

#endif
