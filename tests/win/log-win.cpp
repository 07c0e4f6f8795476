/*
 * Loggers on Windows: statements through the group filter into files and the
 * standard streams, group settings from the environment, muting, line
 * prefixes, rotation by size and by time (every line exactly once across the
 * files, and only at line ends), rotation when a history file cannot be
 * moved, open retries, several threads at once, the ring buffer, the delayed
 * file, the phase callback, and the hooks of assertions, error conversion
 * and the exit flush.
 */
#include <tulo/log.h>
#include <tulo/assert.h>
#include <tulo/errconv.h>
#include <tulo/err.h>
#include <tulo/stream.h>
#include <tulo/thread.h>

#include "common/log/log-internal.h"
#include "r3/init.h"
#include "r3/internal-stream.h"

#include "fs-test-util.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Group names in index order: iGroup 1 is "grp", 2 is "other" and 3 is "noisy". Every test that
// passes a group index or an afExpect row relies on this order.
const char * const g_apszGroups[] = { "DEFAULT", "grp", "other", "noisy" };

/** A logger writing to a file in a scratch directory; destroyed at the end. */
struct TstLogger
{
    // Stays null when creation fails. destroy() then does nothing, which is why each test checks
    // it with ASSERT_NE right after construction.
    PRTLOGGER   pLogger = nullptr;
    // Full path inside the scratch directory. read() returns the whole file each time.
    std::string strFile;

    // Forwards everything to RTLogCreateEx, and the zero defaults mean no history, no size or time
    // limit, no phase callback and no restriction. cMaxPerGroup only matters together with
    // RTLOGFLAGS_RESTRICT_GROUPS. pszName lets a test pick a file name other than x.log.
    TstLogger(const TstScratchDir &Dir, uint64_t fFlags, const char *pszGroups, const char *pszDest = nullptr,
              uint32_t cHistory = 0, uint64_t cbMax = 0, uint32_t cSecs = 0, PFNRTLOGPHASE pfnPhase = nullptr,
              PCRTLOGOUTPUTIF pIf = nullptr, uint32_t cMaxPerGroup = 0, const char *pszName = "x.log")
    {
        strFile = Dir.sub(pszName);
        RTERRINFO ErrInfo;
        char szMsg[256];
        // The creation message lands in szMsg, so a failing EXPECT_EQ on rc prints the reason
        // along with the status.
        RTErrInfoInit(&ErrInfo, szMsg, sizeof(szMsg));
        // The path is passed as an argument to "%s" rather than used as the format, so characters
        // in it are never read as format directives. The 0 and nullptr after cMaxPerGroup are the
        // buffer count and buffer descriptors. The next 0 is the destination flags, as the later
        // direct calls pass them.
        int const rc = RTLogCreateEx(&pLogger, nullptr, fFlags, pszGroups,
                                     RT_ELEMENTS(g_apszGroups), g_apszGroups, cMaxPerGroup, 0, nullptr, 0, pfnPhase,
                                     cHistory, cbMax, cSecs, pIf, nullptr, &ErrInfo, "%s", strFile.c_str());
        EXPECT_EQ(rc, VINF_SUCCESS) << szMsg;
        // Extra destinations are set only once the logger exists. The tests that pass some still
        // read the file afterwards, so the file set up by creation stays among the destinations.
        if (pszDest && pLogger)
        {
            EXPECT_EQ(RTLogDestinations(pLogger, pszDest), VINF_SUCCESS);
        }
    }
    // destroy() may already have run. It resets pLogger, so the destructor then has nothing left
    // to do.
    ~TstLogger() { destroy(); }
    // Tests call this early so that buffered text reaches the file before they read it. A second
    // call is harmless because pLogger is nulled.
    void destroy()
    {
        if (pLogger)
        {
            EXPECT_EQ(RTLogDestroy(pLogger), VINF_SUCCESS);
        }
        pLogger = nullptr;
    }
    // Returns the whole file each time. Tests that need only the newest text keep an earlier read
    // and take the part after it.
    std::string read() const { return TstReadFile(strFile); }
};

/** Numbered lines "line 00042 ..." of a fixed length, for the rotation tests. */
std::string tstLine(unsigned i)
{
    // %05u keeps every line at 36 bytes for indexes below 100000: 5 for "line ", 5 digits, a
    // space, 24 dots and the newline. The size checks divide by this length.
    char sz[64];
    snprintf(sz, sizeof(sz), "line %05u ........................\n", i);
    return sz;
}

/** The text of the history files, oldest first, then the current file. */
std::string tstReadRotated(const std::string &strFile, unsigned *pcHistoryFiles)
{
    // Counts x.log.1, x.log.2 and so on until the first missing number. A file after a gap, such
    // as x.log.54 with no x.log.53, is never read.
    unsigned cHistory = 0;
    while (TstExists(strFile + "." + std::to_string(cHistory + 1)))
        cHistory++;
    std::string str;
    // A higher number means an older file, so the loop reads from the highest number down to 1 and
    // then the current file, which gives the order of writing. With no history files the loop does
    // not run, since i starts at 0 and fails i >= 1.
    for (unsigned i = cHistory; i >= 1; i--)
        str += TstReadFile(strFile + "." + std::to_string(i));
    str += TstReadFile(strFile);
    *pcHistoryFiles = cHistory;
    return str;
}

// The case index goes into each line, so the file lists exactly the indexes whose statement passed
// the filter.
TEST(Log, GroupFilterAndStatementFlags)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    // Only "grp" is switched on, with level 1. DEFAULT and "other" stay off, which rejects case 4
    // (group 2) and case 6 (index 99 becomes group 0).
    TstLogger Log(Dir, 0, "+grp.enabled.level1");
    ASSERT_NE(Log.pLogger, nullptr);
    static const struct { unsigned fFlags; unsigned iGroup; int rc; } s_aCases[] =
    {
        { RTLOGGRPFLAGS_FLOW,    1, VINF_LOG_DISABLED },
        { RTLOGGRPFLAGS_LEVEL_1, 1, VINF_SUCCESS },
        { RTLOGGRPFLAGS_WARN,    1, VINF_SUCCESS },
        { RTLOGGRPFLAGS_LEVEL_2, 1, VINF_LOG_DISABLED },
        { RTLOGGRPFLAGS_LEVEL_1, 2, VINF_LOG_DISABLED },
        { 0,                     1, VINF_SUCCESS },
        /* Out of range becomes group 0, which is off. */
        { 0,                    99, VINF_LOG_DISABLED },
        /* No group: no filter. */
        { RTLOGGRPFLAGS_FLOW, UINT32_MAX, VINF_SUCCESS },
    };
    // Expected result: cases 1, 2, 5 and 7 are written. Case 5 has no flags and still passes
    // because grp is enabled; case 7 has no group and skips the filter.
    for (unsigned i = 0; i < RT_ELEMENTS(s_aCases); i++)
        EXPECT_EQ(RTLogLoggerEx(Log.pLogger, s_aCases[i].fFlags, s_aCases[i].iGroup, "case %u\n", i), s_aCases[i].rc) << i;
    // An empty text reports VINF_LOG_DISABLED even without a group, and the file stays unchanged,
    // as the next check shows.
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, ""), VINF_LOG_DISABLED);
    EXPECT_EQ(Log.read(), "case 1\ncase 2\ncase 5\ncase 7\n");

    /* Disabled, or without destinations, nothing goes out. */
    ASSERT_EQ(RTLogFlags(Log.pLogger, "disabled"), VINF_SUCCESS);
    // The "disabled" flag turns off even the unfiltered group index. "enabled" below restores
    // output before the destination test.
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "x\n"), VINF_LOG_DISABLED);
    ASSERT_EQ(RTLogFlags(Log.pLogger, "enabled"), VINF_SUCCESS);
    // With the file removed, no destination is left, so the statement reports VINF_LOG_DISABLED
    // and the file keeps only the four earlier lines.
    ASSERT_EQ(RTLogDestinations(Log.pLogger, "nofile"), VINF_SUCCESS);
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "x\n"), VINF_LOG_DISABLED);
    EXPECT_EQ(Log.read(), "case 1\ncase 2\ncase 5\ncase 7\n");
}

