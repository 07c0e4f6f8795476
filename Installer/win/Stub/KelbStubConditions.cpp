/*
 * Skip conditions, evaluated just before their package would run (the syntax
 * is KelbStubCondSyntax.cpp's): a product the Windows Installer has
 * installed, a registry key or value in the host's own view, a file. Each
 * answer goes to the run log with what was found, and with --verbose to the
 * console. A condition that cannot be evaluated (a key that cannot be read, a
 * value of a type it does not compare) does not hold: the package then runs,
 * as it would without the condition.
 */
#include "KelbStub.h"
#include "KelbStubCondSyntax.h"
#include "KelbStubLazy.h"

#include <tulo/err.h>
#include <tulo/errconv.h>
#include <tulo/format.h>
#include <tulo/mem.h>
#include <tulo/string.h>
#include <tulo/utf16.h>

#include <string.h>

/** Size of the text saying what a condition found. */
#define STUB_COND_DETAIL_SIZE   768
/** Largest registry data a condition compares, in bytes. */
#define STUB_COND_DATA_MAX      4096

/** The UTF-16 copy of cch bytes of UTF-8 (freed with RTMemFree), or null. */
static PRTUTF16 stubCondUtf16(const char *pch, size_t cch)
{
    PRTUTF16 pwsz = nullptr;
    if (RT_FAILURE(RTStrToUtf16Ex(pch, cch, &pwsz, 0, nullptr)))
        return nullptr;
    return pwsz;
}

/** Opens the key in the host's own view (or the 32-bit one) and, when a value
 * is named, reads it; the Win32 result. */
static LSTATUS stubCondRegRead(HKEY hRoot, PCRTUTF16 pwszKey, PCRTUTF16 pwszValue, bool f32BitView, DWORD *pdwType,
                               uint8_t *pbData, DWORD *pcbData)
{
    HKEY hKey = NULL;
    LSTATUS lrc = STUB_LAZY(Advapi32, RegOpenKeyExW)(hRoot, (LPCWSTR)pwszKey, 0,
                                                     KEY_QUERY_VALUE | (f32BitView ? KEY_WOW64_32KEY : KEY_WOW64_64KEY),
                                                     &hKey);
    if (lrc != ERROR_SUCCESS)
        return lrc;
    if (pwszValue)
        lrc = STUB_LAZY(Advapi32, RegQueryValueExW)(hKey, (LPCWSTR)pwszValue, NULL, pdwType, pbData, pcbData);
    STUB_LAZY(Advapi32, RegCloseKey)(hKey);
    return lrc;
}

/** A string value's text: its units without the terminators, terminated in
 * the buffer (which has room for one more unit); the count of units. */
static size_t stubCondRegText(uint8_t *pbData, DWORD cbData)
{
    PRTUTF16 pwsz = (PRTUTF16)pbData;
    size_t cwc = cbData / sizeof(RTUTF16);
    while (cwc > 0 && !pwsz[cwc - 1])
        cwc--;
    pwsz[cwc] = 0;
    return cwc;
}

/** The version a string value's text holds: dotted numbers, a leading v
 * passed over; false for anything else. */
static bool stubCondTextVersion(PCRTUTF16 pwsz, size_t cwc, uint32_t *pauParts, unsigned *pcParts)
{
    char szVersion[64];
    size_t off = cwc > 0 && (pwsz[0] == 'v' || pwsz[0] == 'V') ? 1 : 0;
    size_t cch = 0;
    for (; off < cwc && cch < sizeof(szVersion) && pwsz[off] < 0x80; off++)
        szVersion[cch++] = (char)pwsz[off];
    return off == cwc && StubParseVersion(szVersion, cch, pauParts, pcParts);
}

/** What a value that exists says to ">=VERSION" or "=DATA"; the detail shows
 * the value (the condition itself is logged beside it). */
static bool stubCondCompareValue(const STUB_CONDITION *pCond, DWORD dwType, uint8_t *pbData, DWORD cbData,
                                 char *pszDetail, size_t cbDetail)
{
    bool const fVersion = pCond->enmTest == STUBCONDTEST_VERSION_AT_LEAST;
    uint32_t auParts[STUB_COND_VERSION_PARTS];
    unsigned cParts = 0;
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ)
    {
        size_t const cwc = stubCondRegText(pbData, cbData);
        PCRTUTF16 pwsz = (PCRTUTF16)pbData;
        RTFmtBuf(pszDetail, cbDetail, "the value is '%ls'", pwsz);
        if (fVersion)
            return stubCondTextVersion(pwsz, cwc, auParts, &cParts)
                && StubCompareVersions(auParts, cParts, pCond->auVersion, pCond->cVersionParts) >= 0;
        PRTUTF16 pwszWanted = stubCondUtf16(pCond->pchData, pCond->cchData);
        bool const fMet = pwszWanted && RTUtf16Length(pwszWanted) == cwc
                       && !memcmp(pwszWanted, pwsz, cwc * sizeof(RTUTF16));
        RTMemFree(pwszWanted);
        return fMet;
    }
    if ((dwType == REG_DWORD && cbData == 4) || (dwType == REG_QWORD && cbData == 8))
    {
        uint64_t uValue = 0;
        memcpy(&uValue, pbData, cbData);
        size_t const cch = RTFmtBuf(pszDetail, cbDetail, "the value is %RU64", uValue);
        /* A DWORD is a version of one part; a QWORD is none. */
        if (fVersion)
        {
            auParts[0] = (uint32_t)uValue;
            return dwType == REG_DWORD && StubCompareVersions(auParts, 1, pCond->auVersion, pCond->cVersionParts) >= 0;
        }
        size_t const cchPrefix = sizeof("the value is ") - 1;
        return cch - cchPrefix == pCond->cchData && !memcmp(&pszDetail[cchPrefix], pCond->pchData, pCond->cchData);
    }
    RTFmtBuf(pszDetail, cbDetail, "the value's type is %u", (unsigned)dwType);
    return false;
}

