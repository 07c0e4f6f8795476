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
#include "KelbStubMsiProps.h"
#include "KelbStubPkgName.h"

namespace {

// Compares the last four bytes of the name with pszSuffix, folding only ASCII A-Z to lower case,
// so pszSuffix must be four lower-case bytes; a name shorter than four bytes never matches, and
// "Setup.MSI" matches ".msi".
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
    // A size of zero means the record leaves this text out, which is accepted without looking at
    // any bytes.
    if (!cb)
        return STUBSETERR_OK;
    // The loop stops before the last byte, so an early zero is caught here and the last byte is
    // checked on its own; this way a reader sees the whole text and no bytes hide behind a
    // terminator.
    for (size_t i = 0; i + 1 < cb; i++)
        if (!pb[i])
            return STUBSETERR_TEXT_INNER_TERMINATOR;
    if (pb[cb - 1])
        return STUBSETERR_TEXT_UNTERMINATED;
    // The terminator is left out of the UTF-8 check.
    if (!StubIsValidUtf8(pb, cb - 1))
        return STUBSETERR_TEXT_UTF8;
    return STUBSETERR_OK;
}

// Clears every byte of the view, so flags, counts and texts start at zero, then sets the default
// lists: one success code (0) and two restart codes.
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

/** Names separated by ';', each StubIsMsiPropertyName. */
bool stubSetIsNameList(const char *psz)
{
    // Splits on ';' and hands each piece, with its length, to StubIsMsiPropertyName; an empty
    // piece from a leading, trailing or doubled ';' is handed on with length 0. For "A;B" the
    // first piece has length 1, psz moves on by 2, and the second piece ends at the terminator,
    // giving true.
    for (;;)
    {
        size_t cch = 0;
        while (psz[cch] && psz[cch] != ';')
            cch++;
        if (!StubIsMsiPropertyName(psz, cch))
            return false;
        if (!psz[cch])
            return true;
        psz += cch + 1;
    }
}