// Checks that each entry point rejects a damaged logger record or a bad argument, and that failed
// creations leave the out pointer null.
TEST(Log, InvalidRecordsAndArguments)
{
    TstScratchDir Dir;
    TstLogger Log(Dir, 0, nullptr);
    ASSERT_NE(Log.pLogger, nullptr);
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, nullptr), VERR_INVALID_POINTER);
    uint32_t const uRevision = Log.pLogger->uRevision;
    Log.pLogger->uRevision = 12;
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "x\n"), VERR_LOG_REVISION_MISMATCH);
    EXPECT_EQ(RTLogFlush(Log.pLogger), VERR_LOG_REVISION_MISMATCH);
    EXPECT_EQ(RTLogDestroy(Log.pLogger), VERR_LOG_REVISION_MISMATCH);
    Log.pLogger->uRevision = uRevision;
    // A zero-filled array whose first word the test expects not to match the logger's magic.
    // RTLogFlags is expected to notice this and refuse it.
    uint32_t aBogus[8] = { 0x12345678 };
    EXPECT_EQ(RTLogFlags((PRTLOGGER)aBogus, "buffered"), VERR_INVALID_MAGIC);
    // One unknown word makes the whole destination string fail, even after the valid "stdout".
    EXPECT_EQ(RTLogDestinations(Log.pLogger, "stdout bogus"), VERR_INVALID_PARAMETER);

    PRTLOGGER pLogger = nullptr;
    // One group more than RTLOG_MAX_GROUPS is refused with VERR_OUT_OF_RANGE, and the next line
    // checks that pLogger stays null.
    EXPECT_EQ(RTLogCreate(&pLogger, 0, nullptr, nullptr, RTLOG_MAX_GROUPS + 1, g_apszGroups, 0, nullptr),
              VERR_OUT_OF_RANGE);
    EXPECT_EQ(pLogger, nullptr);
    /* A logger without groups has nothing to filter a group index with: no group word is read. */
    PRTLOGGER pNoGroups = nullptr;
    // Zero groups and a null name table.
    std::string const strNoGroups = Dir.sub("nogroups.log");
    ASSERT_EQ(RTLogCreate(&pNoGroups, 0, nullptr, nullptr, 0, nullptr, 0, "%s", strNoGroups.c_str()), VINF_SUCCESS);
    // Index 5 and index 0, which would be out of range or the off group in a logger with groups,
    // are both written here, together with LEVEL_3.
    EXPECT_EQ(RTLogLoggerEx(pNoGroups, RTLOGGRPFLAGS_LEVEL_3, 5, "index 5\n"), VINF_SUCCESS);
    EXPECT_EQ(RTLogLoggerEx(pNoGroups, 0, 0, "index 0\n"), VINF_SUCCESS);
    EXPECT_EQ(RTLogDestroy(pNoGroups), VINF_SUCCESS);
    EXPECT_EQ(TstReadFile(strNoGroups), "index 5\nindex 0\n");

    /* A file name that would be cut is refused. */
    std::string const strLong(RTLOG_FILENAME_SIZE, 'n');
    // A name of exactly RTLOG_FILENAME_SIZE characters is expected to be refused, so the usable
    // length lies below that constant. pLogger stays null.
    EXPECT_EQ(RTLogCreate(&pLogger, 0, nullptr, nullptr, 0, nullptr, 0, "%s", strLong.c_str()), VERR_FILENAME_TOO_LONG);
    EXPECT_EQ(pLogger, nullptr);
}

/* The debugger and the hypervisor channels take the text without harm; the
 * file still gets it. (Nothing listens on either under Wine.) */
TEST(Log, DebuggerAndHypervisorChannels)
{
    // Five extra destinations next to the file. The only check on them is that writing succeeds
    // and the file still gets the text.
    TstScratchDir Dir;
    TstLogger Log(Dir, 0, nullptr, "debugger vmm vmmrel com user");
    ASSERT_NE(Log.pLogger, nullptr);
    // A 3000-character statement has to reach the file as one piece, unsplit, while it also goes
    // to every other destination.
    std::string const strLong(3000, 'v');
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "to all %s\n", strLong.c_str()), VINF_SUCCESS);
    EXPECT_EQ(Log.read(), "to all " + strLong + "\n");
    /* Without the file, the other destinations still count as destinations. */
    ASSERT_EQ(RTLogDestinations(Log.pLogger, "nofile"), VINF_SUCCESS);
    // VINF_SUCCESS here, unlike the "nofile" case of the group filter test, because other
    // destinations remain. The file keeps only the first text.
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "elsewhere\n"), VINF_SUCCESS);
    EXPECT_EQ(Log.read(), "to all " + strLong + "\n");
}

/* Standard output and error get every byte the file gets, NUL bytes among
 * them, also when one flush carries several statements or the ring's text. */
TEST(Log, StandardStreamsGetEveryByteTheFileGets)
{
    // Each case picks the logger flags, a destination string, and which global standard stream to
    // redirect into the scratch file.
    static const struct
    {
        uint64_t    fFlags;
        const char *pszDest;
        bool        fStdErr;
    } s_aCases[] =
    {
        { 0,                    "stdout",               false },
        { RTLOGFLAGS_BUFFERED,  "stdout",               false },
        { 0,                    "stderr",               true },
        { RTLOGFLAGS_BUFFERED,  "stderr",               true },
        /* The prefixing writer. */
        { RTLOGFLAGS_USECRLF,   "stdout",               false },
        { RTLOGFLAGS_BUFFERED | RTLOGFLAGS_USECRLF, "stderr", true },
        /* The ring's text, written out by the flush. */
        { 0,                    "ringbuf=4096 stdout",  false },
    };
    for (const auto &Case : s_aCases)
    {
        // The trace names the destination and flags, so a failure tells which of the seven cases
        // broke.
        SCOPED_TRACE(std::string(Case.pszDest) + (Case.fFlags & RTLOGFLAGS_BUFFERED ? " buffered" : "")
                     + (Case.fFlags & RTLOGFLAGS_USECRLF ? " usecrlf" : ""));
        TstScratchDir Dir;
        ASSERT_TRUE(Dir.ok());
        std::string const strStream = Dir.sub("stream.txt");
        PRTSTREAM pStream = nullptr;
        // Binary mode, so the CR and NUL bytes compared below reach the stream file untranslated.
        ASSERT_EQ(RTStrmOpen(strStream.c_str(), "wb", &pStream), VINF_SUCCESS);
        // The global pointer is swapped so the logger's standard stream output lands in the
        // scratch file. It is restored before rtStrmTerm() and before the stream file is read.
        PRTSTREAM *ppStd = Case.fStdErr ? &g_pStdErr : &g_pStdOut;
        PRTSTREAM const pOld = *ppStd;
        *ppStd = pStream;
        std::string strFile;
        {
            // The logger is created only after the swap, inside its own scope, so every byte it
            // sends to the standard stream goes to the scratch file.
            TstLogger Log(Dir, Case.fFlags, nullptr, Case.pszDest);
            // Three placements of a NUL byte: inside a line, alone before a newline, and at the
            // end of a statement whose newline comes from the next statement.
            EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "a%cb\n", 0), VINF_SUCCESS);
            EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "%c\n", 0), VINF_SUCCESS);
            EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "tail%c", 0), VINF_SUCCESS);
            EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "\n"), VINF_SUCCESS);
            // The explicit flush matters in the buffered cases. destroy() then closes the file
            // before it is read.
            EXPECT_EQ(RTLogFlush(Log.pLogger), VINF_SUCCESS);
            Log.destroy();
            strFile = Log.read();
        }
        *ppStd = pOld;
        rtStrmTerm();

        // 12 bytes: "a", NUL, "b", LF, NUL, LF, "tail", NUL, LF. With usecrlf each of the three
        // LFs becomes CR LF, giving 15.
        std::string strExpect("a\0b\n\0\ntail\0\n", 12);
        if (Case.fFlags & RTLOGFLAGS_USECRLF)
            strExpect = std::string("a\0b\r\n\0\r\ntail\0\r\n", 15);
        // The file and the standard stream must hold the same bytes, NULs included.
        EXPECT_EQ(strFile, strExpect);
        EXPECT_EQ(TstReadFile(strStream), strExpect);
    }
}

