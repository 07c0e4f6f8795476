/*
 * Directories on Windows: existence, creation with the not-content-indexed
 * attribute and, for modes that grant nothing to group and others, an access
 * list of their own; unique creation from a template, the protected unique
 * directory of a process with administrator rights, removal.
 */
#include <tulo/dir.h>
#include <tulo/pathspecial.h>
#include <tulo/err.h>
#include <tulo/errconv.h>

#include "r3/win/internal-fs-win.h"
#include "r3/nt/internal-r3-nt.h"

#include <string.h>

bool RTDirExists(const char *pszPath)
{
    if (!RT_VALID_PTR(pszPath) || !*pszPath)
        return false;
    RTFSOBJINFO ObjInfo;
    int const rc = RTPathQueryInfoEx(pszPath, &ObjInfo, RTFSOBJATTRADD_NOTHING, RTPATH_F_FOLLOW_LINK);
    return RT_SUCCESS(rc) && (ObjInfo.Attr.fMode & RTFS_TYPE_MASK) == RTFS_TYPE_DIRECTORY;
}

/*
 * A private directory's security: a protected access list (nothing inherited
 * from the parent, which may be a temporary directory every user can write
 * to) that gives full control to the user of the process, SYSTEM and the
 * Administrators group, each entry inherited by what is created inside.
 * Built by hand as one self-relative descriptor: the well-known SIDs are
 * fixed bytes and the user's comes from the process token, so no name is
 * looked up and no security library is needed.
 */

/** The fixed part of the descriptor: the header (revision 1; self-relative,
 * list present and protected; no owner, group or audit list; the list right
 * after the header), the list's header (revision 2, its size filled in once
 * the user's SID is known, three entries), and the entries for SYSTEM
 * (S-1-5-18) and Administrators (S-1-5-32-544): access allowed, inherited by
 * files and directories, FILE_ALL_ACCESS. The user's entry follows. */
static const uint8_t g_abRtDirPrivateSdHead[] =
{
    0x01, 0x00, 0x04, 0x90,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0x14, 0, 0, 0,
    0x02, 0x00, 0x00, 0x00,  0x03, 0x00, 0x00, 0x00,
    0x00, 0x03, 0x14, 0x00,  0xff, 0x01, 0x1f, 0x00,  1, 1, 0, 0, 0, 0, 0, 5,  18, 0, 0, 0,
    0x00, 0x03, 0x18, 0x00,  0xff, 0x01, 0x1f, 0x00,  1, 2, 0, 0, 0, 0, 0, 5,  32, 0, 0, 0,  0x20, 0x02, 0, 0,
};
static_assert(   (SE_SELF_RELATIVE | SE_DACL_PROTECTED | SE_DACL_PRESENT) == 0x9004 && ACL_REVISION == 2
              && (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) == 3 && FILE_ALL_ACCESS == 0x1f01ff
              && sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 0x14 && sizeof(ACL) == 8, "the fixed descriptor's values");

/** Offset of the SID in an access-allowed entry. */
#define RTDIR_ACE_SID_OFFSET    RT_UOFFSETOF(ACCESS_ALLOWED_ACE, SidStart)

/** The whole descriptor, with room for the largest SID there is. */
typedef union RTDIRPRIVATESD
{
    SECURITY_DESCRIPTOR_RELATIVE Hdr;
    uint8_t ab[sizeof(g_abRtDirPrivateSdHead) + RTDIR_ACE_SID_OFFSET + SECURITY_MAX_SID_SIZE];
} RTDIRPRIVATESD;

