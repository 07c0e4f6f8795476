/*
 * The launcher's lazily bound libraries and its user messages: no box, no
 * user32; the first box loads it from the system directory; every function is
 * looked up once. The program does not import user32 itself (see the import
 * check beside it), and the cases run in order: the first one needs a
 * process that has not loaded it yet.
 */
#include "KelbStub.h"
#include "KelbStubLazy.h"

#include <tulo/initterm.h>
#include <tulo/stream.h>
#include <tulo/err.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Counts of library loads and symbol lookups made through the launcher's lazy binder. SetUp zeroes
// both before each case, and the third case zeroes them again after each library, so every count
// it checks belongs to one library.
unsigned g_cLoads   = 0;
unsigned g_cLookups = 0;

// Put in place of the binder's load hook: counts the call, then hands it unchanged to
// RTLdrLoadSystem, so the library is still really loaded and its module can be checked afterwards.
int tstCountingLoadSystem(const char *pszFilename, bool fNoUnloadable, PRTLDRMOD phLdrMod)
{
    g_cLoads++;
    return RTLdrLoadSystem(pszFilename, fNoUnloadable, phLdrMod);
}

// Put in place of the binder's lookup hook: counts the call, then hands it unchanged to
// RTLdrGetSymbol.
int tstCountingGetSymbol(RTLDRMOD hLdrMod, const char *pszSymbol, void **ppvValue)
{
    g_cLookups++;
    return RTLdrGetSymbol(hLdrMod, pszSymbol, ppvValue);
}

class StubLazy : public ::testing::Test
{
protected:
    // Runs once for the whole suite: the runtime is set up to search the system directory for
    // libraries, then both hooks are swapped for the counting ones. Nothing puts the hooks back,
    // so every case here goes through them.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(RTR3InitExe(0, nullptr, RTR3INIT_FLAGS_DLL_SEARCH_SYSTEM), VINF_SUCCESS);
        g_pfnStubLazyLoadSystem = tstCountingLoadSystem;
        g_pfnStubLazyGetSymbol  = tstCountingGetSymbol;
    }
    void SetUp() override
    {
        g_cLoads = g_cLookups = 0;
        // Each case starts with boxes allowed; the first case turns silence on itself.
        g_fSilent = false;
    }
};

} /* namespace */

TEST_F(StubLazy, RunWithoutABoxNeverLoadsUser32)
{
    // The cases depend on their order: this one needs user32 absent, and the next case loads it,
    // which no case undoes.
    ASSERT_EQ(GetModuleHandleW(L"user32.dll"), nullptr) << "the test program itself pulled user32 in";
    g_fSilent = true;
    // While silent, every message function returns its usual code without binding anything: no
    // load, no lookup, and the library's handle stays NIL_RTLDRMOD.
    EXPECT_EQ(StubShowError("silent %s", "error"), 1);
    StubShowInfo("silent info");
    EXPECT_EQ(StubShowSyntaxError("bad option %d", 3), 2);
    EXPECT_EQ(StubConsoleErrorRc(-48, "package %u", 1u), -48);
    EXPECT_EQ(StubConsoleErrorExit("record missing"), 1);
    EXPECT_GT(StubConsoleError("close failed"), 0);
    EXPECT_EQ(g_cLoads, 0u);
    EXPECT_EQ(g_cLookups, 0u);
    EXPECT_EQ(g_StubLazyUser32.hLdrMod, NIL_RTLDRMOD);
    EXPECT_EQ(GetModuleHandleW(L"user32.dll"), nullptr);
}

