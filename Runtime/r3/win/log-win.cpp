/*
 * Windows pieces of the loggers: process ids, the command line, and the
 * debugger output.
 */
#include "common/log/log-internal.h"

#include <windows.h>
#include <winternl.h>

uint32_t rtLogNativeProcessId(void)
{
    return GetCurrentProcessId();
}

uint32_t rtLogNativeParentProcessId(void)
{
    /* ntdll is looked up by name: the runtime has no ntdll import library. */
    typedef decltype(&NtQueryInformationProcess) PFNNTQUERYINFORMATIONPROCESS;
    HMODULE const hModNtDll = GetModuleHandleW(L"ntdll.dll");
    PFNNTQUERYINFORMATIONPROCESS const pfnQuery = hModNtDll
        ? (PFNNTQUERYINFORMATIONPROCESS)(void *)GetProcAddress(hModNtDll, "NtQueryInformationProcess")
        : nullptr;
    if (!pfnQuery)
        return 0;
    PROCESS_BASIC_INFORMATION Info;
    ULONG cbReturned = 0;
    NTSTATUS const rcNt = pfnQuery(GetCurrentProcess(), ProcessBasicInformation, &Info, sizeof(Info), &cbReturned);
    if (rcNt < 0)
        return 0;
    return (uint32_t)Info.InheritedFromUniqueProcessId;
}

const RTUTF16 *rtLogNativeCommandLine(void)
{
    return (const RTUTF16 *)GetCommandLineW();
}

void rtLogNativeWriteDebugger(const char *pch, size_t cch)
{
    /* The system takes terminated texts only. */
    char szChunk[512];
    while (cch)
    {
        size_t const cbChunk = cch < sizeof(szChunk) - 1 ? cch : sizeof(szChunk) - 1;
        for (size_t i = 0; i < cbChunk; i++)
            szChunk[i] = pch[i];
        szChunk[cbChunk] = '\0';
        OutputDebugStringA(szChunk);
        pch += cbChunk;
        cch -= cbChunk;
    }
}
