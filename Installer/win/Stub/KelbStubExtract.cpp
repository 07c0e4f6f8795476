/*
 * Extraction: the payloads become files in the extraction directory, and
 * each file is proven to be its payload before anyone reads it. The
 * Windows Installer runs with high rights on whatever file it is given, so
 * from its creation on every file is held open with a handle that denies
 * writing and deleting, the final handle must name the file that was
 * written, and the whole file is read back through it and compared.
 */
#include "KelbStub.h"

#include <tulo/err.h>
#include <tulo/fs.h>
#include <tulo/mem.h>
#include <tulo/path.h>
#include <tulo/pathspecial.h>
#include <tulo/sha256.h>
#include <tulo/string.h>

#include <string.h>

/** Open modes: write a named file (replacing one that is there), write a
 * new unique file, the first re-open sharing write with the writer, and the
 * re-open kept until cleanup, which denies writing. None shares delete. */
#define STUB_OPEN_WRITE_REPLACE (RTFILE_O_WRITE | RTFILE_O_DENY_WRITE | RTFILE_O_CREATE_REPLACE | (UINT64_C(0700) << RTFILE_O_CREATE_MODE_SHIFT))
#define STUB_OPEN_WRITE_UNIQUE  (RTFILE_O_WRITE | RTFILE_O_DENY_WRITE | RTFILE_O_CREATE | (UINT64_C(0700) << RTFILE_O_CREATE_MODE_SHIFT))
#define STUB_OPEN_REOPEN_FIRST  (RTFILE_O_READ | RTFILE_O_DENY_NONE | RTFILE_O_OPEN | (UINT64_C(0700) << RTFILE_O_CREATE_MODE_SHIFT))
#define STUB_OPEN_REOPEN_KEEP   (RTFILE_O_READ | RTFILE_O_DENY_WRITE | RTFILE_O_OPEN)
static_assert(STUB_OPEN_WRITE_REPLACE == 0x1C000322 && STUB_OPEN_WRITE_UNIQUE == 0x1C000222
              && STUB_OPEN_REOPEN_FIRST == 0x1C000781 && STUB_OPEN_REOPEN_KEEP == 0x721, "open modes");

/** Read-back block size, and the size of the one buffer it uses. */
#define STUB_VERIFY_BLOCK       65536u

/** Reads the file back through hFile and compares it with the payload. */
static int stubVerifyContent(RTFILE hFile, const uint8_t *pbPayload, uint32_t cbPayload, const char *pszPath,
                             unsigned idxPkg)
{
    uint8_t *pbBuf = (uint8_t *)RTMemAlloc(STUB_VERIFY_BLOCK);
    if (!pbBuf)
        return StubConsoleErrorRc(VERR_NO_MEMORY, "#%u: No memory for reading back '%s'", idxPkg, pszPath);
    int rc = VINF_SUCCESS;
    for (uint32_t off = 0; off < cbPayload; )
    {
        uint32_t const cbBlock = RT_MIN(cbPayload - off, STUB_VERIFY_BLOCK);
        rc = RTFileRead(hFile, pbBuf, cbBlock, nullptr);
        if (RT_FAILURE(rc))
        {
            StubConsoleErrorRc(rc, "#%u: RTFileRead failed on '%s' at offset %#RX32: %Rrc", idxPkg, pszPath, off, rc);
            break;
        }
        if (memcmp(pbBuf, &pbPayload[off], cbBlock) != 0)
        {
            rc = StubConsoleErrorRc(VERR_MISMATCH, "#%u: File '%s' has change (mismatch in %#zx byte block at %#RX32)",
                                    idxPkg, pszPath, (size_t)cbBlock, off);
            break;
        }
        off += cbBlock;
    }
    RTMemFree(pbBuf);
    return rc;
}

