/*
 * Hidden property values: which names are hidden, what their values are in
 * this run's property text, and the masking of those values in any text the
 * launcher writes or shows. A value is masked wherever it occurs, not only
 * after its name: the run log also takes the command line and the Windows
 * Installer's own log, where it stands in other company. A short value so
 * masks more than itself; that is the price of never showing it.
 *
 * Compiled into the launcher, which has no C runtime: the runtime's memory
 * functions and plain loops only.
 */
#include "KelbStubSecrets.h"
#include "KelbStubFormat.h"

#include <tulo/err.h>
#include <tulo/mem.h>

#include <string.h>

/** The hidden names, ';' between them; null while there are none. */
static char   *g_pszStubHiddenNames = nullptr;
static size_t  g_cchStubHiddenNames = 0;
/** The spellings of the hidden values, each zero-terminated, the last
 * followed by an empty one; null while there are none. */
static char   *g_pachStubSecrets = nullptr;

/* RTStrCompareAsciiNoCaseN would do, but nothing else in the launcher links
   it, and with its code point reader it costs the x86 launcher 156 bytes
   more than this loop over names that are plain ASCII. */
static bool stubEqualsAsciiNoCase(const char *pch1, const char *pch2, size_t cch)
{
    for (size_t i = 0; i < cch; i++)
    {
        char ch1 = pch1[i], ch2 = pch2[i];
        if (ch1 >= 'a' && ch1 <= 'z')
            ch1 = (char)(ch1 - 'a' + 'A');
        if (ch2 >= 'a' && ch2 <= 'z')
            ch2 = (char)(ch2 - 'a' + 'A');
        if (ch1 != ch2)
            return false;
    }
    return true;
}

bool StubIsHiddenProp(const char *pchName, size_t cchName)
{
    const char *psz = g_pszStubHiddenNames;
    while (psz && *psz)
    {
        size_t cch = 0;
        while (psz[cch] && psz[cch] != ';')
            cch++;
        if (cch == cchName && stubEqualsAsciiNoCase(psz, pchName, cch))
            return true;
        psz += cch + (psz[cch] ? 1 : 0);
    }
    return false;
}

static int stubAddHiddenName(const char *pchName, size_t cchName)
{
    if (!StubIsMsiPropertyName(pchName, cchName))
        return VERR_INVALID_NAME;
    if (StubIsHiddenProp(pchName, cchName))
        return VINF_SUCCESS;
    size_t const cchNew = g_cchStubHiddenNames + (g_cchStubHiddenNames ? 1 : 0) + cchName;
    char *pszNew = (char *)RTMemRealloc(g_pszStubHiddenNames, cchNew + 1);
    if (!pszNew)
        return VERR_NO_MEMORY;
    if (g_cchStubHiddenNames)
        pszNew[g_cchStubHiddenNames++] = ';';
    memcpy(&pszNew[g_cchStubHiddenNames], pchName, cchName);
    pszNew[cchNew] = '\0';
    g_pszStubHiddenNames = pszNew;
    g_cchStubHiddenNames = cchNew;
    return VINF_SUCCESS;
}

int StubAddHiddenProp(const char *pszName)
{
    return stubAddHiddenName(pszName, strlen(pszName));
}

int StubAddHiddenPropList(const char *pszList)
{
    for (;;)
    {
        size_t cch = 0;
        while (pszList[cch] && pszList[cch] != ';')
            cch++;
        int const rc = stubAddHiddenName(pszList, cch);
        if (RT_FAILURE(rc))
            return rc;
        if (!pszList[cch])
            return VINF_SUCCESS;
        pszList += cch + 1;
    }
}

/** Appends a spelling (when not empty and not there yet) to the list at
 * pach, which has room for it; *pcch is the list's length so far. */
static void stubAddSpelling(char *pach, size_t *pcch, const char *pch, size_t cch)
{
    if (!cch)
        return;
    for (size_t off = 0; off < *pcch;)
    {
        size_t const cchHave = strlen(&pach[off]);
        if (cchHave == cch && !memcmp(&pach[off], pch, cch))
            return;
        off += cchHave + 1;
    }
    memcpy(&pach[*pcch], pch, cch);
    pach[*pcch + cch] = '\0';
    *pcch += cch + 1;
}