/* A group setting from the environment that is refused is said in the error
 * information and changes no group; creation goes on. */
TEST(Log, RefusedGroupSettingFromTheEnvironmentIsReported)
{
    // 24 characters: "0x", 20 zeros and "22". This is the same value as the accepted 0x22, only
    // with more digits, and the test expects it to be refused.
    std::string const strNum24 = "0x" + std::string(20, '0') + "22";
    // afExpect holds the expected group word for each entry of g_apszGroups, in that order.
    const struct
    {
        std::string strValue;
        int         rcExpect;
        uint32_t    afExpect[RT_ELEMENTS(g_apszGroups)];
    } aCases[] =
    {
        { "grp.e other=0x22",          VINF_SUCCESS,      { 0, 0x15, 0x22, 0 } },
        { "grp.e other=" + strNum24,   VERR_OUT_OF_RANGE, { 0, 0,    0,    0 } },
        { "other=~" + strNum24,        VERR_OUT_OF_RANGE, { 0, 0,    0,    0 } },
    };
    // The first case shows that "grp.e" alone gives grp the word 0x15 and "other=0x22" stores
    // exactly 0x22. The refused cases expect every word to be 0, "grp.e" included, so one refused
    // token discards the whole value.
    for (const auto &Case : aCases)
    {
        SCOPED_TRACE(Case.strValue);
        // The variable is read during creation. It is cleared right after the call so later
        // loggers and cases do not see it.
        ASSERT_TRUE(SetEnvironmentVariableA("TSTLOGENV", Case.strValue.c_str()));
        RTERRINFO ErrInfo;
        char szMsg[256] = "";
        RTErrInfoInit(&ErrInfo, szMsg, sizeof(szMsg));
        PRTLOGGER pLogger = nullptr;
        // No file format is passed, so this logger has no file, and the status stays VINF_SUCCESS
        // even when the setting is refused.
        EXPECT_EQ(RTLogCreateEx(&pLogger, "TSTLOGENV", 0, nullptr, RT_ELEMENTS(g_apszGroups), g_apszGroups, 0, 0,
                                nullptr, 0, nullptr, 0, 0, 0, nullptr, nullptr, &ErrInfo, nullptr), VINF_SUCCESS);
        SetEnvironmentVariableA("TSTLOGENV", nullptr);
        ASSERT_NE(pLogger, nullptr);
        for (unsigned i = 0; i < RT_ELEMENTS(g_apszGroups); i++)
            EXPECT_EQ(pLogger->pafGroups[i], Case.afExpect[i]) << g_apszGroups[i];
        // On success the error information stays unset. On refusal it carries the status and
        // quotes the whole value, not just the token that failed.
        if (Case.rcExpect == VINF_SUCCESS)
            EXPECT_FALSE(ErrInfo.fFlags & RTERRINFO_FLAGS_SET) << szMsg;
        else
        {
            EXPECT_EQ(ErrInfo.rc, Case.rcExpect);
            EXPECT_EQ(std::string(szMsg), "TSTLOGENV: setting refused: '" + Case.strValue + "'");
        }
        EXPECT_EQ(RTLogDestroy(pLogger), VINF_SUCCESS);
    }
}

// Checks that a group marked restrict stops being logged after the per-group maximum while an
// unmarked group goes on.
TEST(Log, RestrictedGroupIsMutedAfterTheMaximum)
{
    TstScratchDir Dir;
    // RTLOGFLAGS_RESTRICT_GROUPS turns the limit on, ".restrict" marks only grp, and the last
    // argument sets the maximum to 3 statements.
    TstLogger Log(Dir, RTLOGFLAGS_RESTRICT_GROUPS, "grp.e.restrict other.e", nullptr, 0, 0, 0, nullptr, nullptr, 3);
    ASSERT_NE(Log.pLogger, nullptr);
    for (unsigned i = 1; i <= 5; i++)
    {
        int const rc = RTLogLoggerEx(Log.pLogger, RTLOGGRPFLAGS_ENABLED, 1, "grp %u\n", i);
        // Statements 1 to 3 of grp pass, and 4 and 5 report VINF_LOG_DISABLED.
        EXPECT_EQ(rc, i <= 3 ? VINF_SUCCESS : VINF_LOG_DISABLED) << i;
        /* A group without the restrict mark is never muted. */
        EXPECT_EQ(RTLogLoggerEx(Log.pLogger, RTLOGGRPFLAGS_ENABLED, 2, "other %u\n", i), VINF_SUCCESS);
    }
    // The muting notice follows "grp 3" at once, before "other 3". It names the group and its
    // index #1.
    EXPECT_EQ(Log.read(),
              "grp 1\nother 1\ngrp 2\nother 2\ngrp 3\n3 messages from group grp (#1), muting it.\n"
              "other 3\nother 4\nother 5\n");
    // The counter stops at 3, so muted statements are not counted.
    EXPECT_EQ(Log.pLogger->pacEntriesPerGroup[1], 3u);
}

// Checks the column order of the prefixes, that a prefix goes only at the start of a line, and the
// id and custom prefixes.
TEST(Log, PrefixesInTheirOrder)
{
    TstScratchDir Dir;
    // Gives every group the enabled, flow and level 3 flags that the statements below use.
    TstLogger Log(Dir, 0, "all.e.f.l3");
    ASSERT_NE(Log.pLogger, nullptr);
    // The written order is flag number, group name, group number, flag name. That order comes from
    // the logger, not from the order of the words here.
    ASSERT_EQ(RTLogFlags(Log.pLogger, "flagno flag groupno group usecrlf"), VINF_SUCCESS);
    // Both lines of one statement get the prefix.
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, RTLOGGRPFLAGS_FLOW, 1, "a\nb\n"), VINF_SUCCESS);
    // "c" ends without a newline, so "d" from the next statement joins the same line. That line
    // keeps the prefix of the level 3 statement that began it, 00000040, and not the one of "d".
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, RTLOGGRPFLAGS_LEVEL_3, 2, "c"), VINF_SUCCESS);
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, 2, "d\n"), VINF_SUCCESS);
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, RTLOGGRPFLAGS_WARN | RTLOGGRPFLAGS_FLOW, UINT32_MAX, "e\n"), VINF_SUCCESS);
    EXPECT_EQ(Log.read(),
              "00000002 grp       001 flow      a\r\n"
              "00000002 grp       001 flow      b\r\n"
              "00000040 other     002 level 3   cd\r\n"
              "00000006           -1  ????????  e\r\n");

    /* Process and thread ids, 8 hex digits; a custom prefix of at most 31 characters. */
    ASSERT_EQ(RTLogFlags(Log.pLogger, "noflagno noflag nogroupno nogroup uself pid tid custom"), VINF_SUCCESS);
    // The callback copies cch bytes but claims 40. The expected line shows the logger keeps only
    // 31 of them.
    ASSERT_EQ(RTLogSetCustomPrefixCallback(Log.pLogger, [](PRTLOGGER, char *pch, size_t cch, void *) -> size_t {
                  std::string const str(40, 'c');
                  memcpy(pch, str.data(), cch);
                  return str.size();
              }, nullptr), VINF_SUCCESS);
    // Only the text after this read is compared, because the file already holds the four lines
    // written above.
    std::string const strBefore = Log.read();
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "f\n"), VINF_SUCCESS);
    char szExpect[128];
    // The expected order is process id, thread id, custom prefix, each as 8 lowercase hex digits
    // or text followed by one space.
    snprintf(szExpect, sizeof(szExpect), "%08lx %08lx %s f\n", GetCurrentProcessId(), GetCurrentThreadId(),
             std::string(31, 'c').c_str());
    EXPECT_EQ(Log.read().substr(strBefore.size()), szExpect);
}

