/*
 * The start-up baseline with the runtime's libraries: a program of the
 * launcher's kind (windowed, no C runtime, its own entry point, kernel32
 * only) that loads what the runtime's initialisation loads, the socket
 * library ws2_32.dll by its full path in the system directory (under Wine it
 * brings ucrtbase.dll along), and ends. What the launcher's
 * `--silent --version` costs beyond this is the launcher's own start-up work,
 * not the price of a library every program of the runtime loads.
 */
#include <windows.h>

void __stdcall bareLibsEntry(void)
{
    static const WCHAR s_wszName[] = L"\\ws2_32.dll";
    WCHAR wszPath[MAX_PATH + sizeof(s_wszName) / sizeof(WCHAR)];
    UINT const cwc = GetSystemDirectoryW(wszPath, MAX_PATH);
    if (!cwc || cwc >= MAX_PATH)
        ExitProcess(2);
    for (UINT i = 0; i < sizeof(s_wszName) / sizeof(WCHAR); i++)
        wszPath[cwc + i] = s_wszName[i];
    ExitProcess(LoadLibraryExW(wszPath, NULL, 0) ? 0 : 3);
}
