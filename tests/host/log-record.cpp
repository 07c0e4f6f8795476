/* The logger record: creation argument checks, defaults, and the checks
 * every operation makes on the record it is given. */
#include "log-test-util.h"

namespace {

// Each row gives rtLogRecordAlloc one argument that is out of range or malformed and checks the
// code. The limits are exact: RTLOG_MAX_GROUPS groups pass and one more fails, a history of
// RTLOG_MAX_HISTORY - 1 passes and RTLOG_MAX_HISTORY fails, and RTLOG_MAX_BUFFER_DESCS descriptors
// pass and one more fails.
TEST(LogRecord, ArgumentChecks)
{
    char achBuf[2048];
    // One entry more than allowed, all valid, so the over-count row fails only on the count.
    RTLOGBUFFERDESC aDescs[RTLOG_MAX_BUFFER_DESCS + 1];
    for (auto &Desc : aDescs)
        Desc = RTLOGBUFFERDESC{ RTLOGBUFFERDESC_MAGIC, 0, sizeof(achBuf), 0, achBuf };
    RTLOGBUFFERDESC BadMagic    = { 0x12345678, 0, sizeof(achBuf), 0, achBuf };
    RTLOGBUFFERDESC BadReserved = { RTLOGBUFFERDESC_MAGIC, 1, sizeof(achBuf), 0, achBuf };
    // A size of 1023 bytes is refused, while the 2048-byte buffer used elsewhere is accepted.
    RTLOGBUFFERDESC TooSmall    = { RTLOGBUFFERDESC_MAGIC, 0, 1023, 0, achBuf };
    RTLOGBUFFERDESC TooBig      = { RTLOGBUFFERDESC_MAGIC, 0, RTLOGBUFFERDESC_MAX_SIZE + 1, 0, achBuf };
    RTLOGBUFFERDESC NoBuffer    = { RTLOGBUFFERDESC_MAGIC, 0, sizeof(achBuf), 0, nullptr };
    static const struct
    {
        uint32_t            cGroups;
        // Whether the names array is passed. Three groups without names fail with
        // VERR_INVALID_POINTER, while zero groups need none.
        bool                fNames;
        uint32_t            cHistory;
        uint32_t            cDescs;
        PRTLOGBUFFERDESC    paDescs;
        int                 rcExpect;
    } s_aCases[] =
    {
        { 0,                        false, 0,                       0, nullptr,   VINF_SUCCESS },
        { RTLOG_MAX_GROUPS,         true,  0,                       0, nullptr,   VINF_SUCCESS },
        { RTLOG_MAX_GROUPS + 1,     true,  0,                       0, nullptr,   VERR_OUT_OF_RANGE },
        { 3,                        false, 0,                       0, nullptr,   VERR_INVALID_POINTER },
        { 0,                        false, RTLOG_MAX_HISTORY - 1,   0, nullptr,   VINF_SUCCESS },
        { 0,                        false, RTLOG_MAX_HISTORY,       0, nullptr,   VERR_OUT_OF_RANGE },
        { 0,                        false, 0, RTLOG_MAX_BUFFER_DESCS,     aDescs, VINF_SUCCESS },
        { 0,                        false, 0, RTLOG_MAX_BUFFER_DESCS + 1, aDescs, VERR_OUT_OF_RANGE },
        { 0,                        false, 0, 1, nullptr,        VERR_INVALID_POINTER },
        { 0,                        false, 0, 1, &BadMagic,      VERR_INVALID_MAGIC },
        { 0,                        false, 0, 1, &BadReserved,   VERR_INVALID_PARAMETER },
        { 0,                        false, 0, 1, &TooSmall,      VERR_OUT_OF_RANGE },
        { 0,                        false, 0, 1, &TooBig,        VERR_OUT_OF_RANGE },
        { 0,                        false, 0, 1, &NoBuffer,      VERR_INVALID_POINTER },
    };
    // Every name is the same "g", and the RTLOG_MAX_GROUPS row still succeeds, so creation does
    // not refuse duplicate names.
    static const char *s_apszMany[RTLOG_MAX_GROUPS];
    for (auto &psz : s_apszMany)
        psz = "g";
    for (const auto &Case : s_aCases)
    {
        // A non-null junk value is stored first, so a failing call can be seen to reset the output
        // to nullptr.
        PRTLOGGER pLogger = (PRTLOGGER)(uintptr_t)0x1234;
        int const rc = rtLogRecordAlloc(&pLogger, 0, Case.cGroups, Case.fNames ? s_apszMany : nullptr, 0, Case.cDescs,
                                        Case.paDescs, 0, Case.cHistory, 0, 0, nullptr, nullptr);
        EXPECT_EQ(rc, Case.rcExpect) << Case.cGroups << " " << Case.cHistory << " " << Case.cDescs;
        if (RT_SUCCESS(rc))
        {
            ASSERT_NE(pLogger, nullptr);
            // Only successful rows own a record, and each is freed at once.
            rtLogRecordFree(pLogger);
        }
        else
            EXPECT_EQ(pLogger, nullptr);
    }
    // With every other argument valid, a null output pointer alone yields VERR_INVALID_POINTER.
    EXPECT_EQ(rtLogRecordAlloc(nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0, nullptr, nullptr),
              VERR_INVALID_POINTER);
}

// A fresh record starts with every limit at its maximum, no file handle, the requested destination
// bits and the group count of the shared test group list.
TEST(LogRecord, Defaults)
{
    TstLogRecord Rec(RTLOGFLAGS_RESTRICT_GROUPS, RTLOGDEST_STDOUT);
    PRTLOGGER const pLogger = Rec.pLogger;
    ASSERT_NE(pLogger, nullptr);
    EXPECT_EQ(rtLogRecordCheck(pLogger), VINF_SUCCESS);
    EXPECT_EQ(pLogger->cMaxEntriesPerGroup, UINT32_MAX);
    EXPECT_EQ(pLogger->cbHistoryFileMax, UINT64_MAX);
    EXPECT_EQ(pLogger->cSecsHistoryTimeSlot, UINT32_MAX);
    EXPECT_EQ(pLogger->hFile, NIL_RTFILE);
    EXPECT_EQ(pLogger->fDestFlags, RTLOGDEST_STDOUT);
    EXPECT_EQ(pLogger->cGroups, (uint32_t)TST_LOG_GROUPS);
    /* Group words and counters follow the record, zeroed; one 128 KiB scratch buffer. */
    ASSERT_NE(pLogger->pacEntriesPerGroup, nullptr);
    // The group words sit directly after the RTLOGGER structure and the per-group counters
    // directly after them, in one allocation.
    EXPECT_EQ((char *)pLogger->pafGroups, (char *)pLogger + sizeof(RTLOGGER));
    EXPECT_EQ(pLogger->pacEntriesPerGroup, pLogger->pafGroups + TST_LOG_GROUPS);
    for (unsigned i = 0; i < TST_LOG_GROUPS; i++)
        EXPECT_EQ(pLogger->pafGroups[i] | pLogger->pacEntriesPerGroup[i], 0u);
    ASSERT_EQ(pLogger->cBufDescs, 1u);
    EXPECT_EQ(pLogger->paBufDescs[0].cbBuf, RTLOG_SCRATCH_SIZE);
    EXPECT_EQ(pLogger->paBufDescs[0].u32Magic, RTLOGBUFFERDESC_MAGIC);
    /* The whole buffer is writable (AddressSanitizer watches the edges). */
    memset(pLogger->paBufDescs[0].pchBuf, 'x', pLogger->paBufDescs[0].cbBuf);

    TstLogRecord NoRestrict;
    // Without RTLOGFLAGS_RESTRICT_GROUPS no counter array is set up.
    EXPECT_EQ(NoRestrict.pLogger->pacEntriesPerGroup, nullptr);
}

// rtLogRecordCheck rejects a null or low address, a dead magic, a revision one above
// RTLOGGER_REVISION, and a cbSelf smaller than sizeof(RTLOGGER). Each field is restored before the
// next is changed, so every code comes from one change alone.
TEST(LogRecord, Checks)
{
    TstLogRecord Rec;
    PRTLOGGER const pLogger = Rec.pLogger;
    EXPECT_EQ(rtLogRecordCheck(nullptr), VERR_INVALID_POINTER);
    EXPECT_EQ(rtLogRecordCheck((PRTLOGGER)(uintptr_t)0x10), VERR_INVALID_POINTER);

    pLogger->u32Magic = RTLOGGER_MAGIC_DEAD;
    EXPECT_EQ(rtLogRecordCheck(pLogger), VERR_INVALID_MAGIC);
    pLogger->u32Magic = RTLOGGER_MAGIC;
    pLogger->uRevision = RTLOGGER_REVISION + 1;
    EXPECT_EQ(rtLogRecordCheck(pLogger), VERR_LOG_REVISION_MISMATCH);
    pLogger->uRevision = RTLOGGER_REVISION;
    pLogger->cbSelf = sizeof(RTLOGGER) - 8;
    // A record claiming 8 bytes less than the structure is also reported as a revision mismatch,
    // not with a separate code.
    EXPECT_EQ(rtLogRecordCheck(pLogger), VERR_LOG_REVISION_MISMATCH);
    pLogger->cbSelf = sizeof(RTLOGGER);
    // With all fields restored, the same record passes again, so the check itself changed nothing.
    EXPECT_EQ(rtLogRecordCheck(pLogger), VINF_SUCCESS);
}

} /* namespace */