/** Builds the private descriptor for the user of the process token. */
static int rtDirPrivateSdBuild(RTDIRPRIVATESD *pSd)
{
    HANDLE hToken = NULL;
    NTSTATUS const rcNt = RTWINSYS(NtOpenProcessToken)(GetCurrentProcess(), TOKEN_QUERY, &hToken);
    if (!RTNT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);
    uint8_t abSid[SECURITY_MAX_SID_SIZE];
    size_t  cbSid = 0;
    int const rc = rtWinTokenQueryUserSid(hToken, abSid, &cbSid);
    RTWINSYS(NtClose)(hToken);
    if (RT_FAILURE(rc))
        return rc;

    memcpy(pSd->ab, g_abRtDirPrivateSdHead, sizeof(g_abRtDirPrivateSdHead));
    ACCESS_ALLOWED_ACE *pAce = (ACCESS_ALLOWED_ACE *)&pSd->ab[sizeof(g_abRtDirPrivateSdHead)];
    pAce->Header.AceType  = ACCESS_ALLOWED_ACE_TYPE;
    pAce->Header.AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    pAce->Header.AceSize  = (WORD)(RTDIR_ACE_SID_OFFSET + cbSid);
    pAce->Mask            = FILE_ALL_ACCESS;
    memcpy(&pAce->SidStart, abSid, cbSid);
    PACL pAcl = (PACL)&pSd->ab[sizeof(pSd->Hdr)];
    pAcl->AclSize = (WORD)(sizeof(g_abRtDirPrivateSdHead) - sizeof(pSd->Hdr) + RTDIR_ACE_SID_OFFSET + cbSid);
    return VINF_SUCCESS;
}

/** The security a new directory of mode fMode gets: a mode that grants
 * nothing to group and others gets the private access list, built into *pSd
 * (*ppSecAttr then points at *pSecAttr); any other is not applied, and the
 * directory inherits its parent's security (*ppSecAttr null). */
static int rtDirSecurityForMode(RTFMODE fMode, RTDIRPRIVATESD *pSd, SECURITY_ATTRIBUTES *pSecAttr,
                                SECURITY_ATTRIBUTES **ppSecAttr)
{
    *ppSecAttr = nullptr;
    if (fMode & (RTFS_UNIX_IRWXG | RTFS_UNIX_IRWXO))
        return VINF_SUCCESS;
    int const rc = rtDirPrivateSdBuild(pSd);
    if (RT_FAILURE(rc))
        return rc;
    pSecAttr->nLength              = sizeof(*pSecAttr);
    pSecAttr->lpSecurityDescriptor = pSd;
    pSecAttr->bInheritHandle       = FALSE;
    *ppSecAttr = pSecAttr;
    return VINF_SUCCESS;
}

/** Creates the directory with the given security and marks it; the
 * arguments are the caller's to check. */
static int rtDirCreateWithSecurity(const char *pszPath, SECURITY_ATTRIBUTES *pSecAttr, uint32_t fCreate)
{
    PRTUTF16 pwszPath = nullptr;
    int rc = rtPathWin32FromUtf8(&pwszPath, pszPath);
    if (RT_FAILURE(rc))
        return rc;
    if (RTWINSYS(CreateDirectoryW)(pwszPath, pSecAttr))
    {
        if (   !(fCreate & RTDIRCREATE_FLAGS_NOT_CONTENT_INDEXED_DONT_SET)
            && !RTWINSYS(SetFileAttributesW)(pwszPath, FILE_ATTRIBUTE_NOT_CONTENT_INDEXED))
        {
            rc = RTErrConvertFromWin32(GetLastError());
            if (fCreate & RTDIRCREATE_FLAGS_NOT_CONTENT_INDEXED_NOT_CRITICAL)
                rc = VINF_SUCCESS;
            else
            {
                /* A failed creation leaves nothing behind: the caller would
                   otherwise never learn of a directory it did not get. */
                RTWINSYS(RemoveDirectoryW)(pwszPath);
            }
        }
    }
    else
        rc = RTErrConvertFromWin32(GetLastError());
    rtPathWin32Free(pwszPath);
    return rc;
}

int RTDirCreate(const char *pszPath, RTFMODE fMode, uint32_t fCreate)
{
    if (!RT_VALID_PTR(pszPath))
        return VERR_INVALID_POINTER;
    if (fCreate & ~RTDIRCREATE_FLAGS_VALID_MASK)
        return VERR_INVALID_FLAGS;
    fMode = rtFsModeNormalize(fMode, pszPath, strlen(pszPath), RTFS_TYPE_DIRECTORY);
    if (!rtFsModeIsValid(fMode))
        return VERR_INVALID_FMODE;

    RTDIRPRIVATESD Sd;
    SECURITY_ATTRIBUTES SecAttr;
    SECURITY_ATTRIBUTES *pSecAttr = nullptr;
    int const rc = rtDirSecurityForMode(fMode, &Sd, &SecAttr, &pSecAttr);
    if (RT_FAILURE(rc))
        return rc;
    return rtDirCreateWithSecurity(pszPath, pSecAttr, fCreate);
}