TEST_F(StubLazy, FirstBoxBindsUser32FromTheSystemDirectoryAndLaterBoxesDoNotLookUpAgain)
{
    // The first box binds user32: one load and two lookups. Comparing the first cwcSysDir units of
    // the module's path with the system directory, ignoring case, shows the library came from
    // there.
    EXPECT_EQ(StubShowError("interactive %s", "error"), 1);
    EXPECT_EQ(g_cLoads, 1u);
    EXPECT_EQ(g_cLookups, 2u);  /* GetDesktopWindow and MessageBoxW */

    HMODULE const hUser32 = GetModuleHandleW(L"user32.dll");
    ASSERT_NE(hUser32, nullptr);
    WCHAR wszFile[MAX_PATH], wszSysDir[MAX_PATH];
    GetModuleFileNameW(hUser32, wszFile, RT_ELEMENTS(wszFile));
    UINT const cwcSysDir = GetSystemDirectoryW(wszSysDir, RT_ELEMENTS(wszSysDir));
    EXPECT_EQ(CompareStringOrdinal(wszFile, (int)cwcSysDir, wszSysDir, (int)cwcSysDir, TRUE), CSTR_EQUAL);

    // Later boxes reuse what the first one bound, so neither count moves; the MessageBoxA slot is
    // expected to be still unbound.
    StubShowInfo("interactive info");
    EXPECT_EQ(StubShowSyntaxError("bad option %d", 4), 2);
    EXPECT_EQ(g_cLoads, 1u);
    EXPECT_EQ(g_cLookups, 2u);

    EXPECT_EQ(g_StubLazyUser32.papvFuncs[STUBLAZY_User32_MessageBoxW],
              (void *)GetProcAddress(hUser32, "MessageBoxW"));
    EXPECT_EQ(g_StubLazyUser32.papvFuncs[STUBLAZY_User32_GetDesktopWindow],
              (void *)GetProcAddress(hUser32, "GetDesktopWindow"));
    EXPECT_EQ(g_StubLazyUser32.papvFuncs[STUBLAZY_User32_MessageBoxA], nullptr);
}

TEST_F(StubLazy, EveryTableEntryResolvesOnceToTheSystemLibrarysExport)
{
    STUBLAZYLIB *const apLibs[] = { &g_StubLazyMsi, &g_StubLazyCrypt32, &g_StubLazyUser32, &g_StubLazyShell32,
                                    &g_StubLazyAdvapi32 };
    for (STUBLAZYLIB *pLib : apLibs)
    {
        // Earlier cases may already have loaded a library and bound some of its entries, so the
        // expected counts are taken from its state now: one load only if it is not loaded yet, one
        // lookup for each entry still unbound.
        bool const fLoaded = pLib->hLdrMod != NIL_RTLDRMOD;
        unsigned cUnbound = 0;
        for (uint32_t i = 0; i < pLib->cEntries; i++)
            cUnbound += !pLib->papvFuncs[i];
        // Two passes over every entry: the second must cost no load and no lookup, which the
        // counts after the loop prove.
        for (int iPass = 0; iPass < 2; iPass++)
            for (uint32_t i = 0; i < pLib->cEntries; i++)
            {
                void *pv = StubLazyResolve(pLib, i);
                HMODULE const hMod = (HMODULE)(uintptr_t)GetModuleHandleA(pLib->pszName);
                ASSERT_NE(hMod, nullptr) << pLib->pszName;
                EXPECT_EQ(pv, (void *)GetProcAddress(hMod, pLib->papszNames[i])) << pLib->papszNames[i];
            }
        EXPECT_EQ(g_cLoads, fLoaded ? 0u : 1u) << pLib->pszName;
        EXPECT_EQ(g_cLookups, cUnbound) << pLib->pszName;
        g_cLoads = g_cLookups = 0;
    }
    /* The typed accessor calls the bound function (the program must not import user32 itself). */
    auto const pfnDesktop = (decltype(&GetDesktopWindow))(void *)GetProcAddress(GetModuleHandleW(L"user32.dll"),
                                                                              "GetDesktopWindow");
    // STUB_LAZY calls through the bound pointer; its answer must equal a direct call to the same
    // export.
    EXPECT_EQ(STUB_LAZY(User32, GetDesktopWindow)(), pfnDesktop());
}
