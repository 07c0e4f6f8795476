/*
 * The binders of the lazily bound system libraries: load on first need from
 * the system directory, look each function up once, and stop the process
 * when either fails, because a launcher without its system libraries can do
 * nothing sound (it may not even be able to show a message box).
 */
#include "KelbStubLazy.h"

#include <tulo/assert.h>
#include <tulo/err.h>

#define STUB_LAZY_TABLE_NAME(a_Lib, a_Func) #a_Func,

static const char * const g_apszStubLazyMsi[]     = { STUB_LAZY_FUNCS_Msi(STUB_LAZY_TABLE_NAME) };
static const char * const g_apszStubLazyCrypt32[] = { STUB_LAZY_FUNCS_Crypt32(STUB_LAZY_TABLE_NAME) };
static const char * const g_apszStubLazyUser32[]  = { STUB_LAZY_FUNCS_User32(STUB_LAZY_TABLE_NAME) };
static const char * const g_apszStubLazyShell32[] = { STUB_LAZY_FUNCS_Shell32(STUB_LAZY_TABLE_NAME) };
static const char * const g_apszStubLazyAdvapi32[] = { STUB_LAZY_FUNCS_Advapi32(STUB_LAZY_TABLE_NAME) };

static void * volatile g_apvStubLazyMsi[RT_ELEMENTS(g_apszStubLazyMsi)];
static void * volatile g_apvStubLazyCrypt32[RT_ELEMENTS(g_apszStubLazyCrypt32)];
static void * volatile g_apvStubLazyUser32[RT_ELEMENTS(g_apszStubLazyUser32)];
static void * volatile g_apvStubLazyShell32[RT_ELEMENTS(g_apszStubLazyShell32)];
static void * volatile g_apvStubLazyAdvapi32[RT_ELEMENTS(g_apszStubLazyAdvapi32)];

STUBLAZYLIB g_StubLazyMsi     = { "MSI.DLL",     NIL_RTLDRMOD, g_apszStubLazyMsi,     g_apvStubLazyMsi,
                                  RT_ELEMENTS(g_apszStubLazyMsi) };
STUBLAZYLIB g_StubLazyCrypt32 = { "CRYPT32.DLL", NIL_RTLDRMOD, g_apszStubLazyCrypt32, g_apvStubLazyCrypt32,
                                  RT_ELEMENTS(g_apszStubLazyCrypt32) };
STUBLAZYLIB g_StubLazyUser32  = { "USER32.DLL",  NIL_RTLDRMOD, g_apszStubLazyUser32,  g_apvStubLazyUser32,
                                  RT_ELEMENTS(g_apszStubLazyUser32) };
STUBLAZYLIB g_StubLazyShell32 = { "SHELL32.DLL", NIL_RTLDRMOD, g_apszStubLazyShell32, g_apvStubLazyShell32,
                                  RT_ELEMENTS(g_apszStubLazyShell32) };
STUBLAZYLIB g_StubLazyAdvapi32 = { "ADVAPI32.DLL", NIL_RTLDRMOD, g_apszStubLazyAdvapi32, g_apvStubLazyAdvapi32,
                                   RT_ELEMENTS(g_apszStubLazyAdvapi32) };

FNSTUBLAZYLOADSYSTEM *g_pfnStubLazyLoadSystem = RTLdrLoadSystem;
FNSTUBLAZYGETSYMBOL  *g_pfnStubLazyGetSymbol  = RTLdrGetSymbol;

/* Never returns: a debugger that continues past the trap meets it again. */
[[noreturn]] static void stubLazyStop(void)
{
    for (;;)
        RT_BREAKPOINT();
}

RTLDRMOD StubLazyLoadModule(STUBLAZYLIB *pLib)
{
    RTLDRMOD hLdrMod = pLib->hLdrMod;
    if (hLdrMod != NIL_RTLDRMOD)
        return hLdrMod;

    int const rc = g_pfnStubLazyLoadSystem(pLib->pszName, true /*fNoUnloadable*/, &hLdrMod);
    if (RT_FAILURE(rc))
    {
        RTAssertMsg2("Lazy loader failed to load \"%s\": %Rrc\n", pLib->pszName, rc);
        stubLazyStop();
    }
    /* One thread binds; a second binder would only store the same library again. */
    pLib->hLdrMod = hLdrMod;
    return hLdrMod;
}

