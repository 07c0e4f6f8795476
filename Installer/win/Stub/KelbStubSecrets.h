/*
 * Property values kept out of what the launcher writes and shows: the values
 * of the Windows Installer properties a package hides (its
 * MsiHiddenProperties, packed by kelb-pack) or that --hidden-prop names. The
 * installer still gets the property text as it is; the run log, the console
 * and every message get the values as STUB_SECRET_MASK.
 *
 * Portable (no platform calls): the host tests drive it directly.
 */
#ifndef KELB_STUB_SECRETS_H
#define KELB_STUB_SECRETS_H

#include "KelbStubMsiProps.h"

#include <stddef.h>
#include <stdint.h>

/** What a hidden value reads as. */
#define STUB_SECRET_MASK "**********"

/** Marks a property hidden (--hidden-prop NAME). VERR_INVALID_NAME for
 * something that is no property name, VERR_NO_MEMORY. */
int    StubAddHiddenProp(const char *pszName);
/** Marks the names of a list ("A;B", a package's) hidden. */
int    StubAddHiddenPropList(const char *pszList);
/** Whether pszName (of cchName bytes) is marked hidden, in any case: masking
 * a value too many hurts less than showing one. */
bool   StubIsHiddenProp(const char *pchName, size_t cchName);

/** Takes the values of the hidden properties in the final property text:
 * from now on StubMaskSecrets masks them, in every spelling that text and
 * a command line give them. VERR_NO_MEMORY. */
int    StubCollectSecrets(const char *pszMsiArgs);
/** Whether there is any value to mask. */
bool   StubHasSecrets(void);
/**
 * The cch bytes at pch with every hidden value replaced by STUB_SECRET_MASK.
 *
 * @returns null when nothing is to be masked (the text is used as it is);
 *          otherwise a zero-terminated copy for RTMemFree, its length in
 *          *pcchOut. A text that cannot be copied for want of memory is
 *          returned as the mask alone, never as it was.
 */
char  *StubMaskSecrets(const char *pch, size_t cch, size_t *pcchOut);
/** StubMaskSecrets of a zero-terminated text: the text itself when nothing
 * is to be masked. Free the result with StubFreeMasked(result, psz). */
const char *StubMaskSecretsText(const char *psz);
void   StubFreeMasked(const char *pszMasked, const char *pszOriginal);
/** Forgets every name and value. */
void   StubResetSecrets(void);

#endif /* KELB_STUB_SECRETS_H */
