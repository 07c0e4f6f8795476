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
} STUB_PKG_SETTINGS_VIEW;

/** The settings of a package without the resource: no texts, 0 the success
 * code, 3010 and 1641 the restart codes. */
void StubInitPkgSettingsView(STUB_PKG_SETTINGS_VIEW *pView);

/**
 * Reads a settings record of cb bytes at pv for a package of the given kind;
 * reads nothing past it.
 *
 * @returns nullptr when the launcher can use it, with *pView holding it (the
 *          default code lists when the record gives none); otherwise a short
 *          static English text saying what is wrong, to follow "the settings
 *          record " in a message, and *pView holds the defaults.
 */
const char *StubCheckPkgSettings(const void *pv, size_t cb, STUBPKGKIND enmKind, STUB_PKG_SETTINGS_VIEW *pView);

/** Whether uCode is in the list. */
bool StubIsCodeListed(const uint32_t *pauCodes, unsigned cCodes, uint32_t uCode);

#endif /* KELB_STUB_PKG_SETTINGS_H */
