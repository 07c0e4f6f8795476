/* The default logger's group table and its consistency check. */
#ifndef TULO_LOG_DEFAULT_H
#define TULO_LOG_DEFAULT_H

#include "common/log/log-groups-product.h"

RT_C_DECLS_BEGIN

/** The runtime's groups and the product's. */
#define RTLOG_DEFAULT_GROUP_COUNT 414u
static_assert(LOG_GROUP_END == RTLOG_DEFAULT_GROUP_COUNT, "the product group list and the table size disagree");

/** A product group as defined: its number and its symbol. */
typedef struct RTLOGGROUPDEF
{
    unsigned    iGroup;
    const char *pszSymbol;
} RTLOGGROUPDEF;

extern const char * const   g_apszRTLogDefaultGroups[RTLOG_DEFAULT_GROUP_COUNT];
extern const RTLOGGROUPDEF  g_aRTLogProductGroupDefs[RTLOG_DEFAULT_GROUP_COUNT - RTLOGGROUP_FIRST_USER];

/** Compares each defined group's symbol with the table's text and prints
 * "%s='%s' expects '%s'" on standard output for every mismatch; returns
 * their number. */
unsigned rtLogDefaultCheckGroups(const char * const *papszGroups, const RTLOGGROUPDEF *paDefs, unsigned cDefs);

RT_C_DECLS_END

#endif
