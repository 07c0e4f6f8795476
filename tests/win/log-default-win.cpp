/*
 * The default logger, created from the environment. Each test runs in a
 * process of its own (the default logger exists once per process), started
 * by CTest with the environment the test name says and a filter that selects
 * it; the test works in a scratch directory and sends standard error to a
 * file there, so that it can read what the logger wrote to both.
 */
#include <tulo/log.h>
#include <tulo/initterm.h>
#include <tulo/err.h>

#include "common/log/log-default.h"
#include "common/log/log-internal.h"

#include "fs-test-util.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

class DefaultLogger : public testing::Test
{
protected:
    TstScratchDir m_Dir;
    std::string   m_strStdErr;
    wchar_t       m_wszOldCwd[MAX_PATH + 1];

    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.ok());
        ASSERT_EQ(RTLogGetDefaultInstance(), nullptr);
        ASSERT_EQ(RTR3InitExe(0, nullptr, 0), VINF_SUCCESS);
        ASSERT_NE(GetCurrentDirectoryW(RT_ELEMENTS(m_wszOldCwd), m_wszOldCwd), 0u);
        ASSERT_TRUE(SetCurrentDirectoryW(TstLongW(m_Dir.path()).c_str()));
        /* Standard error into a file, before the runtime's stream first looks at the handle. */
        m_strStdErr = m_Dir.sub("stderr.txt");
        HANDLE const hErr = CreateFileW(TstLongW(m_strStdErr).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(hErr, INVALID_HANDLE_VALUE);
        SetStdHandle(STD_ERROR_HANDLE, hErr);
    }

    void TearDown() override
    {
        /* Close the log file before the scratch directory goes. */
        RTLogDestroy(RTLogGetDefaultInstance());
        SetCurrentDirectoryW(m_wszOldCwd);
    }

    /** The log files in the scratch directory. */
    std::vector<std::string> logFiles()
    {
        std::vector<std::string> aNames;
        WIN32_FIND_DATAW Data;
        HANDLE const hFind = FindFirstFileW((TstLongW(m_Dir.path()) + L"\\*.log").c_str(), &Data);
        if (hFind != INVALID_HANDLE_VALUE)
        {
            do
                aNames.push_back(TstWToU8(Data.cFileName));
            while (FindNextFileW(hFind, &Data));
            FindClose(hFind);
        }
        return aNames;
    }

    std::string theLogFile()
    {
        std::vector<std::string> const aNames = logFiles();
        EXPECT_EQ(aNames.size(), 1u);
        return aNames.empty() ? std::string() : TstReadFile(m_Dir.sub(aNames[0]));
    }

    /** Standard error without the carriage returns the text stream adds. */
    std::string stdErr()
    {
        std::string str = TstReadFile(m_strStdErr);
        str.erase(std::remove(str.begin(), str.end(), '\r'), str.end());
        return str;
    }
};

/** The two header statements every default logger starts with. */
void tstCheckHeader(const std::string &strText)
{
    char szPid[64];
    snprintf(szPid, sizeof(szPid), "\nProcess ID:  %lu (0x%lx)\nParent PID:  ", GetCurrentProcessId(),
             GetCurrentProcessId());
    EXPECT_EQ(strText.rfind("Log created: 20", 0), 0u) << strText;
    EXPECT_NE(strText.find(szPid), std::string::npos) << strText;
    EXPECT_TRUE(std::regex_search(strText, std::regex("\nParent PID:  [0-9]+ \\(0x[0-9a-f]+\\)\nExecutable:  [^\n]*"
                                                      "tstw-log-default\\.exe\nCommandline: [^\n]*tstw-log-default")))
        << strText;
}

