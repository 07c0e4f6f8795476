/* kelb-pack: every package read by libmsi in a child process of its own. */
#include "msi-reader.h"
#include "msi-info-wire.h"

#include "file-io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
# if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#  define KP_SANITIZED 1
#  include <sanitizer/common_interface_defs.h>
# endif
#endif
#ifndef KP_SANITIZED
# define KP_SANITIZED 0
#endif

namespace {

/** The test hook's misbehaviours (msi-reader.h). */
enum class MISBEHAVE { None, Hang, Spin, Allocate, Flood, Garble, Silent, Inventory };

MISBEHAVE testMisbehaviour()
{
    const char *psz = std::getenv("KELB_PACK_TEST_MSI_READER");
    if (!psz)
        return MISBEHAVE::None;
    static const struct { const char *pszName; MISBEHAVE enm; } s_aNames[] =
    {
        { "hang", MISBEHAVE::Hang }, { "spin", MISBEHAVE::Spin }, { "allocate", MISBEHAVE::Allocate },
        { "flood", MISBEHAVE::Flood }, { "garble", MISBEHAVE::Garble }, { "silent", MISBEHAVE::Silent },
        { "inventory", MISBEHAVE::Inventory },
    };
    for (const auto &Name : s_aNames)
        if (std::strcmp(psz, Name.pszName) == 0)
            return Name.enm;
    return MISBEHAVE::None;
}

bool writeAll(int fd, const char *pch, size_t cb)
{
    while (cb)
    {
        ssize_t const cbWritten = ::write(fd, pch, cb);
        if (cbWritten < 0 && errno == EINTR)
            continue;
        if (cbWritten <= 0)
            return false;
        pch += cbWritten;
        cb -= (size_t)cbWritten;
    }
    return true;
}

/** The address space this process has mapped, from /proc/self/status; 0
 * when unknown (no /proc), and then the child runs without a memory limit,
 * within its time limits still. */
uint64_t addressSpace()
{
    FILE *pFile = std::fopen("/proc/self/status", "re");
    if (!pFile)
        return 0;
    char szLine[256];
    unsigned long long cKiB = 0;
    while (std::fgets(szLine, sizeof(szLine), pFile))
        if (std::sscanf(szLine, "VmSize: %llu kB", &cKiB) == 1)
            break;
    std::fclose(pFile);
    return (uint64_t)cKiB * 1024;
}

void setLimit(int iResource, uint64_t uSoft, uint64_t uHard)
{
    struct rlimit Limit = { (rlim_t)uSoft, (rlim_t)uHard };
    ::setrlimit(iResource, &Limit);
}

/** What the child holds, for the test hook: each open descriptor as
 * "N:r:TARGET" or "N:w:TARGET" (by its access mode), then its file size and
 * core limits, blanks between. */
std::string inventory()
{
    std::string Text;
    for (int fd = 0; fd < 1024; fd++)
    {
        int const fFlags = ::fcntl(fd, F_GETFL);
        if (fFlags < 0)
            continue;
        char szTarget[4096];
        ssize_t const cch = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), szTarget, sizeof(szTarget) - 1);
        szTarget[cch > 0 ? cch : 0] = '\0';
        Text += std::to_string(fd) + ((fFlags & O_ACCMODE) == O_RDONLY ? ":r:" : ":w:") + szTarget + " ";
    }
    struct rlimit FileSize = {}, Core = {};
    ::getrlimit(RLIMIT_FSIZE, &FileSize);
    ::getrlimit(RLIMIT_CORE, &Core);
    return Text + "fsize=" + std::to_string(FileSize.rlim_cur) + " core=" + std::to_string(Core.rlim_cur);
}

/** Closes the descriptors fdFirst to fdLast; one by one where the kernel
 * has no close_range (before Linux 5.9). */
void closeFrom(unsigned fdFirst, unsigned fdLast)
{
    if (::close_range(fdFirst, fdLast, 0) == 0)
        return;
    long const cMax = ::sysconf(_SC_OPEN_MAX);
    unsigned const fdEnd = cMax > 0 && cMax < (1 << 20) ? (unsigned)cMax : 1u << 20;
    for (unsigned fd = fdFirst; fd <= fdLast && fd < fdEnd; fd++)
        ::close((int)fd);
}

/** Leaves the child with descriptors 0 to 2 on /dev/null (or closed) and,
 * besides, only fdKeep1 and fdKeep2 (-1: none), which are above 2. */
