/*
 * RTPathAppendEx, RTPathAppend: append a component to a path in place.
 */
#include <tulo/path.h>
#include <tulo/err.h>

#include <string.h>

#include "path-internal.h"

/** Length of the part of pszPath that trailing separators are never trimmed
 * into: "C:", "C:\", "\", "\\srv\share\" and its shorter forms, or "/". */
static size_t rtPathAppendRootLength(const char *pszPath, bool fDos)
{
    // Outside the DOS style only a leading '/' counts as root, so for "//" the root is 1 and
    // trimming may shorten it to "/".
    if (!fDos)
        return pszPath[0] == '/' ? 1 : 0;
    if (rtPathHasDrive(pszPath))
        return rtPathIsSep(pszPath[2], true) ? 3 : 2;
    if (!rtPathIsSep(pszPath[0], true))
        return 0;
    if (!rtPathIsSep(pszPath[1], true))
        return 1;
    // A doubled separator starts a UNC root: off passes the server name and its separator, then
    // the share name and its separator, so "\\srv\share\" yields 12.
    size_t off = 2;
    while (pszPath[off] && !rtPathIsSep(pszPath[off], true))
        off++;
    if (pszPath[off])
    {
        off++;
        while (pszPath[off] && !rtPathIsSep(pszPath[off], true))
            off++;
        if (pszPath[off])
            off++;
    }
    return off;
}

void rtPathAppendPlan(const char *pszPath, size_t cchPath, const char *pszAppend, size_t cchAppend, bool fDos,
                      RTPATHAPPENDPLAN *pPlan)
{
    size_t cchKeep = cchPath;
    bool   fAddSep = false;
    // An empty path or text leaves the other side unchanged: "" plus "x" gives "x", and "a//" plus
    // "" stays "a//".
    if (!cchPath || !cchAppend)
    { /* The text as it is, or nothing. */ }
    else if (rtPathIsSep(pszPath[cchPath - 1], fDos))
    {
        // The path already ends in a separator, so every leading separator of the text is dropped:
        // "a/" plus "//x" gives "a/x".
        while (cchAppend && rtPathIsSep(*pszAppend, fDos))
        {
            pszAppend++;
            cchAppend--;
        }
        size_t const cchRoot = rtPathAppendRootLength(pszPath, fDos);
        // Separators just before the last one are trimmed, but never into the root: "/a//" keeps 3
        // characters ("/a/"), and "//" with root 1 keeps "/".
        while (cchKeep > 1 && rtPathIsSep(pszPath[cchKeep - 2], fDos) && cchKeep - 1 >= cchRoot)
            cchKeep--;
    }
    else if (rtPathIsSep(*pszAppend, fDos))
    {
        // Leading separators of the text collapse to one, which then serves as the joint: "a" plus
        // "//x" gives "a/x".
        while (cchAppend > 1 && rtPathIsSep(pszAppend[1], fDos))
        {
            pszAppend++;
            cchAppend--;
        }
    }
    else if (!(fDos && cchPath == 2 && rtPathHasDrive(pszPath)))
        fAddSep = true;     /* "C:" + "x" stays drive-relative: "C:x". */

    pPlan->cchKeep   = cchKeep;
    pPlan->fAddSep   = fAddSep;
    pPlan->pszAppend = pszAppend;
    pPlan->cchAppend = cchAppend;
    pPlan->cchResult = cchKeep + (fAddSep ? 1 : 0) + cchAppend;
}

void rtPathAppendWrite(char *pszDst, const char *pszPath, const RTPATHAPPENDPLAN *pPlan, bool fDos)
{
    size_t cch = pPlan->cchKeep;
    // memmove tolerates the overlap when pszDst is pszPath.
    memmove(pszDst, pszPath, cch);
    if (pPlan->fAddSep)
        pszDst[cch++] = fDos ? '\\' : '/';
    if (pPlan->cchAppend)   /* the text may be absent */
        memmove(&pszDst[cch], pPlan->pszAppend, pPlan->cchAppend);
    pszDst[pPlan->cchResult] = '\0';
}

int RTPathAppendEx(char *pszPath, size_t cbPathDst, const char *pszAppend, size_t cchAppendMax, uint32_t fFlags)
{
    if (!RT_VALID_PTR(pszPath))
        return VERR_INVALID_POINTER;
    if (pszAppend && !RT_VALID_PTR(pszAppend))
        return VERR_INVALID_POINTER;
    if (   (fFlags & ~RTPATH_STR_F_STYLE_MASK)
        || (fFlags & RTPATH_STR_F_STYLE_MASK) == RTPATH_STR_F_STYLE_RESERVED)
        return VERR_INVALID_FLAGS;
    size_t const cchPath = rtPathStrNLen(pszPath, cbPathDst);
    // A path with no terminator inside cbPathDst measures exactly cbPathDst and is refused.
    if (cchPath >= cbPathDst)
        return VERR_INVALID_PARAMETER;
    if (!pszAppend)
        return VINF_SUCCESS;
    size_t const cchAppend = rtPathStrNLen(pszAppend, cchAppendMax);
    if (!cchAppend)
        return VINF_SUCCESS;

    /* Nothing is written before the whole result is known to fit. */
    bool const fDos = rtPathStyle(fFlags) == RTPATH_STR_F_STYLE_DOS;
    RTPATHAPPENDPLAN Plan;
    rtPathAppendPlan(pszPath, cchPath, pszAppend, cchAppend, fDos, &Plan);
    // The terminator needs one more byte, so a result as long as the buffer is refused with the
    // buffer untouched.
    if (Plan.cchResult >= cbPathDst)
        return VERR_BUFFER_OVERFLOW;
    rtPathAppendWrite(pszPath, pszPath, &Plan, fDos);
    return VINF_SUCCESS;
}

int RTPathAppend(char *pszPath, size_t cbPathDst, const char *pszAppend)
{
    // A maximum with all bits set makes the text's terminator its only end.
    return RTPathAppendEx(pszPath, cbPathDst, pszAppend, ~(size_t)0, RTPATH_STR_F_STYLE_HOST);
}
