/*
 * The platform half of the package phase on hosts without executable
 * resources: the resources are a table of named byte blocks that the program
 * embedding the launcher's code fills (its tests, the fuzzer), and the kind of
 * host is the one it chooses. The lookup answers as the one on Windows does.
 */
#include "KelbStub.h"

#include <tulo/err.h>
#include <tulo/mem.h>
#include <tulo/string.h>

#include <stdlib.h>
#include <string.h>

namespace {

struct STUBHOSTRESOURCE
{
    STUBHOSTRESOURCE *pNext;
    char             *pszName;
    void             *pvData;
    uint32_t          cbData;
};

STUBHOSTRESOURCE *g_pStubHostResources = nullptr;
bool              g_fStubHostIsWow64   = true;
STUBHOSTMACHINE   g_StubHostMachine    = { false, false };

/** Windows compares resource names without regard to case. */
STUBHOSTRESOURCE *stubHostFindResource(const char *pszName)
{
    for (STUBHOSTRESOURCE *pRes = g_pStubHostResources; pRes; pRes = pRes->pNext)
        if (!RTStrCompareAsciiNoCase(pszName, pRes->pszName))
            return pRes;
    return nullptr;
}

} /* anonymous namespace */

int StubHostAddResource(const char *pszName, const void *pvData, size_t cbData, const void **ppvCopy)
{
    if (!pszName || (!pvData && cbData))
        return VERR_INVALID_POINTER;
    if (cbData > UINT32_MAX)
        return VERR_OUT_OF_RANGE;
    if (stubHostFindResource(pszName))
        return VERR_ALREADY_EXISTS;

    size_t const cbName = strlen(pszName) + 1;
    STUBHOSTRESOURCE *pRes = (STUBHOSTRESOURCE *)malloc(sizeof(*pRes));
    char *pszNameCopy = (char *)malloc(cbName);
    /* Exactly cbData bytes (one for an empty block, which nothing reads). */
    void *pvCopy = malloc(cbData ? cbData : 1);
    if (!pRes || !pszNameCopy || !pvCopy)
    {
        free(pvCopy);
        free(pszNameCopy);
        free(pRes);
        return VERR_NO_MEMORY;
    }
    memcpy(pszNameCopy, pszName, cbName);
    if (cbData)
        memcpy(pvCopy, pvData, cbData);
    pRes->pszName = pszNameCopy;
    pRes->pvData  = pvCopy;
    pRes->cbData  = (uint32_t)cbData;
    pRes->pNext   = g_pStubHostResources;
    g_pStubHostResources = pRes;
    if (ppvCopy)
        *ppvCopy = pvCopy;
    return VINF_SUCCESS;
}

void StubHostRemoveResources(void)
{
    while (g_pStubHostResources)
    {
        STUBHOSTRESOURCE *pRes = g_pStubHostResources;
        g_pStubHostResources = pRes->pNext;
        free(pRes->pvData);
        free(pRes->pszName);
        free(pRes);
    }
}

void StubHostSetWow64(bool fWow64)
{
    g_fStubHostIsWow64 = fWow64;
}

void StubHostSetMachine(bool fArm64, bool fX64Emulation)
{
    g_StubHostMachine.fArm64        = fArm64;
    g_StubHostMachine.fX64Emulation = fX64Emulation;
}

int StubFindResource(const char *pszName, const void **ppvData, uint32_t *pcbData)
{
    if (!pszName)
        return VERR_INVALID_PARAMETER;

    /* The conversion the Windows lookup makes, for its failures. */
    PRTUTF16 pwszName = nullptr;
    int const rc = RTStrToUtf16(pszName, &pwszName);
    if (RT_FAILURE(rc))
        return rc;
    RTMemFree(pwszName);

    STUBHOSTRESOURCE const *pRes = stubHostFindResource(pszName);
    if (!pRes)
        return VERR_GENERAL_FAILURE;
    if (!pRes->cbData)
        return VERR_NO_DATA;
    if (pcbData)
        *pcbData = pRes->cbData;
    *ppvData = pRes->pvData;
    return VINF_SUCCESS;
}

bool StubIsWow64(void)
{
    return g_fStubHostIsWow64;
}

void StubQueryHostMachine(STUBHOSTMACHINE *pMachine)
{
    *pMachine = g_StubHostMachine;
}
