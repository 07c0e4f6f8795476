/*
 * Stand-ins for the Windows services the loggers use, so that the logger's
 * own code (statement filter, formatting, scratch buffer, destinations,
 * file interface) can be measured on this host, where Google Benchmark runs.
 * Files are POSIX files, the lock an atomic recursive lock (the critical
 * section's uncontended path is an atomic exchange too), clocks come from
 * clock_gettime. Only the benchmark links this.
 */
#include <tulo/critsect.h>
#include <tulo/env.h>
#include <tulo/err.h>
#include <tulo/file.h>
#include <tulo/once.h>
#include <tulo/thread.h>
#include <tulo/time.h>
#include <tulo/types.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

extern "C" {

// Puts POSIX calls under the runtime's clock, lock, file, once and process functions so that the
// logger links unchanged on this host. The lock state lives in the caller's critical-section
// record, the once records serialise on one mutex, and program-relative times subtract this start
// stamp from the monotonic clock.
uint64_t g_u64ProgramStartNanoTS = 0;
void (*g_pfnrtR3ExitLogFlush)(void) = nullptr;

// Only missing, existing and refused files get their own status; any other errno becomes
// VERR_WRITE_ERROR, whatever the call that failed.
static int rtBenchErrno(void)
{
    switch (errno)
    {
        case ENOENT: return VERR_FILE_NOT_FOUND;
        case EEXIST: return VERR_ALREADY_EXISTS;
        case EACCES: return VERR_ACCESS_DENIED;
        default:     return VERR_WRITE_ERROR;
    }
}

int RTCritSectInit(PRTCRITSECT pCritSect)
{
    pCritSect->u32Magic = RTCRITSECT_MAGIC;
    // The owner field alone decides who holds the lock; cLockers is not read by these functions.
    pCritSect->cLockers = -1;
    pCritSect->NativeThreadOwner = NIL_RTNATIVETHREAD;
    pCritSect->cNestings = 0;
    return VINF_SUCCESS;
}

int RTCritSectEnter(PRTCRITSECT pCritSect)
{
    RTNATIVETHREAD const hSelf = (RTNATIVETHREAD)pthread_self();
    // Only the owner writes cNestings, so re-entry needs no atomic operation: seeing its own
    // handle can only come from its own earlier store.
    if (__atomic_load_n(&pCritSect->NativeThreadOwner, __ATOMIC_RELAXED) == hSelf)
    {
        pCritSect->cNestings = pCritSect->cNestings + 1;
        return VINF_SUCCESS;
    }
    RTNATIVETHREAD hFree = NIL_RTNATIVETHREAD;
    // A failed exchange writes the current owner into hFree, so hFree is set back to NIL before
    // each retry.
    while (!__atomic_compare_exchange_n(&pCritSect->NativeThreadOwner, &hFree, hSelf, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
    {
        hFree = NIL_RTNATIVETHREAD;
        sched_yield();
    }
    pCritSect->cNestings = 1;
    return VINF_SUCCESS;
}

int RTCritSectLeave(PRTCRITSECT pCritSect)
{
    // The release store pairs with the acquire exchange in RTCritSectEnter; two enters followed by
    // two leaves free the lock on the second leave.
    pCritSect->cNestings = pCritSect->cNestings - 1;
    if (pCritSect->cNestings == 0)
        __atomic_store_n(&pCritSect->NativeThreadOwner, NIL_RTNATIVETHREAD, __ATOMIC_RELEASE);
    return VINF_SUCCESS;
}

int RTCritSectDelete(PRTCRITSECT pCritSect)
{
    pCritSect->u32Magic = RTCRITSECT_MAGIC_DEAD;
    return VINF_SUCCESS;
}

int RTFileOpen(PRTFILE phFile, const char *pszFilename, uint64_t fOpen)
{
    // Every file is opened write-only, whatever the access bits ask. RTFILE_O_CREATE adds O_EXCL,
    // so an existing file fails with VERR_ALREADY_EXISTS. RTFILE_O_OPEN_CREATE creates the file if
    // it is missing, and any other action needs the file to exist.
    int fFlags = O_WRONLY;
    if (fOpen & RTFILE_O_APPEND)
        fFlags |= O_APPEND;
    if ((fOpen & RTFILE_O_ACTION_MASK) == RTFILE_O_CREATE)
        fFlags |= O_CREAT | O_EXCL;
    else if ((fOpen & RTFILE_O_ACTION_MASK) == RTFILE_O_OPEN_CREATE)
        fFlags |= O_CREAT;
    int const fd = open(pszFilename, fFlags, 0644);
    if (fd < 0)
        return rtBenchErrno();
    *phFile = fd;
    return VINF_SUCCESS;
}

int RTFileClose(RTFILE hFile)
{
    return hFile == NIL_RTFILE || close((int)hFile) == 0 ? VINF_SUCCESS : rtBenchErrno();
}

int RTFileWrite(RTFILE hFile, const void *pvBuf, size_t cbToWrite, size_t *pcbWritten)
{
    const char *pb = (const char *)pvBuf;
    size_t cbDone = 0;
    // Resumes after short writes: 100 bytes written as 60 then 40 take two calls, and a zero or
    // negative return fails the whole write.
    while (cbDone < cbToWrite)
    {
        ssize_t const cb = write((int)hFile, pb + cbDone, cbToWrite - cbDone);
        if (cb <= 0)
            return rtBenchErrno();
        cbDone += (size_t)cb;
    }
    if (pcbWritten)
        *pcbWritten = cbDone;
    return VINF_SUCCESS;
}

int RTFileFlush(RTFILE hFile)
{
    return fsync((int)hFile) == 0 ? VINF_SUCCESS : rtBenchErrno();
}

int RTFileQuerySize(RTFILE hFile, uint64_t *pcbSize)
{
    struct stat St;
    if (fstat((int)hFile, &St) != 0)
        return rtBenchErrno();
    *pcbSize = (uint64_t)St.st_size;
    return VINF_SUCCESS;
}

int RTFileDelete(const char *pszFilename)
{
    return unlink(pszFilename) == 0 ? VINF_SUCCESS : rtBenchErrno();
}

int RTFileRename(const char *pszSrc, const char *pszDst, unsigned fRename)
{
    (void)fRename;
    // The rename flags are ignored; a POSIX rename replaces an existing destination.
    return rename(pszSrc, pszDst) == 0 ? VINF_SUCCESS : rtBenchErrno();
}

const char *RTEnvGet(const char *pszVar)
{
    return getenv(pszVar);
}

uint64_t RTTimeNanoTS(void)
{
    struct timespec Ts;
    clock_gettime(CLOCK_MONOTONIC, &Ts);
    return (uint64_t)Ts.tv_sec * RT_NS_1SEC + (uint64_t)Ts.tv_nsec;
}

// With 1,500,000 ns since the start stamp these give 1500 µs, 1 ms and 0 s, each truncated.
uint64_t RTTimeProgramMicroTS(void) { return (RTTimeNanoTS() - g_u64ProgramStartNanoTS) / RT_NS_1US; }
uint64_t RTTimeProgramMilliTS(void) { return (RTTimeNanoTS() - g_u64ProgramStartNanoTS) / RT_NS_1MS; }
uint32_t RTTimeProgramSecTS(void)   { return (uint32_t)((RTTimeNanoTS() - g_u64ProgramStartNanoTS) / RT_NS_1SEC); }

PRTTIMESPEC RTTimeNow(PRTTIMESPEC pTimeSpec)
{
    struct timespec Ts;
    clock_gettime(CLOCK_REALTIME, &Ts);
    return RTTimeSpecSetNano(pTimeSpec, (int64_t)Ts.tv_sec * (int64_t)RT_NS_1SEC + Ts.tv_nsec);
}

int RTThreadSleep(RTMSINTERVAL cMillies)
{
    // The count is converted to microseconds: 5 ms sleeps 5000 µs.
    usleep(cMillies * 1000u);
    return VINF_SUCCESS;
}

RTNATIVETHREAD RTThreadNativeSelf(void) { return (RTNATIVETHREAD)pthread_self(); }
// These functions report a nil thread, no thread name and zero lock counts.
RTTHREAD RTThreadSelf(void) { return NIL_RTTHREAD; }
const char *RTThreadSelfName(void) { return nullptr; }
int32_t RTLockValidatorWriteLockGetCount(RTTHREAD) { return 0; }
int32_t RTLockValidatorReadLockGetCount(RTTHREAD) { return 0; }

int RTOnce(PRTONCE pOnce, PFNRTONCE pfnOnce, PFNRTONCECLEANUP, void *pvUser)
{
    // One mutex serialises every once record, and the first call's result is kept. A later call
    // returns the stored status, even a failure, without running pfnOnce again, and the cleanup
    // callback is never called.
    static pthread_mutex_t s_Mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&s_Mutex);
    if (pOnce->iState != RTONCESTATE_DONE)
    {
        pOnce->rc = pfnOnce(pvUser);
        pOnce->iState = RTONCESTATE_DONE;
    }
    pthread_mutex_unlock(&s_Mutex);
    return pOnce->rc;
}

uint32_t rtLogNativeProcessId(void) { return (uint32_t)getpid(); }
uint32_t rtLogNativeParentProcessId(void) { return (uint32_t)getppid(); }
// The command line is the fixed UTF-16 text "bench", and debugger output goes nowhere.
const RTUTF16 *rtLogNativeCommandLine(void) { static const RTUTF16 s_wsz[] = { 'b', 'e', 'n', 'c', 'h', 0 }; return s_wsz; }
void rtLogNativeWriteDebugger(const char *, size_t) { }

} /* extern "C" */
