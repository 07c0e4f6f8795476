/*
 * The option values that are addresses (getopt-internal.h): IPv4 addresses
 * and networks, MAC addresses and UUIDs, each converted whole or refused.
 */
#include "common/misc/getopt-internal.h"

#include <tulo/err.h>
#include <tulo/string.h>

static int rtGetOptConvertAddress(uint32_t uKind, const char *pszValue, PRTGETOPTUNION pValueUnion)
{
    switch (uKind)
    {
        case RTGETOPT_VAL_IPV4ADDR:
        {
            RTNETADDRIPV4 Addr;
            if (RTStrParseIPv4Whole(pszValue, &Addr) != VINF_SUCCESS)
                return VERR_GETOPT_INVALID_ARGUMENT_FORMAT;
            pValueUnion->IPv4Addr = Addr;
            return VINF_SUCCESS;
        }

        case RTGETOPT_VAL_IPV4CIDR:
        {
            uint32_t uNetwork = 0;
            uint32_t uNetmask = 0;
            if (RTStrParseIPv4Cidr(pszValue, &uNetwork, &uNetmask) != VINF_SUCCESS)
                return VERR_GETOPT_INVALID_ARGUMENT_FORMAT;
            pValueUnion->CidrIPv4.IPv4Network = uNetwork;
            pValueUnion->CidrIPv4.IPv4Netmask = uNetmask;
            return VINF_SUCCESS;
        }

        case RTGETOPT_VAL_MACADDR:
        {
            /* The MAC parser passes byte conversion warnings through (a field
               too big, text after the last field): only a clean result counts. */
            RTMAC Mac;
            if (RTStrParseMac(pszValue, &Mac) != VINF_SUCCESS)
                return VERR_GETOPT_INVALID_ARGUMENT_FORMAT;
            pValueUnion->MacAddr = Mac;
            return VINF_SUCCESS;
        }

        default:
        {
            RTUUID Uuid;
            if (RTStrParseUuid(&Uuid, pszValue) != VINF_SUCCESS)
                return VERR_GETOPT_INVALID_ARGUMENT_FORMAT;
            pValueUnion->Uuid = Uuid;
            return VINF_SUCCESS;
        }
    }
}

FNRTGETOPTCONVERTADDRESS * const g_pfnRTGetOptConvertAddress = rtGetOptConvertAddress;