// Checks each timestamp prefix by its width and allowed characters, since the values change from
// run to run.
TEST(Log, TimeStampPrefixesHaveTheirShapes)
{
    TstScratchDir Dir;
    TstLogger Log(Dir, 0, nullptr);
    ASSERT_NE(Log.pLogger, nullptr);
    // cchPrefix counts the field plus its trailing space. pszChars is every character allowed in
    // the field; the dec case allows spaces, for padding.
    static const struct { const char *pszFlags; size_t cchPrefix; const char *pszChars; } s_aCases[] =
    {
        { "ts",           17, "0123456789abcdef" },
        { "ts dec",       17, " 0123456789" },
        { "tsc",          17, "0123456789abcdef" },
        { "notsc msprog", 10, "0123456789" },
        { "nomsprog time", 16, "0123456789:." },
        { "notime timeprog", 16, "0123456789:." },
    };
    // Each case's words also switch off the stamp of the case before (notsc, nomsprog, notime), so
    // only one stamp is active per line.
    for (const auto &Case : s_aCases)
    {
        ASSERT_EQ(RTLogFlags(Log.pLogger, Case.pszFlags), VINF_SUCCESS);
        std::string const strBefore = Log.read();
        EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "z\n"), VINF_SUCCESS);
        std::string const strLine = Log.read().substr(strBefore.size());
        // The new text must be exactly the prefix followed by "z\n", for example 17 + 2 = 19 bytes
        // for "ts".
        ASSERT_EQ(strLine.size(), Case.cchPrefix + 2) << Case.pszFlags << ": " << strLine;
        EXPECT_EQ(strLine.substr(Case.cchPrefix), "z\n") << Case.pszFlags;
        EXPECT_EQ(strLine[Case.cchPrefix - 1], ' ') << Case.pszFlags;
        EXPECT_EQ(strLine.substr(0, Case.cchPrefix - 1).find_first_not_of(Case.pszChars), std::string::npos)
            << Case.pszFlags << ": " << strLine;
        // Padding may come only before the value, never right against the separator.
        EXPECT_NE(strLine[Case.cchPrefix - 2], ' ') << Case.pszFlags << ": " << strLine;
        // Resets ts and dec; the remaining kinds are switched off by the next case's words.
        ASSERT_EQ(RTLogFlags(Log.pLogger, "nots nodec"), VINF_SUCCESS);
    }
}

// Checks size rotation with fifty history files, in unbuffered and then buffered mode, and the
// cleanup of leftover files from an earlier run.
TEST(Log, RotationBySizeKeepsEveryLineOnceInOrder)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    /* Leftovers of an earlier run beyond the history count are removed, up to the first gap. */
    ASSERT_TRUE(TstWriteFile(Dir.sub("x.log.51"), "stale\n"));
    ASSERT_TRUE(TstWriteFile(Dir.sub("x.log.52"), "stale\n"));
    ASSERT_TRUE(TstWriteFile(Dir.sub("x.log.54"), "stale\n"));
    std::string strExpect;
    unsigned cHistory = 0;
    {
        // 50 history files and a 400-byte limit. Fifty is more than the run needs, so no text is
        // dropped and the joined files must equal strExpect.
        TstLogger Log(Dir, 0, nullptr, nullptr, 50, 400);
        ASSERT_NE(Log.pLogger, nullptr);
        for (unsigned i = 0; i < 200; i++)
        {
            std::string const strLine = tstLine(i);
            strExpect += strLine;
            ASSERT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "%s", strLine.c_str()), VINF_SUCCESS);
        }
        /* The same while buffered: the text waits in the buffer and goes out,
         * whole, when the logger is destroyed. */
        ASSERT_EQ(RTLogFlags(Log.pLogger, "buffered"), VINF_SUCCESS);
        for (unsigned i = 200; i < 400; i++)
        {
            std::string const strLine = tstLine(i);
            strExpect += strLine;
            ASSERT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "%s", strLine.c_str()), VINF_SUCCESS);
        }
    }
    // Reads back from x.log.1 up to the first gap. The old x.log.54 is not part of the result.
    std::string const strAll = tstReadRotated(Dir.sub("x.log"), &cHistory);
    EXPECT_EQ(strAll, strExpect);
    /* 200 unbuffered lines of 36 bytes, 400 bytes per file. */
    EXPECT_GE(cHistory, 15u);
    // The unbuffered half is 200 × 36 = 7200 bytes. At 11 to 12 lines (396 to 432 bytes) per file
    // that makes about 17 to 18 files, so the range allows for where the cuts fall.
    EXPECT_LE(cHistory, 18u);
    EXPECT_FALSE(TstExists(Dir.sub("x.log.51")));
    EXPECT_FALSE(TstExists(Dir.sub("x.log.52")));
    EXPECT_TRUE(TstExists(Dir.sub("x.log.54")));
    /* Every file holds whole lines and stays near the limit. */
    for (unsigned i = 1; i <= cHistory; i++)
    {
        std::string const str = TstReadFile(Dir.sub("x.log." + std::to_string(i)));
        // A multiple of 36 means no line was split between two files.
        EXPECT_EQ(str.size() % tstLine(0).size(), 0u) << i;
        // A file may pass the limit by at most one line: 400 + 36 = 436 bytes.
        EXPECT_LE(str.size(), 400 + tstLine(0).size()) << i;
    }
}

TEST(Log, RotationByTimeKeepsEveryLineOnceInOrder)
{
    TstScratchDir Dir;
    std::string strExpect;
    unsigned cHistory = 0;
    {
        // History 20, no size limit, one second per file.
        TstLogger Log(Dir, 0, nullptr, nullptr, 20, 0, 1);
        ASSERT_NE(Log.pLogger, nullptr);
        for (unsigned i = 0; i < 12; i++)
        {
            std::string const strLine = tstLine(i);
            strExpect += strLine;
            ASSERT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "%s", strLine.c_str()), VINF_SUCCESS);
            // 12 × 260 ms is about 3.1 s, so the statements fall into three or four one-second
            // slots.
            Sleep(260);
        }
    }
    EXPECT_EQ(tstReadRotated(Dir.sub("x.log"), &cHistory), strExpect);
    /* About 3 s in one-second slots. */
    EXPECT_GE(cHistory, 2u);
    EXPECT_LE(cHistory, 4u);
}

/* A line written by several statements stays in one file: rotation waits
 * for the end of the line, not of the statement, whether the logger buffers
 * (here in a small buffer that fills in the middle of lines), prefixes its
 * lines, or is flushed in the middle of one. */
