/*
 * The baseline of the start-up benchmark: a program of the launcher's kind
 * (windowed, no C runtime, its own entry point, kernel32 only) that does
 * nothing but end. What the launcher's `--silent --version` costs beyond
 * this is the launcher's own start-up work.
 */
#include <windows.h>

void __stdcall bareExitEntry(void)
{
    ExitProcess(0);
}
