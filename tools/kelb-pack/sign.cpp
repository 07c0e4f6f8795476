/* kelb-pack: Authenticode signing of packages and launchers, by osslsigncode. */
#include "sign.h"
#include "file-io.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp so that osslsigncode inherits this process's environment.
extern char **environ;

namespace {

/** Runs a program found on PATH with its output and errors in one pipe;
 * returns its exit status (-1 when it could not be started, errno set). */
int runCaptured(const std::vector<std::string> &Args, std::string &Output)
{
    int afdPipe[2];
    // Both ends close on exec, so the child keeps only the stdout and stderr copies that dup2
    // makes of the write end.
    if (pipe2(afdPipe, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, afdPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&Actions, afdPipe[1], STDERR_FILENO);
    // Standard input from /dev/null: anything the child tries to read gets end of file instead of
    // waiting on the terminal.
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char *> Argv;
    for (const std::string &Arg : Args)
        Argv.push_back(const_cast<char *>(Arg.c_str()));
    Argv.push_back(nullptr);
    pid_t pid = -1;
    int const iErr = posix_spawnp(&pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    // The parent's write end must go before reading: while it stays open, read() never sees end of
    // file, even after the child exits.
    close(afdPipe[1]);
    if (iErr != 0)
    {
        close(afdPipe[0]);
        // posix_spawnp returns its error instead of setting errno; copying it lets callers use
        // kpErrnoText(errno).
        errno = iErr;
        return -1;
    }
    char achBuf[4096];
    for (;;)
    {
        ssize_t const cb = read(afdPipe[0], achBuf, sizeof(achBuf));
        // Interrupted reads are retried; end of file (every writer gone) or another error ends the
        // loop.
        if (cb < 0 && errno == EINTR)
            continue;
        if (cb <= 0)
            break;
        Output.append(achBuf, (size_t)cb);
    }
    // The output is drained before waitpid, since a child writing more than the pipe holds would
    // block while the parent waits for it.
    close(afdPipe[0]);
    int iStatus = 0;
    while (waitpid(pid, &iStatus, 0) < 0 && errno == EINTR)
        ;
    // A child killed by a signal reads as 128 plus its number, as shells report it: SIGKILL (9)
    // gives 137. Either way the status is nonzero, which callers treat as failure.
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
}

/** The line of osslsigncode's output that says what went wrong: the first
 * one that mentions a failure or an error, else the last one. */
std::string reasonOf(const std::string &Output)
{
    std::istringstream Lines(Output);
    std::string Line, Last, First;
    while (std::getline(Lines, Line))
    {
        // Trailing carriage returns and spaces are dropped, so CRLF output and lines of blanks are
        // skipped.
        while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' '))
            Line.pop_back();
        if (Line.empty())
            continue;
        Last = Line;
        // The stems without their first letter match both cases: "Failed" and "failed", "Error"
        // and "error", "Cannot" and "cannot".
        if (First.empty() && (Line.find("ailed") != std::string::npos || Line.find("rror") != std::string::npos
                              || Line.find("annot") != std::string::npos))
            First = Line;
    }
    return !First.empty() ? First : !Last.empty() ? Last : "no message";
}

} /* anonymous namespace */

bool kpSignCheck(const KP_SIGN_OPTIONS &Opts, KP_ERROR &Err)
{
    // Without a certificate or key, the options that only matter when signing are refused rather
    // than ignored.
    if (!Opts.enabled())
    {
        if (!Opts.PassFilePath.empty() || !Opts.TimestampUrl.empty())
            return kpFail(Err, KP_EXIT_REFUSED, "--sign-pass-file and --timestamp-url need --sign-cert and --sign-key");
        // With both flags set, the message names --sign-packages.
        if (Opts.fPackages || Opts.fResignPackages)
            return kpFail(Err, KP_EXIT_REFUSED, std::string(Opts.fPackages ? "--sign-packages" : "--resign-packages")
                          + " needs --sign-cert and --sign-key");
        return true;
    }
    // enabled() is true with either path alone, so one of them may still be missing here.
    if (Opts.CertPath.empty() || Opts.KeyPath.empty())
        return kpFail(Err, KP_EXIT_REFUSED, "--sign-cert and --sign-key go together");
    // Each file is only opened to prove it is readable before anything is written; the chain stops
    // at the first that cannot be opened, with its Err.
    KpFile File;
    return File.openRead(Opts.CertPath, "certificate", Err)
        && File.openRead(Opts.KeyPath, "key", Err)
        && (Opts.PassFilePath.empty() || File.openRead(Opts.PassFilePath, "password file", Err));
}

bool kpSign(const KP_SIGN_OPTIONS &Opts, const std::string &InPath, const std::string &OutPath, KP_ERROR &Err,
            const char *pszWhat)
{
    // Each argument is its own argv entry with no shell between, so paths with spaces or quotes
    // reach osslsigncode unchanged.
    std::vector<std::string> Args = { "osslsigncode", "sign", "-h", "sha256", "-certs", Opts.CertPath,
                                      "-key", Opts.KeyPath };
    if (!Opts.PassFilePath.empty())
        Args.insert(Args.end(), { "-readpass", Opts.PassFilePath });
    if (!Opts.TimestampUrl.empty())
        Args.insert(Args.end(), { "-t", Opts.TimestampUrl });
    /* Without a time stamp from a server, the same inputs then give the same
     * signature: the signature itself is deterministic. */
    if (!Opts.SigningTime.empty())
        Args.insert(Args.end(), { "-time", Opts.SigningTime });
    Args.insert(Args.end(), { "-in", InPath, "-out", OutPath });
    std::string Output;
    int const rc = runCaptured(Args, Output);
    // A negative result only means the pipe or the spawn failed, with errno set by runCaptured.
    if (rc < 0)
        return kpFail(Err, KP_EXIT_FAILURE, "cannot run osslsigncode (Debian package osslsigncode): "
                      + kpErrnoText(errno));
    // Without pszWhat: "signing with certificate 'c.pem' failed: ..."; with "package 'x.msi'":
    // "signing package 'x.msi' with certificate 'c.pem' failed: ...".
    if (rc != 0)
        return kpFail(Err, KP_EXIT_FAILURE, std::string("signing ") + (pszWhat ? std::string(pszWhat) + " " : "")
                      + "with certificate '" + Opts.CertPath + "' failed: " + reasonOf(Output));
    return true;
}

bool kpIsSigned(const std::string &Path, const std::string &ScratchPath, bool &fSigned, KP_ERROR &Err)
{
    std::string Output;
    int const rc = runCaptured({ "osslsigncode", "extract-signature", "-in", Path, "-out", ScratchPath }, Output);
    // errno is saved before unlink, which may overwrite it.
    int const iErr = errno;
    ::unlink(ScratchPath.c_str());
    if (rc < 0)
        return kpFail(Err, KP_EXIT_FAILURE, "cannot run osslsigncode (Debian package osslsigncode): " + kpErrnoText(iErr));
    // Any nonzero exit, a signal's 128-plus status included, counts as unsigned rather than as an
    // error.
    fSigned = rc == 0;
    return true;
}
