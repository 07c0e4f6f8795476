/*
 * The process's access token: whether it is a limited user's, an elevated
 * one or the system account's. Asked through the native calls of the file
 * layer's table, which the launcher links anyway, so no security library is
 * loaded for it.
 */
#include <tulo/process.h>
#include <tulo/err.h>
#include <tulo/errconv.h>

#include "r3/win/internal-fs-win.h"

#include <string.h>

/* Revision 1, one sub-authority, NT authority, 18. */
const uint8_t g_abRtWinSidLocalSystem[12] = { 1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0 };

int rtWinTokenQueryUserSid(HANDLE hToken, uint8_t *pabSid, size_t *pcbSid)
{
    union
    {
        TOKEN_USER User;
        uint8_t    ab[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } uUser;
    ULONG cbUser = 0;
    NTSTATUS const rcNt = RTWINSYS(NtQueryInformationToken)(hToken, TokenUser, &uUser, sizeof(uUser), &cbUser);
    if (!RTNT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);

    /* The SID lies in the answer, after the record; one that does not fit
       the room for the largest there is cannot be right. */
    const uint8_t *pbSid = (const uint8_t *)uUser.User.User.Sid;
    size_t const   offSid = (uintptr_t)pbSid - (uintptr_t)uUser.ab;
    if (   offSid < sizeof(TOKEN_USER)
        || offSid > sizeof(uUser.ab) - RT_UOFFSETOF(SID, SubAuthority)
        || pbSid[1] > SID_MAX_SUB_AUTHORITIES)
        return VERR_INTERNAL_ERROR;
    size_t const cbSid = RT_UOFFSETOF(SID, SubAuthority) + pbSid[1] * sizeof(DWORD);
    if (cbSid > sizeof(uUser.ab) - offSid)
        return VERR_INTERNAL_ERROR;
    memcpy(pabSid, pbSid, cbSid);
    *pcbSid = cbSid;
    return VINF_SUCCESS;
}

int RTProcQueryTokenKind(RTPROCTOKENKIND *penmKind)
{
    if (!RT_VALID_PTR(penmKind))
        return VERR_INVALID_POINTER;
    *penmKind = RTPROCTOKENKIND_INVALID;

    HANDLE hToken = NULL;
    NTSTATUS rcNt = RTWINSYS(NtOpenProcessToken)(GetCurrentProcess(), TOKEN_QUERY, &hToken);
    if (!RTNT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);

    uint8_t abSid[SECURITY_MAX_SID_SIZE];
    size_t  cbSid = 0;
    int rc = rtWinTokenQueryUserSid(hToken, abSid, &cbSid);
    if (RT_SUCCESS(rc))
    {
        if (cbSid == sizeof(g_abRtWinSidLocalSystem) && !memcmp(abSid, g_abRtWinSidLocalSystem, cbSid))
            *penmKind = RTPROCTOKENKIND_SYSTEM;
        else
        {
            TOKEN_ELEVATION Elevation;
            Elevation.TokenIsElevated = 0;
            ULONG cbRet = 0;
            rcNt = RTWINSYS(NtQueryInformationToken)(hToken, TokenElevation, &Elevation, sizeof(Elevation), &cbRet);
            if (RTNT_SUCCESS(rcNt))
                *penmKind = Elevation.TokenIsElevated ? RTPROCTOKENKIND_ELEVATED : RTPROCTOKENKIND_LIMITED;
            /* Before Vista: no elevation, no split token. */
            else if (rcNt == RTNT_STATUS_INVALID_INFO_CLASS || rcNt == RTNT_STATUS_INVALID_PARAMETER)
                *penmKind = RTPROCTOKENKIND_LIMITED;
            else
                rc = RTErrConvertFromNtStatus(rcNt);
        }
    }
    RTWINSYS(NtClose)(hToken);
    return rc;
}
