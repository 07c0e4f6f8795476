/*
 * Package settings records: read byte by byte in little-endian order, so that
 * the same code decides on the launcher (x86, x86-64) and in kelb-pack on any
 * host, whatever the alignment of the data. A record that gives a package
 * settings its kind cannot use (arguments for a Windows Installer package,
 * anything for a cabinet file) is refused rather than silently ignored.
 *
 * Compiled into the launcher, which has no C runtime: plain loops only.
 */
#include "KelbStubPkgSettings.h"
#include "KelbStubCondSyntax.h"
#include "KelbStubPkgName.h"

namespace {

bool stubSetSuffixIs(const char *pszName, size_t cch, const char *pszSuffix)
{
    if (cch < 4)
        return false;
    for (size_t i = 0; i < 4; i++)
    {
        char ch = pszName[cch - 4 + i];
        if (ch >= 'A' && ch <= 'Z')
            ch = (char)(ch - 'A' + 'a');
        if (ch != pszSuffix[i])
            return false;
    }
    return true;
}

/** A text of cb bytes: absent (0), or its terminator as its last byte and
 * nowhere else, valid UTF-8 before it. */
STUBSETERR stubSetCheckText(const uint8_t *pb, size_t cb)
{
    if (!cb)
        return STUBSETERR_OK;
    for (size_t i = 0; i + 1 < cb; i++)
        if (!pb[i])
            return STUBSETERR_TEXT_INNER_TERMINATOR;
    if (pb[cb - 1])
        return STUBSETERR_TEXT_UNTERMINATED;
    if (!StubIsValidUtf8(pb, cb - 1))
        return STUBSETERR_TEXT_UTF8;
    return STUBSETERR_OK;
}

void stubSetInitView(STUB_PKG_SETTINGS_VIEW *pView)
{
    uint8_t *pb = (uint8_t *)pView;
    for (size_t i = 0; i < sizeof(*pView); i++)
        pb[i] = 0;
    pView->cSuccessCodes     = 1;
    pView->auSuccessCodes[0] = 0;
    pView->cRebootCodes      = 2;
    pView->auRebootCodes[0]  = 3010;
    pView->auRebootCodes[1]  = STUB_PKG_CODE_REBOOT_INITIATED;
}

STUBSETERR stubSetCheck(const uint8_t *pb, size_t cb, STUBPKGKIND enmKind, STUB_PKG_SETTINGS_VIEW *pView)
{
    if (cb < sizeof(STUB_PKG_SETTINGS))
        return STUBSETERR_SHORT;
    if (cb > STUB_PKG_SETTINGS_MAX_SIZE)
        return STUBSETERR_LONG;
    for (size_t i = 0; i < sizeof(STUB_PKG_SETTINGS_MAGIC); i++)
        if (pb[i] != (uint8_t)STUB_PKG_SETTINGS_MAGIC[i])
            return STUBSETERR_MAGIC;
    if (StubReadU16(pb + offsetof(STUB_PKG_SETTINGS, uVersion)) != STUB_PKG_SETTINGS_VERSION)
        return STUBSETERR_VERSION;
    if (StubReadU16(pb + offsetof(STUB_PKG_SETTINGS, cbRecord)) != cb)
        return STUBSETERR_SIZE;
    uint32_t const fFlags = StubReadU32(pb + offsetof(STUB_PKG_SETTINGS, fFlags));
    if (fFlags & ~STUB_PKG_SETTINGS_F_KNOWN)
        return STUBSETERR_UNKNOWN_FLAG;

    unsigned const cSuccess = pb[offsetof(STUB_PKG_SETTINGS, cSuccessCodes)];
    unsigned const cReboot  = pb[offsetof(STUB_PKG_SETTINGS, cRebootCodes)];
    size_t const cbArgs        = StubReadU16(pb + offsetof(STUB_PKG_SETTINGS, cbArgs));
    size_t const cbArgsPassive = StubReadU16(pb + offsetof(STUB_PKG_SETTINGS, cbArgsPassive));
    size_t const cbSkipIf      = StubReadU16(pb + offsetof(STUB_PKG_SETTINGS, cbSkipIf));
    if (fFlags & STUB_PKG_SETTINGS_F_EXIT_CODES)
    {
        if (!cSuccess)
            return STUBSETERR_NO_SUCCESS_CODE;
        if (cSuccess > STUB_PKG_CODES_MAX || cReboot > STUB_PKG_CODES_MAX)
            return STUBSETERR_TOO_MANY_CODES;
    }
    else if (cSuccess || cReboot)
        return STUBSETERR_CODES_WITHOUT_FLAG;
    if (cbArgs > STUB_PKG_ARGS_MAX || cbArgsPassive > STUB_PKG_ARGS_MAX)
        return STUBSETERR_ARGS_TOO_LONG;
    if (cbSkipIf > STUB_PKG_CONDITION_MAX)
        return STUBSETERR_CONDITION_TOO_LONG;
    size_t const offCodes = sizeof(STUB_PKG_SETTINGS);
    size_t const offArgs  = offCodes + 4 * (size_t)(cSuccess + cReboot);
    if (offArgs + cbArgs + cbArgsPassive + cbSkipIf != cb)
        return STUBSETERR_PARTS;

    STUBSETERR enmErr = stubSetCheckText(pb + offArgs, cbArgs);
    if (enmErr == STUBSETERR_OK)
        enmErr = stubSetCheckText(pb + offArgs + cbArgs, cbArgsPassive);
    if (enmErr == STUBSETERR_OK)
        enmErr = stubSetCheckText(pb + offArgs + cbArgs + cbArgsPassive, cbSkipIf);
    if (enmErr != STUBSETERR_OK)
        return enmErr;

    /* What the kind of package can use. */
    if (enmKind == STUBPKGKIND_OTHER && (fFlags || cbArgs || cbArgsPassive || cbSkipIf))
        return STUBSETERR_NOT_RUN;
    if (enmKind == STUBPKGKIND_MSI && (fFlags || cbArgs || cbArgsPassive))
        return STUBSETERR_MSI;

    if (fFlags & STUB_PKG_SETTINGS_F_EXIT_CODES)
    {
        pView->cSuccessCodes = cSuccess;
        pView->cRebootCodes  = cReboot;
        for (unsigned i = 0; i < cSuccess + cReboot; i++)
        {
            uint32_t const uCode = StubReadU32(pb + offCodes + 4 * (size_t)i);
            /* A code must mean one thing. */
            if (   StubIsCodeListed(pView->auSuccessCodes, i < cSuccess ? i : cSuccess, uCode)
                || (i >= cSuccess && StubIsCodeListed(pView->auRebootCodes, i - cSuccess, uCode)))
                return STUBSETERR_CODE_TWICE;
            if (i < cSuccess)
                pView->auSuccessCodes[i] = uCode;
            else
                pView->auRebootCodes[i - cSuccess] = uCode;
        }
    }
    pView->fFlags = fFlags;
    if (cbArgs)
        pView->pszArgs = (const char *)pb + offArgs;
    if (cbArgsPassive)
        pView->pszArgsPassive = (const char *)pb + offArgs + cbArgs;
    if (cbSkipIf)
    {
        pView->pszSkipIf = (const char *)pb + offArgs + cbArgs + cbArgsPassive;
        STUB_CONDITION Cond;
        if (StubParseCondition(pView->pszSkipIf, &Cond) != STUBCONDERR_OK)
            return STUBSETERR_CONDITION;
    }
    return STUBSETERR_OK;
}

} /* anonymous namespace */

STUBPKGKIND StubGetPackageKind(const char *pszFileName)
{
    size_t cch = 0;
    while (pszFileName[cch])
        cch++;
    if (stubSetSuffixIs(pszFileName, cch, ".msi"))
        return STUBPKGKIND_MSI;
    if (stubSetSuffixIs(pszFileName, cch, ".exe"))
        return STUBPKGKIND_EXE;
    return STUBPKGKIND_OTHER;
}

void StubInitPkgSettingsView(STUB_PKG_SETTINGS_VIEW *pView)
{
    stubSetInitView(pView);
}

bool StubIsCodeListed(const uint32_t *pauCodes, unsigned cCodes, uint32_t uCode)
{
    for (unsigned i = 0; i < cCodes; i++)
        if (pauCodes[i] == uCode)
            return true;
    return false;
}

STUBSETERR StubCheckPkgSettings(const void *pv, size_t cb, STUBPKGKIND enmKind, STUB_PKG_SETTINGS_VIEW *pView)
{
    stubSetInitView(pView);
    STUBSETERR const enmErr = stubSetCheck((const uint8_t *)pv, cb, enmKind, pView);
    if (enmErr != STUBSETERR_OK)
        stubSetInitView(pView);
    return enmErr;
}
