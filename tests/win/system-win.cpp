/*
 * The host's NT version and product type: the packed version number orders
 * as versions do, and both queries give what the system itself reports once
 * the runtime is initialised.
 */
#include <tulo/system.h>
#include <tulo/initterm.h>
#include <tulo/err.h>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

char  g_szArg0[] = "tstw-system";
char *g_apszArgs[] = { g_szArg0, nullptr };

typedef NTSTATUS (NTAPI *PFNRTLGETVERSION)(PRTL_OSVERSIONINFOW pVersionInfo);
typedef BOOLEAN  (NTAPI *PFNRTLGETNTPRODUCTTYPE)(int *penmProductType);

template<typename T> T ntdllProc(const char *pszName)
{
    return (T)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), pszName);
}

} /* namespace */

TEST(RTSystemNtVersion, PackedFieldsAndOrder)
{
    EXPECT_EQ(RTSYSTEM_MAKE_NT_VERSION(10, 0, 0), UINT64_C(0x00A0000000000000));
    EXPECT_EQ(RTSYSTEM_MAKE_NT_VERSION(6, 3, 9600), UINT64_C(0x0060030000002580));
    EXPECT_EQ(RTSYSTEM_MAKE_NT_VERSION(10, 0, 0xffffffffu), UINT64_C(0x00A00000ffffffff));
    /* A minor version wider than its field must not spill into the major one. */
    EXPECT_EQ(RTSYSTEM_MAKE_NT_VERSION(6, 0x1003, 0), RTSYSTEM_MAKE_NT_VERSION(6, 3, 0));

    static const struct { uint32_t uMajor, uMinor, uBuild; } s_aOrdered[] =
    {
        { 5, 1, 2600 }, { 6, 1, 7601 }, { 6, 2, 9200 }, { 6, 3, 9600 }, { 10, 0, 0 }, { 10, 0, 10240 },
        { 10, 0, 22631 }, { 10, 1, 0 }, { 11, 0, 0 },
    };
    for (size_t i = 1; i < RT_ELEMENTS(s_aOrdered); i++)
        EXPECT_LT(RTSYSTEM_MAKE_NT_VERSION(s_aOrdered[i - 1].uMajor, s_aOrdered[i - 1].uMinor, s_aOrdered[i - 1].uBuild),
                  RTSYSTEM_MAKE_NT_VERSION(s_aOrdered[i].uMajor, s_aOrdered[i].uMinor, s_aOrdered[i].uBuild))
            << i;

    uint64_t const uVer = RTSYSTEM_MAKE_NT_VERSION(6, 3, 9600);
    EXPECT_EQ(RTSYSTEM_NT_VERSION_GET_MAJOR(uVer), 6u);
    EXPECT_EQ(RTSYSTEM_NT_VERSION_GET_MINOR(uVer), 3u);
    EXPECT_EQ(RTSYSTEM_NT_VERSION_GET_BUILD(uVer), 9600u);
}

TEST(RTSystemNtVersion, WhatTheSystemReports)
{
    char **papszArgs = g_apszArgs;
    ASSERT_EQ(RTR3InitExe(1, &papszArgs, 0), VINF_SUCCESS);

    RTL_OSVERSIONINFOEXW Info = {};
    Info.dwOSVersionInfoSize = sizeof(Info);
    PFNRTLGETVERSION const pfnRtlGetVersion = ntdllProc<PFNRTLGETVERSION>("RtlGetVersion");
    ASSERT_NE(pfnRtlGetVersion, nullptr);
    ASSERT_GE(pfnRtlGetVersion((PRTL_OSVERSIONINFOW)&Info), 0);
    EXPECT_EQ(RTSystemGetNtVersion(),
              RTSYSTEM_MAKE_NT_VERSION(Info.dwMajorVersion, Info.dwMinorVersion, Info.dwBuildNumber));
    EXPECT_GE(Info.dwMajorVersion, 5u);
    EXPECT_EQ(RTSystemGetNtProductType(), Info.wProductType);

    int enmProductType = 0;
    PFNRTLGETNTPRODUCTTYPE const pfnRtlGetNtProductType = ntdllProc<PFNRTLGETNTPRODUCTTYPE>("RtlGetNtProductType");
    ASSERT_NE(pfnRtlGetNtProductType, nullptr);
    ASSERT_TRUE(pfnRtlGetNtProductType(&enmProductType));
    EXPECT_EQ(RTSystemGetNtProductType(), (uint8_t)enmProductType);
}