// Checks run in the order of STUBSETERR: bounds, magic, version, layout, flags, codes, text sizes,
// then text contents and what the kind allows. The view is written only at the end, after the
// whole layout has been checked.
STUBSETERR stubSetCheck(const uint8_t *pb, size_t cb, STUBPKGKIND enmKind, STUB_PKG_SETTINGS_VIEW *pView)
{
    // The V1 size is tested first so that the fixed fields read before the version is known lie
    // inside the record.
    if (cb < STUB_PKG_SETTINGS_V1_SIZE)
        return STUBSETERR_SHORT;
    if (cb > STUB_PKG_SETTINGS_MAX_SIZE)
        return STUBSETERR_LONG;
    for (size_t i = 0; i < sizeof(STUB_PKG_SETTINGS_MAGIC); i++)
        if (pb[i] != (uint8_t)STUB_PKG_SETTINGS_MAGIC[i])
            return STUBSETERR_MAGIC;
    /* Each version's header and the texts it has, in the order they follow
       the codes: a later text is one more size field here. */
    static const uint8_t s_acbHeader[] =
    {
        0, STUB_PKG_SETTINGS_V1_SIZE, STUB_PKG_SETTINGS_V2_SIZE, STUB_PKG_SETTINGS_V3_SIZE
    };
    // Texts per version, indexed by version (0 is refused): three in version 1, a fourth (the
    // hidden names) in version 2, and properties and product code in version 3.
    static const uint8_t s_acTexts[]   = { 0, 3, 4, 6 };
    static const uint8_t s_aoffTextSizes[] =
    {
        offsetof(STUB_PKG_SETTINGS, cbArgs), offsetof(STUB_PKG_SETTINGS, cbArgsPassive),
        offsetof(STUB_PKG_SETTINGS, cbSkipIf), offsetof(STUB_PKG_SETTINGS, cbHiddenProps),
        offsetof(STUB_PKG_SETTINGS, cbProperties), offsetof(STUB_PKG_SETTINGS, cbProductCode)
    };
    static const uint16_t s_acbTextMax[] =
    {
        STUB_PKG_ARGS_MAX, STUB_PKG_ARGS_MAX, STUB_PKG_CONDITION_MAX, STUB_PKG_HIDDEN_MAX, STUB_PKG_PROPS_MAX,
        STUB_PKG_PRODUCT_CODE_SIZE
    };
    static const uint8_t s_aenmTextTooLong[] =
    {
        STUBSETERR_ARGS_TOO_LONG, STUBSETERR_ARGS_TOO_LONG, STUBSETERR_CONDITION_TOO_LONG, STUBSETERR_HIDDEN_TOO_LONG,
        STUBSETERR_PROPERTIES_TOO_LONG, STUBSETERR_PRODUCT_CODE
    };
    // s_aoffTextSizes holds uint8_t entries, so its sizeof is its element count; s_acbTextMax
    // holds uint16_t, hence the division in the assertion below.
    enum { STUB_SET_TEXTS = sizeof(s_aoffTextSizes) };
    static_assert(sizeof(s_acbHeader) == STUB_PKG_SETTINGS_VERSION + 1 && sizeof(s_acTexts) == sizeof(s_acbHeader),
                  "a header size and a text count for each version");
    static_assert(sizeof(s_acbTextMax) / sizeof(s_acbTextMax[0]) == STUB_SET_TEXTS
                  && sizeof(s_aenmTextTooLong) == STUB_SET_TEXTS, "a limit for each text");
    unsigned const uVersion = StubReadU16(pb + offsetof(STUB_PKG_SETTINGS, uVersion));
    if (uVersion < 1 || uVersion > STUB_PKG_SETTINGS_VERSION)
        return STUBSETERR_VERSION;
    size_t const cbHeader = s_acbHeader[uVersion];
    unsigned const cTexts = s_acTexts[uVersion];
    if (cb < cbHeader)
        return STUBSETERR_SHORT;
    // The stored record size must equal cb exactly.
    if (StubReadU16(pb + offsetof(STUB_PKG_SETTINGS, cbRecord)) != cb)
        return STUBSETERR_SIZE;
    uint32_t const fFlags = StubReadU32(pb + offsetof(STUB_PKG_SETTINGS, fFlags));
    if (fFlags & ~STUB_PKG_SETTINGS_F_KNOWN)
        return STUBSETERR_UNKNOWN_FLAG;

    unsigned const cSuccess = pb[offsetof(STUB_PKG_SETTINGS, cSuccessCodes)];
    unsigned const cReboot  = pb[offsetof(STUB_PKG_SETTINGS, cRebootCodes)];
    size_t acbTexts[STUB_SET_TEXTS];
    // Size fields a version lacks are never read and count as zero, so later checks treat those
    // texts as absent.
    for (unsigned i = 0; i < STUB_SET_TEXTS; i++)
        acbTexts[i] = i < cTexts ? StubReadU16(pb + s_aoffTextSizes[i]) : 0;
    unsigned const enmScope = uVersion >= 2 ? pb[offsetof(STUB_PKG_SETTINGS, enmMsiScope)] : STUB_MSI_SCOPE_NONE;
    // Without the exit-codes flag both counts must be zero and the view keeps its default lists.
    if (fFlags & STUB_PKG_SETTINGS_F_EXIT_CODES)
    {
        if (!cSuccess)
            return STUBSETERR_NO_SUCCESS_CODE;
        if (cSuccess > STUB_PKG_CODES_MAX || cReboot > STUB_PKG_CODES_MAX)
            return STUBSETERR_TOO_MANY_CODES;
    }
    else if (cSuccess || cReboot)
        return STUBSETERR_CODES_WITHOUT_FLAG;
    // Bounding each size before the offsets are summed keeps offEnd from overflowing.
    for (unsigned i = 0; i < STUB_SET_TEXTS; i++)
        if (acbTexts[i] > s_acbTextMax[i])
            return (STUBSETERR)s_aenmTextTooLong[i];
    if (enmScope > STUB_MSI_SCOPE_UNKNOWN)
        return STUBSETERR_SCOPE;
    if (uVersion >= 2 && pb[offsetof(STUB_PKG_SETTINGS, bReserved)])
        return STUBSETERR_RESERVED;
    size_t const offCodes = cbHeader;
    // Each code takes four bytes, success codes first. For example, one success code and two
    // restart codes put the first text at cbHeader + 12.
    size_t const offTexts = offCodes + 4 * (size_t)(cSuccess + cReboot);
    size_t aoffTexts[STUB_SET_TEXTS];
    size_t offEnd = offTexts;
    for (unsigned i = 0; i < STUB_SET_TEXTS; i++)
    {
        aoffTexts[i] = offEnd;
        offEnd += acbTexts[i];
    }
    // The header, codes and texts must fill the record exactly, with no gap and no trailing bytes.
    if (offEnd != cb)
        return STUBSETERR_PARTS;
    for (unsigned i = 0; i < STUB_SET_TEXTS; i++)
    {
        STUBSETERR const enmErr = stubSetCheckText(pb + aoffTexts[i], acbTexts[i]);
        if (enmErr != STUBSETERR_OK)
            return enmErr;
    }
    size_t const cbArgs = acbTexts[0], cbArgsPassive = acbTexts[1], cbSkipIf = acbTexts[2], cbHidden = acbTexts[3];
    size_t const cbProps = acbTexts[4], cbProductCode = acbTexts[5];

    /* What the kind of package can use. */
    if (enmKind == STUBPKGKIND_OTHER && (fFlags || cbArgs || cbArgsPassive || cbSkipIf))
        return STUBSETERR_NOT_RUN;
    // A Windows Installer package may carry only the keep-on-uninstall flag and no command
    // arguments.
    if (   enmKind == STUBPKGKIND_MSI
        && ((fFlags & ~STUB_PKG_SETTINGS_F_KEEP_ON_UNINSTALL) || cbArgs || cbArgsPassive))
        return STUBSETERR_MSI;
    // Hidden names, packed properties, a product code, a scope and keep-on-uninstall only make
    // sense for a Windows Installer package.
    if (   enmKind != STUBPKGKIND_MSI
        && (   cbHidden || cbProps || cbProductCode || enmScope != STUB_MSI_SCOPE_NONE
            || (fFlags & STUB_PKG_SETTINGS_F_KEEP_ON_UNINSTALL)))
        return STUBSETERR_MSI_ONLY;
    // The text was checked to end in its terminator above, so the list scan stays inside the
    // record.
    if (cbHidden && !stubSetIsNameList((const char *)pb + aoffTexts[3]))
        return STUBSETERR_HIDDEN_NAMES;
    const char *pchBad;
    size_t cchBad;
    // Only the verdict is used; the location of the bad part is discarded here.
    if (cbProps && StubCheckMsiPropText((const char *)pb + aoffTexts[4], &pchBad, &cchBad) != STUBPROPERR_OK)
        return STUBSETERR_PROPERTIES;
    if (cbProductCode && !StubIsProductCode((const char *)pb + aoffTexts[5]))
        return STUBSETERR_PRODUCT_CODE;

    if (fFlags & STUB_PKG_SETTINGS_F_EXIT_CODES)
    {
        pView->cSuccessCodes = cSuccess;
        pView->cRebootCodes  = cReboot;
        for (unsigned i = 0; i < cSuccess + cReboot; i++)
        {
            // A success code is compared with the success codes before it; a restart code with
            // every success code and the restart codes before it. Success {0} with restart {0}
            // fails at i = 1.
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
    // The text pointers point into pb, so the record must outlive the view.
    pView->fFlags = fFlags;
    if (cbArgs)
        pView->pszArgs = (const char *)pb + aoffTexts[0];
    if (cbArgsPassive)
        pView->pszArgsPassive = (const char *)pb + aoffTexts[1];
    if (cbHidden)
        pView->pszHiddenProps = (const char *)pb + aoffTexts[3];
    if (cbProps)
        pView->pszProperties = (const char *)pb + aoffTexts[4];
    if (cbProductCode)
        pView->pszProductCode = (const char *)pb + aoffTexts[5];
    pView->enmMsiScope = enmScope;
    if (cbSkipIf)
    {
        // The condition is parsed only to test its syntax; Cond is then dropped. A failure here
        // leaves a filled view, which StubCheckPkgSettings clears.
        pView->pszSkipIf = (const char *)pb + aoffTexts[2];
        STUB_CONDITION Cond;
        if (StubParseCondition(pView->pszSkipIf, &Cond) != STUBCONDERR_OK)
            return STUBSETERR_CONDITION;
    }
    return STUBSETERR_OK;
}

} /* anonymous namespace */

// The loop stops at the first wrong byte, so a shorter text fails on its terminator before any
// byte beyond it is read; lower-case digits are refused.
bool StubIsProductCode(const char *psz)
{
    /* {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case hexadecimal digits,
       as the Windows Installer writes and compares them. */
    for (unsigned i = 0; i < STUB_PKG_PRODUCT_CODE_SIZE - 1; i++)
    {
        char const ch = psz[i];
        bool const fOk = i == 0 ? ch == '{'
                       : i == STUB_PKG_PRODUCT_CODE_SIZE - 2 ? ch == '}'
                       : i == 9 || i == 14 || i == 19 || i == 24 ? ch == '-'
                       : (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F');
        if (!fOk)
            return false;
    }
    // The byte after the closing brace must end the text.
    return !psz[STUB_PKG_PRODUCT_CODE_SIZE - 1];
}

// Decided only by the last suffix: "setup.msi.exe" is a program, while "x.MSI" is a Windows
// Installer package.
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

// A linear search; an empty list never matches.
bool StubIsCodeListed(const uint32_t *pauCodes, unsigned cCodes, uint32_t uCode)
{
    for (unsigned i = 0; i < cCodes; i++)
        if (pauCodes[i] == uCode)
            return true;
    return false;
}

// The view is reset before the check and again on failure, so a refused record never leaves codes
// or text pointers from a partial read.
STUBSETERR StubCheckPkgSettings(const void *pv, size_t cb, STUBPKGKIND enmKind, STUB_PKG_SETTINGS_VIEW *pView)
{
    stubSetInitView(pView);
    STUBSETERR const enmErr = stubSetCheck((const uint8_t *)pv, cb, enmKind, pView);
    if (enmErr != STUBSETERR_OK)
        stubSetInitView(pView);
    return enmErr;
}