void closeInherited(int fdKeep1, int fdKeep2)
{
    int const fdNull = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++)
        if (fdNull < 0)
            ::close(fd);
        else if (fdNull != fd)
            ::dup2(fdNull, fd);
    unsigned fdFirst = 3;
    for (int fdKeep : { std::min(fdKeep1, fdKeep2), std::max(fdKeep1, fdKeep2) })
    {
        if (fdKeep < (int)fdFirst)
            continue;
        if ((unsigned)fdKeep > fdFirst)
            closeFrom(fdFirst, (unsigned)fdKeep - 1);
        fdFirst = (unsigned)fdKeep + 1;
    }
    closeFrom(fdFirst, ~0u);
}

/** The child: limits, then the package read and its answer; never returns. */
[[noreturn]] void childMain(const std::string &Path, int fdPackage, int fdAnswer, const MSI_READER_LIMITS &Limits,
                            MISBEHAVE enmMisbehave)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    /* kelb-pack started without standard streams may hold the pipe or the
       package there, where /dev/null goes. */
    auto const lift = [](int fd) { return fd >= 0 && fd < 3 ? ::fcntl(fd, F_DUPFD, 3) : fd; };
    fdAnswer  = lift(fdAnswer);
    fdPackage = lift(fdPackage);
    closeInherited(fdAnswer, fdPackage);
    /* No core file; not dumpable, so no core-dump helper (a piped
       core_pattern ignores RLIMIT_CORE) gets one either. */
    setLimit(RLIMIT_CORE, 0, 0);
    ::prctl(PR_SET_DUMPABLE, 0);
    setLimit(RLIMIT_FSIZE, 0, 0);
    setLimit(RLIMIT_CPU, Limits.cSecondsCpu, Limits.cSecondsCpu + 1);
    if (uint64_t const cbNow = addressSpace())
        setLimit(RLIMIT_AS, cbNow + Limits.cbMoreAddressSpace, cbNow + Limits.cbMoreAddressSpace);
    /* A fault ends the child by its signal, in the sanitizer builds too
       (whose handlers would report it and exit 1); a write to a pipe
       kelb-pack gave up on ends it as well. */
    for (int iSignal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE })
        std::signal(iSignal, SIG_DFL);
#if KP_SANITIZED
    /* A fuzzer's callback would save the input as a finding: the child's
       crash is expected, its parent judges it. */
    __sanitizer_set_death_callback(nullptr);
#endif

    switch (enmMisbehave)
    {
        case MISBEHAVE::Hang:
            for (;;)
                ::pause();
        case MISBEHAVE::Spin:
            for (;;)
                __asm__ volatile("" ::: "memory");
        case MISBEHAVE::Allocate:
            for (;;)
            {
                /* As libmsi's allocations: GLib aborts when one fails. */
                size_t const cb = 64u << 20;
                auto *pb = static_cast<volatile char *>(std::malloc(cb));
                if (!pb)
                    std::abort();
                pb[cb - 1] = 1;
            }
        case MISBEHAVE::Flood:
        {
            std::vector<char> Junk(1 << 16, 'x');
            while (writeAll(fdAnswer, Junk.data(), Junk.size()))
                ;
            ::_exit(0);
        }
        case MISBEHAVE::Garble:
            writeAll(fdAnswer, "KPMSI1\0\0", 8);
            ::_exit(0);
        case MISBEHAVE::Silent:
            ::_exit(0);
        case MISBEHAVE::None:
        case MISBEHAVE::Inventory:
            break;
    }

    MSI_INFO Info;
    if (enmMisbehave != MISBEHAVE::Inventory)
        msiReadInfoHere(fdPackage >= 0 ? "/proc/self/fd/" + std::to_string(fdPackage) : Path, Info);
    else
    {
        /* As the product code, which both list and build's refusals show. */
        Info.Platform    = "Intel";
        Info.ProductCode = inventory();
    }
    std::string Answer;
    if (!msiEncodeInfo(Info, Answer) || !writeAll(fdAnswer, Answer.data(), Answer.size()))
        ::_exit(1);
    /* No exit handlers: they are kelb-pack's, and so are its stdio buffers. */
    ::_exit(0);
}

int64_t nowMs()
{
    struct timespec Ts;
    clock_gettime(CLOCK_MONOTONIC, &Ts);
    return (int64_t)Ts.tv_sec * 1000 + Ts.tv_nsec / 1000000;
}

/** How the child ended. */
struct CHILD_END
{
    std::string Answer;
    bool        fTimedOut = false;  /**< killed at the wall-clock limit */
    bool        fTooLarge = false;  /**< killed for answering too much */
    int         iStatus = 0;        /**< waitpid's */
};