int StubExtractPackage(const char *pszResourceName, const char *pszPath, RTFILE hFile, unsigned idxPkg)
{
    if (!RT_VALID_PTR(pszResourceName) || !RT_VALID_PTR(pszPath))
        return VERR_INVALID_POINTER;

    int rc;
    if (hFile == NIL_RTFILE)
    {
        rc = RTFileOpen(&hFile, pszPath, STUB_OPEN_WRITE_REPLACE);
        if (RT_FAILURE(rc))
            return StubConsoleErrorRc(rc, "#%u: Failed to create/replace '%s' for writing: %Rrc", idxPkg, pszPath, rc);
    }

    /* From here on the record owns the handle, whichever it is. */
    PSTUB_CLEANUP_REC pRec = StubAddCleanupRecord(pszPath, true /*fFile*/);
    if (!pRec)
    {
        /* Nothing would remove the file later: remove it now. */
        RTFileClose(hFile);
        RTFileDelete(pszPath);
        return VERR_NO_MEMORY;
    }
    pRec->idxPkg = (int32_t)idxPkg;
    pRec->hFile  = hFile;

    const void *pvPayload = nullptr;
    uint32_t    cbPayload = 0;
    rc = StubFindPackagePayload(pszResourceName, idxPkg, &pvPayload, &cbPayload);
    if (RT_FAILURE(rc))
        return rc;

    /* Straight from the image, in one call: no copy of the payload. */
    rc = RTFileWrite(hFile, pvPayload, cbPayload, nullptr);
    if (RT_FAILURE(rc))
        return StubConsoleErrorRc(rc, "#%u: RTFileWrite('%s',, %#x,) failed: %Rrc", idxPkg, pszPath, cbPayload, rc);

    RTFSOBJINFO FirstInfo;
    rc = RTFileQueryInfo(hFile, &FirstInfo, RTFSOBJATTRADD_UNIX);
    if (RT_FAILURE(rc))
        return StubConsoleErrorRc(rc, "#%u: RTFileQueryInfo failed on '%s': %Rrc", idxPkg, pszPath, rc);

    /* Hand over from the writer to a handle that denies writing without a
       moment in which no handle is open: the first re-open must still share
       write access with the writer, the second denies it. */
    RTFILE hFile2 = NIL_RTFILE;
    rc = RTFileOpen(&hFile2, pszPath, STUB_OPEN_REOPEN_FIRST);
    if (RT_FAILURE(rc))
        return StubConsoleErrorRc(rc, "#%u: First re-opening of '%s' failed: %Rrc", idxPkg, pszPath, rc);

    rc = RTFileClose(hFile);
    if (RT_FAILURE(rc))
    {
        RTFileClose(hFile2);
        /* The writer's handle is gone either way: the record must not close it again. */
        pRec->hFile = NIL_RTFILE;
        return StubConsoleErrorRc(rc, "#%u: RTFileClose('%s') failed: %Rrc", idxPkg, pszPath, rc);
    }
    pRec->hFile = hFile2;

    RTFILE hFile3 = NIL_RTFILE;
    rc = RTFileOpen(&hFile3, pszPath, STUB_OPEN_REOPEN_KEEP);
    if (RT_FAILURE(rc))
        return StubConsoleErrorRc(rc, "#%u: Second re-opening of '%s' failed: %Rrc", idxPkg, pszPath, rc);
    pRec->hFile = hFile3;

    rc = RTFileClose(hFile2);
    if (RT_FAILURE(rc))
        StubConsoleError("#%u: Failed to close 2nd handle to '%s': %Rrc", idxPkg, pszPath, rc);

    RTFSOBJINFO FinalInfo;
    rc = RTFileQueryInfo(hFile3, &FinalInfo, RTFSOBJATTRADD_UNIX);
    if (RT_FAILURE(rc))
        return StubConsoleErrorRc(rc, "#%u: RTFileQueryInfo failed on '%s': %Rrc", idxPkg, pszPath, rc);
    if ((uint64_t)FinalInfo.cbObject != cbPayload)
        return StubConsoleErrorRc(VERR_MISMATCH, "#%u: File size of '%s' changed: %'RU64, expected %'RU32", idxPkg,
                                  pszPath, (uint64_t)FinalInfo.cbObject, cbPayload);
    if (FinalInfo.Attr.u.Unix.INodeId != FirstInfo.Attr.u.Unix.INodeId)
        return StubConsoleErrorRc(VERR_MISMATCH, "#%u: File ID of '%s' changed: %#RX64, expected %#RX64", idxPkg,
                                  pszPath, FinalInfo.Attr.u.Unix.INodeId, FirstInfo.Attr.u.Unix.INodeId);

    StubTestPause("verify", pszPath);
    return stubVerifyContent(hFile3, (const uint8_t *)pvPayload, cbPayload, pszPath, idxPkg);
}

