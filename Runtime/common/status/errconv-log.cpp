/* Release-log report of unmapped NT statuses, through the logger's hook. */
#include "errconv-internal.h"

FNRTERRCONVLOGREL *g_pfnrtErrConvertLogRel = nullptr;

void rtErrConvertLogUnhandledNtStatus(int32_t rcNt, unsigned uLine)
{
    FNRTERRCONVLOGREL * const pfnLogRel = g_pfnrtErrConvertLogRel;
    if (pfnLogRel)
        pfnLogRel(rcNt, uLine);
}