TEST(Log, RotationKeepsLinesOfSeveralStatementsWhole)
{
    // fSmallBuffer swaps in a minimum-size buffer. fFlushParts flushes after each part. pszPrefix
    // and pszLineEnd shape the expected line.
    static const struct
    {
        uint64_t    fFlags;
        bool        fSmallBuffer;
        bool        fFlushParts;
        const char *pszPrefix;
        const char *pszLineEnd;
    } s_aCases[] =
    {
        { 0,                                            false, false, "",          "\n" },
        { 0,                                            false, true,  "",          "\n" },
        { RTLOGFLAGS_BUFFERED,                          true,  false, "",          "\n" },
        { RTLOGFLAGS_BUFFERED,                          true,  true,  "",          "\n" },
        { RTLOGFLAGS_USECRLF,                           false, false, "",          "\r\n" },
        { RTLOGFLAGS_PREFIX_FLAG_NO,                    false, true,  "00000000 ", "\n" },
        { RTLOGFLAGS_BUFFERED | RTLOGFLAGS_USECRLF,     true,  false, "",          "\r\n" },
    };
    for (unsigned iCase = 0; iCase < RT_ELEMENTS(s_aCases); iCase++)
    {
        auto const &Case = s_aCases[iCase];
        SCOPED_TRACE("case " + std::to_string(iCase));
        TstScratchDir Dir;
        ASSERT_TRUE(Dir.ok());
        std::string const strFile = Dir.sub("x.log");
        // The smallest allowed buffer, so it fills in the middle of lines when the logger buffers.
        char achBuf[RTLOGBUFFERDESC_MIN_SIZE];
        // The descriptor carries the magic, the size and the storage. It is used only in the
        // fSmallBuffer cases.
        RTLOGBUFFERDESC Desc = { RTLOGBUFFERDESC_MAGIC, 0, sizeof(achBuf), 0, achBuf };
        PRTLOGGER pLogger = nullptr;
        // History 250 and a 101-byte limit. A plain line is 24 bytes, so a file rotates after
        // about 5 lines, giving about 40 files for 200 lines. 250 keeps them all, so the joined
        // text can be compared whole.
        ASSERT_EQ(RTLogCreateEx(&pLogger, nullptr, Case.fFlags, nullptr, 0, nullptr, 0, Case.fSmallBuffer ? 1 : 0,
                                Case.fSmallBuffer ? &Desc : nullptr, 0, nullptr, 250, 101, 0, nullptr, nullptr,
                                nullptr, "%s", strFile.c_str()), VINF_SUCCESS);
        std::string strExpect;
        for (unsigned i = 0; i < 200; i++)
        {
            char szLine[64];
            // One prefix and one line end per line, although the line comes from three statements.
            snprintf(szLine, sizeof(szLine), "%sline %05u part two end%s", Case.pszPrefix, i, Case.pszLineEnd);
            strExpect += szLine;
            ASSERT_EQ(RTLogLoggerEx(pLogger, 0, UINT32_MAX, "line %05u ", i), VINF_SUCCESS);
            // A flush between parts puts half lines in the file, where a rotation could otherwise
            // cut them.
            if (Case.fFlushParts)
            {
                ASSERT_EQ(RTLogFlush(pLogger), VINF_SUCCESS);
            }
            ASSERT_EQ(RTLogLoggerEx(pLogger, 0, UINT32_MAX, "part two "), VINF_SUCCESS);
            if (Case.fFlushParts)
            {
                ASSERT_EQ(RTLogFlush(pLogger), VINF_SUCCESS);
            }
            ASSERT_EQ(RTLogLoggerEx(pLogger, 0, UINT32_MAX, "end\n"), VINF_SUCCESS);
        }
        EXPECT_EQ(RTLogDestroy(pLogger), VINF_SUCCESS);

        unsigned cHistory = 0;
        EXPECT_EQ(tstReadRotated(strFile, &cHistory), strExpect);
        EXPECT_GE(cHistory, 3u);
        /* Every file ends with a whole line. */
        for (unsigned i = 0; i <= cHistory; i++)
        {
            std::string const strName = i ? strFile + "." + std::to_string(i) : strFile;
            std::string const str = TstReadFile(strName);
            EXPECT_TRUE(str.empty() || str.back() == '\n') << strName << ": ..." << str.substr(str.size() > 40 ? str.size() - 40 : 0);
        }
    }
}

// Checks that creation moves the files of an earlier run down the history, drops what lies beyond
// it, and that appending continues the file instead.
TEST(Log, CreationRotatesTheFilesOfAnEarlierRun)
{
    TstScratchDir Dir;
    // Each file holds "was " and its own name, so the checks below show where each one moved.
    static const char * const s_apszOld[] = { "x.log", "x.log.1", "x.log.2", "x.log.3" };
    for (const char *psz : s_apszOld)
        ASSERT_TRUE(TstWriteFile(Dir.sub(psz), std::string("was ") + psz + "\n"));
    {
        // With two history files, x.log becomes .1 and .1 becomes .2. The old .2 is replaced and
        // .3 is removed because it lies beyond the history.
        TstLogger Log(Dir, 0, nullptr, nullptr, 2);
        ASSERT_NE(Log.pLogger, nullptr);
        EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "new\n"), VINF_SUCCESS);
    }
    EXPECT_EQ(TstReadFile(Dir.sub("x.log")), "new\n");
    EXPECT_EQ(TstReadFile(Dir.sub("x.log.1")), "was x.log\n");
    EXPECT_EQ(TstReadFile(Dir.sub("x.log.2")), "was x.log.1\n");
    EXPECT_FALSE(TstExists(Dir.sub("x.log.3")));

    /* Appending continues the file. */
    {
        // Append mode with no history: no rotation at open, the new text follows "new\n".
        TstLogger Log(Dir, RTLOGFLAGS_APPEND, nullptr);
        EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "more\n"), VINF_SUCCESS);
    }
    EXPECT_EQ(TstReadFile(Dir.sub("x.log")), "new\nmore\n");
}

/* A delayed file, once opened, leaves the files of an earlier run as
 * creation does when it opens the file at once: moved into the history
 * (overwrite), or continued and rotated when due (append). With a phase
 * callback the texts are the same too: the rotation that comes with the
 * first open reports no phases, and what waited goes to the new file. */
