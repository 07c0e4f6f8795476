/* The logger record and the pieces of the logger shared between its files. */
#ifndef TULO_LOG_INTERNAL_H
#define TULO_LOG_INTERNAL_H

#include <tulo/log.h>
#include <tulo/critsect.h>
#include <tulo/file.h>
#include <tulo/types.h>
#ifndef __cplusplus
# include <stdbool.h>
#endif

RT_C_DECLS_BEGIN

#define RTLOGGER_MAGIC          UINT32_C(0x19320731)
#define RTLOGGER_MAGIC_DEAD     UINT32_C(0x19320732)
/** Layout revision of the record; raised whenever its fields change. */
#define RTLOGGER_REVISION       UINT32_C(13)

/** Size of the scratch buffer allocated when the creator supplies none. */
#define RTLOG_SCRATCH_SIZE      UINT32_C(0x20000)
/** Room a full set of line prefixes may take. */
#define RTLOG_PREFIX_ROOM       281u
/** Longest custom prefix kept. */
#define RTLOG_CUSTOM_PREFIX_MAX 31u

/** The ring buffer's two markers, each 16 bytes. */
#define RTLOG_RINGBUF_EYE_CATCHER       "START RING BUF\0"
#define RTLOG_RINGBUF_EYE_CATCHER_END   "\0\0\0END RING BUF"
#define RTLOG_RINGBUF_MARKER_SIZE       16u
/** Written before the ring's text when some of it was overwritten unflushed. */
#define RTLOG_RINGBUF_FLUSH_MARKER      "\n*FLUSH RING BUF*\n"

struct RTLOGGER
{
    uint32_t            u32Magic;
    uint32_t            uRevision;
    /** sizeof(RTLOGGER), checked together with the revision. */
    uint32_t            cbSelf;
    /** Set once creation finished; the destroy path tells this apart. */
    bool                fCreated;
    /** The next character starts a line: prefixes are due, and the file
     * may be rotated. */
    bool                fPendingPrefix;
    /** A file is open through the output interface. */
    bool                fLogOpened;
    /** Nothing may be written while a rotation moves the files. */
    bool                fRotating;
    uint64_t            fFlags;
    uint32_t            fDestFlags;

    /* Scratch buffers. */
    uint32_t            cBufDescs;
    uint32_t            idxBufDesc;
    PRTLOGBUFFERDESC    paBufDescs;

    RTCRITSECT          Lock;
    bool                fHaveLock;

    PFNRTLOGPHASE       pfnPhase;
    PFNRTLOGPREFIX      pfnPrefix;
    void               *pvPrefixUserArg;

    PCRTLOGOUTPUTIF     pOutputIf;
    void               *pvOutputIfUser;
    RTFILE              hFile;

    /* Rotation. */
    uint32_t            cHistory;
    uint32_t            cSecsHistoryTimeSlot;
    uint64_t            cbHistoryFileMax;
    uint64_t            cbHistoryFileWritten;
    uint32_t            uHistoryTimeSlotStart;

    /* Ring buffer: the whole block, markers included. */
    uint32_t            cbRingBuf;
    uint32_t            offRingBufWrite;
    char               *pchRingBuf;
    uint64_t            cbRingBufUnflushed;

    /* The statement being formatted, for its line prefixes. */
    uint32_t            fStmtFlags;
    uint32_t            iStmtGroup;

    /* Previous values of the relative time stamps. */
    uint64_t            u64LastTs;
    uint64_t            u64LastTsc;

    /* Groups: the flags follow the record, the counters follow the flags. */
    uint32_t            cGroups;
    uint32_t            cMaxEntriesPerGroup;
    const char * const *papszGroups;
    uint32_t           *pafGroups;
    uint32_t           *pacEntriesPerGroup;

    char                szFilename[RTLOG_FILENAME_SIZE];
};

/*
 * The record: allocation, checks, release.
 */

/** Validates the creation arguments that need no platform, allocates the
 * record with its group words and (without descriptors) its scratch buffer,
 * and fills the fields. The record has no lock and no file yet. */
int  rtLogRecordAlloc(PRTLOGGER *ppLogger, uint64_t fFlags, uint32_t cGroups, const char * const *papszGroups,
                      uint32_t cMaxEntriesPerGroup, uint32_t cBufDescs, PRTLOGBUFFERDESC paBufDescs,
                      uint32_t fDestFlags, uint32_t cHistory, uint64_t cbHistoryFileMax,
                      uint32_t cSecsHistoryTimeSlot, PCRTLOGOUTPUTIF pOutputIf, void *pvOutputIfUser);
/** Frees the ring buffer and the record, marking it dead. */
void rtLogRecordFree(PRTLOGGER pLogger);
/** VINF_SUCCESS for a live record of this layout; VERR_INVALID_POINTER,
 * VERR_INVALID_MAGIC or VERR_LOG_REVISION_MISMATCH otherwise. */