static int rtDirCreateTempTry(const char *pszPath, void *pvUser)
{
    return rtDirCreateWithSecurity(pszPath, (SECURITY_ATTRIBUTES *)pvUser, 0);
}

int RTDirCreateTemp(char *pszTemplate, RTFMODE fMode)
{
    if (!RT_VALID_PTR(pszTemplate))
        return VERR_INVALID_POINTER;
    /* The mode and the access list are the same for every name tried: the
       token is asked once, not once per name that was taken. */
    RTDIRPRIVATESD Sd;
    SECURITY_ATTRIBUTES SecAttr;
    SECURITY_ATTRIBUTES *pSecAttr = nullptr;
    fMode = rtFsModeNormalize(fMode, pszTemplate, strlen(pszTemplate), RTFS_TYPE_DIRECTORY);
    int const rc = rtFsModeIsValid(fMode) ? rtDirSecurityForMode(fMode, &Sd, &SecAttr, &pSecAttr) : VERR_INVALID_FMODE;
    if (RT_FAILURE(rc))
    {
        *pszTemplate = '\0';
        return rc;
    }
    return rtFsUniqueCreate(pszTemplate, rtDirCreateTempTry, pSecAttr);
}

/*
 * The protected directory of a process with administrator rights. Its
 * parent may be a directory every user can add to, and the user of an
 * elevated process has the same SID as that user's unelevated processes,
 * so the user gets nothing: only SYSTEM and Administrators, whose entries
 * everything inside inherits, and a high mandatory label that keeps
 * processes of lower integrity from writing even where an entry would let
 * them. Built by hand like the private descriptor above.
 */

/** Header (revision 1; self-relative, access list present and protected,
 * audit list present; owner after the two lists, no group), the access list
 * (revision 2, 0x34 bytes, two entries: SYSTEM and Administrators, allowed,
 * inherited by files and directories, FILE_ALL_ACCESS), then the audit list
 * (0x1c bytes, one mandatory label entry for S-1-16-12288, High, inherited,
 * no-write-up). The owner's SID follows. */
static const uint8_t g_abRtDirProtectedSdHead[] =
{
    0x01, 0x00, 0x14, 0x90,  0x64, 0, 0, 0,  0, 0, 0, 0,  0x48, 0, 0, 0,  0x14, 0, 0, 0,
    0x02, 0x00, 0x34, 0x00,  0x02, 0x00, 0x00, 0x00,
    0x00, 0x03, 0x14, 0x00,  0xff, 0x01, 0x1f, 0x00,  1, 1, 0, 0, 0, 0, 0, 5,  18, 0, 0, 0,
    0x00, 0x03, 0x18, 0x00,  0xff, 0x01, 0x1f, 0x00,  1, 2, 0, 0, 0, 0, 0, 5,  32, 0, 0, 0,  0x20, 0x02, 0, 0,
    0x02, 0x00, 0x1c, 0x00,  0x01, 0x00, 0x00, 0x00,
    0x11, 0x03, 0x14, 0x00,  0x01, 0x00, 0x00, 0x00,  1, 1, 0, 0, 0, 0, 0, 16,  0x00, 0x30, 0, 0,
};
static_assert(   (SE_SELF_RELATIVE | SE_DACL_PROTECTED | SE_DACL_PRESENT | SE_SACL_PRESENT) == 0x9014
              && SYSTEM_MANDATORY_LABEL_ACE_TYPE == 0x11 && SYSTEM_MANDATORY_LABEL_NO_WRITE_UP == 1
              && SECURITY_MANDATORY_HIGH_RID == 0x3000 && sizeof(g_abRtDirProtectedSdHead) == 0x64,
              "the protected descriptor's values");
/** The owners: S-1-5-32-544 (Administrators) and SYSTEM (g_abRtWinSidLocalSystem). */
static const uint8_t g_abRtDirSidAdmins[] = { 1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0 };

