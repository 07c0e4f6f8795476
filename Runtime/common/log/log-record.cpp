/*
 * The logger record: argument checks, one zero-filled allocation holding the
 * record, the group flags, the muting counters and (unless the creator
 * supplies buffers) one scratch buffer with its descriptor, and the checks
 * every operation makes on a record it is given.
 */
#include "common/log/log-internal.h"

#include <tulo/err.h>
#include <tulo/mem.h>

#include <string.h>

// Rounds up to a multiple of 64, so 100 becomes 128 and 128 stays 128.
static size_t rtLogAlign64(size_t cb)
{
    return (cb + 63) & ~(size_t)63;
}

static int rtLogCheckBufDescs(uint32_t cBufDescs, PRTLOGBUFFERDESC paBufDescs)
{
    // Zero descriptors is valid, since rtLogRecordAlloc then supplies its own scratch buffer;
    // otherwise every descriptor is checked for magic, a zero reserved field, a size in range and
    // a valid buffer pointer.
    if (!cBufDescs)
        return VINF_SUCCESS;
    if (cBufDescs > RTLOG_MAX_BUFFER_DESCS)
        return VERR_OUT_OF_RANGE;
    if (!RT_VALID_PTR(paBufDescs))
        return VERR_INVALID_POINTER;
    for (uint32_t i = 0; i < cBufDescs; i++)
    {
        if (paBufDescs[i].u32Magic != RTLOGBUFFERDESC_MAGIC)
            return VERR_INVALID_MAGIC;
        if (paBufDescs[i].uReserved)
            return VERR_INVALID_PARAMETER;
        if (paBufDescs[i].cbBuf < RTLOGBUFFERDESC_MIN_SIZE || paBufDescs[i].cbBuf > RTLOGBUFFERDESC_MAX_SIZE)
            return VERR_OUT_OF_RANGE;
        if (!RT_VALID_PTR(paBufDescs[i].pchBuf))
            return VERR_INVALID_POINTER;
    }
    return VINF_SUCCESS;
}