int  rtLogRecordCheck(PRTLOGGER pLogger);

/*
 * The setting languages, on a record whose lock the caller holds.
 */
int  rtLogGroupSettingsApply(PRTLOGGER pLogger, const char *pszValue);
int  rtLogFlagsApply(PRTLOGGER pLogger, const char *pszValue);
int  rtLogDestinationsApply(PRTLOGGER pLogger, const char *pszValue);

/*
 * The ring buffer.
 */
/** The size the rules make of a requested size. */
uint32_t rtLogRingBufSize(uint64_t cbRequested);
/** Allocates the ring of cbRingBuf bytes, or changes it to that size keeping
 * the most recent text. */
int  rtLogRingBufAlloc(PRTLOGGER pLogger, uint32_t cbRingBuf);
/** Appends text to the ring, wrapping at its end. */
void rtLogRingBufWrite(PRTLOGGER pLogger, const char *pch, size_t cch);
/** Hands the unflushed text to pfnOutput in the order it was written, with
 * the flush marker first when some of it was overwritten; then nothing is
 * unflushed. */
void rtLogRingBufDrain(PRTLOGGER pLogger, void (*pfnOutput)(PRTLOGGER pLogger, const char *pch, size_t cch));

/*
 * Platform parts (not built for the host).
 */
int  rtLogLock(PRTLOGGER pLogger);
void rtLogUnlock(PRTLOGGER pLogger);
/** Resolves NULL to the default logger and checks the record. */
int  rtLogResolve(PRTLOGGER *ppLogger);
/** rtLogResolve, then rtLogLock: VINF_SUCCESS only when the logger is locked;
 * any other status (VINF_LOG_NO_LOGGER among them) is the caller's result. */
int  rtLogResolveAndLock(PRTLOGGER *ppLogger);
/** Writes the scratch buffer to the destinations; fStatementEnd allows rotation. */
void rtLogFlushLocked(PRTLOGGER pLogger, bool fStatementEnd);
/** After a statement: flushes unless buffered, and rotates when due. */
void rtLogStatementEnd(PRTLOGGER pLogger);
/** Writes a text to every destination but the ring buffer. */
void rtLogWriteDestinations(PRTLOGGER pLogger, const char *pch, size_t cch);
/** The format engine's output callback: into the scratch buffer, with prefixes. */
size_t rtLogOutput(void *pvArg, const char *pach, size_t cch);
/** Formats a statement into the scratch buffer. */
void rtLogFormatLocked(PRTLOGGER pLogger, unsigned fFlags, unsigned iGroup, const char *pszFormat, va_list va);
/** Opens the log file with the retries; fills the error information on failure. */
int  rtLogFileOpen(PRTLOGGER pLogger, PRTERRINFO pErrInfo);
/** Rotates when the size or the time slot says so (or when fForce); the
 * phase callback hears of it unless fFirstOpen (the rotation of the first
 * open). Returns the status of opening the new file, VINF_SUCCESS when
 * nothing was due. */
int  rtLogRotate(PRTLOGGER pLogger, uint32_t uTimeSlot, bool fForce, bool fFirstOpen, PRTERRINFO pErrInfo);
/** Opens the file the first time, at creation or when a delayed file ends:
 * appending continues the existing file (and rotates it when it is due);
 * otherwise the files of an earlier run are rotated first, which also opens
 * the new file. Returns the status of the open. */
int  rtLogFileOpenFirst(PRTLOGGER pLogger, PRTERRINFO pErrInfo);
/** The phase message writer handed to phase callbacks. */
void rtLogPhaseMsg(PRTLOGGER pLogger, const char *pszFormat, ...);
/** The hypervisor channel (fRelease: the release channel). */
void rtLogWriteVmm(const char *pch, size_t cch, bool fRelease);
/** Process ids, the process's command line and the debugger output. */
uint32_t rtLogNativeProcessId(void);
uint32_t rtLogNativeParentProcessId(void);
const RTUTF16 *rtLogNativeCommandLine(void);
void rtLogNativeWriteDebugger(const char *pch, size_t cch);
/** Writes the line prefixes the flags ask for at pch (RTLOG_PREFIX_ROOM
 * bytes free); returns their length. */
size_t rtLogWritePrefixes(PRTLOGGER pLogger, char *pch);
/** Waits of the open and rename retries, in milliseconds. */
extern const uint32_t g_acMsLogBackoff[21];

/** Publishes the default logger; false when one is published already. */
bool rtLogInstancePublishDefault(PRTLOGGER pLogger);
/** Drops pLogger from the default and release pointers when it is there. */
void rtLogInstanceForget(PRTLOGGER pLogger);

/** Lets the always-linked parts of the runtime (assertions, the exit flush,
 * error conversion) reach the loggers; done when a default or release logger
 * first exists. */
void rtLogInstallRuntimeHooks(void);

RT_C_DECLS_END

#endif