TEST_F(DefaultLogger, WithoutEnvironment)
{
    /* Every group is off: statements naming a group are dropped. */
    EXPECT_EQ(RTLogLoggerEx(nullptr, RTLOGGRPFLAGS_ENABLED, RTLOGGROUP_FILE, "grouped\n"), VINF_LOG_DISABLED);
    PRTLOGGER const pLogger = RTLogGetDefaultInstance();
    ASSERT_NE(pLogger, nullptr);
    EXPECT_EQ(RTLogDefaultInstance(), pLogger);
    EXPECT_EQ(RTLogDefaultInit(), pLogger);
    EXPECT_EQ(pLogger->cGroups, 414u);
    for (uint32_t i = 0; i < pLogger->cGroups; i++)
        ASSERT_EQ(pLogger->pafGroups[i], 0u) << i;
    /* Statements without a group go to the file in the current directory. */
    EXPECT_EQ(RTLogLoggerEx(nullptr, 0, UINT32_MAX, "ungrouped\n"), VINF_SUCCESS);
    EXPECT_EQ(RTLogFlush(nullptr), VINF_SUCCESS);

    std::vector<std::string> const aNames = logFiles();
    ASSERT_EQ(aNames.size(), 1u);
    std::regex const NameRe("20[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}\\.[0-9]{3}-tstw-log-default\\.exe-"
                            + std::to_string(GetCurrentProcessId()) + "\\.log");
    EXPECT_TRUE(std::regex_match(aNames[0], NameRe)) << aNames[0];
    std::string const strText = theLogFile();
    tstCheckHeader(strText);
    EXPECT_NE(strText.find("\nungrouped\n"), std::string::npos) << strText;
    EXPECT_EQ(strText.find("grouped\n"), strText.find("ungrouped\n") + 2) << strText;
    EXPECT_EQ(stdErr(), "");
}

TEST_F(DefaultLogger, GroupTable)
{
    static const struct { unsigned i; const char *psz; } s_aCases[] =
    {
        { 0, "DEFAULT" }, { 1, "RT_CRYPTO" }, { 3, "RT_DBG_DWARF" }, { 19, "RT_VFS" }, { 20, "RT_20" },
        { 30, "RT_30" }, { 31, "RT_ZIP" }, { 32, "DEFAULT" }, { LOG_GROUP_DEV_ACPI, "DEV_ACPI" },
        { LOG_GROUP_KELB_STUB, "KELB_STUB" }, { 413, "SVC_SETTINGS_SYNC" },
    };
    for (const auto &Case : s_aCases)
        EXPECT_STREQ(g_apszRTLogDefaultGroups[Case.i], Case.psz) << Case.i;
    /* Names are upper-case words joined by '_'. */
    for (unsigned i = 0; i < RTLOG_DEFAULT_GROUP_COUNT; i++)
        EXPECT_TRUE(std::regex_match(g_apszRTLogDefaultGroups[i], std::regex("[A-Z0-9]+(_[A-Z0-9]+)*"))) << i;

    /* The check finds nothing in the real table and reports each drifted entry. */
    unsigned const cDefs = RT_ELEMENTS(g_aRTLogProductGroupDefs);
    EXPECT_EQ(rtLogDefaultCheckGroups(g_apszRTLogDefaultGroups, g_aRTLogProductGroupDefs, cDefs), 0u);
    std::vector<const char *> apszDrifted(g_apszRTLogDefaultGroups, g_apszRTLogDefaultGroups + RTLOG_DEFAULT_GROUP_COUNT);
    apszDrifted[LOG_GROUP_DEV_ACPI] = "DEV_APIC";
    apszDrifted[413] = "SVC_X";
    EXPECT_EQ(rtLogDefaultCheckGroups(apszDrifted.data(), g_aRTLogProductGroupDefs, cDefs), 2u);
}

TEST_F(DefaultLogger, AllEnabledToStderr)
{
    static const struct { unsigned fFlags; int rc; } s_aCases[] =
    {
        { RTLOGGRPFLAGS_ENABLED, VINF_SUCCESS },
        { RTLOGGRPFLAGS_WARN,    VINF_SUCCESS },
        { RTLOGGRPFLAGS_LEVEL_1, VINF_SUCCESS },
        { RTLOGGRPFLAGS_FLOW,    VINF_LOG_DISABLED },
        { RTLOGGRPFLAGS_LEVEL_2, VINF_LOG_DISABLED },
    };
    for (unsigned iGroup : { 0u, 31u, 32u, 413u })
        for (const auto &Case : s_aCases)
            EXPECT_EQ(RTLogLoggerEx(nullptr, Case.fFlags, iGroup, "group %u flags %#x\n", iGroup, Case.fFlags), Case.rc)
                << iGroup << " " << Case.fFlags;
    EXPECT_EQ(RTLogFlush(nullptr), VINF_SUCCESS);
    std::string const strFile = theLogFile();
    std::string const strErr = stdErr();
    tstCheckHeader(strErr);
    EXPECT_EQ(strErr, strFile);
    EXPECT_NE(strFile.find("group 413 flags 0x4\n"), std::string::npos) << strFile;
    EXPECT_EQ(strFile.find("flags 0x2\n"), std::string::npos) << strFile;
    EXPECT_EQ(strFile.find("flags 0x20\n"), std::string::npos) << strFile;
}

