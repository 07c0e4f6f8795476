/* Loggers: formatted statements filtered by group and level, decorated with
 * line prefixes, buffered and written to files (with rotation), the standard
 * streams, the debugger, a ring buffer in memory and a hypervisor channel. */
#ifndef TULO_LOG_H
#define TULO_LOG_H

#include <tulo/cdefs.h>
#include <tulo/errinfo.h>
#include <stdarg.h>

RT_C_DECLS_BEGIN

/** A logger; the record is the runtime's own (created by RTLogCreate*). */
typedef struct RTLOGGER RTLOGGER;
typedef RTLOGGER *PRTLOGGER;

/*
 * Logger flags (64 bits), set through the flag language or at creation.
 */
#define RTLOGFLAGS_DISABLED             UINT64_C(0x00000001)
#define RTLOGFLAGS_BUFFERED             UINT64_C(0x00000002)
#define RTLOGFLAGS_USECRLF              UINT64_C(0x00000010)
#define RTLOGFLAGS_APPEND               UINT64_C(0x00000020)
#define RTLOGFLAGS_REL_TS               UINT64_C(0x00000040)
#define RTLOGFLAGS_DECIMAL_TS           UINT64_C(0x00000080)
#define RTLOGFLAGS_WRITE_THROUGH        UINT64_C(0x00000100)
#define RTLOGFLAGS_FLUSH                UINT64_C(0x00000200)
/** Groups marked restrict are muted after the maximum number of statements. */
#define RTLOGFLAGS_RESTRICT_GROUPS      UINT64_C(0x00000400)
#define RTLOGFLAGS_PREFIX_LOCK_COUNTS   UINT64_C(0x00008000)
#define RTLOGFLAGS_PREFIX_CPUID         UINT64_C(0x00010000)
#define RTLOGFLAGS_PREFIX_PID           UINT64_C(0x00020000)
#define RTLOGFLAGS_PREFIX_FLAG_NO       UINT64_C(0x00040000)
#define RTLOGFLAGS_PREFIX_FLAG          UINT64_C(0x00080000)
#define RTLOGFLAGS_PREFIX_GROUP_NO      UINT64_C(0x00100000)
#define RTLOGFLAGS_PREFIX_GROUP         UINT64_C(0x00200000)
#define RTLOGFLAGS_PREFIX_TID           UINT64_C(0x00400000)
#define RTLOGFLAGS_PREFIX_THREAD        UINT64_C(0x00800000)
#define RTLOGFLAGS_PREFIX_CUSTOM        UINT64_C(0x01000000)
#define RTLOGFLAGS_PREFIX_TIME_PROG     UINT64_C(0x04000000)
#define RTLOGFLAGS_PREFIX_TIME          UINT64_C(0x08000000)
#define RTLOGFLAGS_PREFIX_MS_PROG       UINT64_C(0x10000000)
#define RTLOGFLAGS_PREFIX_TSC           UINT64_C(0x20000000)
#define RTLOGFLAGS_PREFIX_TS            UINT64_C(0x40000000)
#define RTLOGFLAGS_PREFIX_MASK          UINT64_C(0x7dff8000)
/** At creation only: the logger has no lock (single-threaded use). */
#define RTLOGFLAGS_NO_LOCKING           UINT64_C(0x8000000000000000)

/*
 * Destinations, set through the destination language or at creation.
 */
#define RTLOGDEST_FILE          UINT32_C(0x00000001)
#define RTLOGDEST_STDOUT        UINT32_C(0x00000002)
#define RTLOGDEST_STDERR        UINT32_C(0x00000004)
#define RTLOGDEST_DEBUGGER      UINT32_C(0x00000008)
/** Accepted; there is no serial port output on this platform. */
#define RTLOGDEST_COM           UINT32_C(0x00000010)
#define RTLOGDEST_RINGBUF       UINT32_C(0x00000020)
#define RTLOGDEST_VMM           UINT32_C(0x00000040)
#define RTLOGDEST_VMM_REL       UINT32_C(0x00000080)
/** Open the file with delete sharing. */
#define RTLOGDEST_F_NO_DENY     UINT32_C(0x00010000)
/** Output stays in the scratch buffer until RTLogClearFileDelayFlag opens the file. */
#define RTLOGDEST_F_DELAY_FILE  UINT32_C(0x00020000)
/** The file name and the append/overwrite choice cannot be changed by settings. */
#define RTLOGDEST_FIXED_FILE    UINT32_C(0x01000000)
/** The directory of the file cannot be changed by settings. */
#define RTLOGDEST_FIXED_DIR     UINT32_C(0x02000000)
/** Accepted; there is no user-defined output on this platform. */
#define RTLOGDEST_USER          UINT32_C(0x40000000)

