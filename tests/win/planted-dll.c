/*
 * A system library of our own, built under the names of the ones the
 * launcher uses (USER32.DLL, MSI.DLL, CRYPT32.DLL, SHELL32.DLL,
 * COMCTL32.DLL) and planted beside it or in its extraction directory: the
 * moment a process loads it, it ends that process with a marker exit code. A
 * launcher that loads its libraries by bare name would pick it up.
 */
#include <windows.h>

#define PLANTED_MARKER_EXIT 0x0badd11u

BOOL WINAPI DllMain(HINSTANCE hInst, DWORD dwReason, LPVOID pvReserved)
{
    (void)hInst;
    (void)pvReserved;
    if (dwReason == DLL_PROCESS_ATTACH)
        ExitProcess(PLANTED_MARKER_EXIT);
    return TRUE;
}
