/*
 * The printer table of a program that prints none of the %R types in it
 * (format-rt-internal.h): linked as an object ahead of the runtime library,
 * it stands in for format-rt-printers.cpp, so that none of those printers is
 * taken into the program. format-rt.cpp still reads each keyword and takes
 * its arguments; every one of these types then prints "<missing:%R" and its
 * keyword ">", as a custom type nobody registered does, and the conversions
 * after it stay in step.
 */
#include "format-rt-internal.h"

namespace {

size_t rtFmtRtPrintMissing(PFNRTFMTOUTPUT pfnOutput, void *pvArgOutput, const RTFMTRTVALUE *pValue, int cchWidth,
                           int cchPrecision, unsigned fFlags)
{
    (void)cchWidth; (void)cchPrecision; (void)fFlags;
    size_t cchRet = rtFmtRtPut(pfnOutput, pvArgOutput, "<missing:%R", 11);
    cchRet += rtFmtRtPut(pfnOutput, pvArgOutput, pValue->pchKeyword, pValue->cchKeyword);
    return cchRet + rtFmtRtPut(pfnOutput, pvArgOutput, ">", 1);
}

} /* namespace */

const PFNRTFMTRTPRINTER g_apfnRTFmtRtPrinters[kRTFmtRtPrinter_Count] =
{
    rtFmtRtPrintMissing, rtFmtRtPrintMissing, rtFmtRtPrintMissing, rtFmtRtPrintMissing, rtFmtRtPrintMissing,
    rtFmtRtPrintMissing, rtFmtRtPrintMissing, rtFmtRtPrintMissing, rtFmtRtPrintMissing, rtFmtRtPrintMissing,
    rtFmtRtPrintMissing, rtFmtRtPrintMissing, rtFmtRtPrintMissing, rtFmtRtPrintMissing, rtFmtRtPrintMissing,
};
static_assert(kRTFmtRtPrinter_Count == 15, "one entry per printer");