/*
 * Group flags: one word per group, and the flags of a statement.
 */
#define RTLOGGRPFLAGS_ENABLED   UINT32_C(0x00000001)
#define RTLOGGRPFLAGS_FLOW      UINT32_C(0x00000002)
#define RTLOGGRPFLAGS_WARN      UINT32_C(0x00000004)
#define RTLOGGRPFLAGS_LEVEL_1   UINT32_C(0x00000010)
#define RTLOGGRPFLAGS_LEVEL_2   UINT32_C(0x00000020)
#define RTLOGGRPFLAGS_LEVEL_3   UINT32_C(0x00000040)
#define RTLOGGRPFLAGS_LEVEL_4   UINT32_C(0x00000080)
#define RTLOGGRPFLAGS_LEVEL_5   UINT32_C(0x00000100)
#define RTLOGGRPFLAGS_LEVEL_6   UINT32_C(0x00000200)
#define RTLOGGRPFLAGS_LEVEL_7   UINT32_C(0x00000400)
#define RTLOGGRPFLAGS_LEVEL_8   UINT32_C(0x00000800)
#define RTLOGGRPFLAGS_LEVEL_9   UINT32_C(0x00001000)
#define RTLOGGRPFLAGS_LEVEL_10  UINT32_C(0x00002000)
#define RTLOGGRPFLAGS_LEVEL_11  UINT32_C(0x00004000)
#define RTLOGGRPFLAGS_LEVEL_12  UINT32_C(0x00008000)
/** The group is muted after the maximum number of statements (with RTLOGFLAGS_RESTRICT_GROUPS). */
#define RTLOGGRPFLAGS_RESTRICT  UINT32_C(0x40000000)

/** The runtime's own logging groups; other components number theirs from
 * RTLOGGROUP_FIRST_USER on. */
typedef enum RTLOGGROUP
{
    RTLOGGROUP_DEFAULT = 0,
    RTLOGGROUP_CRYPTO,
    RTLOGGROUP_DBG,
    RTLOGGROUP_DBG_DWARF,
    RTLOGGROUP_DIR,
    RTLOGGROUP_FILE,
    RTLOGGROUP_FS,
    RTLOGGROUP_FTP,
    RTLOGGROUP_HTTP,
    RTLOGGROUP_IOQUEUE,
    RTLOGGROUP_LDR,
    RTLOGGROUP_LOCALIPC,
    RTLOGGROUP_PATH,
    RTLOGGROUP_PROCESS,
    RTLOGGROUP_REST,
    RTLOGGROUP_SYMLINK,
    RTLOGGROUP_THREAD,
    RTLOGGROUP_TIME,
    RTLOGGROUP_TIMER,
    RTLOGGROUP_VFS,
    RTLOGGROUP_20, RTLOGGROUP_21, RTLOGGROUP_22, RTLOGGROUP_23, RTLOGGROUP_24, RTLOGGROUP_25,
    RTLOGGROUP_26, RTLOGGROUP_27, RTLOGGROUP_28, RTLOGGROUP_29, RTLOGGROUP_30,
    RTLOGGROUP_ZIP,
    RTLOGGROUP_FIRST_USER
} RTLOGGROUP;

/** Limits of the creation arguments. */
#define RTLOG_MAX_GROUPS            8191u
#define RTLOG_MAX_HISTORY           UINT32_C(0x100000)
#define RTLOG_MAX_BUFFER_DESCS      128u
#define RTLOG_FILENAME_SIZE         4100u

/** Size rules of the ring buffer. */
#define RTLOG_RINGBUF_DEFAULT_SIZE  UINT32_C(0x80000)
#define RTLOG_RINGBUF_MIN_SIZE      UINT32_C(0x1000)
#define RTLOG_RINGBUF_MAX_SIZE      UINT32_C(0x40000000)

/** A scratch buffer supplied by the creator of a logger. */
typedef struct RTLOGBUFFERDESC
{
    /** RTLOGBUFFERDESC_MAGIC. */
    uint32_t    u32Magic;
    /** Must be zero. */
    uint32_t    uReserved;
    /** Size of the buffer, 1 KiB to 64 MiB. */
    uint32_t    cbBuf;
    /** Bytes waiting in the buffer; the logger owns this field. */
    uint32_t    offBuf;
    char       *pchBuf;
} RTLOGBUFFERDESC;
typedef RTLOGBUFFERDESC *PRTLOGBUFFERDESC;
#define RTLOGBUFFERDESC_MAGIC   UINT32_C(0x19281207)
#define RTLOGBUFFERDESC_MIN_SIZE UINT32_C(0x400)
#define RTLOGBUFFERDESC_MAX_SIZE UINT32_C(0x4000000)

