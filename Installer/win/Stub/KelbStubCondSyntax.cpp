/*
 * Skip conditions: their syntax, the version numbers they compare and the
 * folder names a file condition begins with (see KelbStubCondSyntax.h).
 *
 * Compiled into the launcher, which has no C runtime: plain loops only.
 */
#include "KelbStubCondSyntax.h"
#include "KelbStubFormat.h"

const char * const g_apszStubCondFolders[STUBCONDFOLDER_COUNT] =
{
    "%ProgramFiles%", "%ProgramFiles(x86)%", "%CommonProgramFiles%", "%SystemRoot%"
};

namespace {

unsigned char stubCondUpper(unsigned char ch)
{
    return ch >= 'a' && ch <= 'z' ? (unsigned char)(ch - 'a' + 'A') : ch;
}

/** Whether the cch bytes at pch begin with psz, ASCII letters in any case. */
bool stubCondStartsWith(const char *pch, size_t cch, const char *psz)
{
    size_t i = 0;
    for (; psz[i]; i++)
        if (i >= cch || stubCondUpper((unsigned char)pch[i]) != stubCondUpper((unsigned char)psz[i]))
            return false;
    return true;
}

size_t stubCondLength(const char *psz)
{
    size_t cch = 0;
    while (psz[cch])
        cch++;
    return cch;
}

bool stubCondHasControl(const char *pch, size_t cch)
{
    for (size_t i = 0; i < cch; i++)
        if ((unsigned char)pch[i] < 0x20 || pch[i] == 0x7f)
            return true;
    return false;
}

bool stubCondIsHex(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

/** "{8-4-4-4-12}" in hexadecimal digits, as the Windows Installer writes product codes. */
STUBCONDERR stubCondParseProduct(const char *pch, size_t cch)
{
    static const char s_szShape[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (cch != sizeof(s_szShape) - 1)
        return STUBCONDERR_PRODUCT;
    for (size_t i = 0; i < cch; i++)
        if (s_szShape[i] == 'X' ? !stubCondIsHex(pch[i]) : pch[i] != s_szShape[i])
            return STUBCONDERR_PRODUCT;
    return STUBCONDERR_OK;
}

STUBCONDERR stubCondParseReg(const char *pch, size_t cch, STUB_CONDITION *pCond)
{
    static const struct { const char *psz; STUBCONDHIVE enmHive; } s_aHives[] =
    {
        { "HKLM\\", STUBCONDHIVE_HKLM }, { "HKCU\\", STUBCONDHIVE_HKCU }, { "HKCR\\", STUBCONDHIVE_HKCR },
        { "HKU\\",  STUBCONDHIVE_HKU },
    };
    size_t offKey = 0;
    for (const auto &Hive : s_aHives)
        if (stubCondStartsWith(pch, cch, Hive.psz))
        {
            pCond->enmHive = Hive.enmHive;
            offKey = stubCondLength(Hive.psz);
            break;
        }
    if (!offKey)
        return STUBCONDERR_HIVE;

    /* The key: up to the first ':', components separated by single '\'. */
    size_t offEnd = offKey;
    while (offEnd < cch && pch[offEnd] != ':')
        offEnd++;
    if (offEnd == offKey)
        return STUBCONDERR_NO_KEY;
    if (pch[offKey] == '\\' || pch[offEnd - 1] == '\\')
        return STUBCONDERR_KEY_ENDS;
    for (size_t i = offKey + 1; i < offEnd; i++)
        if (pch[i] == '\\' && pch[i - 1] == '\\')
            return STUBCONDERR_KEY_EMPTY_PART;
    pCond->pchText = &pch[offKey];
    pCond->cchText = offEnd - offKey;
    pCond->enmTest = STUBCONDTEST_EXISTS;
    if (offEnd == cch)
        return STUBCONDERR_OK;

    /* The value name: up to the first '=', and before it a '>' for a version. */
    size_t const offValue = offEnd + 1;
    size_t offEq = offValue;
    while (offEq < cch && pch[offEq] != '=')
        offEq++;
    size_t offValueEnd = offEq;
    if (offEq < cch && offEq > offValue && pch[offEq - 1] == '>')
    {
        offValueEnd = offEq - 1;
        pCond->enmTest = STUBCONDTEST_VERSION_AT_LEAST;
    }
    else if (offEq < cch)
        pCond->enmTest = STUBCONDTEST_EQUALS;
    if (offValueEnd == offValue)
        return STUBCONDERR_NO_VALUE;
    pCond->pchValue = &pch[offValue];
    pCond->cchValue = offValueEnd - offValue;
    if (offEq == cch)
        return STUBCONDERR_OK;
    pCond->pchData = &pch[offEq + 1];
    pCond->cchData = cch - (offEq + 1);
    if (   pCond->enmTest == STUBCONDTEST_VERSION_AT_LEAST
        && !StubParseVersion(pCond->pchData, pCond->cchData, pCond->auVersion, &pCond->cVersionParts))
        return STUBCONDERR_VERSION;
    return STUBCONDERR_OK;
}

STUBCONDERR stubCondParseFile(const char *pch, size_t cch)
{
    if (!cch)
        return STUBCONDERR_NO_FILE;
    /* Absolute: a drive, a UNC path or one of the folders. */
    STUBCONDFOLDER enmFolder;
    bool const fDrive = cch >= 3 && stubCondUpper((unsigned char)pch[0]) >= 'A' && stubCondUpper((unsigned char)pch[0]) <= 'Z'
                     && pch[1] == ':' && (pch[2] == '\\' || pch[2] == '/');
    bool const fUnc = cch >= 3 && pch[0] == '\\' && pch[1] == '\\' && pch[2] != '\\';
    if (!fDrive && !fUnc && !StubMatchCondFolder(pch, cch, &enmFolder))
        return STUBCONDERR_RELATIVE;
    /* Every '%' begins a folder name; folders stand only at the start. */
    for (size_t i = 0; i < cch; i++)
        if (pch[i] == '%')
        {
            size_t const cchFolder = i == 0 ? StubMatchCondFolder(&pch[i], cch - i, &enmFolder) : 0;
            if (!cchFolder)
                return STUBCONDERR_FOLDER;
            if (cchFolder < cch - i && pch[i + cchFolder] != '\\' && pch[i + cchFolder] != '/')
                return STUBCONDERR_FOLDER_SEPARATOR;
            i += cchFolder - 1;
        }
    /* Windows would find another file than the one named. */
    for (size_t i = fUnc ? 2 : 0; i < cch; i++)
        if (pch[i] == '*' || pch[i] == '?' || pch[i] == '"' || pch[i] == '<' || pch[i] == '>' || pch[i] == '|'
            || (pch[i] == ':' && !(fDrive && i == 1)))
            return STUBCONDERR_PATH_CHAR;
    return STUBCONDERR_OK;
}

} /* anonymous namespace */

size_t StubMatchCondFolder(const char *pch, size_t cch, STUBCONDFOLDER *penmFolder)
{
    for (unsigned i = 0; i < STUBCONDFOLDER_COUNT; i++)
        if (stubCondStartsWith(pch, cch, g_apszStubCondFolders[i]))
        {
            *penmFolder = (STUBCONDFOLDER)i;
            return stubCondLength(g_apszStubCondFolders[i]);
        }
    return 0;
}

bool StubParseVersion(const char *pch, size_t cch, uint32_t *pauParts, unsigned *pcParts)
{
    unsigned cParts = 0;
    size_t off = 0;
    for (;;)
    {
        if (cParts == STUB_COND_VERSION_PARTS || off >= cch || pch[off] < '0' || pch[off] > '9')
            return false;
        uint64_t u = 0;
        while (off < cch && pch[off] >= '0' && pch[off] <= '9')
        {
            u = u * 10 + (uint64_t)(pch[off++] - '0');
            if (u > UINT32_MAX)
                return false;
        }
        pauParts[cParts++] = (uint32_t)u;
        if (off == cch)
            break;
        if (pch[off++] != '.')
            return false;
    }
    *pcParts = cParts;
    return true;
}

int StubCompareVersions(const uint32_t *pau1, unsigned c1, const uint32_t *pau2, unsigned c2)
{
    for (unsigned i = 0; i < c1 || i < c2; i++)
    {
        uint32_t const u1 = i < c1 ? pau1[i] : 0;
        uint32_t const u2 = i < c2 ? pau2[i] : 0;
        if (u1 != u2)
            return u1 < u2 ? -1 : 1;
    }
    return 0;
}

STUBCONDERR StubParseCondition(const char *pszCondition, STUB_CONDITION *pCond)
{
    uint8_t *pbCond = (uint8_t *)pCond;
    for (size_t i = 0; i < sizeof(*pCond); i++)
        pbCond[i] = 0;
    size_t const cch = stubCondLength(pszCondition);
    if (cch >= STUB_PKG_CONDITION_MAX)
        return STUBCONDERR_TOO_LONG;
    if (stubCondHasControl(pszCondition, cch))
        return STUBCONDERR_CONTROL;

    STUBCONDERR enmErr;
    if (stubCondStartsWith(pszCondition, cch, "msi-product:"))
    {
        pCond->enmKind = STUBCONDKIND_MSI_PRODUCT;
        pCond->pchText = pszCondition + 12;
        pCond->cchText = cch - 12;
        enmErr = stubCondParseProduct(pCond->pchText, pCond->cchText);
    }
    else if (stubCondStartsWith(pszCondition, cch, "reg:") || stubCondStartsWith(pszCondition, cch, "reg32:"))
    {
        pCond->enmKind    = STUBCONDKIND_REG;
        pCond->f32BitView = pszCondition[3] == '3';
        size_t const off = pCond->f32BitView ? 6 : 4;
        enmErr = stubCondParseReg(pszCondition + off, cch - off, pCond);
    }
    else if (stubCondStartsWith(pszCondition, cch, "file:"))
    {
        pCond->enmKind = STUBCONDKIND_FILE;
        pCond->pchText = pszCondition + 5;
        pCond->cchText = cch - 5;
        enmErr = stubCondParseFile(pCond->pchText, pCond->cchText);
    }
    else
        enmErr = STUBCONDERR_PREFIX;
    if (enmErr != STUBCONDERR_OK)
        for (size_t i = 0; i < sizeof(*pCond); i++)
            pbCond[i] = 0;
    return enmErr;
}
