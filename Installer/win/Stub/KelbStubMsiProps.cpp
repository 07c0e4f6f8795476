/*
 * Windows Installer property text, read item by item as the installer reads
 * it. Compiled into the launcher, which has no C runtime: plain loops only.
 */
#include "KelbStubMsiProps.h"
#include "KelbStubFormat.h"

#include <string.h>

static bool stubIsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

/** The next item of the text at *ppsz: false at the end; else true with
 * *pProp and *ppsz behind it, and *pfProp telling whether it is NAME=VALUE
 * (for anything else the name is empty and the value the whole item). */
static bool stubNextMsiItem(const char **ppsz, STUB_MSI_PROP *pProp, bool *pfProp)
{
    const char *psz = *ppsz;
    while (stubIsBlank(*psz))
        psz++;
    if (!*psz)
    {
        *ppsz = psz;
        return false;
    }
    /* The name: up to '=', a blank or a quote. */
    const char *pchName = psz;
    while (*psz && *psz != '=' && *psz != '"' && !stubIsBlank(*psz))
        psz++;
    bool const fProp = *psz == '=' && psz != pchName;
    if (fProp)
        psz++;
    else
        psz = pchName;
    /* The value, or the rest of an item that is none: blanks inside quotes
       belong to it. */
    const char *pchValue = psz;
    bool fQuoted = false;
    while (*psz && (fQuoted || !stubIsBlank(*psz)))
    {
        if (*psz == '"')
        {
            if (fQuoted && psz[1] == '"')
                psz++;
            else
                fQuoted = !fQuoted;
        }
        psz++;
    }
    pProp->pchName  = pchName;
    pProp->cchName  = fProp ? (size_t)(pchValue - 1 - pchName) : 0;
    pProp->pchValue = pchValue;
    pProp->cchValue = (size_t)(psz - pchValue);
    *pfProp = fProp;
    *ppsz = psz;
    return true;
}

bool StubNextMsiProp(const char **ppsz, STUB_MSI_PROP *pProp)
{
    bool fProp = false;
    while (stubNextMsiItem(ppsz, pProp, &fProp))
        if (fProp)
            return true;
    return false;
}

size_t StubMsiPropValue(const STUB_MSI_PROP *pProp, char *pszBuf)
{
    size_t cch = 0;
    bool fQuoted = false;
    for (size_t off = 0; off < pProp->cchValue; off++)
    {
        char const ch = pProp->pchValue[off];
        if (ch == '"')
        {
            if (fQuoted && off + 1 < pProp->cchValue && pProp->pchValue[off + 1] == '"')
            {
                pszBuf[cch++] = '"';
                off++;
            }
            else
                fQuoted = !fQuoted;
        }
        else
            pszBuf[cch++] = ch;
    }
    pszBuf[cch] = '\0';
    return cch;
}

bool StubFindMsiProp(const char *pszText, const char *pszName, STUB_MSI_PROP *pProp)
{
    size_t const cchName = strlen(pszName);
    bool fFound = false;
    STUB_MSI_PROP Prop;
    while (StubNextMsiProp(&pszText, &Prop))
        if (Prop.cchName == cchName && !memcmp(Prop.pchName, pszName, cchName))
        {
            *pProp = Prop;
            fFound = true;
        }
    return fFound;
}

bool StubAreMsiQuotesBalanced(const char *pszText)
{
    bool fOpen = false;
    for (const char *pch = pszText; *pch; pch++)
        if (*pch == '"')
            fOpen = !fOpen;
    return !fOpen;
}

STUBPROPERR StubCheckMsiPropText(const char *pszText, const char **ppchItem, size_t *pcchItem)
{
    *ppchItem = pszText;
    *pcchItem = strlen(pszText);
    if (!StubAreMsiQuotesBalanced(pszText))
        return STUBPROPERR_QUOTES;
    STUB_MSI_PROP Prop;
    bool fProp = false;
    while (stubNextMsiItem(&pszText, &Prop, &fProp))
    {
        *ppchItem = Prop.pchName;
        *pcchItem = (size_t)(Prop.pchValue + Prop.cchValue - Prop.pchName);
        if (!fProp)
            return STUBPROPERR_NOT_PROPERTY;
        if (!StubIsMsiPropertyName(Prop.pchName, Prop.cchName))
            return STUBPROPERR_NAME;
        for (size_t i = 0; i < Prop.cchName; i++)
            if (Prop.pchName[i] >= 'a' && Prop.pchName[i] <= 'z')
                return STUBPROPERR_PRIVATE;
    }
    return STUBPROPERR_OK;
}