/** Phases reported to the phase callback. */
typedef enum RTLOGPHASE
{
    RTLOGPHASE_BEGIN = 0,
    RTLOGPHASE_END,
    RTLOGPHASE_PREROTATE,
    RTLOGPHASE_POSTROTATE,
    RTLOGPHASE_32BIT_HACK = 0x7fffffff
} RTLOGPHASE;

/** Writes a formatted text into the logger (its current file) from a phase callback. */
typedef void FNRTLOGPHASEMSG(PRTLOGGER pLogger, const char *pszFormat, ...);
typedef FNRTLOGPHASEMSG *PFNRTLOGPHASEMSG;
/** Called at creation, destruction and around every rotation, with the lock held. */
typedef void FNRTLOGPHASE(PRTLOGGER pLogger, RTLOGPHASE enmPhase, PFNRTLOGPHASEMSG pfnLogPhaseMsg);
typedef FNRTLOGPHASE *PFNRTLOGPHASE;

/** The custom line prefix: writes at most cchBuf characters to pchBuf (not
 * terminated) and returns how many it wrote. */
typedef size_t FNRTLOGPREFIX(PRTLOGGER pLogger, char *pchBuf, size_t cchBuf, void *pvUser);
typedef FNRTLOGPREFIX *PFNRTLOGPREFIX;

/** Where the file destination's operations go. The default maps them onto the
 * runtime's file functions on the logger's own file handle. */
typedef struct RTLOGOUTPUTIF RTLOGOUTPUTIF;
typedef const RTLOGOUTPUTIF *PCRTLOGOUTPUTIF;
struct RTLOGOUTPUTIF
{
    /** fFlags are RTFILE_O_* open flags. */
    int (*pfnOpen)(PCRTLOGOUTPUTIF pIf, void *pvUser, const char *pszFilename, uint32_t fFlags);
    int (*pfnClose)(PCRTLOGOUTPUTIF pIf, void *pvUser);
    int (*pfnDelete)(PCRTLOGOUTPUTIF pIf, void *pvUser, const char *pszFilename);
    /** fFlags: RTPATHRENAME_FLAGS_REPLACE or 0. */
    int (*pfnRename)(PCRTLOGOUTPUTIF pIf, void *pvUser, const char *pszSrc, const char *pszDst, uint32_t fFlags);
    int (*pfnQuerySize)(PCRTLOGOUTPUTIF pIf, void *pvUser, uint64_t *pcbSize);
    int (*pfnWrite)(PCRTLOGOUTPUTIF pIf, void *pvUser, const void *pvBuf, size_t cbWrite, size_t *pcbWritten);
    int (*pfnFlush)(PCRTLOGOUTPUTIF pIf, void *pvUser);
};

/** The file operations the loggers use unless given others. */
extern const RTLOGOUTPUTIF g_RTLogFileOutputIf;

/**
 * Creates a logger.
 *
 * @param ppLogger          Receives the logger.
 * @param pszEnvVarBase     Base B of the variables B (groups), B_DEST, B_FLAGS and
 *                          B_MAX_PER_GROUP read at creation; NULL for none.
 * @param fFlags            RTLOGFLAGS_*.
 * @param pszGroupSettings  Group language text, or NULL.
 * @param cGroups           Number of groups (at most RTLOG_MAX_GROUPS), and
 * @param papszGroups       their names, which must outlive the logger.
 * @param cMaxEntriesPerGroup Statements of a restricted group before it is muted; 0 means no limit.
 * @param cBufDescs         Scratch buffers of the caller (0: one of 128 KiB is allocated), and
 * @param paBufDescs        their descriptors, which must outlive the logger.
 * @param fDestFlags        RTLOGDEST_*.
 * @param pfnPhase          Phase callback, or NULL.
 * @param cHistory          History files kept by rotation (below RTLOG_MAX_HISTORY).
 * @param cbHistoryFileMax  Size that triggers rotation; 0 means none.
 * @param cSecsHistoryTimeSlot Seconds per file; 0 means none.
 * @param pOutputIf         File operations, NULL for the default; and
 * @param pvOutputIfUser    their user value (the default uses the logger).
 * @param pErrInfo          Receives an explanation of a failure, or of an
 *                          environment setting that was refused (creation
 *                          goes on without it); optional.
 * @param pszFilenameFmt    Format of the file name (a non-empty result adds
 *                          the file destination), or NULL.
 */
