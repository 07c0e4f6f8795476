/*
 * The check of a package's settings resource ("SET_nn", KelbStubFormat.h),
 * shared by the launcher (before it extracts anything) and kelb-pack (before
 * it writes the record, and when it lists a launcher), so that both read
 * every record the same way.
 */
#ifndef KELB_STUB_PKG_SETTINGS_H
#define KELB_STUB_PKG_SETTINGS_H

#include "KelbStubFormat.h"

/** What the launcher does with a package, by its file name's suffix. */
typedef enum STUBPKGKIND
{
    STUBPKGKIND_OTHER = 0,      /**< written beside the others (.cab) */
    STUBPKGKIND_MSI,            /**< installed by the Windows Installer */
    STUBPKGKIND_EXE             /**< run as a program */
} STUBPKGKIND;

/** The kind of the zero-terminated file name (".msi", ".exe", in any case). */
STUBPKGKIND StubGetPackageKind(const char *pszFileName);

/** A package's settings as the launcher uses them, in host byte order; the
 * texts point into the record, null when absent. */
typedef struct STUB_PKG_SETTINGS_VIEW
{
    uint32_t    fFlags;
    unsigned    cSuccessCodes;
    unsigned    cRebootCodes;
    uint32_t    auSuccessCodes[STUB_PKG_CODES_MAX];
    uint32_t    auRebootCodes[STUB_PKG_CODES_MAX];
    const char *pszArgs;
    const char *pszArgsPassive;
    const char *pszSkipIf;
    /** The names a Windows Installer package hides, ';' between them. */
    const char *pszHiddenProps;
    /** Where it installs, STUB_MSI_SCOPE_XXX (STUB_MSI_SCOPE_NONE when the
     * record does not say). */
    unsigned    enmMsiScope;
    /** The properties packed for a Windows Installer package, put before
     * the command line's. */
    const char *pszProperties;
    /** Its product code, which an uninstall removes. */
    const char *pszProductCode;
} STUB_PKG_SETTINGS_VIEW;

/** The settings of a package without the resource: no texts, 0 the success
 * code, 3010 and 1641 the restart codes. */
void StubInitPkgSettingsView(STUB_PKG_SETTINGS_VIEW *pView);

/** Why a settings record is refused, in the order the check looks;
 * StubPkgSettingsErrorText says it in words. */
typedef enum STUBSETERR
{
    STUBSETERR_OK = 0,
    STUBSETERR_SHORT,
    STUBSETERR_LONG,
    STUBSETERR_MAGIC,
    STUBSETERR_VERSION,
    STUBSETERR_SIZE,
    STUBSETERR_UNKNOWN_FLAG,
    STUBSETERR_NO_SUCCESS_CODE,
    STUBSETERR_TOO_MANY_CODES,
    STUBSETERR_CODES_WITHOUT_FLAG,
    STUBSETERR_ARGS_TOO_LONG,
    STUBSETERR_CONDITION_TOO_LONG,
    STUBSETERR_HIDDEN_TOO_LONG,
    STUBSETERR_SCOPE,
    STUBSETERR_RESERVED,
    STUBSETERR_PARTS,
    STUBSETERR_TEXT_INNER_TERMINATOR,
    STUBSETERR_TEXT_UNTERMINATED,
    STUBSETERR_TEXT_UTF8,
    STUBSETERR_NOT_RUN,
    STUBSETERR_MSI,
    STUBSETERR_MSI_ONLY,
    STUBSETERR_HIDDEN_NAMES,
    STUBSETERR_CODE_TWICE,
    STUBSETERR_CONDITION,
    STUBSETERR_PROPERTIES_TOO_LONG,
    STUBSETERR_PROPERTIES,
    STUBSETERR_PRODUCT_CODE,
    STUBSETERR_COUNT
} STUBSETERR;

/**
 * Reads a settings record of cb bytes at pv for a package of the given kind;
 * reads nothing past it.
 *
 * @returns STUBSETERR_OK when the launcher can use it, with *pView holding it
 *          (the default code lists when the record gives none); otherwise why
 *          not, and *pView holds the defaults.
 */
STUBSETERR StubCheckPkgSettings(const void *pv, size_t cb, STUBPKGKIND enmKind, STUB_PKG_SETTINGS_VIEW *pView);

/** A short English text of a refusal, to follow "the settings record " in a
 * message (KelbStubSettingsText.cpp: kelb-pack's; the launcher, short of room,
 * says only that the record is damaged). */
const char *StubPkgSettingsErrorText(STUBSETERR enmErr);

/** Whether the zero-terminated text is a product code as a settings record
 * gives it: a GUID in braces, upper-case hexadecimal digits. */
bool StubIsProductCode(const char *psz);

/** Whether uCode is in the list. */
bool StubIsCodeListed(const uint32_t *pauCodes, unsigned cCodes, uint32_t uCode);

#endif /* KELB_STUB_PKG_SETTINGS_H */