int rtLogRecordAlloc(PRTLOGGER *ppLogger, uint64_t fFlags, uint32_t cGroups, const char * const *papszGroups,
                     uint32_t cMaxEntriesPerGroup, uint32_t cBufDescs, PRTLOGBUFFERDESC paBufDescs,
                     uint32_t fDestFlags, uint32_t cHistory, uint64_t cbHistoryFileMax,
                     uint32_t cSecsHistoryTimeSlot, PCRTLOGOUTPUTIF pOutputIf, void *pvOutputIfUser)
{
    // The output pointer is cleared before the other checks, so every later failure leaves it
    // null.
    if (!RT_VALID_PTR(ppLogger))
        return VERR_INVALID_POINTER;
    *ppLogger = nullptr;
    if (cGroups > RTLOG_MAX_GROUPS)
        return VERR_OUT_OF_RANGE;
    if (cGroups && !RT_VALID_PTR(papszGroups))
        return VERR_INVALID_POINTER;
    // The history count must be strictly below RTLOG_MAX_HISTORY.
    if (cHistory >= RTLOG_MAX_HISTORY)
        return VERR_OUT_OF_RANGE;
    int rc = rtLogCheckBufDescs(cBufDescs, paBufDescs);
    if (RT_FAILURE(rc))
        return rc;
    if (pOutputIf && !RT_VALID_PTR(pOutputIf))
        return VERR_INVALID_POINTER;

    /* Record, group flags, counters (with restrict), then our own buffer. */
    size_t const offGroups   = sizeof(RTLOGGER);
    // For example 10 groups take 40 bytes of flags, plus 40 bytes of counters only when group
    // restriction is on.
    size_t const offCounters = offGroups + (size_t)cGroups * sizeof(uint32_t);
    size_t cb = offCounters;
    if (fFlags & RTLOGFLAGS_RESTRICT_GROUPS)
        cb += (size_t)cGroups * sizeof(uint32_t);
    // Aligning here places any scratch descriptor, and the buffer after it, on 64-byte boundaries.
    cb = rtLogAlign64(cb);
    size_t const offBufDesc = cb;
    if (!cBufDescs)
        cb += rtLogAlign64(sizeof(RTLOGBUFFERDESC)) + RTLOG_SCRATCH_SIZE;

    // The block is zero-filled, so the group flags, the counters and every field not set below
    // start at 0 or null; without restriction pacEntriesPerGroup stays null.
    uint8_t *pb = (uint8_t *)RTMemAllocZTag(cb, "may-leak:log-instance");
    if (!pb)
        return VERR_NO_MEMORY;
    PRTLOGGER pLogger = (PRTLOGGER)pb;
    pLogger->u32Magic       = RTLOGGER_MAGIC;
    pLogger->uRevision      = RTLOGGER_REVISION;
    pLogger->cbSelf         = sizeof(RTLOGGER);
    pLogger->fFlags         = fFlags;
    pLogger->fDestFlags     = fDestFlags;
    pLogger->fPendingPrefix = true;
    pLogger->hFile          = NIL_RTFILE;
    pLogger->cGroups        = cGroups;
    pLogger->papszGroups    = papszGroups;
    pLogger->pafGroups      = (uint32_t *)(pb + offGroups);
    if (fFlags & RTLOGFLAGS_RESTRICT_GROUPS)
        pLogger->pacEntriesPerGroup = (uint32_t *)(pb + offCounters);
    // Zero for any of these three limits means no limit and is stored as the type's maximum;
    // rtLogFileOpenFirst treats a UINT32_MAX slot length as slot 0 forever.
    pLogger->cMaxEntriesPerGroup  = cMaxEntriesPerGroup ? cMaxEntriesPerGroup : UINT32_MAX;
    pLogger->cHistory             = cHistory;
    pLogger->cbHistoryFileMax     = cbHistoryFileMax ? cbHistoryFileMax : UINT64_MAX;
    pLogger->cSecsHistoryTimeSlot = cSecsHistoryTimeSlot ? cSecsHistoryTimeSlot : UINT32_MAX;
    pLogger->cbRingBuf            = RTLOG_RINGBUF_DEFAULT_SIZE;
    /* The default file operations are the platform's; creation fills them in. */
    pLogger->pOutputIf      = pOutputIf;
    pLogger->pvOutputIfUser = pvOutputIfUser;

    if (cBufDescs)
    {
        // Caller-supplied descriptors are used in place with their offsets reset, and the record
        // only points at them.
        for (uint32_t i = 0; i < cBufDescs; i++)
            paBufDescs[i].offBuf = 0;
        pLogger->cBufDescs  = cBufDescs;
        pLogger->paBufDescs = paBufDescs;
    }
    else
    {
        // The own descriptor sits at the aligned offset, and its buffer follows it after one more
        // 64-byte rounding.
        PRTLOGBUFFERDESC pDesc = (PRTLOGBUFFERDESC)(pb + offBufDesc);
        pDesc->u32Magic = RTLOGBUFFERDESC_MAGIC;
        pDesc->cbBuf    = RTLOG_SCRATCH_SIZE;
        pDesc->pchBuf   = (char *)(pb + offBufDesc + rtLogAlign64(sizeof(RTLOGBUFFERDESC)));
        pLogger->cBufDescs  = 1;
        pLogger->paBufDescs = pDesc;
    }
    *ppLogger = pLogger;
    return VINF_SUCCESS;
}

void rtLogRecordFree(PRTLOGGER pLogger)
{
    if (!pLogger)
        return;
    // The ring buffer is freed separately from the record, and the record is marked dead before
    // its block is freed; caller-supplied buffers are not freed here.
    RTMemFree(pLogger->pchRingBuf);
    pLogger->pchRingBuf = nullptr;
    pLogger->u32Magic = RTLOGGER_MAGIC_DEAD;
    RTMemFree(pLogger);
}

int rtLogRecordCheck(PRTLOGGER pLogger)
{
    if (!RT_VALID_PTR(pLogger))
        return VERR_INVALID_POINTER;
    if (pLogger->u32Magic != RTLOGGER_MAGIC)
        return VERR_INVALID_MAGIC;
    // A record whose revision or size differs from this build's RTLOGGER is rejected even when its
    // magic matches.
    if (pLogger->uRevision != RTLOGGER_REVISION || pLogger->cbSelf != sizeof(RTLOGGER))
        return VERR_LOG_REVISION_MISMATCH;
    return VINF_SUCCESS;
}