TEST(Log, DelayedFileOpensWithTheRotationOfCreation)
{
    /* The contents of x.log, x.log.1, x.log.2 and x.log.3; NULL: no such file. */
    typedef const char *TSTFILES[4];
    // Each case gives the files before creation and the files expected after destruction, indexed
    // as in s_apszNames.
    static const struct
    {
        uint64_t    fFlags;
        uint32_t    cHistory;
        uint64_t    cbMax;
        TSTFILES    apszBefore;
        TSTFILES    apszAfter;
    } s_aCases[] =
    {
        { 0,                 2, 0, { "run 2\n", "run 1\n", nullptr, nullptr },
                                   { "early\n", "run 2\n", "run 1\n", nullptr } },
        { 0,                 2, 0, { "run 2\n", "run 1\n", "run 0\n", "stale\n" },
                                   { "early\n", "run 2\n", "run 1\n", nullptr } },
        { 0,                 1, 0, { "run 2\n", "run 1\n", "run 0\n", nullptr },
                                   { "early\n", "run 2\n", nullptr, nullptr } },
        { 0,                 0, 0, { "run 2\n", "run 1\n", nullptr, nullptr },
                                   { "early\n", nullptr, nullptr, nullptr } },
        { 0,                 2, 0, { nullptr, nullptr, nullptr, nullptr },
                                   { "early\n", nullptr, nullptr, nullptr } },
        { RTLOGFLAGS_APPEND, 2, 0, { "run 2\n", "run 1\n", nullptr, nullptr },
                                   { "run 2\nearly\n", "run 1\n", nullptr, nullptr } },
        /* The continued file is over the size already: it is rotated before
         * the first statement goes in. */
        { RTLOGFLAGS_APPEND, 2, 16, { "run 2 was a long one\n", "run 1\n", nullptr, nullptr },
                                    { "early\n", "run 2 was a long one\n", "run 1\n", nullptr } },
    };
    static const char * const s_apszNames[] = { "x.log", "x.log.1", "x.log.2", "x.log.3" };
    // A lambda without captures converts to the function pointer type. It writes each phase into
    // the log through pfnMsg.
    PFNRTLOGPHASE const pfnPhase = [](PRTLOGGER pLogger, RTLOGPHASE enmPhase, PFNRTLOGPHASEMSG pfnMsg) {
        pfnMsg(pLogger, "phase %d\n", (int)enmPhase);
    };
    for (unsigned iCase = 0; iCase < RT_ELEMENTS(s_aCases); iCase++)
        for (unsigned iRun = 0; iRun < 4; iRun++)
        {
            auto const &Case = s_aCases[iCase];
            // Bit 0 of iRun selects a delayed file and bit 1 the phase callback, so each case runs
            // all four combinations.
            bool const fDelay = (iRun & 1) != 0;
            bool const fPhases = (iRun & 2) != 0;
            SCOPED_TRACE("case " + std::to_string(iCase) + (fDelay ? " delayed" : " at once")
                         + (fPhases ? " with phases" : ""));
            TstScratchDir Dir;
            ASSERT_TRUE(Dir.ok());
            for (unsigned i = 0; i < RT_ELEMENTS(s_apszNames); i++)
            {
                if (Case.apszBefore[i])
                {
                    ASSERT_TRUE(TstWriteFile(Dir.sub(s_apszNames[i]), Case.apszBefore[i]));
                }
            }

            PRTLOGGER pLogger = nullptr;
            // When fDelay is false, the file is opened and rotated inside this call. Otherwise
            // that waits for RTLogClearFileDelayFlag.
            ASSERT_EQ(RTLogCreateEx(&pLogger, nullptr, Case.fFlags, nullptr, 0, nullptr, 0, 0, nullptr,
                                    fDelay ? RTLOGDEST_F_DELAY_FILE : 0, fPhases ? pfnPhase : nullptr, Case.cHistory,
                                    Case.cbMax, 0, nullptr, nullptr, nullptr, "%s", Dir.sub("x.log").c_str()),
                      VINF_SUCCESS);
            // While the file is delayed, this statement waits in the logger, and the loop below
            // expects every file to be unchanged.
            EXPECT_EQ(RTLogLoggerEx(pLogger, 0, UINT32_MAX, "early\n"), VINF_SUCCESS);
            if (fDelay)
            {
                for (unsigned i = 0; i < RT_ELEMENTS(s_apszNames); i++)
                    EXPECT_EQ(TstReadFile(Dir.sub(s_apszNames[i])),
                              Case.apszBefore[i] ? Case.apszBefore[i] : "<missing>") << s_apszNames[i];
                // The open and the rotation of the earlier run happen here, and the waiting
                // "early" goes into the new file.
                EXPECT_EQ(RTLogClearFileDelayFlag(pLogger, nullptr), VINF_SUCCESS);
            }
            EXPECT_EQ(RTLogDestroy(pLogger), VINF_SUCCESS);
            for (unsigned i = 0; i < RT_ELEMENTS(s_apszNames); i++)
            {
                std::string strExpect = Case.apszAfter[i] ? Case.apszAfter[i] : "<missing>";
                /* The begin phase comes before the first statement, the end phase after the last. */
                if (fPhases && i == 0)
                    strExpect.replace(strExpect.find("early\n"), 6, "phase 0\nearly\nphase 1\n");
                EXPECT_EQ(TstReadFile(Dir.sub(s_apszNames[i])), strExpect) << s_apszNames[i];
            }
        }
}

/*
 * An output interface over the default one that counts calls and makes
 * chosen ones fail.
 */
struct TstFaultIf
{
    // A copy of g_RTLogFileOutputIf in which only the open and rename entries are replaced.
    RTLOGOUTPUTIF   If;
    PRTLOGGER       pLogger = nullptr;
    // Counts every open call, failed ones included.
    unsigned        cOpens = 0;
    // How many coming opens fail before the calls go through to the default open.
    unsigned        cOpenFailures = 0;
    // The status that each failing open returns.
    int             rcOpen = VINF_SUCCESS;
    // A rename whose source path ends with this suffix fails with VERR_ACCESS_DENIED. When it is
    // empty, no rename fails.
    std::string     strRenameFailSrcSuffix;
    unsigned        cRenames = 0;
};
// The callbacks reach the fault state only through this pointer. TstFaultIfScope sets it and
// clears it again, so only one scope may be active at a time.
TstFaultIf *g_pFaultIf = nullptr;

// Each call is counted. While failures remain, one is used up and rcOpen is returned; otherwise
// the default open does the work with the same user value.
int tstFaultOpen(PCRTLOGOUTPUTIF, void *pvUser, const char *pszFilename, uint32_t fFlags)
{
    g_pFaultIf->cOpens++;
    if (g_pFaultIf->cOpenFailures)
    {
        g_pFaultIf->cOpenFailures--;
        return g_pFaultIf->rcOpen;
    }
    return g_RTLogFileOutputIf.pfnOpen(&g_RTLogFileOutputIf, pvUser, pszFilename, fFlags);
}

