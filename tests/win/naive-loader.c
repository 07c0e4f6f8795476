/* Loads a library by bare name (USER32.DLL, or the one named on the command
 * line) from its own directory first, as a careless program would: proves
 * that a planted library is picked up when a program does not insist on the
 * system directory. */
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    return LoadLibraryW(argc > 1 ? argv[1] : L"USER32.DLL") ? 0 : 1;
}
