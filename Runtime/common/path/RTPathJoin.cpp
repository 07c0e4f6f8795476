/*
 * RTPathJoin: two paths joined into a caller buffer.
 */
#include <tulo/path.h>
#include <tulo/err.h>

#include <string.h>

#include "path-internal.h"

int RTPathJoin(char *pszPathDst, size_t cbPathDst, const char *pszPathSrc, const char *pszAppend)
{
    if (!RT_VALID_PTR(pszPathDst) || !RT_VALID_PTR(pszPathSrc))
        return VERR_INVALID_POINTER;
    if (pszAppend && !RT_VALID_PTR(pszAppend))
        return VERR_INVALID_POINTER;

    size_t const cchSrc = strlen(pszPathSrc);
    if (cchSrc >= cbPathDst)
        return VERR_BUFFER_OVERFLOW;

    /* The whole join is measured first: a failed one leaves the destination
     * as it was, also when it is the first path's own buffer. */
    bool const fDos = RTPATH_STYLE == RTPATH_STR_F_STYLE_DOS;
    RTPATHAPPENDPLAN Plan;
    rtPathAppendPlan(pszPathSrc, cchSrc, pszAppend, pszAppend ? strlen(pszAppend) : 0, fDos, &Plan);
    if (Plan.cchResult >= cbPathDst)
        return VERR_BUFFER_OVERFLOW;
    rtPathAppendWrite(pszPathDst, pszPathSrc, &Plan, fDos);
    return VINF_SUCCESS;
}