/** The run log's line for a package that was extracted and verified, with
 * the digest an administrator compares with the product's release. */
static void stubLogExtractedPackage(const STUB_PKG_HEADER *pHeader, unsigned idxPkg, const char *pszPath)
{
    const void *pvPayload = nullptr;
    uint32_t    cbPayload = 0;
    if (!StubRunLogIsOpen() || RT_FAILURE(StubFindResource(pHeader->szResourceName, &pvPayload, &cbPayload)))
        return;
    uint8_t abDigest[RTSHA256_HASH_SIZE];
    char    szDigest[RTSHA256_DIGEST_LEN + 1];
    RTSha256(pvPayload, cbPayload, abDigest);
    RTSha256ToString(abDigest, szDigest, sizeof(szDigest));
    StubRunLog("Package #%u '%s': %u bytes, SHA-256 %s, written to '%s' and read back: identical", idxPkg,
               pHeader->szFileName, cbPayload, szDigest, pszPath);
}

/** The path of a package file (StubComposePackagePath); a unique name is
 * made here, by creating the file, and its handle returned. */
static int stubPackagePath(const STUB_PKG_HEADER *pHeader, const char *pszDir, bool fExtractOnly, char *pszPath,
                           size_t cbPath, PRTFILE phFile)
{
    *phFile = NIL_RTFILE;
    bool fUnique = false;
    int rc = StubComposePackagePath(pHeader, pszDir, fExtractOnly, pszPath, cbPath, &fUnique);
    if (RT_FAILURE(rc))
        return rc;
    if (fUnique)
    {
        rc = RTFileCreateUnique(phFile, pszPath, STUB_OPEN_WRITE_UNIQUE);
        if (RT_FAILURE(rc))
            StubShowError("Failed to create unique filename for '%s' in '%s': %Rrc", pHeader->szFileName, pszDir, rc);
    }
    return rc;
}

int StubExtractPackages(unsigned cPackages, const char *pszDir, bool fExtractOnly, PSTUB_CLEANUP_REC *ppDirRec)
{
    PSTUB_CLEANUP_REC pDirRec = *ppDirRec;
    if (!RTDirExists(pszDir))
    {
        if (pDirRec)
            return StubShowError("RTDirExists failed on '%s' which we just created!", pszDir);
        /* Private as the unique directory is; an existing one keeps its own list. */
        int rc = RTDirCreate(pszDir, 0700, 0);
        if (RT_FAILURE(rc))
            return StubShowError("Failed to create extraction path '%s': %Rrc", pszDir, rc);
        pDirRec = *ppDirRec = StubAddCleanupRecord(pszDir, false /*fFile*/);
        if (!pDirRec)
            return StubConsoleErrorExit("Failed to add cleanup record for dir '%s'", pszDir);
    }
    else if (!pDirRec)
    {
        /* Named by --path, or the temporary directory itself: never ours to remove. */
        pDirRec = *ppDirRec = StubAddCleanupRecord(pszDir, false /*fFile*/);
        if (!pDirRec)
            return StubConsoleErrorExit("Failed to add cleanup record for existing dir '%s'", pszDir);
        pDirRec->fDontDelete = true;
    }

    int rc = RTDirOpen(&pDirRec->hDir, pszDir);
    if (RT_FAILURE(rc))
        return StubShowError("Failed to open extraction path '%s': %Rrc", pszDir, rc);
    RTPathSetCurrent(pszDir);

    char szPath[STUB_PATH_BUF_SIZE];
    for (unsigned i = 0; i < cPackages; i++)
    {
        const STUB_PKG_HEADER *pHeader = StubGetPackageHeader(i);
        if (!pHeader)
            return 1;
        if (!fExtractOnly && !StubIsPackageForHost(pHeader))
            continue;

        RTFILE hFile = NIL_RTFILE;
        rc = stubPackagePath(pHeader, pszDir, fExtractOnly, szPath, sizeof(szPath), &hFile);
        if (RT_FAILURE(rc))
            return 1;

        rc = StubExtractPackage(pHeader->szResourceName, szPath, hFile, i);
        if (RT_FAILURE(rc))
            return StubShowError("Error extracting package #%u (%s): %Rrc", i, pHeader->szFileName, rc);
        stubLogExtractedPackage(pHeader, i, szPath);
    }
    return 0;
}