/** The protected descriptor with the owner the flags ask for. */
typedef union RTDIRPROTECTEDSD
{
    SECURITY_DESCRIPTOR_RELATIVE Hdr;
    uint8_t ab[sizeof(g_abRtDirProtectedSdHead) + sizeof(g_abRtDirSidAdmins)];
} RTDIRPROTECTEDSD;

/** What each name RTDirCreateTempProtected tries is made with, and the
 * handle of the one made. */
struct RTDIRPROTECTEDTRY
{
    RTDIRPROTECTEDSD Sd;
    HANDLE           hDir;
};

/** Creates and opens one directory at the native name pNtName. */
static int rtDirCreateProtectedOne(PUNICODE_STRING pNtName, HANDLE hRootDir, RTDIRPROTECTEDSD *pSd, PHANDLE phDir)
{
    OBJECT_ATTRIBUTES ObjAttr;
    InitializeObjectAttributes(&ObjAttr, pNtName, OBJ_CASE_INSENSITIVE, hRootDir, pSd);
    IO_STATUS_BLOCK Ios;
    /* Reading is what the share check records, so a later open that asks for
       DELETE (to rename or remove) meets the missing delete sharing. */
    NTSTATUS const rcNt = RTWINSYS(NtCreateFile)(phDir, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES
                                                 | READ_CONTROL | SYNCHRONIZE,
                                                 &ObjAttr, &Ios, nullptr, FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                                                 FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (!RTNT_SUCCESS(rcNt))
    {
        *phDir = NULL;
        return RTErrConvertFromNtStatus(rcNt);
    }
    return VINF_SUCCESS;
}

static int rtDirCreateProtectedTry(const char *pszPath, void *pvUser)
{
    RTDIRPROTECTEDTRY *pTry = (RTDIRPROTECTEDTRY *)pvUser;
    UNICODE_STRING NtName;
    HANDLE hRootDir = NULL;
    int rc = RTNtPathFromWinUtf8(&NtName, &hRootDir, pszPath);
    if (RT_SUCCESS(rc))
    {
        rc = rtDirCreateProtectedOne(&NtName, hRootDir, &pTry->Sd, &pTry->hDir);
        RTNtPathFree(&NtName, &hRootDir);
    }
    return rc;
}

int RTDirCreateTempProtected(char *pszTemplate, uint32_t fFlags, RTFILE *phDir)
{
    if (!RT_VALID_PTR(phDir))
        return VERR_INVALID_POINTER;
    *phDir = NIL_RTFILE;
    if (!RT_VALID_PTR(pszTemplate))
        return VERR_INVALID_POINTER;
    if (fFlags & ~RTDIRCREATEPROT_F_VALID_MASK)
        return VERR_INVALID_FLAGS;
    RTDIRPROTECTEDTRY Try;
    Try.hDir = NULL;
    memcpy(Try.Sd.ab, g_abRtDirProtectedSdHead, sizeof(g_abRtDirProtectedSdHead));
    if (fFlags & RTDIRCREATEPROT_F_OWNER_SYSTEM)
        memcpy(&Try.Sd.ab[sizeof(g_abRtDirProtectedSdHead)], g_abRtWinSidLocalSystem, sizeof(g_abRtWinSidLocalSystem));
    else
        memcpy(&Try.Sd.ab[sizeof(g_abRtDirProtectedSdHead)], g_abRtDirSidAdmins, sizeof(g_abRtDirSidAdmins));
    int const rc = rtFsUniqueCreate(pszTemplate, rtDirCreateProtectedTry, &Try);
    if (RT_SUCCESS(rc))
        *phDir = (RTFILE)Try.hDir;
    return rc;
}

int RTDirRemove(const char *pszPath)
{
    if (!RT_VALID_PTR(pszPath))
        return VERR_INVALID_POINTER;
    PRTUTF16 pwszPath = nullptr;
    int rc = rtPathWin32FromUtf8(&pwszPath, pszPath);
    if (RT_FAILURE(rc))
        return rc;
    if (!RTWINSYS(RemoveDirectoryW)(pwszPath))
        rc = RTErrConvertFromWin32(GetLastError());
    rtPathWin32Free(pwszPath);
    return rc;
}
