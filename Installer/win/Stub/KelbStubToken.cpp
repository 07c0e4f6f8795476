/*
 * Who the launcher runs as: an unelevated user, an elevated administrator or
 * the system account. The private directory and the per-user package check
 * depend on it; test builds can play any of the three (KELB_TEST_TOKEN),
 * since Wine gives a process only the token its tree gives every process.
 */
#include "KelbStub.h"

#include <tulo/err.h>

RTPROCTOKENKIND StubGetTokenKind(void)
{
    static RTPROCTOKENKIND s_enmKind = RTPROCTOKENKIND_INVALID;
    if (s_enmKind != RTPROCTOKENKIND_INVALID)
        return s_enmKind;
#ifdef KELB_STUB_TEST_SEAMS
    int const iTest = StubTestTokenKind();
    if (iTest > 0)
        return s_enmKind = (RTPROCTOKENKIND)iTest;
#endif
    RTPROCTOKENKIND enmKind = RTPROCTOKENKIND_INVALID;
    int const rc = RTProcQueryTokenKind(&enmKind);
    /* A token that cannot be asked is taken as today's unelevated run: the
       launcher then keeps the user's own temporary directory. */
    if (RT_FAILURE(rc))
    {
        StubRunLog("The launcher's token could not be queried: %Rrc", rc);
        enmKind = RTPROCTOKENKIND_LIMITED;
    }
    return s_enmKind = enmKind;
}

const char *StubGetTokenKindName(void)
{
    RTPROCTOKENKIND const enmKind = StubGetTokenKind();
    return enmKind == RTPROCTOKENKIND_SYSTEM ? "the system account"
         : enmKind == RTPROCTOKENKIND_ELEVATED ? "elevated" : "not elevated";
}