int RTLogCreateExV(PRTLOGGER *ppLogger, const char *pszEnvVarBase, uint64_t fFlags, const char *pszGroupSettings,
                   uint32_t cGroups, const char * const *papszGroups, uint32_t cMaxEntriesPerGroup,
                   uint32_t cBufDescs, PRTLOGBUFFERDESC paBufDescs, uint32_t fDestFlags, PFNRTLOGPHASE pfnPhase,
                   uint32_t cHistory, uint64_t cbHistoryFileMax, uint32_t cSecsHistoryTimeSlot,
                   PCRTLOGOUTPUTIF pOutputIf, void *pvOutputIfUser, PRTERRINFO pErrInfo,
                   const char *pszFilenameFmt, va_list va);
int RTLogCreateEx(PRTLOGGER *ppLogger, const char *pszEnvVarBase, uint64_t fFlags, const char *pszGroupSettings,
                  uint32_t cGroups, const char * const *papszGroups, uint32_t cMaxEntriesPerGroup,
                  uint32_t cBufDescs, PRTLOGBUFFERDESC paBufDescs, uint32_t fDestFlags, PFNRTLOGPHASE pfnPhase,
                  uint32_t cHistory, uint64_t cbHistoryFileMax, uint32_t cSecsHistoryTimeSlot,
                  PCRTLOGOUTPUTIF pOutputIf, void *pvOutputIfUser, PRTERRINFO pErrInfo,
                  const char *pszFilenameFmt, ...);
/** RTLogCreateExV with no limit per group, no buffer descriptors, no phase
 * callback, no history and the default file operations. */
int RTLogCreate(PRTLOGGER *ppLogger, uint64_t fFlags, const char *pszGroupSettings, const char *pszEnvVarBase,
                unsigned cGroups, const char * const *papszGroups, uint32_t fDestFlags,
                const char *pszFilenameFmt, ...);
/** Flushes, reports the end phase, closes the file and frees the logger. NULL is allowed. */
int RTLogDestroy(PRTLOGGER pLogger);

/* The three setting languages; a NULL logger means the default logger. */
int RTLogGroupSettings(PRTLOGGER pLogger, const char *pszValue);
int RTLogFlags(PRTLOGGER pLogger, const char *pszValue);
int RTLogDestinations(PRTLOGGER pLogger, const char *pszValue);

/** Sets the callback of the "custom" prefix; NULL removes it. */
int RTLogSetCustomPrefixCallback(PRTLOGGER pLogger, PFNRTLOGPREFIX pfnCallback, void *pvUser);
/** Opens the file of a logger created with RTLOGDEST_F_DELAY_FILE and writes
 * out what waited in the scratch buffer. */
int RTLogClearFileDelayFlag(PRTLOGGER pLogger, PRTERRINFO pErrInfo);

/**
 * Writes one statement.
 *
 * @param pLogger   The logger, or NULL for the default logger.
 * @param fFlags    The statement's group flags (RTLOGGRPFLAGS_*).
 * @param iGroup    Its group, or ~0U for none (no group filtering).
 * @returns VINF_SUCCESS, VINF_LOG_DISABLED when filtered out, VINF_LOG_NO_LOGGER.
 */
int RTLogLoggerExV(PRTLOGGER pLogger, unsigned fFlags, unsigned iGroup, const char *pszFormat, va_list va);
int RTLogLoggerEx(PRTLOGGER pLogger, unsigned fFlags, unsigned iGroup, const char *pszFormat, ...);
/** Writes out what is buffered, and the ring buffer's unflushed text. */
int RTLogFlush(PRTLOGGER pLogger);

/** The default logger, created from the environment (KELB_LOG...) on first use. */
PRTLOGGER RTLogDefaultInstance(void);
/** The default logger if it exists; never creates it. */
PRTLOGGER RTLogGetDefaultInstance(void);
/** Creates the default logger once; see RTLogDefaultInstance. */
PRTLOGGER RTLogDefaultInit(void);
/** The release logger, which nothing creates by itself; NULL when none is set. */
PRTLOGGER RTLogRelGetDefaultInstance(void);
/** Makes pLogger the release logger and returns the previous one. */
PRTLOGGER RTLogRelSetDefaultInstance(PRTLOGGER pLogger);

RT_C_DECLS_END

#endif
