/*
 * The logger's cost: a statement to a group that is off (and to a disabled
 * logger), which must stay far below the cost of formatting; and buffered
 * logging to a file against fprintf to a FILE* with the same text. The
 * loggers here are the runtime's, on the host's files (log-bench-host.cpp).
 */
#include <tulo/log.h>
#include <tulo/err.h>
#include <tulo/format.h>

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {

// Measures the runtime logger against the C library on one format and one argument list. The cases
// are a statement whose group is off, a statement to a disabled logger, buffered logging to a file
// against fprintf, and the format engine against snprintf. The logging and fprintf cases each make
// their own file under /tmp and remove it at the end.
const char * const g_apszGroups[] = { "DEFAULT", "grp", "other" };

// With the arguments used here it prints, for example, "statement 1000000: component kelb finished
// step 3 of 7 (0x2a)" and a newline, which is 62 bytes.
const char g_szFmt[] = "statement %u: component %s finished step %d of %d (%#x)\n";

std::string tstBenchFile(const char *pszName)
{
    // The process id in the name keeps two concurrent runs from sharing a file.
    return std::string("/tmp/") + pszName + "-" + std::to_string(getpid()) + ".log";
}

void BM_LogGroupOff(benchmark::State &State)
{
    PRTLOGGER pLogger = nullptr;
    std::string const strFile = tstBenchFile("log-bench-off");
    // The settings name only the "other" group, so the statements below, logged to group 1 ("grp")
    // at level 1, stay off and measure just the filter.
    if (RTLogCreate(&pLogger, 0, "other.e", nullptr, 3, g_apszGroups, 0, "%s", strFile.c_str()) != VINF_SUCCESS)
        return State.SkipWithError("RTLogCreate failed");
    unsigned i = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(RTLogLoggerEx(pLogger, RTLOGGRPFLAGS_LEVEL_1, 1, g_szFmt, i++, "kelb", 3, 7, 42));
    RTLogDestroy(pLogger);
    unlink(strFile.c_str());
}
BENCHMARK(BM_LogGroupOff);

void BM_LogLoggerDisabled(benchmark::State &State)
{
    PRTLOGGER pLogger = nullptr;
    std::string const strFile = tstBenchFile("log-bench-disabled");
    // Here the logger itself carries RTLOGFLAGS_DISABLED, so each statement measures the disabled
    // check rather than a group filter.
    if (RTLogCreate(&pLogger, RTLOGFLAGS_DISABLED, "all.e", nullptr, 3, g_apszGroups, 0, "%s", strFile.c_str())
        != VINF_SUCCESS)
        return State.SkipWithError("RTLogCreate failed");
    unsigned i = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(RTLogLoggerEx(pLogger, RTLOGGRPFLAGS_LEVEL_1, 1, g_szFmt, i++, "kelb", 3, 7, 42));
    RTLogDestroy(pLogger);
    unlink(strFile.c_str());
}
BENCHMARK(BM_LogLoggerDisabled);

void BM_LogFileBuffered(benchmark::State &State)
{
    PRTLOGGER pLogger = nullptr;
    std::string const strFile = tstBenchFile("log-bench-file");
    if (RTLogCreate(&pLogger, RTLOGFLAGS_BUFFERED, "all.e", nullptr, 3, g_apszGroups, 0, "%s", strFile.c_str())
        != VINF_SUCCESS)
        return State.SkipWithError("RTLogCreate failed");
    unsigned i = 0;
    char szLine[128];
    // The length is taken once, with the smallest number. The counter below stays in
    // 1000000..1999999, so every line has seven digits and the same 62 bytes, which makes the byte
    // rate exact.
    size_t const cchLine = (size_t)snprintf(szLine, sizeof(szLine), g_szFmt, 1000000u, "kelb", 3, 7, 42);
    for (auto _ : State)
        benchmark::DoNotOptimize(RTLogLoggerEx(pLogger, RTLOGGRPFLAGS_LEVEL_1, 1, g_szFmt, i++ % 1000000 + 1000000,
                                               "kelb", 3, 7, 42));
    RTLogDestroy(pLogger);
    State.SetBytesProcessed((int64_t)(State.iterations() * cchLine));
    unlink(strFile.c_str());
}
BENCHMARK(BM_LogFileBuffered);

void BM_FprintfFile(benchmark::State &State)
{
    std::string const strFile = tstBenchFile("log-bench-fprintf");
    FILE *pFile = fopen(strFile.c_str(), "w");
    if (!pFile)
        return State.SkipWithError("fopen failed");
    // The volatile pointer hides the format from the compiler, so fprintf cannot be rewritten or
    // folded at compile time and must parse the format at run time.
    const char * volatile pszFmt = g_szFmt;
    unsigned i = 0;
    char szLine[128];
    size_t const cchLine = (size_t)snprintf(szLine, sizeof(szLine), g_szFmt, 1000000u, "kelb", 3, 7, 42);
    for (auto _ : State)
        benchmark::DoNotOptimize(fprintf(pFile, pszFmt, i++ % 1000000 + 1000000, "kelb", 3, 7, 42));
    fclose(pFile);
    State.SetBytesProcessed((int64_t)(State.iterations() * cchLine));
    unlink(strFile.c_str());
}
BENCHMARK(BM_FprintfFile);

/* The runtime's format engine alone on the same text, into a buffer: the
 * part of a logged statement that is formatting rather than logging. */
void BM_RTFmtBufSameText(benchmark::State &State)
{
    char szBuf[128];
    const char * volatile pszFmt = g_szFmt;
    unsigned i = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(RTFmtBuf(szBuf, sizeof(szBuf), pszFmt, i++ % 1000000 + 1000000, "kelb", 3, 7, 42));
        // ClobberMemory makes the buffer's contents count as used, so the formatting cannot be
        // dropped as dead stores.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RTFmtBufSameText);

void BM_SnprintfSameText(benchmark::State &State)
{
    char szBuf[128];
    const char * volatile pszFmt = g_szFmt;
    unsigned i = 0;
    for (auto _ : State)
    {
        // The C library's snprintf on the same text and arguments, for comparison with RTFmtBuf.
        benchmark::DoNotOptimize(snprintf(szBuf, sizeof(szBuf), pszFmt, i++ % 1000000 + 1000000, "kelb", 3, 7, 42));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SnprintfSameText);

} /* namespace */

BENCHMARK_MAIN();