static HKEY stubCondHive(STUBCONDHIVE enmHive)
{
    switch (enmHive)
    {
        case STUBCONDHIVE_HKCU: return HKEY_CURRENT_USER;
        case STUBCONDHIVE_HKCR: return HKEY_CLASSES_ROOT;
        case STUBCONDHIVE_HKU:  return HKEY_USERS;
        default:                return HKEY_LOCAL_MACHINE;
    }
}

static bool stubCondReg(const STUB_CONDITION *pCond, char *pszDetail, size_t cbDetail)
{
    PRTUTF16 pwszKey   = stubCondUtf16(pCond->pchText, pCond->cchText);
    PRTUTF16 pwszValue = pCond->cchValue ? stubCondUtf16(pCond->pchValue, pCond->cchValue) : nullptr;
    uint8_t *pbData    = (uint8_t *)RTMemAlloc(STUB_COND_DATA_MAX + sizeof(RTUTF16));
    bool fMet = false;
    LSTATUS lrc = ERROR_NOT_ENOUGH_MEMORY;
    DWORD dwType = REG_NONE;
    DWORD cbData = STUB_COND_DATA_MAX;
    if (pwszKey && (pwszValue || !pCond->cchValue) && pbData)
        lrc = stubCondRegRead(stubCondHive(pCond->enmHive), pwszKey, pwszValue, pCond->f32BitView, &dwType, pbData,
                              &cbData);
    if (   (lrc == ERROR_SUCCESS || lrc == ERROR_MORE_DATA)
        && pCond->enmTest == STUBCONDTEST_EXISTS)
    {
        fMet = true;
        RTFmtBuf(pszDetail, cbDetail, "it is there");
    }
    else if (lrc == ERROR_SUCCESS)
        fMet = stubCondCompareValue(pCond, dwType, pbData, cbData, pszDetail, cbDetail);
    else
        RTFmtBuf(pszDetail, cbDetail, "%Rrc", RTErrConvertFromWin32((uint32_t)lrc));
    RTMemFree(pbData);
    RTMemFree(pwszValue);
    RTMemFree(pwszKey);
    return fMet;
}

static bool stubCondMsiProduct(const STUB_CONDITION *pCond, char *pszDetail, size_t cbDetail)
{
    PRTUTF16 pwszProduct = stubCondUtf16(pCond->pchText, pCond->cchText);
    INSTALLSTATE const enmState = pwszProduct ? STUB_LAZY(Msi, MsiQueryProductStateW)((LPCWSTR)pwszProduct)
                                              : INSTALLSTATE_INVALIDARG;
    RTMemFree(pwszProduct);
    RTFmtBuf(pszDetail, cbDetail, "the Windows Installer reports state %d", (int)enmState);
    return enmState == INSTALLSTATE_DEFAULT;
}

/** The folder a file condition begins with, from the registry's 64-bit view,
 * where Windows keeps them for every program: the host's own Program Files
 * whatever the launcher's bitness, and not what the caller's environment
 * says. The UTF-16 path without a trailing separator, or null. */
