/* The flag language: words, negations, prefix matching and the fixed file. */
#include "log-test-util.h"

namespace {

// Each row builds a record from an initial flag word and destination bits, applies one flag text,
// and compares the whole fFlags word. This checks both the bit a word targets and every bit it
// must leave alone.
TEST(LogFlags, Table)
{
    static const struct
    {
        // The flag word the record starts with. Rows that clear a bit start with it set, so the
        // change is visible.
        uint64_t    fInitial;
        // Destination bits. With RTLOGDEST_FIXED_FILE, "append" and "overwrite" do nothing, while
        // other words such as "usecrlf" still apply.
        uint32_t    fDest;
        const char *pszFlags;
        // Expected fFlags. Negation marks combine: "no!buffered" negates twice and sets the bit,
        // and "nounbuffered" negates a word that itself clears BUFFERED.
        uint64_t    fExpect;
    } s_aCases[] =
    {
        { 0,                        0, "buffered",          RTLOGFLAGS_BUFFERED },
        { RTLOGFLAGS_BUFFERED,      0, "unbuffered",        0 },
        { RTLOGFLAGS_BUFFERED,      0, "nobuffered",        0 },
        { RTLOGFLAGS_BUFFERED,      0, "!buffered",         0 },
        { RTLOGFLAGS_BUFFERED,      0, "~buffered",         0 },
        { RTLOGFLAGS_BUFFERED,      0, "-buffered",         0 },
        { 0,                        0, "no!buffered",       RTLOGFLAGS_BUFFERED },
        { 0,                        0, "+buffered",         RTLOGFLAGS_BUFFERED },
        { 0,                        0, "nounbuffered",      RTLOGFLAGS_BUFFERED },
        { RTLOGFLAGS_DISABLED,      0, "enabled",           0 },
        { 0,                        0, "disabled",          RTLOGFLAGS_DISABLED },
        { 0,                        0, "noenabled",         RTLOGFLAGS_DISABLED },
        { 0,                        0, "append",            RTLOGFLAGS_APPEND },
        { RTLOGFLAGS_APPEND,        0, "overwrite",         0 },
        /* A fixed file keeps its append or overwrite choice. */
        { 0,                        RTLOGDEST_FIXED_FILE, "append",     0 },
        { RTLOGFLAGS_APPEND,        RTLOGDEST_FIXED_FILE, "overwrite",  RTLOGFLAGS_APPEND },
        { 0,                        RTLOGDEST_FIXED_FILE, "usecrlf",    RTLOGFLAGS_USECRLF },
        { RTLOGFLAGS_USECRLF,       0, "uself",             0 },
        { 0,                        0, "rel dec",           RTLOGFLAGS_REL_TS | RTLOGFLAGS_DECIMAL_TS },
        { RTLOGFLAGS_REL_TS | RTLOGFLAGS_DECIMAL_TS, 0, "abs hex", 0 },
        { 0,                        0, "writethru",         RTLOGFLAGS_WRITE_THROUGH },
        { 0,                        0, "writethrough",      RTLOGFLAGS_WRITE_THROUGH },
        /* Longer words win over the shorter words they start with. */
        { 0,                        0, "timeprog",          RTLOGFLAGS_PREFIX_TIME_PROG },
        { 0,                        0, "time",              RTLOGFLAGS_PREFIX_TIME },
        { 0,                        0, "tsc",               RTLOGFLAGS_PREFIX_TSC },
        { 0,                        0, "ts",                RTLOGFLAGS_PREFIX_TS },
        { 0,                        0, "flagno flag",       RTLOGFLAGS_PREFIX_FLAG_NO | RTLOGFLAGS_PREFIX_FLAG },
        { 0,                        0, "groupno;group",     RTLOGFLAGS_PREFIX_GROUP_NO | RTLOGFLAGS_PREFIX_GROUP },
        { 0,                        0, "lockcnts cpuid pid tid thread custom msprog flush",
          RTLOGFLAGS_PREFIX_LOCK_COUNTS | RTLOGFLAGS_PREFIX_CPUID | RTLOGFLAGS_PREFIX_PID | RTLOGFLAGS_PREFIX_TID
          | RTLOGFLAGS_PREFIX_THREAD | RTLOGFLAGS_PREFIX_CUSTOM | RTLOGFLAGS_PREFIX_MS_PROG | RTLOGFLAGS_FLUSH },
        /* Unknown text is passed over a character at a time. */
        { 0,                        0, "xyz buffered",      RTLOGFLAGS_BUFFERED },
        { 0,                        0, "bufferedusecrlf",   RTLOGFLAGS_BUFFERED | RTLOGFLAGS_USECRLF },
        { 0,                        0, "qqq",               0 },
        { 0,                        0, "",                  0 },
        { 0,                        0, " ; \t",             0 },
        /* The lock choice and the restrict flag have no word. */
        { RTLOGFLAGS_NO_LOCKING | RTLOGFLAGS_RESTRICT_GROUPS, 0, "nodisabled", RTLOGFLAGS_NO_LOCKING | RTLOGFLAGS_RESTRICT_GROUPS },
    };
    for (const auto &Case : s_aCases)
    {
        TstLogRecord Rec(Case.fInitial, Case.fDest);
        ASSERT_NE(Rec.pLogger, nullptr);
        // Every text here returns VINF_SUCCESS, even unknown words such as "qqq". Unknown
        // characters are skipped, so "bufferedusecrlf" applies both words without a separator.
        EXPECT_EQ(rtLogFlagsApply(Rec.pLogger, Case.pszFlags), VINF_SUCCESS) << Case.pszFlags;
        // The NO_LOCKING | RESTRICT_GROUPS row shows that bits with no word pass through
        // "nodisabled" unchanged.
        EXPECT_EQ(Rec.pLogger->fFlags, Case.fExpect) << Case.pszFlags;
    }
}

/* '+' makes the item positive whatever marks came before it; marks after it
 * negate again. */
TEST(LogFlags, PlusMakesTheItemPositive)
{
    static const struct
    {
        uint64_t    fInitial;
        const char *pszFlags;
        // Expected fFlags. "-+-+buffered" ends on '+' and sets the bit; "-+!buffered" ends on '!'
        // and clears it.
        uint64_t    fExpect;
    } s_aCases[] =
    {
        { 0,                        "-+buffered",       RTLOGFLAGS_BUFFERED },
        { 0,                        "!+buffered",       RTLOGFLAGS_BUFFERED },
        { 0,                        "~+buffered",       RTLOGFLAGS_BUFFERED },
        { 0,                        "no+buffered",      RTLOGFLAGS_BUFFERED },
        { 0,                        "--!+buffered",     RTLOGFLAGS_BUFFERED },
        { 0,                        "-+-+buffered",     RTLOGFLAGS_BUFFERED },
        { RTLOGFLAGS_BUFFERED,      "-+unbuffered",     0 },
        { 0,                        "-+disabled",       RTLOGFLAGS_DISABLED },
        { RTLOGFLAGS_DISABLED,      "!+enabled",        0 },
        { 0,                        "-+time ~+pid",     RTLOGFLAGS_PREFIX_TIME | RTLOGFLAGS_PREFIX_PID },
        /* Marks after the '+' still count. */
        { RTLOGFLAGS_BUFFERED,      "+-buffered",       0 },
        { RTLOGFLAGS_BUFFERED,      "-+!buffered",      0 },
        { RTLOGFLAGS_BUFFERED,      "+nobuffered",      0 },
        { 0,                        "++buffered",       RTLOGFLAGS_BUFFERED },
    };
    for (const auto &Case : s_aCases)
    {
        // Only the flag word is passed, since none of these words depend on the destination.
        TstLogRecord Rec(Case.fInitial);
        ASSERT_NE(Rec.pLogger, nullptr);
        EXPECT_EQ(rtLogFlagsApply(Rec.pLogger, Case.pszFlags), VINF_SUCCESS) << Case.pszFlags;
        EXPECT_EQ(Rec.pLogger->fFlags, Case.fExpect) << Case.pszFlags;
    }
}

TEST(LogFlags, InvalidText)
{
    TstLogRecord Rec;
    // As with the destination text, a null flag text is refused with VERR_INVALID_POINTER.
    EXPECT_EQ(rtLogFlagsApply(Rec.pLogger, nullptr), VERR_INVALID_POINTER);
}

} /* namespace */
