/* Internal to the platform error conversion. */
#ifndef TULO_ERRCONV_INTERNAL_H
#define TULO_ERRCONV_INTERNAL_H

#include <stdint.h>

/** Writes the release-log report of an NT status without a mapping: two
 * records, the assertion location (uLine in the conversion's module) and
 * "Unhandled error %#lx (%lu)". Set by the logger once a release logger
 * exists, so that the conversion does not pull the logger into programs
 * that have none. */
typedef void FNRTERRCONVLOGREL(int32_t rcNt, unsigned uLine);
extern FNRTERRCONVLOGREL *g_pfnrtErrConvertLogRel;

/** Reports an NT status without a mapping to the release log, when there is one. */
void rtErrConvertLogUnhandledNtStatus(int32_t rcNt, unsigned uLine);

#endif