static PRTUTF16 stubCondFolder(STUBCONDFOLDER enmFolder, char *pszDetail, size_t cbDetail)
{
    static const char * const s_apszValues[] =
    {
        "ProgramFilesDir", "ProgramFilesDir (x86)", "CommonFilesDir", "SystemRoot"
    };
    /* A 32-bit host has only the one Program Files. */
    if (enmFolder == STUBCONDFOLDER_PROGRAM_FILES_X86 && !StubIsWow64())
        enmFolder = STUBCONDFOLDER_PROGRAM_FILES;
    const char *pszKey = enmFolder == STUBCONDFOLDER_SYSTEM_ROOT ? "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                                                                 : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    PRTUTF16 pwszKey   = stubCondUtf16(pszKey, strlen(pszKey));
    PRTUTF16 pwszValue = stubCondUtf16(s_apszValues[enmFolder], strlen(s_apszValues[enmFolder]));
    PRTUTF16 pwszFolder = (PRTUTF16)RTMemAllocZ(STUB_PATH_BUF_SIZE * sizeof(RTUTF16));
    LSTATUS lrc = ERROR_NOT_ENOUGH_MEMORY;
    DWORD dwType = REG_NONE;
    DWORD cbData = (STUB_PATH_BUF_SIZE - 1) * sizeof(RTUTF16);
    if (pwszKey && pwszValue && pwszFolder)
        lrc = stubCondRegRead(HKEY_LOCAL_MACHINE, pwszKey, pwszValue, false /*f32BitView*/, &dwType,
                              (uint8_t *)pwszFolder, &cbData);
    RTMemFree(pwszValue);
    RTMemFree(pwszKey);
    size_t cwc = lrc == ERROR_SUCCESS && dwType == REG_SZ ? stubCondRegText((uint8_t *)pwszFolder, cbData) : 0;
    if (!cwc)
    {
        RTFmtBuf(pszDetail, cbDetail, "%s is not known: %Rrc", g_apszStubCondFolders[enmFolder],
                 lrc == ERROR_SUCCESS ? VERR_WRONG_TYPE : RTErrConvertFromWin32((uint32_t)lrc));
        RTMemFree(pwszFolder);
        return nullptr;
    }
    if (pwszFolder[cwc - 1] == '\\')
        pwszFolder[cwc - 1] = 0;
    return pwszFolder;
}

static bool stubCondFile(const STUB_CONDITION *pCond, char *pszDetail, size_t cbDetail)
{
    STUBCONDFOLDER enmFolder = STUBCONDFOLDER_COUNT;
    size_t const cchFolder = StubMatchCondFolder(pCond->pchText, pCond->cchText, &enmFolder);
    PRTUTF16 pwszFolder = nullptr;
    if (cchFolder)
    {
        pwszFolder = stubCondFolder(enmFolder, pszDetail, cbDetail);
        if (!pwszFolder)
            return false;
    }
    PRTUTF16 pwszRest = stubCondUtf16(&pCond->pchText[cchFolder], pCond->cchText - cchFolder);
    size_t const cwcFolder = pwszFolder ? RTUtf16Length(pwszFolder) : 0;
    size_t const cwcRest   = pwszRest ? RTUtf16Length(pwszRest) : 0;
    PRTUTF16 pwszPath = pwszRest ? (PRTUTF16)RTMemAlloc((cwcFolder + cwcRest + 1) * sizeof(RTUTF16)) : nullptr;
    bool fMet = false;
    if (!pwszPath)
        RTFmtBuf(pszDetail, cbDetail, "%Rrc", VERR_NO_MEMORY);
    else
    {
        if (cwcFolder)
            memcpy(pwszPath, pwszFolder, cwcFolder * sizeof(RTUTF16));
        memcpy(&pwszPath[cwcFolder], pwszRest, (cwcRest + 1) * sizeof(RTUTF16));
#ifndef _WIN64
        /* The host's own System32, not the 32-bit one it is redirected to. */
        PVOID pvRedirection = NULL;
        bool const fRedirectionOff = StubIsWow64() && Wow64DisableWow64FsRedirection(&pvRedirection);
#endif
        DWORD const fAttr = GetFileAttributesW((LPCWSTR)pwszPath);
        DWORD const uError = fAttr == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
#ifndef _WIN64
        if (fRedirectionOff)
            Wow64RevertWow64FsRedirection(pvRedirection);
#endif
        fMet = fAttr != INVALID_FILE_ATTRIBUTES;
        RTFmtBuf(pszDetail, cbDetail, fMet ? "'%ls' is there" : "'%ls': %Rrc", pwszPath, RTErrConvertFromWin32(uError));
    }
    RTMemFree(pwszPath);
    RTMemFree(pwszRest);
    RTMemFree(pwszFolder);
    return fMet;
}

bool StubIsSkipConditionMet(const char *pszCondition, unsigned iPackage, const char *pszName)
{
    STUB_CONDITION Cond;
    char szDetail[STUB_COND_DETAIL_SIZE];
    bool fMet = false;
    /* Checked with the settings before the extraction; a second look costs nothing. */
    if (StubParseCondition(pszCondition, &Cond) != STUBCONDERR_OK)
        RTFmtBuf(szDetail, sizeof(szDetail), "%Rrc", VERR_INVALID_PARAMETER);
    else if (Cond.enmKind == STUBCONDKIND_MSI_PRODUCT)
        fMet = stubCondMsiProduct(&Cond, szDetail, sizeof(szDetail));
    else if (Cond.enmKind == STUBCONDKIND_REG)
        fMet = stubCondReg(&Cond, szDetail, sizeof(szDetail));
    else
        fMet = stubCondFile(&Cond, szDetail, sizeof(szDetail));
    StubRunLogVerbose(fMet ? "Package #%u '%s' skipped: its condition %s holds (%s)"
                           : "Package #%u '%s': its condition %s does not hold (%s)", iPackage, pszName, pszCondition,
                      szDetail);
    return fMet;
}
