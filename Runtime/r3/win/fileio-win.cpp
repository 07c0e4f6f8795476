/*
 * Files on Windows: open with one flag word, whole-transfer read and write,
 * seek, size, information, flush, close, delete, rename, unique creation.
 *
 * Every platform call goes through the table of syscall-win.h. Failures are
 * converted from the last error right after the call that failed.
 */
#include <tulo/file.h>
#include <tulo/err.h>
#include <tulo/errconv.h>
#include <tulo/mem.h>
#include <tulo/rand.h>
#include <tulo/string.h>

#include "r3/win/internal-fs-win.h"

#include <string.h>

/*
 * Open flags.
 */

int rtFileRecalcAndValidateFlags(uint64_t *pfOpen)
{
    // Only the low 32 bits of the flag word are kept and checked, so anything above them is
    // dropped rather than refused. The result must carry some data access or some attribute
    // access, or there is nothing to open the file for.
    uint64_t fOpen = *pfOpen & UINT64_C(0xffffffff);
    if (!(fOpen & RTFILE_O_ACCESS_MASK) && !(fOpen & RTFILE_O_ACCESS_ATTR_MASK))
        return VERR_INVALID_PARAMETER;
    // These three bits are refused outright, whatever else is set.
    if (fOpen & (UINT64_C(0x8) | UINT64_C(0x4000) | UINT64_C(0x80000000)))
        return VERR_INVALID_PARAMETER;
    // Truncation needs write access, so RTFILE_O_TRUNCATE with read-only access fails here, before
    // any platform call.
    if ((fOpen & RTFILE_O_TRUNCATE) && !(fOpen & RTFILE_O_WRITE))
        return VERR_INVALID_PARAMETER;

    // An action of 0 is taken as RTFILE_O_OPEN and written into the word, so rtFileWinOpenParams
    // and RTFileOpenEx see an explicit action. Any value other than the four named ones is
    // rejected.
    switch (fOpen & RTFILE_O_ACTION_MASK)
    {
        case 0:
            fOpen |= RTFILE_O_OPEN;
            break;
        case RTFILE_O_OPEN:
        case RTFILE_O_OPEN_CREATE:
        case RTFILE_O_CREATE:
        case RTFILE_O_CREATE_REPLACE:
            break;
        default:
            return VERR_INVALID_PARAMETER;
    }
    /* Nothing is created by a plain open, so there is nothing to mark. */
    if ((fOpen & RTFILE_O_ACTION_MASK) == RTFILE_O_OPEN && (fOpen & RTFILE_O_NOT_CONTENT_INDEXED))
        return VERR_INVALID_PARAMETER;

    // Deny bits of 0 become RTFILE_O_DENY_NONE, so later switches see an explicit sharing mode.
    // Values numerically above RTFILE_O_DENY_NONE are rejected. *pfOpen is written only when every
    // check has passed.
    uint64_t const fDeny = fOpen & RTFILE_O_DENY_MASK;
    if (fDeny == 0)
        fOpen |= RTFILE_O_DENY_NONE;
    else if (fDeny > RTFILE_O_DENY_NONE)
        return VERR_INVALID_PARAMETER;

    *pfOpen = fOpen;
    return VINF_SUCCESS;
}

