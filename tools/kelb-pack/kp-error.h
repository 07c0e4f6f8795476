/* kelb-pack: how a failure travels to the front end and its exit code. */
#ifndef KELB_PACK_KP_ERROR_H
#define KELB_PACK_KP_ERROR_H

#include <string>

/** Exit codes: the inputs were refused before anything was written, or
 * writing failed (disk full, I/O error) and the output was not created. */
enum : int { KP_EXIT_OK = 0, KP_EXIT_FAILURE = 1, KP_EXIT_REFUSED = 2 };

/** The first failure: one line of text and the exit code it calls for. */
struct KP_ERROR
{
    int         rcExit = KP_EXIT_OK;
    std::string Msg;
};

/** Records the failure and returns false, for "return kpFail(...)". */
inline bool kpFail(KP_ERROR &Err, int rcExit, std::string Msg)
{
    Err.rcExit = rcExit;
    Err.Msg    = std::move(Msg);
    return false;
}

#endif