int StubCollectSecrets(const char *pszMsiArgs)
{
    RTMemFree(g_pachStubSecrets);
    g_pachStubSecrets = nullptr;
    if (!g_pszStubHiddenNames)
        return VINF_SUCCESS;

    /* Each value in up to five spellings: as written (quotes and all), its
       quoted part, as the installer takes it, and the last two with quotes
       as a Windows command line escapes them (\"), which is how they stand
       in the launcher's own command line. A value of c >= 1 bytes takes at
       most 7 c bytes and five terminators. */
    size_t const cchArgs = strlen(pszMsiArgs);
    size_t const cbList = 12 * cchArgs + 16;
    char *pachList = (char *)RTMemAlloc(cbList);
    /* One block for the value as the installer takes it and its escaped form. */
    char *pszValue = (char *)RTMemAlloc(3 * cchArgs + 2);
    if (!pachList || !pszValue)
    {
        RTMemFree(pachList);
        RTMemFree(pszValue);
        return VERR_NO_MEMORY;
    }
    char *pszEscaped = &pszValue[cchArgs + 1];
    size_t cchList = 0;
    const char *psz = pszMsiArgs;
    STUB_MSI_PROP Prop;
    while (StubNextMsiProp(&psz, &Prop))
    {
        if (!StubIsHiddenProp(Prop.pchName, Prop.cchName))
            continue;
        /* An empty value has nothing to hide; its quotes are no secret. */
        size_t const cchValue = StubMsiPropValue(&Prop, pszValue);
        if (!cchValue)
            continue;
        stubAddSpelling(pachList, &cchList, Prop.pchValue, Prop.cchValue);
        bool const fQuotes = Prop.cchValue >= 2 && Prop.pchValue[0] == '"' && Prop.pchValue[Prop.cchValue - 1] == '"';
        if (fQuotes)
            stubAddSpelling(pachList, &cchList, Prop.pchValue + 1, Prop.cchValue - 2);
        stubAddSpelling(pachList, &cchList, pszValue, cchValue);
        for (unsigned iForm = 0; iForm < 2; iForm++)
        {
            const char *pch = iForm == 0 ? pszValue : Prop.pchValue + (fQuotes ? 1 : 0);
            size_t const cch = iForm == 0 ? cchValue : Prop.cchValue - (fQuotes ? 2 : 0);
            size_t cchEscaped = 0;
            for (size_t off = 0; off < cch; off++)
            {
                if (pch[off] == '"')
                    pszEscaped[cchEscaped++] = '\\';
                pszEscaped[cchEscaped++] = pch[off];
            }
            if (cchEscaped != cch)
                stubAddSpelling(pachList, &cchList, pszEscaped, cchEscaped);
        }
    }
    RTMemFree(pszValue);
    if (!cchList)
    {
        RTMemFree(pachList);
        return VINF_SUCCESS;
    }

    pachList[cchList] = '\0';
    g_pachStubSecrets = pachList;
    return VINF_SUCCESS;
}

bool StubHasSecrets(void)
{
    return g_pachStubSecrets != nullptr;
}

/** The length of the longest spelling that begins at pch (cchLeft bytes
 * left), 0 for none: the longest, so that a value inside a longer spelling of
 * itself does not leave the rest standing. */
static size_t stubMatchSecret(const char *pch, size_t cchLeft)
{
    size_t cchMatch = 0;
    for (const char *psz = g_pachStubSecrets; *psz;)
    {
        size_t const cch = strlen(psz);
        if (cch > cchMatch && cch <= cchLeft && psz[0] == pch[0] && !memcmp(psz, pch, cch))
            cchMatch = cch;
        psz += cch + 1;
    }
    return cchMatch;
}

char *StubMaskSecrets(const char *pch, size_t cch, size_t *pcchOut)
{
    if (!g_pachStubSecrets)
        return nullptr;
    size_t const cchMask = sizeof(STUB_SECRET_MASK) - 1;
    size_t cchOut = 0;
    size_t cMatches = 0;
    for (size_t off = 0; off < cch;)
    {
        size_t const cchMatch = stubMatchSecret(&pch[off], cch - off);
        cMatches += cchMatch ? 1 : 0;
        cchOut += cchMatch ? cchMask : 1;
        off += cchMatch ? cchMatch : 1;
    }
    if (!cMatches)
        return nullptr;
    char *pszOut = (char *)RTMemAlloc(cchOut + 1);
    if (!pszOut)
    {
        /* Better nothing of this text than the secret in it. */
        pszOut = (char *)RTMemAlloc(cchMask + 1);
        if (!pszOut)
            return nullptr;
        memcpy(pszOut, STUB_SECRET_MASK, cchMask + 1);
        *pcchOut = cchMask;
        return pszOut;
    }
    size_t offOut = 0;
    for (size_t off = 0; off < cch;)
    {
        size_t const cchMatch = stubMatchSecret(&pch[off], cch - off);
        if (cchMatch)
        {
            memcpy(&pszOut[offOut], STUB_SECRET_MASK, cchMask);
            offOut += cchMask;
            off += cchMatch;
        }
        else
            pszOut[offOut++] = pch[off++];
    }
    pszOut[offOut] = '\0';
    *pcchOut = offOut;
    return pszOut;
}

const char *StubMaskSecretsText(const char *psz)
{
    size_t cch = 0;
    char *pszMasked = StubMaskSecrets(psz, strlen(psz), &cch);
    return pszMasked ? pszMasked : psz;
}

void StubFreeMasked(const char *pszMasked, const char *pszOriginal)
{
    if (pszMasked != pszOriginal)
        RTMemFree((void *)pszMasked);
}

void StubResetSecrets(void)
{
    RTMemFree(g_pachStubSecrets);
    g_pachStubSecrets = nullptr;
    RTMemFree(g_pszStubHiddenNames);
    g_pszStubHiddenNames = nullptr;
    g_cchStubHiddenNames = 0;
}
