/* The destination language: words, values, negations and their limits. */
#include "log-test-util.h"

#include <string>

namespace {

// Each row starts from a fresh record with the given destination bits, applies one destination
// text, and checks the return code, the resulting bits and the file name. Rows that fail show how
// far parsing got: "stdout bogus stderr" sets STDOUT, stops at "bogus", and never reaches stderr.
TEST(LogDestinations, Table)
{
    static const struct
    {
        // Destination bits the record holds before the text is applied; the "nofile" and
        // "nonodeny" rows seed a bit here to show that the negated word clears it.
        uint32_t    fInitial;
        const char *pszDest;
        int         rcExpect;
        uint32_t    fExpect;
        // Expected file name. An empty string means the name was not written, as in the fixed-file
        // row, where the FILE bit is still set.
        const char *pszFilename;
    } s_aCases[] =
    {
        /* The value ends before the blank that precedes the next word. */
        { 0, "file=x.log stdout",          VINF_SUCCESS, RTLOGDEST_FILE | RTLOGDEST_STDOUT, "x.log" },
        { 0, "file=my log.txt stdout",     VINF_SUCCESS, RTLOGDEST_FILE | RTLOGDEST_STDOUT, "my log.txt" },
        { 0, "file=a b ; stderr",          VINF_SUCCESS, RTLOGDEST_FILE | RTLOGDEST_STDERR, "a b" },
        { 0, "file:c.log;nostdout",        VINF_SUCCESS, RTLOGDEST_FILE, "c.log" },
        { 0, "file=d.log nostderr debugger", VINF_SUCCESS, RTLOGDEST_FILE | RTLOGDEST_DEBUGGER, "d.log" },
        { 0, "file=stdoutish.log",         VINF_SUCCESS, RTLOGDEST_FILE, "stdoutish.log" },
        { RTLOGDEST_FILE, "nofile",        VINF_SUCCESS, 0, "" },
        { 0, "nofile=x",                   VERR_INVALID_PARAMETER, 0, "" },
        { 0, "stdout=1",                   VERR_INVALID_PARAMETER, RTLOGDEST_STDOUT, "" },
        { 0, "bogus",                      VERR_INVALID_PARAMETER, 0, "" },
        { 0, "stdout bogus stderr",        VERR_INVALID_PARAMETER, RTLOGDEST_STDOUT, "" },
        { 0, "stdoutx",                    VERR_INVALID_PARAMETER, 0, "" },
        { 0, "nodeny",                     VINF_SUCCESS, RTLOGDEST_F_NO_DENY, "" },
        { RTLOGDEST_F_NO_DENY, "nonodeny", VINF_SUCCESS, 0, "" },
        { 0, "vmmrel",                     VINF_SUCCESS, RTLOGDEST_VMM_REL, "" },
        { 0, "vmm",                        VINF_SUCCESS, RTLOGDEST_VMM, "" },
        { 0, "com user debugger",          VINF_SUCCESS, RTLOGDEST_COM | RTLOGDEST_USER | RTLOGDEST_DEBUGGER, "" },
        { 0, "",                           VINF_SUCCESS, 0, "" },
        { 0, " ;; \t",                     VINF_SUCCESS, 0, "" },
        /* A fixed file name keeps its name; the bit still follows the word. */
        { RTLOGDEST_FIXED_FILE, "file=y.log", VINF_SUCCESS, RTLOGDEST_FIXED_FILE | RTLOGDEST_FILE, "" },
    };
    for (const auto &Case : s_aCases)
    {
        // The first constructor argument is the flag word, left 0 here; the second seeds
        // fDestFlags.
        TstLogRecord Rec(0, Case.fInitial);
        ASSERT_NE(Rec.pLogger, nullptr);
        // The text is streamed into the failure message so that a failing row names itself.
        EXPECT_EQ(rtLogDestinationsApply(Rec.pLogger, Case.pszDest), Case.rcExpect) << Case.pszDest;
        // The bits are compared whole, so any extra bit fails the row. For "stdout=1" exactly
        // STDOUT must remain: the bit is set before the value is refused.
        EXPECT_EQ(Rec.pLogger->fDestFlags, Case.fExpect) << Case.pszDest;
        EXPECT_STREQ(Rec.pLogger->szFilename, Case.pszFilename) << Case.pszDest;
    }
}

// "history=" takes counts up to 1048575 and refuses 1048576 with VERR_OUT_OF_RANGE, and the number
// must be digits only. A zero for "histsize" or "histtime" keeps the UINT64_MAX or UINT32_MAX
// default. "nohistory=7" succeeds, while "nofile=x" in the table test is refused.
TEST(LogDestinations, History)
{
    static const struct
    {
        const char *pszDest;
        int         rcExpect;
        uint32_t    cHistory;
        // Expected cbHistoryFileMax. UINT64_MAX is what a fresh record holds, so rows that keep it
        // show the word had no effect or was undone.
        uint64_t    cbMax;
        uint32_t    cSecs;
    } s_aCases[] =
    {
        { "history=5",              VINF_SUCCESS,      5, UINT64_MAX, UINT32_MAX },
        { "history=1048575",        VINF_SUCCESS,      1048575, UINT64_MAX, UINT32_MAX },
        { "history=1048576",        VERR_OUT_OF_RANGE, 0, UINT64_MAX, UINT32_MAX },
        { "history=x",              VERR_NO_DIGITS,    0, UINT64_MAX, UINT32_MAX },
        { "history=5x",             VERR_TRAILING_CHARS, 0, UINT64_MAX, UINT32_MAX },
        { "history=3 nohistory",    VINF_SUCCESS,      0, UINT64_MAX, UINT32_MAX },
        { "history=3 nohistory=7",  VINF_SUCCESS,      0, UINT64_MAX, UINT32_MAX },
        { "histsize=0",             VINF_SUCCESS,      0, UINT64_MAX, UINT32_MAX },
        { "histsize=1048576",       VINF_SUCCESS,      0, 1048576, UINT32_MAX },
        { "histsize=0x10000000000", VINF_SUCCESS,      0, UINT64_C(0x10000000000), UINT32_MAX },
        { "histsize=99 nohistsize", VINF_SUCCESS,      0, UINT64_MAX, UINT32_MAX },
        { "histtime=0",             VINF_SUCCESS,      0, UINT64_MAX, UINT32_MAX },
        { "histtime=60 history=2",  VINF_SUCCESS,      2, UINT64_MAX, 60 },
        { "histtime=60 nohisttime", VINF_SUCCESS,      0, UINT64_MAX, UINT32_MAX },
    };
    for (const auto &Case : s_aCases)
    {
        TstLogRecord Rec;
        EXPECT_EQ(rtLogDestinationsApply(Rec.pLogger, Case.pszDest), Case.rcExpect) << Case.pszDest;
        // Refused numbers leave cHistory at 0, so a bad value is not partly applied.
        EXPECT_EQ(Rec.pLogger->cHistory, Case.cHistory) << Case.pszDest;
        EXPECT_EQ(Rec.pLogger->cbHistoryFileMax, Case.cbMax) << Case.pszDest;
        EXPECT_EQ(Rec.pLogger->cSecsHistoryTimeSlot, Case.cSecs) << Case.pszDest;
    }
}

// dir= replaces the directory part of the current name and keeps the file part: "old/dir/x.log"
// with "dir=/var/logs" becomes "/var/logs/x.log". An empty or slash-ended name leaves just "d/",
// and RTLOGDEST_FIXED_DIR keeps the old name while still returning success.
TEST(LogDestinations, Directory)
{
    static const struct
    {
        uint32_t    fInitial;
        const char *pszOldName;
        const char *pszDest;
        const char *pszExpect;
    } s_aCases[] =
    {
        { 0,                    "old/dir/x.log", "dir=/var/logs",    "/var/logs/x.log" },
        { 0,                    "x.log",         "dir=d stdout",     "d/x.log" },
        { 0,                    "",              "dir=d",            "d/" },
        { 0,                    "old/",          "dir=d",            "d/" },
        { RTLOGDEST_FIXED_DIR,  "old/x.log",     "dir=d",            "old/x.log" },
    };
    for (const auto &Case : s_aCases)
    {
        TstLogRecord Rec(0, Case.fInitial);
        // The starting name is written straight into the record, because dir= works on whatever
        // name is already there.
        strcpy(Rec.pLogger->szFilename, Case.pszOldName);
        EXPECT_EQ(rtLogDestinationsApply(Rec.pLogger, Case.pszDest), VINF_SUCCESS) << Case.pszDest;
        EXPECT_STREQ(Rec.pLogger->szFilename, Case.pszExpect) << Case.pszDest;
    }
}

/* Names that do not fit the 4100-byte buffer are refused, never cut. */
TEST(LogDestinations, NameLimits)
{
    TstLogRecord Rec;
    // RTLOG_FILENAME_SIZE - 1 characters plus the terminator fill the buffer exactly.
    std::string const strFit(RTLOG_FILENAME_SIZE - 1, 'f');
    EXPECT_EQ(rtLogDestinationsApply(Rec.pLogger, ("file=" + strFit).c_str()), VINF_SUCCESS);
    EXPECT_EQ(strlen(Rec.pLogger->szFilename), RTLOG_FILENAME_SIZE - 1);
    EXPECT_EQ(rtLogDestinationsApply(Rec.pLogger, ("file=" + strFit + "g").c_str()), VERR_OUT_OF_RANGE);
    // The refused longer name must leave the previous full-length name in place.
    EXPECT_EQ(strlen(Rec.pLogger->szFilename), RTLOG_FILENAME_SIZE - 1);

    /* Directory and name together: 4093 + '/' + "x.log" = 4099 fits, one more does not. */
    strcpy(Rec.pLogger->szFilename, "x.log");
    // The refused directory below must leave "x.log" untouched, so the successful call after it
    // starts from the same name.
    std::string const strDir(RTLOG_FILENAME_SIZE - 7, 'd');
    EXPECT_EQ(rtLogDestinationsApply(Rec.pLogger, ("dir=" + strDir + "e").c_str()), VERR_OUT_OF_RANGE);
    EXPECT_STREQ(Rec.pLogger->szFilename, "x.log");
    EXPECT_EQ(rtLogDestinationsApply(Rec.pLogger, ("dir=" + strDir).c_str()), VINF_SUCCESS);
    EXPECT_EQ(std::string(Rec.pLogger->szFilename), strDir + "/x.log");
}

// With no value or with 0 the default size is used, and other values go through the size rules.
// 5000 rounds up to 79 × 64 = 5056, and 100 is raised to the minimum. "ringbuf:0x2000" shows that
// ':' and hex are accepted.
TEST(LogDestinations, RingBuffer)
{
    static const struct
    {
        const char *pszDest;
        uint32_t    cbExpect;
    } s_aCases[] =
    {
        { "ringbuf",          RTLOG_RINGBUF_DEFAULT_SIZE },
        { "ringbuf=0",        RTLOG_RINGBUF_DEFAULT_SIZE },
        { "ringbuf=100",      RTLOG_RINGBUF_MIN_SIZE },
        { "ringbuf=5000",     5056 },
        { "ringbuf:0x2000",   0x2000 },
        { "ringbuf=0x80000000", RTLOG_RINGBUF_MAX_SIZE },
    };
    for (const auto &Case : s_aCases)
    {
        TstLogRecord Rec;
        // The row expecting the maximum is checked through rtLogRingBufSize alone and skips the
        // apply.
        if (Case.cbExpect == RTLOG_RINGBUF_MAX_SIZE)
        {
            /* Only the size rule: a 1 GiB block is not allocated in a unit test. */
            EXPECT_EQ(rtLogRingBufSize(UINT64_C(0x80000000)), RTLOG_RINGBUF_MAX_SIZE);
            continue;
        }
        EXPECT_EQ(rtLogDestinationsApply(Rec.pLogger, Case.pszDest), VINF_SUCCESS) << Case.pszDest;
        EXPECT_TRUE(Rec.pLogger->fDestFlags & RTLOGDEST_RINGBUF) << Case.pszDest;
        // ASSERT rather than EXPECT: without a buffer the size check below means nothing, so the
        // test stops.
        ASSERT_NE(Rec.pLogger->pchRingBuf, nullptr) << Case.pszDest;
        EXPECT_EQ(Rec.pLogger->cbRingBuf, Case.cbExpect) << Case.pszDest;
    }
    TstLogRecord Rec;
    // A negated ringbuf word takes no value, and the refusal allocates nothing.
    EXPECT_EQ(rtLogDestinationsApply(Rec.pLogger, "noringbuf=4096"), VERR_INVALID_PARAMETER);
    EXPECT_EQ(Rec.pLogger->pchRingBuf, nullptr);
    // A non-numeric size fails with VERR_NO_DIGITS, the same code the history number gives.
    EXPECT_EQ(rtLogDestinationsApply(Rec.pLogger, "ringbuf=x"), VERR_NO_DIGITS);
}

TEST(LogDestinations, InvalidText)
{
    TstLogRecord Rec;
    // A null text is refused with VERR_INVALID_POINTER instead of being read.
    EXPECT_EQ(rtLogDestinationsApply(Rec.pLogger, nullptr), VERR_INVALID_POINTER);
}

} /* namespace */