/** Collects the child's answer until it closes the pipe, within the time
 * and size limits, and reaps it; a child over a limit is killed. */
void collect(pid_t pid, int fdAnswer, const MSI_READER_LIMITS &Limits, CHILD_END &End)
{
    int64_t const msDeadline = nowMs() + (int64_t)Limits.cSecondsWall * 1000;
    bool fOpen = true;
    while (fOpen && !End.fTimedOut && !End.fTooLarge)
    {
        int64_t const msLeft = msDeadline - nowMs();
        struct pollfd Poll = { fdAnswer, POLLIN, 0 };
        int const rc = msLeft > 0 ? ::poll(&Poll, 1, (int)msLeft) : 0;
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
        {
            End.fTimedOut = true;
            break;
        }
        char achBuf[65536];
        ssize_t const cb = ::read(fdAnswer, achBuf, sizeof(achBuf));
        if (cb < 0 && errno == EINTR)
            continue;
        if (cb <= 0)
            fOpen = false;
        else if (End.Answer.size() + (size_t)cb > Limits.cbAnswer)
            End.fTooLarge = true;
        else
            End.Answer.append(achBuf, (size_t)cb);
    }
    /* A child that closed its end may still be running: it gets what is
       left of its time. */
    while (!End.fTimedOut && !End.fTooLarge)
    {
        pid_t const rc = ::waitpid(pid, &End.iStatus, WNOHANG);
        if (rc == pid)
            return;
        if (rc < 0 && errno != EINTR)
            break;
        if (nowMs() >= msDeadline)
            End.fTimedOut = true;
        else
        {
            struct timespec Ts = { 0, 2 * 1000 * 1000 };
            ::nanosleep(&Ts, nullptr);
        }
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &End.iStatus, 0) < 0 && errno == EINTR)
        ;
}

std::string seconds(unsigned c)
{
    return std::to_string(c) + (c == 1 ? " second" : " seconds");
}

/** Info from how the child ended. */
void judge(const CHILD_END &End, const MSI_READER_LIMITS &Limits, MSI_INFO &Info)
{
    std::string Why;
    if (End.fTimedOut)
        Why = "did not finish within " + seconds(Limits.cSecondsWall);
    else if (End.fTooLarge)
        Why = "answered more than " + std::to_string(Limits.cbAnswer >> 20) + " MiB";
    else if (WIFSIGNALED(End.iStatus) && WTERMSIG(End.iStatus) == SIGXCPU)
        Why = "used more than " + seconds(Limits.cSecondsCpu) + " of processor time";
    else if (WIFSIGNALED(End.iStatus))
        Why = "crashed (signal " + std::to_string(WTERMSIG(End.iStatus)) + ")";
    else if (WIFEXITED(End.iStatus) && WEXITSTATUS(End.iStatus) != 0)
        /* A sanitizer's report ends a child so in the sanitizer builds. */
        Why = "crashed (exit status " + std::to_string(WEXITSTATUS(End.iStatus)) + ")";
    else if (msiDecodeInfo((const uint8_t *)End.Answer.data(), End.Answer.size(), Info))
        return;
    else
        Why = End.Answer.empty() ? "ended without an answer" : "gave a malformed answer";
    Info = MSI_INFO();
    Info.Problem = "could not be read as a Windows Installer package: its reader " + Why;
}

} /* anonymous namespace */

bool msiReaderRun(const std::string &Path, int fd, MSI_INFO &Info, KP_ERROR &Err)
{
    Info = MSI_INFO();
    MISBEHAVE const enmMisbehave = testMisbehaviour();
    MSI_READER_LIMITS Limits;
    if (enmMisbehave != MISBEHAVE::None)
    {
        Limits.cSecondsWall = 2;
        Limits.cSecondsCpu  = 1;
    }
    int afdPipe[2];
    if (::pipe2(afdPipe, O_CLOEXEC) != 0)
        return kpFail(Err, KP_EXIT_FAILURE, "cannot start a process to read a package: " + kpErrnoText(errno));
    pid_t const pid = ::fork();
    if (pid == 0)
    {
        ::close(afdPipe[0]);
        childMain(Path, fd, afdPipe[1], Limits, enmMisbehave);
    }
    int const iErr = errno;
    ::close(afdPipe[1]);
    if (pid < 0)
    {
        ::close(afdPipe[0]);
        return kpFail(Err, KP_EXIT_FAILURE, "cannot start a process to read a package: " + kpErrnoText(iErr));
    }
    CHILD_END End;
    collect(pid, afdPipe[0], Limits, End);
    ::close(afdPipe[0]);
    judge(End, Limits, Info);
    return true;
}