void *StubLazyResolve(STUBLAZYLIB *pLib, uint32_t iEntry)
{
    void *pvFunc = pLib->papvFuncs[iEntry];
    if (pvFunc)
        return pvFunc;

    RTLDRMOD const hLdrMod = StubLazyLoadModule(pLib);
    int const rc = g_pfnStubLazyGetSymbol(hLdrMod, pLib->papszNames[iEntry], &pvFunc);
    if (RT_FAILURE(rc) || !pvFunc)
    {
        RTAssertMsg2("Lazy loader failed to resolve symbol \"%s\" in \"%s\": %Rrc\n", pLib->papszNames[iEntry], pLib->pszName,
                     RT_FAILURE(rc) ? rc : VERR_SYMBOL_NOT_FOUND);
        stubLazyStop();
    }
    pLib->papvFuncs[iEntry] = pvFunc;
    return pvFunc;
}

/*
 * The linker's delay-load mechanism (comctl32) calls this on the first call
 * of a delay-imported function. It binds the same way as the tables above:
 * from the system directory, once, and stops the process when it cannot.
 * The descriptor's module slot holds our loader record, which only this
 * helper reads.
 */
#include <delayimp.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

/** A descriptor field as an address: image-relative in every image made by
 * current tools, an absolute address in the oldest ones. */
template<typename T> static T *stubDelayAddr(PCImgDelayDescr pDesc, uintptr_t uValue)
{
    if (pDesc->grAttrs & dlattrRva)
        return (T *)((uint8_t *)&__ImageBase + uValue);
    return (T *)uValue;
}

extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr pDesc, FARPROC *ppfnIatEntry)
{
    const char *pszDll   = stubDelayAddr<const char>(pDesc, pDesc->rvaDLLName);
    RTLDRMOD   *phLdrMod = stubDelayAddr<RTLDRMOD>(pDesc, pDesc->rvaHmod);
    FARPROC    *papfnIat = stubDelayAddr<FARPROC>(pDesc, pDesc->rvaIAT);
    const IMAGE_THUNK_DATA *paInt = stubDelayAddr<const IMAGE_THUNK_DATA>(pDesc, pDesc->rvaINT);
    const IMAGE_THUNK_DATA *pName = &paInt[ppfnIatEntry - papfnIat];

    RTLDRMOD hLdrMod = *phLdrMod;
    if (hLdrMod == NIL_RTLDRMOD)
    {
        int const rc = g_pfnStubLazyLoadSystem(pszDll, true /*fNoUnloadable*/, &hLdrMod);
        if (RT_FAILURE(rc))
        {
            RTAssertMsg2("Lazy loader failed to load \"%s\": %Rrc\n", pszDll, rc);
            stubLazyStop();
        }
        *phLdrMod = hLdrMod;
    }

    /* The launcher imports by name only. */
    if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal))
    {
        RTAssertMsg2("Lazy loader cannot import by ordinal from \"%s\"\n", pszDll);
        stubLazyStop();
    }
    const IMAGE_IMPORT_BY_NAME *pImport = stubDelayAddr<const IMAGE_IMPORT_BY_NAME>(pDesc, (uintptr_t)pName->u1.AddressOfData);
    void *pvFunc = nullptr;
    int const rc = g_pfnStubLazyGetSymbol(hLdrMod, (const char *)pImport->Name, &pvFunc);
    if (RT_FAILURE(rc) || !pvFunc)
    {
        RTAssertMsg2("Lazy loader failed to resolve symbol \"%s\" in \"%s\": %Rrc\n", (const char *)pImport->Name, pszDll,
                     RT_FAILURE(rc) ? rc : VERR_SYMBOL_NOT_FOUND);
        stubLazyStop();
    }
    FARPROC const pfn = stubLazyAs<FARPROC>(pvFunc);
    *ppfnIatEntry = pfn;
    return pfn;
}
