/*
 * Helpers of the logger tests: a logger record without platform parts (no
 * lock, no file), with a small set of groups, freed at the end of the scope.
 */
#ifndef TST_LOG_TEST_UTIL_H
#define TST_LOG_TEST_UTIL_H

#include <tulo/err.h>

#include "common/log/log-internal.h"

#include <gtest/gtest.h>

static const char * const g_apszTstLogGroups[] =
{
    "DEFAULT", "RT_FILE", "grp", "mmio", "MMHeap", "MM_PHYS", "other"
};
enum { TST_LOG_GROUPS = sizeof(g_apszTstLogGroups) / sizeof(g_apszTstLogGroups[0]) };

struct TstLogRecord
{
    PRTLOGGER pLogger = nullptr;
    explicit TstLogRecord(uint64_t fFlags = 0, uint32_t fDestFlags = 0)
    {
        EXPECT_EQ(rtLogRecordAlloc(&pLogger, fFlags, TST_LOG_GROUPS, g_apszTstLogGroups, 0, 0, nullptr, fDestFlags,
                                   0, 0, 0, nullptr, nullptr), VINF_SUCCESS);
    }
    ~TstLogRecord() { rtLogRecordFree(pLogger); }
    TstLogRecord(const TstLogRecord &) = delete;
    TstLogRecord &operator=(const TstLogRecord &) = delete;
};

#endif
