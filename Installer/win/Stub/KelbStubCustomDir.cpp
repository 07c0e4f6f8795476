/*
 * The ".custom" directory an administrator may put beside the launcher: its
 * whole tree is copied into the extraction directory before anything is
 * installed, so that the packages find it next to themselves. The shell's
 * copy does the recursion, without any user interface of its own; its
 * library is bound only when there is something to copy.
 */
#include "KelbStub.h"
#include "KelbStubLazy.h"

#include <tulo/dir.h>
#include <tulo/err.h>
#include <tulo/path.h>
#include <tulo/pathspecial.h>
#include <tulo/string.h>

#include <windows.h>
#include <shellapi.h>

#define STUB_CUSTOM_DIR_NAME ".custom"

/** Copy without prompts, progress or error boxes: a failure reaches the user
 * as our own message. */
#define STUB_CUSTOM_COPY_FLAGS (FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI)
static_assert(STUB_CUSTOM_COPY_FLAGS == 0x614, "shell copy flags");
static_assert(FO_COPY == 2, "shell copy operation");

/* The record is packed to one byte on x86 and natural on x86-64; a header
   that disagreed would hand the shell a record it reads wrongly. */
#ifdef _WIN64
static_assert(sizeof(SHFILEOPSTRUCTW) == 56, "SHFILEOPSTRUCTW size (x86-64)");
static_assert(RT_UOFFSETOF(SHFILEOPSTRUCTW, wFunc) == 8 && RT_UOFFSETOF(SHFILEOPSTRUCTW, pFrom) == 16
              && RT_UOFFSETOF(SHFILEOPSTRUCTW, pTo) == 24 && RT_UOFFSETOF(SHFILEOPSTRUCTW, fFlags) == 32
              && RT_UOFFSETOF(SHFILEOPSTRUCTW, fAnyOperationsAborted) == 36
              && RT_UOFFSETOF(SHFILEOPSTRUCTW, hNameMappings) == 40
              && RT_UOFFSETOF(SHFILEOPSTRUCTW, lpszProgressTitle) == 48, "SHFILEOPSTRUCTW layout (x86-64)");
#else
static_assert(sizeof(SHFILEOPSTRUCTW) == 30, "SHFILEOPSTRUCTW size (x86, 1-byte packing)");
static_assert(RT_UOFFSETOF(SHFILEOPSTRUCTW, wFunc) == 4 && RT_UOFFSETOF(SHFILEOPSTRUCTW, pFrom) == 8
              && RT_UOFFSETOF(SHFILEOPSTRUCTW, pTo) == 12 && RT_UOFFSETOF(SHFILEOPSTRUCTW, fFlags) == 16
              && RT_UOFFSETOF(SHFILEOPSTRUCTW, fAnyOperationsAborted) == 18
              && RT_UOFFSETOF(SHFILEOPSTRUCTW, hNameMappings) == 22
              && RT_UOFFSETOF(SHFILEOPSTRUCTW, lpszProgressTitle) == 26, "SHFILEOPSTRUCTW layout (x86)");
#endif

/** A path list of the shell: one path of up to STUB_PATH_BUF_SIZE units with
 * its terminator, then the empty entry that ends the list. */
typedef struct STUB_SHELL_PATH_LIST
{
    RTUTF16 awc[STUB_PATH_BUF_SIZE + 1];
} STUB_SHELL_PATH_LIST;

/** Puts pszPath into the list; the status of the conversion. */
static int stubToShellPathList(const char *pszPath, STUB_SHELL_PATH_LIST *pList)
{
    PRTUTF16 pwsz = pList->awc;
    size_t   cwc  = 0;
    int const rc = RTStrToUtf16Ex(pszPath, RTSTR_MAX, &pwsz, STUB_PATH_BUF_SIZE, &cwc);
    if (RT_SUCCESS(rc))
        pList->awc[cwc + 1] = 0;
    return rc;
}

int StubCopyCustomDir(const char *pszDstDir)
{
    char szSrc[STUB_PATH_BUF_SIZE];
    int rc = RTPathExecDir(szSrc, sizeof(szSrc));
    if (RT_SUCCESS(rc))
        rc = RTPathAppend(szSrc, sizeof(szSrc), STUB_CUSTOM_DIR_NAME);
    if (RT_FAILURE(rc))
        return StubShowError("Failed to construct '.custom' dir path: %Rrc", rc);
    /* A file of that name is not ours to copy. */
    if (!RTDirExists(szSrc))
        return 0;

    STUB_SHELL_PATH_LIST From;
    rc = stubToShellPathList(szSrc, &From);
    if (RT_FAILURE(rc))
        return StubShowError("RTStrToUtf16Ex failed on '%s': %Rrc", szSrc, rc);
    STUB_SHELL_PATH_LIST To;
    rc = stubToShellPathList(pszDstDir, &To);
    if (RT_FAILURE(rc))
        return StubShowError("RTStrToUtf16Ex failed on '%s': %Rrc", pszDstDir, rc);

    SHFILEOPSTRUCTW Op;
    Op.hwnd                  = NULL;
    Op.wFunc                 = FO_COPY;
    Op.pFrom                 = (LPCWSTR)From.awc;
    Op.pTo                   = (LPCWSTR)To.awc;
    Op.fFlags                = STUB_CUSTOM_COPY_FLAGS;
    Op.fAnyOperationsAborted = FALSE;
    Op.hNameMappings         = NULL;
    Op.lpszProgressTitle     = NULL;
    int const iResult = STUB_LAZY(Shell32, SHFileOperationW)(&Op);
    if (iResult != 0)
        return StubShowError("Copying the '.custom' dir failed: %#x", iResult);

    /* The copy is held open until cleanup, which leaves it (and so the
       extraction directory) in place: it is not empty. */
    char *pszCopy = RTPathJoinA(pszDstDir, STUB_CUSTOM_DIR_NAME);
    if (!pszCopy)
        return StubShowError("Out of memory!");
    PSTUB_CLEANUP_REC const pRec = StubAddCleanupRecord(pszCopy, false /*fFile*/);
    if (!pRec)
    {
        RTStrRelease(pszCopy);
        return 1;
    }
    RTDIR hDir = NIL_RTDIR;
    rc = RTDirOpen(&hDir, pszCopy);
    RTStrRelease(pszCopy);
    if (RT_FAILURE(rc))
        return StubShowError("Unable to open the destination .custom directory: %Rrc", rc);
    pRec->hDir = hDir;
    return 0;
}
