/*
 * Windows Installer property text ("NAME=VALUE NAME2=\"a b\""), read as the
 * installer reads it. Shared by the launcher (its command line, the
 * properties packed per package, the values it hides) and kelb-pack (which
 * refuses packed properties the installer would refuse or misread).
 *
 * Portable and without allocation: the host tests drive it directly.
 */
#ifndef KELB_STUB_MSI_PROPS_H
#define KELB_STUB_MSI_PROPS_H

#include <stddef.h>
#include <stdint.h>

/** One NAME=VALUE of a Windows Installer property text, pointing into it.
 * The value is as written: quotes and doubled quotes included. */
typedef struct STUB_MSI_PROP
{
    const char *pchName;
    size_t      cchName;
    const char *pchValue;
    size_t      cchValue;
} STUB_MSI_PROP;

/**
 * The next property of the property text at *ppsz, as the Windows Installer
 * reads it: items are separated by blanks outside quotes; in a value a quote
 * opens or closes a quoted part, and "" inside one stands for one quote. An
 * item without '=' after a name (a switch, say) is passed over. A quote
 * left open runs to the end of the text.
 *
 * @returns true with *pProp and *ppsz behind the item; false at the end.
 */
bool   StubNextMsiProp(const char **ppsz, STUB_MSI_PROP *pProp);
/** The value as the installer takes it, without its quotes, into pszBuf of
 * at least pProp->cchValue + 1 bytes; returns its length. */
size_t StubMsiPropValue(const STUB_MSI_PROP *pProp, char *pszBuf);
/** Whether the property text gives the property pszName (compared as the
 * installer does, by case) a value; the last one given goes to *pProp. */
bool   StubFindMsiProp(const char *pszText, const char *pszName, STUB_MSI_PROP *pProp);
/** Whether the text's double quotes pair up. The installer reads a quote
 * inside a quoted value written twice as one quote, which keeps the count
 * even: an odd count leaves a value open, and that value would swallow every
 * property behind it. */
bool   StubAreMsiQuotesBalanced(const char *pszText);

/** Why a packed property text is refused. */
typedef enum STUBPROPERR
{
    STUBPROPERR_OK = 0,
    STUBPROPERR_QUOTES,         /**< the quotes do not pair up */
    STUBPROPERR_NOT_PROPERTY,   /**< an item is no NAME=VALUE */
    STUBPROPERR_NAME,           /**< a name with a character other than letters, digits, '_' and '.' */
    STUBPROPERR_PRIVATE         /**< a name with a lower-case letter, which the installer takes from no command line */
} STUBPROPERR;

/**
 * Checks a property text packed for one package: public properties only,
 * each NAME=VALUE, every quote paired.
 *
 * @returns STUBPROPERR_OK, or why not with the offending item (its whole
 *          text, from the start of its name) in *ppchItem and *pcchItem.
 */
STUBPROPERR StubCheckMsiPropText(const char *pszText, const char **ppchItem, size_t *pcchItem);

#endif /* KELB_STUB_MSI_PROPS_H */