// Translates a word that has already passed through rtFileRecalcAndValidateFlags into the four
// CreateFileW arguments. It checks nothing itself and fills every field of *pParams.
void rtFileWinOpenParams(uint64_t fOpen, RTFILEWINOPENPARAMS *pParams)
{
    /* Disposition. */
    DWORD uDisposition;
    // RTFILE_O_OPEN_CREATE maps to OPEN_ALWAYS even with RTFILE_O_TRUNCATE, so RTFileOpenEx cuts
    // an opened file itself. Only a plain open with truncation uses TRUNCATE_EXISTING.
    switch (fOpen & RTFILE_O_ACTION_MASK)
    {
        case RTFILE_O_OPEN_CREATE:    uDisposition = OPEN_ALWAYS; break;
        case RTFILE_O_CREATE:         uDisposition = CREATE_NEW; break;
        case RTFILE_O_CREATE_REPLACE: uDisposition = CREATE_ALWAYS; break;
        default:
            uDisposition = (fOpen & RTFILE_O_TRUNCATE) ? TRUNCATE_EXISTING : OPEN_EXISTING;
            break;
    }

    /* Data access. Appending must not carry the write-data right, or the
     * system would let writes land anywhere. */
    bool const fAppend = (fOpen & RTFILE_O_APPEND) != 0;
    DWORD fAccess;
    // An open for attributes only gets no data rights here; the attribute rights are added below.
    switch (fOpen & RTFILE_O_ACCESS_MASK)
    {
        case RTFILE_O_READ:      fAccess = FILE_GENERIC_READ; break;
        case RTFILE_O_WRITE:     fAccess = fAppend ? FILE_GENERIC_WRITE & ~FILE_WRITE_DATA : FILE_GENERIC_WRITE; break;
        case RTFILE_O_READWRITE:
            fAccess = fAppend ? (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_WRITE_DATA
                              : FILE_GENERIC_READ | FILE_GENERIC_WRITE;
            break;
        default:                 fAccess = 0; break;
    }

    /* Attribute access, following the data access unless given. */
    uint64_t fAttr = fOpen & RTFILE_O_ACCESS_ATTR_MASK;
    // With no attribute bits given, the data access bits shifted up by 16 stand in for them. For
    // example, RTFILE_O_READ alone yields attribute read, which adds SYNCHRONIZE and
    // FILE_READ_ATTRIBUTES.
    if (!fAttr)
        fAttr = (fOpen & RTFILE_O_ACCESS_MASK) << 16;
    if (fAttr & RTFILE_O_ACCESS_ATTR_READ)
        fAccess |= SYNCHRONIZE | FILE_READ_ATTRIBUTES;
    if (fAttr & RTFILE_O_ACCESS_ATTR_WRITE)
        fAccess |= SYNCHRONIZE | FILE_WRITE_ATTRIBUTES;

    // CreateFileW needs write rights to truncate an existing file, so GENERIC_WRITE is added
    // whenever that disposition was chosen.
    if (uDisposition == TRUNCATE_EXISTING)
        fAccess |= GENERIC_WRITE;
    if (fOpen & RTFILE_O_NO_CACHE)
        fAccess &= ~(DWORD)FILE_APPEND_DATA;

    /* Sharing: the deny bits name what others may not do. */
    DWORD fShare;
    // Each deny combination maps to the share bits it still allows. For example,
    // RTFILE_O_DENY_WRITE with RTFILE_O_DENY_NOT_DELETE gives FILE_SHARE_READ and
    // FILE_SHARE_DELETE. The default, reached by RTFILE_O_DENY_NONE, shares read and write but not
    // delete.
    switch (fOpen & RTFILE_O_DENY_MASK)
    {
        case RTFILE_O_DENY_READ:                                fShare = FILE_SHARE_WRITE; break;
        case RTFILE_O_DENY_WRITE:                               fShare = FILE_SHARE_READ; break;
        case RTFILE_O_DENY_READWRITE:                           fShare = 0; break;
        case RTFILE_O_DENY_NOT_DELETE:                          fShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE; break;
        case RTFILE_O_DENY_NOT_DELETE | RTFILE_O_DENY_READ:     fShare = FILE_SHARE_WRITE | FILE_SHARE_DELETE; break;
        case RTFILE_O_DENY_NOT_DELETE | RTFILE_O_DENY_WRITE:    fShare = FILE_SHARE_READ | FILE_SHARE_DELETE; break;
        case RTFILE_O_DENY_NOT_DELETE | RTFILE_O_DENY_READWRITE: fShare = FILE_SHARE_DELETE; break;
        default:                                                fShare = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    }

    // FILE_ATTRIBUTE_TEMPORARY matters only when a file is created; RTFileOpenEx keeps it when it
    // later resets the attributes.
    DWORD fFlags = (fOpen & RTFILE_O_TEMPORARY) ? FILE_ATTRIBUTE_TEMPORARY : FILE_ATTRIBUTE_NORMAL;
    if (fOpen & RTFILE_O_WRITE_THROUGH)
        fFlags |= FILE_FLAG_WRITE_THROUGH;
    if (fOpen & RTFILE_O_ASYNC_IO)
        fFlags |= FILE_FLAG_OVERLAPPED;
    if (fOpen & RTFILE_O_NO_CACHE)
        fFlags |= FILE_FLAG_NO_BUFFERING;

    pParams->fDesiredAccess       = fAccess;
    pParams->fShareMode           = fShare;
    pParams->uCreationDisposition = uDisposition;
    pParams->fFlagsAndAttributes  = fFlags;
}

// Opens or creates the file in order: it validates and normalizes the flags, translates them,
// converts the path to UTF-16, calls CreateFileW and works out which action was taken. Then it
// marks a new file as not content-indexed or cuts an opened one. The path buffer is freed on every
// return after the conversion.
int RTFileOpenEx(const char *pszFilename, uint64_t fOpen, PRTFILE phFile, PRTFILEACTION penmActionTaken)
{
    // *phFile is set to NIL_RTFILE before any other check, so every failure below leaves the
    // caller a nil handle.
    if (!RT_VALID_PTR(phFile))
        return VERR_INVALID_PARAMETER;
    *phFile = NIL_RTFILE;
    // The action pointer is optional. When given, it starts as RTFILEACTION_INVALID and stays so
    // on any failure before the file call.
    if (penmActionTaken)
    {
        if (!RT_VALID_PTR(penmActionTaken))
            return VERR_INVALID_POINTER;
        *penmActionTaken = RTFILEACTION_INVALID;
    }
    if (!RT_VALID_PTR(pszFilename))
        return VERR_INVALID_PARAMETER;
    int rc = rtFileRecalcAndValidateFlags(&fOpen);
    if (RT_FAILURE(rc))
        return rc;

    RTFILEWINOPENPARAMS Params;
    rtFileWinOpenParams(fOpen, &Params);

    SECURITY_ATTRIBUTES SecAttr;
    SECURITY_ATTRIBUTES *pSecAttr = nullptr;
    // Attributes are built only for RTFILE_O_INHERIT, and only to make the handle inheritable.
    // With a null descriptor the file gets the same security as with no attributes at all.
    if (fOpen & RTFILE_O_INHERIT)
    {
        SecAttr.nLength              = sizeof(SecAttr);
        SecAttr.lpSecurityDescriptor = nullptr;
        SecAttr.bInheritHandle       = TRUE;
        pSecAttr = &SecAttr;
    }

    PRTUTF16 pwszPath = nullptr;
    rc = rtPathWin32FromUtf8(&pwszPath, pszFilename);
    if (RT_FAILURE(rc))
        return rc;

    HANDLE const hFile = RTWINSYS(CreateFileW)(pwszPath, Params.fDesiredAccess, Params.fShareMode, pSecAttr,
                                               Params.uCreationDisposition, Params.fFlagsAndAttributes, nullptr);
    /* Read now, whatever the outcome: success also reports whether the file existed. */
    DWORD const dwErr = GetLastError();
    if (hFile == INVALID_HANDLE_VALUE)
    {
        // Only a CREATE_NEW that met an existing file reports RTFILEACTION_ALREADY_EXISTS; any
        // other failure leaves RTFILEACTION_INVALID.
        if (penmActionTaken && Params.uCreationDisposition == CREATE_NEW && dwErr == ERROR_FILE_EXISTS)
            *penmActionTaken = RTFILEACTION_ALREADY_EXISTS;
        rtPathWin32Free(pwszPath);
        return RTErrConvertFromWin32(dwErr);
    }

    RTFILEACTION enmAction;
    // CreateFileW sets ERROR_ALREADY_EXISTS on success when the file was already there. For
    // example, OPEN_ALWAYS on an existing file gives RTFILEACTION_OPENED, and on a missing one
    // RTFILEACTION_CREATED.
    switch (Params.uCreationDisposition)
    {
        case CREATE_NEW:        enmAction = RTFILEACTION_CREATED; break;
        case CREATE_ALWAYS:     enmAction = dwErr == ERROR_ALREADY_EXISTS ? RTFILEACTION_REPLACED : RTFILEACTION_CREATED; break;
        case OPEN_ALWAYS:       enmAction = dwErr == ERROR_ALREADY_EXISTS ? RTFILEACTION_OPENED : RTFILEACTION_CREATED; break;
        case TRUNCATE_EXISTING: enmAction = RTFILEACTION_TRUNCATED; break;
        default:                enmAction = RTFILEACTION_OPENED; break;
    }

    // Only a file this call created or replaced gets the attribute; an existing file that was
    // opened keeps its own attributes.
    if (   (fOpen & RTFILE_O_NOT_CONTENT_INDEXED)
        && (enmAction == RTFILEACTION_CREATED || enmAction == RTFILEACTION_REPLACED))
    {
        /* Setting attributes replaces them all: keep the temporary attribute
         * the file was created with. */
        DWORD fAttr = FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if (fOpen & RTFILE_O_TEMPORARY)
            fAttr |= FILE_ATTRIBUTE_TEMPORARY;
        if (!RTWINSYS(SetFileAttributesW)(pwszPath, fAttr))
            rc = RTErrConvertFromWin32(GetLastError());
    }
    else if (   (fOpen & RTFILE_O_ACTION_MASK) == RTFILE_O_OPEN_CREATE
             && (fOpen & RTFILE_O_TRUNCATE)
             && enmAction == RTFILEACTION_OPENED)
    {
        /* The position of a fresh handle is 0: cut there. */
        if (RTWINSYS(SetEndOfFile)(hFile))
            enmAction = RTFILEACTION_TRUNCATED;
        else
            rc = RTErrConvertFromWin32(GetLastError());
    }

    // The action is reported even when the post-processing below fails, so the caller can learn
    // that a file was created although the call returned an error.
    if (penmActionTaken)
        *penmActionTaken = enmAction;
    // On failure the handle is closed and *phFile keeps the NIL_RTFILE set at the start.
    if (RT_FAILURE(rc))
        RTWINSYS(CloseHandle)(hFile); /* the post-processing error is the one to report */
    else
        *phFile = (RTFILE)hFile;
    rtPathWin32Free(pwszPath);
    return rc;
}

// Same as RTFileOpenEx without the action report, and with the handle pointer first.
int RTFileOpen(PRTFILE phFile, const char *pszFilename, uint64_t fOpen)
{
    return RTFileOpenEx(pszFilename, fOpen, phFile, nullptr);
}

/*
 * Unique names.
 */

namespace {

// 36 characters, which rtFsUniqueTemplateFill indexes with 0 to 35.
const char g_achUniqueAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// After this many names that already exist, rtFsUniqueCreate gives up with VERR_ALREADY_EXISTS.
constexpr unsigned RTFS_UNIQUE_MAX_TRIES = 10000;

/** Offset of the final component: after the last '\', '/' or ':'. */
size_t rtFsFinalComponentOffset(const char *psz, size_t cch)
{
    // Scans back from the end. A path with no separator gives 0, and one ending in a separator
    // gives cch, an empty final component.
    size_t off = cch;
    while (off > 0 && psz[off - 1] != '\\' && psz[off - 1] != '/' && psz[off - 1] != ':')
        off--;
    return off;
}

} /* namespace */

// Finds the run of 'X' to replace: a trailing run of any length, even one, or else the last run of
// at least three inside the final component. For example, "tmpXXXX.txt" ends in 't', so the scan
// tests offsets 8 down to 4 and finds "XXX" at 4. It sets the end to 7 and walks the start back to
// 3, giving a run of 4 at offset 3. An empty template, or one with no such run, fails with
// VERR_INVALID_PARAMETER.
int rtFsUniqueTemplateLocate(const char *pszTemplate, size_t *poffRun, size_t *pcchRun)
{
    size_t const cch = strlen(pszTemplate);
    if (!cch)
        return VERR_INVALID_PARAMETER;
    size_t offEnd;
    size_t offStart;
    if (pszTemplate[cch - 1] == 'X')
    {
        offEnd   = cch;
        offStart = cch - 1;
        while (offStart > 0 && pszTemplate[offStart - 1] == 'X')
            offStart--;
    }
    else
    {
        /* A run of at least three inside the final component, the last one found. */
        size_t const offName = rtFsFinalComponentOffset(pszTemplate, cch);
        // A final component of three characters or fewer that does not end in 'X' cannot hold a
        // run of three followed by anything.
        if (cch - offName <= 3)
            return VERR_INVALID_PARAMETER;
        size_t off = cch - 3;
        for (;;)
        {
            if (pszTemplate[off] == 'X' && pszTemplate[off + 1] == 'X' && pszTemplate[off + 2] == 'X')
                break;
            // The scan stops at the start of the final component, so a run inside a directory name
            // is never used.
            if (off == offName)
                return VERR_INVALID_PARAMETER;
            off--;
        }
        offEnd   = off + 3;
        offStart = off;
        while (offStart > offName && pszTemplate[offStart - 1] == 'X')
            offStart--;
    }
    *poffRun = offStart;
    *pcchRun = offEnd - offStart;
    return VINF_SUCCESS;
}

// Fills the run back to front with random characters from the alphabet; the template's length
// never changes.
void rtFsUniqueTemplateFill(char *pszTemplate, size_t offRun, size_t cchRun)
{
    for (size_t i = cchRun; i-- > 0;)
    {
        uint32_t const iChar = RTRandU32Ex(0, 35);
        /* A generator that could not be created reports all ones. */
        pszTemplate[offRun + i] = g_achUniqueAlphabet[iChar < 36 ? iChar : 0];
    }
}

// Drives every unique creation. It locates the run once, then fills and tries names until pfnTry
// returns anything other than VERR_ALREADY_EXISTS, at most RTFS_UNIQUE_MAX_TRIES times. The
// template is changed in place: on success it holds the name created. On any failure it is
// emptied, including when no run is found or when every try collides.
int rtFsUniqueCreate(char *pszTemplate, int (*pfnTry)(const char *pszPath, void *pvUser), void *pvUser)
{
    size_t offRun = 0;
    size_t cchRun = 0;
    int rc = rtFsUniqueTemplateLocate(pszTemplate, &offRun, &cchRun);
    if (RT_SUCCESS(rc))
        for (unsigned iTry = 0; iTry < RTFS_UNIQUE_MAX_TRIES; iTry++)
        {
            rtFsUniqueTemplateFill(pszTemplate, offRun, cchRun);
            rc = pfnTry(pszTemplate, pvUser);
            // Any other failure, such as access denied, ends the loop at once; only a name that
            // already exists is worth another try.
            if (rc != VERR_ALREADY_EXISTS)
                break;
        }
    if (RT_FAILURE(rc))
        *pszTemplate = '\0';
    return rc;
}

/** One name of RTFileCreateUnique: the open flags and the handle. */
struct RTFILEUNIQUETRY
{
    // Passed unchanged to the RTFileOpen call of each try.
    uint64_t fOpen;
    // Set by the RTFileOpen of each try; after a success it is the open handle.
    RTFILE   hFile;
};

static int rtFileUniqueTry(const char *pszPath, void *pvUser)
{
    RTFILEUNIQUETRY *pTry = (RTFILEUNIQUETRY *)pvUser;
    return RTFileOpen(&pTry->hFile, pszPath, pTry->fOpen);
}

// The action must be RTFILE_O_CREATE, which maps to CREATE_NEW, so a name that exists fails
// instead of opening the existing file. On success *phFile gets the handle and pszFileTemplate the
// name. On failure the handle stays NIL_RTFILE and the template is emptied.
int RTFileCreateUnique(PRTFILE phFile, char *pszFileTemplate, uint64_t fOpen)
{
    if (!RT_VALID_PTR(phFile) || !RT_VALID_PTR(pszFileTemplate))
        return VERR_INVALID_POINTER;
    *phFile = NIL_RTFILE;
    if ((fOpen & RTFILE_O_ACTION_MASK) != RTFILE_O_CREATE)
        return VERR_INVALID_FLAGS;

    RTFILEUNIQUETRY Try = { fOpen, NIL_RTFILE };
    int const rc = rtFsUniqueCreate(pszFileTemplate, rtFileUniqueTry, &Try);
    if (RT_SUCCESS(rc))
        *phFile = Try.hFile;
    return rc;
}

/*
 * Transfers.
 */

namespace {

/** One platform call moves at most this much; larger requests go in pieces. */
constexpr size_t RTFILE_MAX_IO = UINT32_C(0x80000000);

// Caps one call at RTFILE_MAX_IO so the cast to DWORD cannot wrap. For example, a request of
// 0x180000000 bytes gets 0x80000000 on the first call, and the loops move the rest.
inline DWORD rtFileIoSize(size_t cb)
{
    return cb > RTFILE_MAX_IO ? (DWORD)RTFILE_MAX_IO : (DWORD)cb;
}

/** Half the request rounded up to 256, at most cbMax: where chunking starts. */
inline size_t rtFileFirstChunk(size_t cb, size_t cbMax)
{
    // Halves the request, rounding odd sizes up, then rounds up to a multiple of 256. For example,
    // 1000 bytes gives 500 + 255 = 755, masked down to 512, and 100001 gives 50176 before the cap
    // applies.
    size_t cbChunk = ((cb / 2) + (cb & 1) + 255) & ~(size_t)255;
    return cbChunk > cbMax ? cbMax : cbChunk;
}

/** A disk-full failure on a write that would end past what the file system
 * allows is a file size problem, not a space problem. */
int rtFileWriteClassifyDiskFull(HANDLE hFile, int rc, size_t cbPending)
{
    // Only VERR_DISK_FULL is reconsidered; every other code passes through unchanged.
    if (rc != VERR_DISK_FULL)
        return rc;
    uint64_t const offCur = RTFileTell((RTFILE)hFile);
    // RTFileTell returns UINT64_MAX when the position cannot be read, and the original code is
    // then kept.
    if (offCur == UINT64_MAX)
        return rc;
    uint64_t const offEnd = offCur + cbPending;
    // Writes ending below this bound keep VERR_DISK_FULL without asking for the file system type.
    if (offEnd < UINT64_C(0x7fffffff))
        return rc;
    RTFSTYPE enmType = RTFSTYPE_UNKNOWN;
    if (RT_FAILURE(RTFileQueryFsType((RTFILE)hFile, &enmType)))
        return rc;
    // A type with no known limit returns 0 and keeps VERR_DISK_FULL. For example, on FAT a write
    // at 0xFFFFF000 with 0x2000 pending ends at 0x100001000, at or past 0x100000000, so it becomes
    // VERR_FILE_TOO_BIG.
    uint64_t const cbMax = rtFsTypeMaxFileSize(enmType);
    if (cbMax && offEnd >= cbMax)
        return VERR_FILE_TOO_BIG;
    return rc;
}

} /* namespace */

// Reads in one of three ways. It makes a single call when the caller accepts a partial count, and
// loops until the whole request is in otherwise. It goes in shrinking pieces when the system
// cannot lock so large a buffer. A zero-byte request succeeds without any call.
int RTFileRead(RTFILE hFile, void *pvBuf, size_t cbToRead, size_t *pcbRead)
{
    if (cbToRead == 0)
    {
        if (pcbRead)
            *pcbRead = 0;
        return VINF_SUCCESS;
    }
    HANDLE const h = (HANDLE)hFile;
    uint8_t *pb = (uint8_t *)pvBuf;

    DWORD cbRead = 0;
    if (RTWINSYS(ReadFile)(h, pb, rtFileIoSize(cbToRead), &cbRead, nullptr))
    {
        // With pcbRead the caller accepts a short read, so the count from the single call is
        // returned, which is 0 at end of file.
        if (pcbRead)
        {
            *pcbRead = cbRead;
            return VINF_SUCCESS;
        }
        size_t cbDone = cbRead;
        // Without pcbRead the whole request must arrive. A call that returns 0 bytes means end of
        // file and gives VERR_EOF, and each further call asks for at most RTFILE_MAX_IO.
        while (cbDone < cbToRead)
        {
            if (cbRead == 0)
                return VERR_EOF;
            cbRead = 0;
            if (!RTWINSYS(ReadFile)(h, pb + cbDone, rtFileIoSize(cbToRead - cbDone), &cbRead, nullptr))
                return RTErrConvertFromWin32(GetLastError());
            cbDone += cbRead;
        }
        return VINF_SUCCESS;
    }
    DWORD dwErr = GetLastError();
    // Only ERROR_NOT_ENOUGH_MEMORY leads to the chunked path; any other error is converted and
    // returned.
    if (dwErr != ERROR_NOT_ENOUGH_MEMORY)
        return RTErrConvertFromWin32(dwErr);

    /* The system could not lock so large a buffer: go in shrinking pieces. */
    size_t cbChunk = rtFileFirstChunk(cbToRead, 16384);
    size_t cbDone = 0;
    // Reads start with the first chunk, capped at 16384 bytes. A chunk that still fails for lack
    // of memory is halved and retried at the same offset. Once it is 8 bytes or less, the error is
    // returned.
    while (cbDone < cbToRead)
    {
        size_t const cbThis = cbToRead - cbDone < cbChunk ? cbToRead - cbDone : cbChunk;
        cbRead = 0;
        if (!RTWINSYS(ReadFile)(h, pb + cbDone, (DWORD)cbThis, &cbRead, nullptr))
        {
            dwErr = GetLastError();
            if (dwErr == ERROR_NOT_ENOUGH_MEMORY && cbChunk > 8)
            {
                cbChunk /= 2;
                continue;
            }
            return RTErrConvertFromWin32(dwErr);
        }
        cbDone += cbRead;
        // As with the single call, a caller with pcbRead gets the first chunk's count and no
        // further reads.
        if (pcbRead)
        {
            *pcbRead = cbDone;
            return VINF_SUCCESS;
        }
        if (cbRead == 0)
            return VERR_EOF;
    }
    return VINF_SUCCESS;
}

// Mirrors RTFileRead, with chunks capped at 32768 bytes, and a write of zero bytes gives
// VERR_WRITE_ERROR rather than end of file. Every failure passes through
// rtFileWriteClassifyDiskFull, so a write past the file system's size limit is reported as
// VERR_FILE_TOO_BIG.
int RTFileWrite(RTFILE hFile, const void *pvBuf, size_t cbToWrite, size_t *pcbWritten)
{
    /* A caller that asks for the count gets one, even for nothing. */
    if (cbToWrite == 0)
    {
        if (pcbWritten)
            *pcbWritten = 0;
        return VINF_SUCCESS;
    }
    HANDLE const h = (HANDLE)hFile;
    const uint8_t *pb = (const uint8_t *)pvBuf;

    DWORD cbWritten = 0;
    DWORD cbThis = rtFileIoSize(cbToWrite);
    if (RTWINSYS(WriteFile)(h, pb, cbThis, &cbWritten, nullptr))
    {
        // The count is clamped to what was asked, so cbDone can never pass cbToWrite.
        if (cbWritten > cbThis)
            cbWritten = cbThis;
        if (pcbWritten)
        {
            *pcbWritten = cbWritten;
            return VINF_SUCCESS;
        }
        size_t cbDone = cbWritten;
        while (cbDone < cbToWrite)
        {
            if (cbWritten == 0)
                return VERR_WRITE_ERROR;
            cbWritten = 0;
            cbThis = rtFileIoSize(cbToWrite - cbDone);
            if (!RTWINSYS(WriteFile)(h, pb + cbDone, cbThis, &cbWritten, nullptr))
                return rtFileWriteClassifyDiskFull(h, RTErrConvertFromWin32(GetLastError()), cbToWrite - cbDone);
            if (cbWritten > cbThis)
                cbWritten = cbThis;
            cbDone += cbWritten;
        }
        return VINF_SUCCESS;
    }
    DWORD dwErr = GetLastError();
    // The first failure is classified with the size of the first call, not with the whole request.
    if (dwErr != ERROR_NOT_ENOUGH_MEMORY)
        return rtFileWriteClassifyDiskFull(h, RTErrConvertFromWin32(dwErr), cbThis);

    // Starts at half the request, at most 32768 bytes, and halves on lack of memory as RTFileRead
    // does.
    size_t cbChunk = rtFileFirstChunk(cbToWrite, 32768);
    size_t cbDone = 0;
    while (cbDone < cbToWrite)
    {
        cbThis = (DWORD)(cbToWrite - cbDone < cbChunk ? cbToWrite - cbDone : cbChunk);
        cbWritten = 0;
        if (!RTWINSYS(WriteFile)(h, pb + cbDone, cbThis, &cbWritten, nullptr))
        {
            dwErr = GetLastError();
            if (dwErr == ERROR_NOT_ENOUGH_MEMORY && cbChunk > 8)
            {
                cbChunk /= 2;
                continue;
            }
            return rtFileWriteClassifyDiskFull(h, RTErrConvertFromWin32(dwErr), cbThis);
        }
        if (cbWritten > cbThis)
            cbWritten = cbThis;
        cbDone += cbWritten;
        if (pcbWritten)
        {
            *pcbWritten = cbDone;
            return VINF_SUCCESS;
        }
        if (cbWritten == 0)
            return VERR_WRITE_ERROR;
    }
    return VINF_SUCCESS;
}

/*
 * Position and size.
 */

int RTFileSeek(RTFILE hFile, int64_t offSeek, unsigned uMethod, uint64_t *poffActual)
{
    // Methods above RTFILE_SEEK_END are refused before they index s_aMethods. The table maps
    // method numbers 0, 1 and 2 to FILE_BEGIN, FILE_CURRENT and FILE_END.
    if (uMethod > RTFILE_SEEK_END)
        return VERR_INVALID_PARAMETER;
    static const DWORD s_aMethods[3] = { FILE_BEGIN, FILE_CURRENT, FILE_END };
    // The signed offset is split into halves. For example, 0x100000010 passes 0x10 as the low half
    // and 1 in lHigh, and a negative offset has all ones in its high half.
    LONG lHigh = (LONG)((uint64_t)offSeek >> 32);
    /* All ones is also a valid low half; only the last error tells them apart. */
    SetLastError(NO_ERROR);
    DWORD const dwLow = RTWINSYS(SetFilePointer)((HANDLE)hFile, (LONG)(uint32_t)offSeek, &lHigh, s_aMethods[uMethod]);
    if (dwLow == INVALID_SET_FILE_POINTER)
    {
        DWORD const dwErr = GetLastError();
        if (dwErr != NO_ERROR)
            return RTErrConvertFromWin32(dwErr);
    }
    // The system writes the new high half back into lHigh, and the two halves are joined into the
    // 64-bit position.
    if (poffActual)
        *poffActual = ((uint64_t)(uint32_t)lHigh << 32) | dwLow;
    return VINF_SUCCESS;
}

// Returns UINT64_MAX on failure, which cannot be told apart from a position of that value.
uint64_t RTFileTell(RTFILE hFile)
{
    uint64_t off = 0;
    if (RT_FAILURE(RTFileSeek(hFile, 0, RTFILE_SEEK_CURRENT, &off)))
        return UINT64_MAX;
    return off;
}

// Asks for the file size first and falls back to the disk's size for device handles. If both fail,
// the error of the size query is returned.
int RTFileQuerySize(RTFILE hFile, uint64_t *pcbSize)
{
    if (!RT_VALID_PTR(pcbSize))
        return VERR_INVALID_POINTER;
    HANDLE const h = (HANDLE)hFile;
    DWORD dwHigh = 0;
    SetLastError(NO_ERROR);
    DWORD const dwLow = RTWINSYS(GetFileSize)(h, &dwHigh);
    DWORD dwErr = NO_ERROR;
    // INVALID_FILE_SIZE is also a valid low half, so only a set last error marks failure. The
    // assignment inside the test keeps that error for the fallback.
    if (dwLow != INVALID_FILE_SIZE || (dwErr = GetLastError()) == NO_ERROR)
    {
        *pcbSize = ((uint64_t)dwHigh << 32) | dwLow;
        return VINF_SUCCESS;
    }
    int const rc = RTErrConvertFromWin32(dwErr);

    /* A disk or partition opened as a device: its geometry gives the size. */
    DISK_GEOMETRY Geometry;
    DWORD cbReturned = 0;
    if (   RTWINSYS(DeviceIoControl)(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &Geometry, sizeof(Geometry),
                                     &cbReturned, nullptr)
        && (Geometry.MediaType == RemovableMedia || Geometry.MediaType == FixedMedia))
    {
        // The size is cylinders times tracks times sectors times bytes per sector, e.g. 1000 x 255
        // x 63 x 512 = 8225280000 bytes. The length query, when it works, replaces this product.
        uint64_t cb = (uint64_t)Geometry.Cylinders.QuadPart * Geometry.TracksPerCylinder * Geometry.SectorsPerTrack
                    * Geometry.BytesPerSector;
        GET_LENGTH_INFORMATION Length;
        if (RTWINSYS(DeviceIoControl)(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &Length, sizeof(Length),
                                      &cbReturned, nullptr))
            cb = (uint64_t)Length.Length.QuadPart;
        *pcbSize = cb;
        return VINF_SUCCESS;
    }
    return rc;
}

/*
 * Modes and information.
 */

RTFMODE rtFsModeFromDos(RTFMODE fMode, const char *pszName, size_t cchName, uint32_t uReparseTag, RTFMODE fTypeHint)
{
    // Only the DOS bits survive. A directory type hint adds the DOS directory bit, so a caller
    // that knows the type need not have set it.
    fMode &= RTFS_DOS_MASK;
    if ((fTypeHint & RTFS_TYPE_MASK) == RTFS_TYPE_DIRECTORY)
        fMode |= RTFS_DOS_DIRECTORY;

    // Directories get read and search for all. Files get read, and search only for a program
    // suffix.
    if (fMode & RTFS_DOS_DIRECTORY)
        fMode |= RTFS_TYPE_DIRECTORY | RTFS_UNIX_IRALL | RTFS_UNIX_IXALL;
    else
    {
        fMode |= RTFS_TYPE_FILE | RTFS_UNIX_IRALL;
        /* Programs by their suffix, as the command interpreter sees them. */
        if (pszName && cchName > 3 && pszName[cchName - 4] == '.')
        {
            // The suffix is the last three characters after a dot at cchName - 4, lowered for
            // ASCII only. For example, "SETUP.EXE" gives "exe" and is executable, while "a.ps1" or
            // a name without such a dot is not.
            char szExt[4];
            for (unsigned i = 0; i < 3; i++)
            {
                char ch = pszName[cchName - 3 + i];
                szExt[i] = ch >= 'A' && ch <= 'Z' ? (char)(ch + ('a' - 'A')) : ch;
            }
            szExt[3] = '\0';
            // memcmp compares all four bytes, terminator included, against each entry.
            static const char s_aszExec[][4] = { "exe", "bat", "com", "cmd", "btm" };
            for (unsigned i = 0; i < RT_ELEMENTS(s_aszExec); i++)
                if (memcmp(szExt, s_aszExec[i], 4) == 0)
                {
                    fMode |= RTFS_UNIX_IXALL;
                    break;
                }
        }
    }
    // A symlink reparse tag turns the type into a symlink, whatever file or directory bits came
    // before.
    if ((fMode & RTFS_DOS_NT_REPARSE_POINT) && uReparseTag == RTFS_NT_REPARSE_TAG_SYMLINK)
        fMode = (fMode & ~RTFS_TYPE_MASK) | RTFS_TYPE_SYMLINK;
    // Write for all is granted unless the file is read-only. A directory gets write for all even
    // when its read-only bit is set.
    if (!(fMode & RTFS_DOS_READONLY) || (fMode & RTFS_TYPE_MASK) == RTFS_TYPE_DIRECTORY)
        fMode |= RTFS_UNIX_IWALL;
    return fMode;
}

// Brings a mode to one with both DOS and Unix bits. With no Unix bits, it is derived entirely from
// the DOS bits. With both, it only gets a type and a matching DOS directory bit. With Unix bits
// only, its DOS bits are derived from them.
RTFMODE rtFsModeNormalize(RTFMODE fMode, const char *pszName, size_t cchName, RTFMODE fTypeHint)
{
    if (!(fMode & RTFS_UNIX_MASK))
        return rtFsModeFromDos(fMode, pszName, cchName, RTFS_NT_REPARSE_TAG_SYMLINK, fTypeHint);

    if (fMode & RTFS_DOS_MASK)
    {
        if (!(fMode & RTFS_TYPE_MASK))
            fMode |= (fMode & RTFS_DOS_DIRECTORY) ? RTFS_TYPE_DIRECTORY : RTFS_TYPE_FILE;
        if ((fMode & RTFS_TYPE_MASK) == RTFS_TYPE_DIRECTORY)
            fMode |= RTFS_DOS_DIRECTORY;
        return fMode;
    }

    if (!(fMode & RTFS_TYPE_MASK))
        fMode |= fTypeHint & RTFS_TYPE_MASK;
    // With no write bit at all, the DOS read-only bit is set; e.g. 0555 gets RTFS_DOS_READONLY and
    // 0644 does not.
    if (!(fMode & RTFS_UNIX_IWALL))
        fMode |= RTFS_DOS_READONLY;
    if ((fMode & RTFS_TYPE_MASK) == RTFS_TYPE_DIRECTORY)
        fMode |= RTFS_DOS_DIRECTORY;
    // A mode left with no DOS bit at all gets RTFS_DOS_NT_NORMAL.
    if (!(fMode & RTFS_DOS_MASK))
        fMode |= RTFS_DOS_NT_NORMAL;
    // A final component that starts with a dot is hidden, except "." and "..". For example,
    // "dir/.profile" gets RTFS_DOS_HIDDEN and "dir/.." does not.
    if (pszName)
    {
        size_t const off = rtFsFinalComponentOffset(pszName, cchName);
        const char *pszFinal = &pszName[off];
        size_t const cchFinal = cchName - off;
        if (   cchFinal > 0
            && pszFinal[0] == '.'
            && !(cchFinal == 1 || (cchFinal == 2 && pszFinal[1] == '.')))
            fMode |= RTFS_DOS_HIDDEN;
    }
    return fMode;
}

// The only check is that the type is directory exactly when the DOS directory bit is set; e.g.
// RTFS_TYPE_FILE with RTFS_DOS_DIRECTORY fails.
bool rtFsModeIsValid(RTFMODE fMode)
{
    return ((fMode & RTFS_TYPE_MASK) == RTFS_TYPE_DIRECTORY) == ((fMode & RTFS_DOS_DIRECTORY) != 0);
}

// Fills the Unix part with values Windows does not supply: no owner or group, one link, and no
// inode, device or flags.
void rtFsObjInfoUnixDefaults(PRTFSOBJINFO pObjInfo)
{
    pObjInfo->Attr.u.Unix.uid           = NIL_RTUID;
    pObjInfo->Attr.u.Unix.gid           = NIL_RTGID;
    pObjInfo->Attr.u.Unix.cHardlinks    = 1;
    pObjInfo->Attr.u.Unix.INodeIdDevice = 0;
    pObjInfo->Attr.u.Unix.INodeId       = 0;
    pObjInfo->Attr.u.Unix.fFlags        = 0;
    pObjInfo->Attr.u.Unix.GenerationId  = 0;
    pObjInfo->Attr.u.Unix.Device        = 0;
}

// Converts native file information. The type hint of 0 lets the DOS directory bit alone decide
// between file and directory.
void rtFsObjInfoFromAllInfo(PRTFSOBJINFO pObjInfo, const FILE_ALL_INFORMATION *pAll, const char *pszName,
                            size_t cchName, uint32_t uReparseTag)
{
    pObjInfo->cbObject         = pAll->StandardInformation.EndOfFile.QuadPart;
    pObjInfo->cbAllocated      = pAll->StandardInformation.AllocationSize.QuadPart;
    pObjInfo->AccessTime       = rtFsTimeSpecFromNt(pAll->BasicInformation.LastAccessTime.QuadPart);
    pObjInfo->ModificationTime = rtFsTimeSpecFromNt(pAll->BasicInformation.LastWriteTime.QuadPart);
    pObjInfo->ChangeTime       = rtFsTimeSpecFromNt(pAll->BasicInformation.ChangeTime.QuadPart);
    pObjInfo->BirthTime        = rtFsTimeSpecFromNt(pAll->BasicInformation.CreationTime.QuadPart);
    pObjInfo->Attr.fMode       = rtFsModeFromDos((RTFMODE)pAll->BasicInformation.FileAttributes << RTFS_DOS_SHIFT,
                                                 pszName, cchName, uReparseTag, 0);
    // The defaults are laid down after the mode and before the link count and index, which
    // overwrite two of them; calling it last would zero those.
    rtFsObjInfoUnixDefaults(pObjInfo);
    uint32_t const cLinks = pAll->StandardInformation.NumberOfLinks;
    // A link count of zero is reported as 1.
    pObjInfo->Attr.u.Unix.cHardlinks = cLinks ? cLinks : 1;
    pObjInfo->Attr.u.Unix.INodeId    = (uint64_t)pAll->InternalInformation.IndexNumber.QuadPart;
}

// The attribute union is shared, so owner and group fill their fields over the Unix data set
// earlier, and RTFSOBJATTRADD_EASIZE clears the whole union. RTFSOBJATTRADD_UNIX and
// RTFSOBJATTRADD_NOTHING leave the union as it is.
void rtFsObjInfoCompleteAdditional(PRTFSOBJINFO pObjInfo, RTFSOBJATTRADD enmAdditional)
{
    pObjInfo->Attr.enmAdditional = enmAdditional;
    switch (enmAdditional)
    {
        case RTFSOBJATTRADD_UNIX_OWNER:
            pObjInfo->Attr.u.UnixOwner.uid = NIL_RTUID;
            memset(pObjInfo->Attr.u.UnixOwner.szName, 0, sizeof(pObjInfo->Attr.u.UnixOwner.szName));
            break;
        case RTFSOBJATTRADD_UNIX_GROUP:
            pObjInfo->Attr.u.UnixGroup.gid = NIL_RTGID;
            memset(pObjInfo->Attr.u.UnixGroup.szName, 0, sizeof(pObjInfo->Attr.u.UnixGroup.szName));
            break;
        case RTFSOBJATTRADD_EASIZE:
            memset(&pObjInfo->Attr.u, 0, sizeof(pObjInfo->Attr.u));
            pObjInfo->Attr.u.EASize.cb = 0;
            break;
        default:
            break;
    }
}

// Returns the serial of the volume holding hFile, or 0 if the query fails, so a result of 0 does
// not tell a failure from a real serial of 0.
uint32_t rtFsQueryVolumeSerial(HANDLE hFile)
{
    /* Room for a long label, so that the fixed part always comes back. */
    union
    {
        FILE_FS_VOLUME_INFORMATION Info;
        uint8_t                    ab[sizeof(FILE_FS_VOLUME_INFORMATION) + 512];
    } uBuf;
    IO_STATUS_BLOCK Ios;
    Ios.Status      = 0;
    Ios.Information = 0;
    NTSTATUS const rcNt = RTWINSYS(NtQueryVolumeInformationFile)(hFile, &Ios, &uBuf, sizeof(uBuf),
                                                                 FileFsVolumeInformation);
    // A buffer-overflow status means only the label did not fit; the fixed part, serial included,
    // is filled.
    if (RTNT_SUCCESS(rcNt) || rcNt == RTNT_STATUS_BUFFER_OVERFLOW)
        return uBuf.Info.VolumeSerialNumber;
    return 0;
}

namespace {

/** The console check, looked up once: consoles are not files to the native layer. */
bool rtFileIsConsoleHandle(HANDLE hFile)
{
    // The table entry may be null. The check then falls back to GetFileType, where
    // FILE_TYPE_UNKNOWN with no error still counts as valid.
    PFNRTVERIFYCONSOLEIOHANDLE const pfnVerify = RTWINSYS(VerifyConsoleIoHandle);
    if (pfnVerify)
        return pfnVerify(hFile) != FALSE;
    SetLastError(NO_ERROR);
    return RTWINSYS(GetFileType)(hFile) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

} /* namespace */

// Fills *pObjInfo from one native FileAllInformation query. When that fails, it tells consoles and
// devices without file information, which are reported as device entries, apart from bad handles.
int RTFileQueryInfo(RTFILE hFile, PRTFSOBJINFO pObjInfo, RTFSOBJATTRADD enmAdditionalAttribs)
{
    if (hFile == NIL_RTFILE || !RT_VALID_PTR(pObjInfo))
        return VERR_INVALID_PARAMETER;
    if (enmAdditionalAttribs < RTFSOBJATTRADD_NOTHING || enmAdditionalAttribs > RTFSOBJATTRADD_LAST)
        return VERR_INVALID_PARAMETER;
    HANDLE const h = (HANDLE)hFile;

    /* Only the fixed part is wanted; the name that does not fit is ignored. */
    union
    {
        FILE_ALL_INFORMATION All;
        uint8_t              ab[104];
    } uBuf;
    // Zeroed so that fields a short answer leaves out read as 0.
    memset(&uBuf, 0, sizeof(uBuf));
    IO_STATUS_BLOCK Ios;
    Ios.Status      = 0;
    Ios.Information = 0;
    NTSTATUS const rcNt = RTWINSYS(NtQueryInformationFile)(h, &Ios, &uBuf, sizeof(uBuf), FileAllInformation);
    if (RTNT_SUCCESS(rcNt) || rcNt == RTNT_STATUS_BUFFER_OVERFLOW)
    {
        memset(pObjInfo, 0, sizeof(*pObjInfo));
        rtFsObjInfoFromAllInfo(pObjInfo, &uBuf.All, nullptr, 0, 0);
        // Only RTFSOBJATTRADD_UNIX gets the volume serial as its device identifier, at the cost of
        // a second query.
        if (enmAdditionalAttribs == RTFSOBJATTRADD_UNIX)
            pObjInfo->Attr.u.Unix.INodeIdDevice = rtFsQueryVolumeSerial(h);
        rtFsObjInfoCompleteAdditional(pObjInfo, enmAdditionalAttribs);
        return VINF_SUCCESS;
    }

    int rc = RTErrConvertFromNtStatus(rcNt);
    bool fConsole = false;
    // These three codes may come from a console handle; anything that is not a console is then
    // reported as VERR_INVALID_HANDLE.
    if (rc == VERR_WRONG_TYPE || rc == VERR_ACCESS_DENIED || rc == VERR_INVALID_HANDLE)
    {
        fConsole = rtFileIsConsoleHandle(h);
        if (!fConsole)
            return VERR_INVALID_HANDLE;
    }
    if (fConsole || rc == VERR_IO_BAD_COMMAND || rc == VERR_NOT_IMPLEMENTED)
    {
        /* A device without file information: a character device of sorts. */
        memset(pObjInfo, 0, sizeof(*pObjInfo));
        // Nothing else is filled: size, times and the Unix part stay zero, and enmAdditional is
        // set without going through rtFsObjInfoCompleteAdditional.
        pObjInfo->Attr.fMode = RTFS_TYPE_FILE | 0666 | RTFS_DOS_NT_DEVICE;
        pObjInfo->Attr.enmAdditional = enmAdditionalAttribs;
        return VINF_SUCCESS;
    }
    return rc;
}

/*
 * File system type.
 */

RTFSTYPE rtFsTypeFromName(PCRTUTF16 pwszName, size_t cwcName)
{
    static const struct
    {
        const char *pszName;
        RTFSTYPE    enmType;
    } s_aTypes[] =
    {
        { "NTFS",               RTFSTYPE_NTFS },
        { "FAT",                RTFSTYPE_FAT },
        { "FAT32",              RTFSTYPE_FAT },
        { "exFAT",              RTFSTYPE_EXFAT },
        { "UDF",                RTFSTYPE_UDF },
        { "CDFS",               RTFSTYPE_ISO9660 },
        { "HPFS",               RTFSTYPE_HPFS },
        { "ReFS",               RTFSTYPE_REFS },
        { "KelbSharedFolderFS", RTFSTYPE_SHARED_FOLDER },
    };
    // Matches only exact, case-sensitive names of equal length, comparing each UTF-16 unit with
    // the ASCII character. For example, "FAT32" and "FAT" both give RTFSTYPE_FAT, while "ntfs"
    // gives RTFSTYPE_UNKNOWN.
    for (unsigned i = 0; i < RT_ELEMENTS(s_aTypes); i++)
    {
        const char *psz = s_aTypes[i].pszName;
        size_t const cch = strlen(psz);
        if (cch != cwcName)
            continue;
        size_t off = 0;
        while (off < cch && pwszName[off] == (RTUTF16)psz[off])
            off++;
        if (off == cch)
            return s_aTypes[i].enmType;
    }
    return RTFSTYPE_UNKNOWN;
}

// The byte limits a failed write is checked against; 0 means no known limit.
uint64_t rtFsTypeMaxFileSize(RTFSTYPE enmType)
{
    switch (enmType)
    {
        case RTFSTYPE_ISO9660: return UINT64_C(0x80000000000);
        case RTFSTYPE_FAT:     return UINT64_C(0x100000000);
        case RTFSTYPE_HPFS:    return UINT64_C(0x80000000);
        default:               return 0;
    }
}

// *penmType is RTFSTYPE_UNKNOWN on any failure and for names not in the table.
int RTFileQueryFsType(RTFILE hFile, PRTFSTYPE penmType)
{
    if (!RT_VALID_PTR(penmType))
        return VERR_INVALID_POINTER;
    *penmType = RTFSTYPE_UNKNOWN;
    union
    {
        FILE_FS_ATTRIBUTE_INFORMATION Info;
        uint8_t                       ab[4112];
    } uBuf;
    IO_STATUS_BLOCK Ios;
    Ios.Status      = 0;
    Ios.Information = 0;
    NTSTATUS const rcNt = RTWINSYS(NtQueryVolumeInformationFile)((HANDLE)hFile, &Ios, &uBuf, sizeof(uBuf),
                                                                 FileFsAttributeInformation);
    if (!RTNT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    // The reported name length is clamped to what the buffer holds, so the comparison never reads
    // past it.
    size_t cwcName = uBuf.Info.FileSystemNameLength / sizeof(RTUTF16);
    size_t const cwcMax = (sizeof(uBuf) - offsetof(FILE_FS_ATTRIBUTE_INFORMATION, FileSystemName)) / sizeof(RTUTF16);
    if (cwcName > cwcMax)
        cwcName = cwcMax;
    *penmType = rtFsTypeFromName(uBuf.Info.FileSystemName, cwcName);
    return VINF_SUCCESS;
}

/*
 * The rest.
 */

int RTFileClose(RTFILE hFile)
{
    // Closing NIL_RTFILE succeeds without a call.
    if (hFile == NIL_RTFILE)
        return VINF_SUCCESS;
    if (RTWINSYS(CloseHandle)((HANDLE)hFile))
        return VINF_SUCCESS;
    return RTErrConvertFromWin32(GetLastError());
}

int RTFileFlush(RTFILE hFile)
{
    if (RTWINSYS(FlushFileBuffers)((HANDLE)hFile))
        return VINF_SUCCESS;
    return RTErrConvertFromWin32(GetLastError());
}

int RTFileDelete(const char *pszFilename)
{
    if (!RT_VALID_PTR(pszFilename))
        return VERR_INVALID_POINTER;
    PRTUTF16 pwszPath = nullptr;
    int rc = rtPathWin32FromUtf8(&pwszPath, pszFilename);
    if (RT_FAILURE(rc))
        return rc;
    if (!RTWINSYS(DeleteFileW)(pwszPath))
        rc = RTErrConvertFromWin32(GetLastError());
    rtPathWin32Free(pwszPath);
    return rc;
}

int RTFileRename(const char *pszSrc, const char *pszDst, unsigned fRename)
{
    if (!RT_VALID_PTR(pszSrc) || !RT_VALID_PTR(pszDst))
        return VERR_INVALID_POINTER;
    if (fRename & ~RTPATHRENAME_FLAGS_REPLACE)
        return VERR_INVALID_PARAMETER;

    PRTUTF16 pwszSrc = nullptr;
    int rc = rtPathWin32FromUtf8(&pwszSrc, pszSrc);
    if (RT_FAILURE(rc))
        return rc;
    PRTUTF16 pwszDst = nullptr;
    rc = rtPathWin32FromUtf8(&pwszDst, pszDst);
    if (RT_SUCCESS(rc))
    {
        // The source's attributes are read first, so a directory is refused with
        // VERR_IS_A_DIRECTORY rather than moved. Only the replace flag is passed on.
        DWORD const fAttr = RTWINSYS(GetFileAttributesW)(pwszSrc);
        if (fAttr == INVALID_FILE_ATTRIBUTES)
            rc = RTErrConvertFromWin32(GetLastError());
        else if (fAttr & FILE_ATTRIBUTE_DIRECTORY)
            rc = VERR_IS_A_DIRECTORY;
        else if (!RTWINSYS(MoveFileExW)(pwszSrc, pwszDst,
                                       (fRename & RTPATHRENAME_FLAGS_REPLACE) ? MOVEFILE_REPLACE_EXISTING : 0))
            rc = RTErrConvertFromWin32(GetLastError());
        rtPathWin32Free(pwszDst);
    }
    rtPathWin32Free(pwszSrc);
    return rc;
}

bool RTFileIsValid(RTFILE hFile)
{
    if (hFile == NIL_RTFILE)
        return false;
    // Cleared so that a stale error is not taken as this call's failure.
    SetLastError(NO_ERROR);
    DWORD const uType = RTWINSYS(GetFileType)((HANDLE)hFile);
    switch (uType)
    {
        case FILE_TYPE_DISK:
        case FILE_TYPE_CHAR:
        case FILE_TYPE_PIPE:
        case FILE_TYPE_REMOTE:
            return true;
        case FILE_TYPE_UNKNOWN:
            // FILE_TYPE_UNKNOWN also comes back for a valid handle of unknown type; only a set
            // last error marks the handle invalid.
            return GetLastError() == NO_ERROR;
        default:
            return false;
    }
}

int RTFileFromNative(PRTFILE phFile, intptr_t uNative)
{
    if (!RT_VALID_PTR(phFile))
        return VERR_INVALID_POINTER;
    // Only INVALID_HANDLE_VALUE is refused; any other value becomes the handle as it is, with no
    // further check.
    if (uNative == (intptr_t)INVALID_HANDLE_VALUE)
        return VERR_INVALID_HANDLE;
    *phFile = (RTFILE)uNative;
    return VINF_SUCCESS;
}
