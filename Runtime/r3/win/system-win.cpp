/*
 * The host's NT version and product type, read from what runtime
 * initialisation recorded: it took the version from the system's own query
 * (which does not lie to programs without a compatibility manifest) and the
 * product type from the native query where the version record had none.
 */
#include "internal-r3-win.h"

#include <tulo/system.h>

uint64_t RTSystemGetNtVersion(void)
{
    return RTSYSTEM_MAKE_NT_VERSION(g_WinOsInfoEx.dwMajorVersion, g_WinOsInfoEx.dwMinorVersion,
                                    g_WinOsInfoEx.dwBuildNumber);
}

uint8_t RTSystemGetNtProductType(void)
{
    return g_WinOsInfoEx.wProductType;
}