// Each call is counted. A source that matches the suffix fails; every other rename goes to the
// default.
int tstFaultRename(PCRTLOGOUTPUTIF, void *pvUser, const char *pszSrc, const char *pszDst, uint32_t fFlags)
{
    g_pFaultIf->cRenames++;
    std::string const strSrc(pszSrc);
    std::string const &strSuffix = g_pFaultIf->strRenameFailSrcSuffix;
    // A suffix match: "…\x.log.1" matches "x.log.1", while "…\x.log.10" does not, because its last
    // seven characters are "log.10" preceded by a dot.
    if (!strSuffix.empty() && strSrc.size() >= strSuffix.size()
        && strSrc.compare(strSrc.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0)
        return VERR_ACCESS_DENIED;
    return g_RTLogFileOutputIf.pfnRename(&g_RTLogFileOutputIf, pvUser, pszSrc, pszDst, fFlags);
}

/* The default operations act on the record's handle; the fault interface passes the logger on. */
struct TstFaultIfScope
{
    TstFaultIf Fault;
    TstFaultIfScope()
    {
        // The whole default table is copied first, so every entry not replaced below keeps its
        // default operation.
        Fault.If = g_RTLogFileOutputIf;
        Fault.If.pfnOpen = tstFaultOpen;
        Fault.If.pfnRename = tstFaultRename;
        g_pFaultIf = &Fault;
    }
    // Cleared so no callback can reach the fault state after it is gone.
    ~TstFaultIfScope() { g_pFaultIf = nullptr; }
};

/** Creates a logger with the fault interface, its user value the logger itself. */
PRTLOGGER tstCreateWithIf(const std::string &strFile, PCRTLOGOUTPUTIF pIf, uint32_t cHistory, uint64_t cbMax,
                          PRTERRINFO pErrInfo, uint64_t fFlags = 0)
{
    /* The user value must be the logger, which exists only once created: the
     * file is delayed until it is set. */
    PRTLOGGER pLogger = nullptr;
    // A delayed file keeps the open from happening inside RTLogCreateEx, before pvOutputIfUser can
    // point at the logger.
    int const rc = RTLogCreateEx(&pLogger, nullptr, fFlags, nullptr, 0, nullptr, 0, 0, nullptr, RTLOGDEST_F_DELAY_FILE,
                                 nullptr, cHistory, cbMax, 0, pIf, nullptr, nullptr, "%s", strFile.c_str());
    EXPECT_EQ(rc, VINF_SUCCESS);
    if (!pLogger)
        return nullptr;
    pLogger->pvOutputIfUser = pLogger;
    // The file is opened here through the fault interface, so open counts and failures happen
    // inside this call. The status goes unchecked because the tests look at fLogOpened and the
    // error information instead.
    int const rc2 = RTLogClearFileDelayFlag(pLogger, pErrInfo);
    (void)rc2;
    return pLogger;
}

TEST(Log, OpenRetriesWhileTheFileIsHeld)
{
    TstScratchDir Dir;
    TstFaultIfScope Scope;
    // Three sharing violations and then success: 4 opens in all, and the file ends up open.
    Scope.Fault.cOpenFailures = 3;
    Scope.Fault.rcOpen = VERR_SHARING_VIOLATION;
    PRTLOGGER pLogger = tstCreateWithIf(Dir.sub("x.log"), &Scope.Fault.If, 0, 0, nullptr);
    ASSERT_NE(pLogger, nullptr);
    EXPECT_EQ(Scope.Fault.cOpens, 4u);
    EXPECT_TRUE(pLogger->fLogOpened);
    EXPECT_EQ(RTLogLoggerEx(pLogger, 0, UINT32_MAX, "held\n"), VINF_SUCCESS);
    EXPECT_EQ(RTLogDestroy(pLogger), VINF_SUCCESS);
    EXPECT_EQ(TstReadFile(Dir.sub("x.log")), "held\n");

    /* Another failure is not retried: the logger runs without its file and says why. */
    Scope.Fault.cOpens = 0;
    // An access error fails once, and the single counted open shows there was no retry.
    Scope.Fault.cOpenFailures = 1;
    Scope.Fault.rcOpen = VERR_ACCESS_DENIED;
    RTERRINFO ErrInfo;
    char szMsg[512];
    RTErrInfoInit(&ErrInfo, szMsg, sizeof(szMsg));
    pLogger = tstCreateWithIf(Dir.sub("y.log"), &Scope.Fault.If, 0, 0, &ErrInfo);
    ASSERT_NE(pLogger, nullptr);
    EXPECT_EQ(Scope.Fault.cOpens, 1u);
    EXPECT_FALSE(pLogger->fLogOpened);
    EXPECT_EQ(ErrInfo.rc, VERR_ACCESS_DENIED);
    // The message names the path and is followed by the open flags in hex.
    EXPECT_NE(std::string(szMsg).find("could not open file '" + Dir.sub("y.log") + "' (fOpen=0x"), std::string::npos)
        << szMsg;
    EXPECT_EQ(RTLogDestroy(pLogger), VINF_SUCCESS);
}

// Checks that rotation stops, without losing or replacing text, while x.log.1 cannot be moved, and
// resumes once it can.
TEST(Log, RotationThatCannotMoveAFileOverwritesNothing)
{
    TstScratchDir Dir;
    TstFaultIfScope Scope;
    std::string const strFile = Dir.sub("x.log");
    PRTLOGGER pLogger = tstCreateWithIf(strFile, &Scope.Fault.If, 30, 200, nullptr);
    ASSERT_NE(pLogger, nullptr);
    std::string strExpect;
    unsigned i = 0;
    for (; i < 20; i++)
    {
        strExpect += tstLine(i);
        ASSERT_EQ(RTLogLoggerEx(pLogger, 0, UINT32_MAX, "%s", tstLine(i).c_str()), VINF_SUCCESS);
    }
    ASSERT_TRUE(TstExists(strFile + ".2"));
    /* From now on x.log.1 cannot be moved to x.log.2: neither it nor x.log may be replaced. */
    Scope.Fault.strRenameFailSrcSuffix = "x.log.1";
    for (; i < 40; i++)
    {
        strExpect += tstLine(i);
        ASSERT_EQ(RTLogLoggerEx(pLogger, 0, UINT32_MAX, "%s", tstLine(i).c_str()), VINF_SUCCESS);
    }
    /* Then it can again. */
    Scope.Fault.strRenameFailSrcSuffix.clear();
    for (; i < 50; i++)
    {
        strExpect += tstLine(i);
        ASSERT_EQ(RTLogLoggerEx(pLogger, 0, UINT32_MAX, "%s", tstLine(i).c_str()), VINF_SUCCESS);
    }
    EXPECT_EQ(RTLogDestroy(pLogger), VINF_SUCCESS);
    unsigned cHistory = 0;
    EXPECT_EQ(tstReadRotated(strFile, &cHistory), strExpect);
    /* Rotations happened before and after the failing period, none during it. */
    EXPECT_GE(cHistory, 4u);
    // 50 lines of 36 bytes at about 6 lines per file would give about 8 files without the failing
    // period. The expected 4 to 6 reflects that no rotation completes during it.
    EXPECT_LE(cHistory, 6u);
}

// Checks that four threads sharing one buffered logger lose no statement and never mix two
// statements on one line.
TEST(Log, ThreadsLoseAndInterleaveNoLine)
{
    TstScratchDir Dir;
    constexpr unsigned cThreads = 4;
    constexpr unsigned cPerThread = 2000;
    // One buffered logger shared by all four threads.
    TstLogger Log(Dir, RTLOGFLAGS_BUFFERED, nullptr);
    ASSERT_NE(Log.pLogger, nullptr);
    std::vector<std::thread> aThreads;
    for (unsigned t = 0; t < cThreads; t++)
        aThreads.emplace_back([&, t]() {
            for (unsigned i = 0; i < cPerThread; i++)
                RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "thread %u statement %05u %s\n", t, i,
                              "payload-payload-payload-payload-payload-payload");
        });
    for (auto &Thread : aThreads)
        Thread.join();
    // Destroying the logger writes out the buffer and closes the file before it is read.
    Log.destroy();

    std::istringstream Lines(Log.read());
    std::string strLine;
    // The index each thread's next line must carry.
    std::vector<unsigned> aNext(cThreads, 0);
    unsigned cLines = 0;
    while (std::getline(Lines, strLine))
    {
        unsigned t = 0, i = 0;
        char szPayload[64] = "";
        // %63s fits the 64-byte buffer. The 47-character payload has no spaces, so it arrives in
        // one token.
        ASSERT_EQ(sscanf(strLine.c_str(), "thread %u statement %u %63s", &t, &i, szPayload), 3) << strLine;
        ASSERT_LT(t, cThreads);
        EXPECT_STREQ(szPayload, "payload-payload-payload-payload-payload-payload");
        /* Each thread's statements arrive whole and in its own order. */
        EXPECT_EQ(i, aNext[t]) << strLine;
        aNext[t] = i + 1;
        cLines++;
    }
    // 4 × 2000 = 8000 lines: none is missing.
    EXPECT_EQ(cLines, cThreads * cPerThread);
}

// Checks that a ring buffer holds text until a flush, and that overflow keeps only the newest text
// behind a marker.
TEST(Log, RingBufferHoldsTextUntilFlushed)
{
    TstScratchDir Dir;
    // The ring of 4096 bytes plus the file set up by creation.
    TstLogger Log(Dir, 0, nullptr, "ringbuf=4096");
    ASSERT_NE(Log.pLogger, nullptr);
    EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "first\n"), VINF_SUCCESS);
    // The text stays in the ring, so the file is still empty.
    EXPECT_EQ(Log.read(), "");
    EXPECT_EQ(RTLogFlush(Log.pLogger), VINF_SUCCESS);
    EXPECT_EQ(Log.read(), "first\n");
    // A second flush adds nothing, so the first flush emptied the ring.
    EXPECT_EQ(RTLogFlush(Log.pLogger), VINF_SUCCESS);
    EXPECT_EQ(Log.read(), "first\n");

    /* More than the ring holds: the loss is marked, and the latest text follows in order. */
    std::string strAll;
    // 200 × 36 = 7200 bytes, more than the 4096-byte ring.
    for (unsigned i = 0; i < 200; i++)
    {
        strAll += tstLine(i);
        // The statuses are not checked; only the flushed text is.
        RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "%s", tstLine(i).c_str());
    }
    EXPECT_EQ(RTLogFlush(Log.pLogger), VINF_SUCCESS);
    std::string const strFile = Log.read();
    // After the earlier "first\n", the flush writes a blank line and the marker before the ring's
    // text.
    std::string const strMarker = "first\n\n*FLUSH RING BUF*\n";
    ASSERT_EQ(strFile.substr(0, strMarker.size()), strMarker);
    std::string const strRest = strFile.substr(strMarker.size());
    // 4096 − 32 = 4064 bytes are kept. That is about 112.9 lines, so the kept text begins in the
    // middle of a line.
    EXPECT_EQ(strRest.size(), 4096u - 32u);
    // The kept bytes must equal the end of everything written, in order.
    EXPECT_EQ(strRest, strAll.substr(strAll.size() - strRest.size()));
}

