/*
 * Between the option parser and the conversions of the values few programs
 * take: IPv4 addresses and networks, MAC addresses and UUIDs. getopt.cpp
 * reaches them through this pointer; getopt-address.cpp sets it to the real
 * conversion. A program whose options take none of these kinds links
 * getopt-address-none.cpp ahead of the runtime library instead, so that
 * neither the conversion nor the parsers it calls are taken into it.
 */
#ifndef TULO_GETOPT_INTERNAL_H
#define TULO_GETOPT_INTERNAL_H

#include <tulo/getopt.h>

/** Converts pszValue for a definition of kind uKind (RTGETOPT_VAL_IPV4ADDR,
 * _IPV4CIDR, _MACADDR or _UUID); VERR_GETOPT_INVALID_ARGUMENT_FORMAT for a
 * value that is not one. */
typedef int FNRTGETOPTCONVERTADDRESS(uint32_t uKind, const char *pszValue, PRTGETOPTUNION pValueUnion);
extern FNRTGETOPTCONVERTADDRESS * const g_pfnRTGetOptConvertAddress;

#endif
