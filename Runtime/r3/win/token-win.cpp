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

/** S-1-5-18, LocalSystem: revision 1, one sub-authority, NT authority, 18. */
static const uint8_t g_abRtLocalSystemSid[] = { 1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0 };

int RTProcQueryTokenKind(RTPROCTOKENKIND *penmKind)
{
    if (!RT_VALID_PTR(penmKind))
        return VERR_INVALID_POINTER;
    *penmKind = RTPROCTOKENKIND_INVALID;

    HANDLE hToken = NULL;
    NTSTATUS rcNt = RTWINSYS(NtOpenProcessToken)(GetCurrentProcess(), TOKEN_QUERY, &hToken);
    if (!RTNT_SUCCESS(rcNt))
        return RTErrConvertFromNtStatus(rcNt);

    union
    {
        TOKEN_USER User;
        uint8_t    ab[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } uUser;
    ULONG cbRet = 0;
    rcNt = RTWINSYS(NtQueryInformationToken)(hToken, TokenUser, &uUser, sizeof(uUser), &cbRet);
    if (RTNT_SUCCESS(rcNt))
    {
        /* The SID lies inside the answer; compare it only where it does. */
        const uint8_t *pbSid = (const uint8_t *)uUser.User.User.Sid;
        size_t const   offSid = (uintptr_t)pbSid - (uintptr_t)uUser.ab;
        if (   offSid >= sizeof(TOKEN_USER)
            && offSid <= sizeof(uUser.ab) - sizeof(g_abRtLocalSystemSid)
            && !memcmp(pbSid, g_abRtLocalSystemSid, sizeof(g_abRtLocalSystemSid)))
        {
            RTWINSYS(NtClose)(hToken);
            *penmKind = RTPROCTOKENKIND_SYSTEM;
            return VINF_SUCCESS;
        }

        TOKEN_ELEVATION Elevation;
        Elevation.TokenIsElevated = 0;
        rcNt = RTWINSYS(NtQueryInformationToken)(hToken, TokenElevation, &Elevation, sizeof(Elevation), &cbRet);
        if (RTNT_SUCCESS(rcNt))
            *penmKind = Elevation.TokenIsElevated ? RTPROCTOKENKIND_ELEVATED : RTPROCTOKENKIND_LIMITED;
        else if (rcNt == RTNT_STATUS_INVALID_INFO_CLASS || rcNt == RTNT_STATUS_INVALID_PARAMETER)
        {
            /* Before Vista: no elevation, no split token. */
            *penmKind = RTPROCTOKENKIND_LIMITED;
            rcNt = 0;
        }
    }
    RTWINSYS(NtClose)(hToken);
    return RTNT_SUCCESS(rcNt) ? VINF_SUCCESS : RTErrConvertFromNtStatus(rcNt);
}