TEST_F(DefaultLogger, NoFileDestination)
{
    EXPECT_EQ(RTLogLoggerEx(nullptr, 0, UINT32_MAX, "only on stderr\n"), VINF_SUCCESS);
    EXPECT_EQ(RTLogFlush(nullptr), VINF_SUCCESS);
    EXPECT_TRUE(logFiles().empty());
    std::string const strErr = stdErr();
    tstCheckHeader(strErr);
    EXPECT_NE(strErr.find("\nonly on stderr\n"), std::string::npos) << strErr;
}

/* KELB_LOG_DEST="stderr bogus file=x", KELB_LOG_FLAGS="xyz groupno nope",
 * KELB_LOG="rt_file.zzz.e =~ ++", KELB_LOG_MAX_PER_GROUP="12abc". */
TEST_F(DefaultLogger, BadSettingsAreRefusedWithoutHarm)
{
    EXPECT_EQ(RTLogLoggerEx(nullptr, RTLOGGRPFLAGS_ENABLED, RTLOGGROUP_FILE, "file group\n"), VINF_SUCCESS);
    PRTLOGGER const pLogger = RTLogGetDefaultInstance();
    ASSERT_NE(pLogger, nullptr);
    /* The destinations before the bad word count, the ones after it do not. */
    EXPECT_EQ(pLogger->fDestFlags & (RTLOGDEST_FILE | RTLOGDEST_STDERR), RTLOGDEST_FILE | RTLOGDEST_STDERR);
    EXPECT_EQ(pLogger->szFilename[0], '.');
    EXPECT_EQ(pLogger->fFlags, RTLOGFLAGS_PREFIX_GROUP_NO);
    EXPECT_EQ(pLogger->pafGroups[RTLOGGROUP_FILE], 0x15u);
    EXPECT_EQ(pLogger->cMaxEntriesPerGroup, UINT32_MAX);
    EXPECT_EQ(RTLogFlush(nullptr), VINF_SUCCESS);
    std::string const strText = theLogFile();
    EXPECT_NE(strText.find("\n005 file group\n"), std::string::npos) << strText;
    /* The refusal is said in the log; the last one counts (the number came after the destinations). */
    EXPECT_NE(strText.find("\n-1  Settings:    KELB_LOG_MAX_PER_GROUP: not a decimal number: '12abc' (VERR_TRAILING_CHARS)\n"),
              std::string::npos) << strText;
}

/* Several threads log the process's first statements at once: none is lost
 * while one of them creates the logger. */
TEST_F(DefaultLogger, ThreadsRacingForTheFirstStatement)
{
    constexpr unsigned cThreads = 8;
    std::atomic<bool> fGo(false);
    std::atomic<unsigned> cOk(0);
    std::vector<std::thread> aThreads;
    for (unsigned t = 0; t < cThreads; t++)
        aThreads.emplace_back([&, t]() {
            while (!fGo.load())
                std::this_thread::yield();
            if (RTLogLoggerEx(nullptr, 0, UINT32_MAX, "racer %u\n", t) == VINF_SUCCESS)
                cOk++;
        });
    fGo = true;
    for (auto &Thread : aThreads)
        Thread.join();
    EXPECT_EQ(cOk.load(), cThreads);
    EXPECT_EQ(RTLogFlush(nullptr), VINF_SUCCESS);
    std::string const strText = theLogFile();
    for (unsigned t = 0; t < cThreads; t++)
        EXPECT_NE(strText.find("racer " + std::to_string(t) + "\n"), std::string::npos) << t;
}

} /* namespace */
