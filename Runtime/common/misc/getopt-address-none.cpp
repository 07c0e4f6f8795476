/*
 * The address conversion of a program whose options take no addresses
 * (getopt-internal.h): linked as an object ahead of the runtime library, it
 * stands in for getopt-address.cpp, so that no address or UUID parser is
 * taken into the program. A definition of such a kind would have every value
 * refused as malformed; the launcher's option table has none (KelbStub.cpp
 * checks that at compile time).
 */
#include "common/misc/getopt-internal.h"

#include <tulo/err.h>

static int rtGetOptConvertAddressNone(uint32_t uKind, const char *pszValue, PRTGETOPTUNION pValueUnion)
{
    (void)uKind; (void)pszValue; (void)pValueUnion;
    return VERR_GETOPT_INVALID_ARGUMENT_FORMAT;
}

FNRTGETOPTCONVERTADDRESS * const g_pfnRTGetOptConvertAddress = rtGetOptConvertAddressNone;
