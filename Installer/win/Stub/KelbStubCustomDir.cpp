/*
 * The ".custom" directory beside the launcher, copied into the extraction
 * directory. The step has its place in the run sequence already; the copy
 * comes with the shell binding, and until then there is nothing to copy.
 */
#include "KelbStub.h"

int StubCopyCustomDir(const char *pszDstDir)
{
    (void)pszDstDir;
    return 0;
}