// Checks that a delayed file holds the early text until it is opened, and that overflow keeps the
// start and marks the cut.
TEST(Log, DelayedFileKeepsTheStartAndMarksTheCut)
{
    TstScratchDir Dir;
    std::string const strFile = Dir.sub("x.log");
    char achBuf[2048];
    RTLOGBUFFERDESC Desc = { RTLOGBUFFERDESC_MAGIC, 0, sizeof(achBuf), 0, achBuf };
    PRTLOGGER pLogger = nullptr;
    // One 2048-byte buffer and a delayed file: the text stays in the buffer until the delay is
    // cleared.
    ASSERT_EQ(RTLogCreateEx(&pLogger, nullptr, 0, nullptr, 0, nullptr, 0, 1, &Desc, RTLOGDEST_F_DELAY_FILE, nullptr,
                            0, 0, 0, nullptr, nullptr, nullptr, "%s", strFile.c_str()), VINF_SUCCESS);
    EXPECT_EQ(RTLogLoggerEx(pLogger, 0, UINT32_MAX, "early\n"), VINF_SUCCESS);
    // The file does not even exist until the delay is cleared.
    EXPECT_FALSE(TstExists(strFile));
    EXPECT_EQ(RTLogClearFileDelayFlag(pLogger, nullptr), VINF_SUCCESS);
    EXPECT_EQ(TstReadFile(strFile), "early\n");
    EXPECT_EQ(RTLogDestroy(pLogger), VINF_SUCCESS);

    // The same descriptor serves again, since the first logger is already destroyed.
    ASSERT_EQ(RTLogCreateEx(&pLogger, nullptr, 0, nullptr, 0, nullptr, 0, 1, &Desc, RTLOGDEST_F_DELAY_FILE, nullptr,
                            0, 0, 0, nullptr, nullptr, nullptr, "%s", strFile.c_str()), VINF_SUCCESS);
    std::string strAll;
    // 100 × 36 = 3600 bytes, more than the 2048-byte buffer.
    for (unsigned i = 0; i < 100; i++)
    {
        strAll += tstLine(i);
        RTLogLoggerEx(pLogger, 0, UINT32_MAX, "%s", tstLine(i).c_str());
    }
    EXPECT_EQ(RTLogClearFileDelayFlag(pLogger, nullptr), VINF_SUCCESS);
    EXPECT_EQ(RTLogDestroy(pLogger), VINF_SUCCESS);
    std::string const strText = TstReadFile(strFile);
    size_t const offDrop = strText.find("\n[DROP DROP DROP]\n");
    ASSERT_NE(offDrop, std::string::npos) << strText;
    // The cut comes at half the buffer, 1024 bytes. That is 28.4 lines, so the marker follows a
    // partial line.
    EXPECT_EQ(offDrop, sizeof(achBuf) / 2);
    // Everything before the marker is the start of the text as written.
    EXPECT_EQ(strText.substr(0, offDrop), strAll.substr(0, offDrop));
}

// The phases of one logger in order. The test clears the vector before creating the logger.
std::vector<RTLOGPHASE> g_aPhases;

// Records each phase and also writes it into the log, so the files show where each phase landed.
void tstPhase(PRTLOGGER pLogger, RTLOGPHASE enmPhase, PFNRTLOGPHASEMSG pfnMsg)
{
    g_aPhases.push_back(enmPhase);
    pfnMsg(pLogger, "phase %d\n", (int)enmPhase);
}

TEST(Log, PhaseCallbackAtBeginRotationAndEnd)
{
    TstScratchDir Dir;
    g_aPhases.clear();
    {
        // Three history files and a 40-byte limit. The 36-byte line together with the 8-byte
        // "phase 0\n" makes 44 bytes, past the limit, so at least one rotation is expected.
        TstLogger Log(Dir, 0, nullptr, nullptr, 3, 40, 0, tstPhase);
        ASSERT_NE(Log.pLogger, nullptr);
        EXPECT_EQ(RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "%s", tstLine(0).c_str()), VINF_SUCCESS);
    }
    // At least begin, the rotation's two phases, and end.
    ASSERT_GE(g_aPhases.size(), 4u);
    EXPECT_EQ(g_aPhases.front(), RTLOGPHASE_BEGIN);
    EXPECT_EQ(g_aPhases.back(), RTLOGPHASE_END);
    /* The rotation's two phases write into the old and the new file. */
    EXPECT_NE(TstReadFile(Dir.sub("x.log.1")).find(tstLine(0) + "phase 2\n"), std::string::npos);
    // The second rotation phase opens the new file, and the end phase lands later in the same
    // file.
    EXPECT_EQ(TstReadFile(Dir.sub("x.log")).find("phase 3\n"), 0u);
    EXPECT_NE(TstReadFile(Dir.sub("x.log")).find("phase 1\n"), std::string::npos);
}

// Checks that the runtime's error conversion, assertions and exit flush write into the release
// logger, and that destroying it withdraws it.
TEST(Log, RuntimeHooksReachTheReleaseLogger)
{
    TstScratchDir Dir;
    TstLogger Log(Dir, RTLOGFLAGS_BUFFERED, nullptr);
    ASSERT_NE(Log.pLogger, nullptr);
    // The return value is the previous instance, and none was set before.
    EXPECT_EQ(RTLogRelSetDefaultInstance(Log.pLogger), nullptr);
    EXPECT_EQ(RTLogRelGetDefaultInstance(), Log.pLogger);

    /* An NT status without a mapping. */
    EXPECT_EQ(RTErrConvertFromNtStatus((int32_t)0xc0000001), VERR_UNRESOLVED_ERROR);
    /* An assertion: written and flushed at once, although the logger buffers. */
    RTAssertMsg1("cItems == 4", 42, "file.cpp", "tstFn");
    RTAssertMsg2("cItems=%u\n", 3u);
    // No flush comes before this read, so the assertion text reached the file although the logger
    // buffers.
    std::string const strText = Log.read();
    EXPECT_NE(strText.find("AssertLogRel Runtime/nt/RTErrConvertFromNtStatus.cpp("), std::string::npos) << strText;
    EXPECT_NE(strText.find("int __cdecl RTErrConvertFromNtStatus(long): <NULL>\nUnhandled error 0xc0000001 (3221225473)\n"),
              std::string::npos) << strText;
    EXPECT_NE(strText.find("\n!!Assertion Failed!!\nExpression: cItems == 4\nLocation  : file.cpp(42) tstFn\ncItems=3\n"),
              std::string::npos) << strText;

    /* The exit flush writes out what is buffered. */
    RTLogLoggerEx(Log.pLogger, 0, UINT32_MAX, "buffered at exit\n");
    // An ordinary statement stays in the buffer, unlike the assertion text above.
    EXPECT_EQ(Log.read().find("buffered at exit"), std::string::npos);
    // The runtime sets this pointer; calling it writes out the buffered text.
    ASSERT_NE(g_pfnrtR3ExitLogFlush, nullptr);
    g_pfnrtR3ExitLogFlush();
    EXPECT_NE(Log.read().find("buffered at exit\n"), std::string::npos);

    /* Destroying the release logger withdraws it. */
    Log.destroy();
    // After RTLogDestroy, the release default is null again.
    EXPECT_EQ(RTLogRelGetDefaultInstance(), nullptr);
    // With no release logger left, the conversion still returns the same status.
    EXPECT_EQ(RTErrConvertFromNtStatus((int32_t)0xc0000001), VERR_UNRESOLVED_ERROR);
}

} /* namespace */
