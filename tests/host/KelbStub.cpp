/*
 * The launcher's command line: main driven with argument vectors. The run
 * sequence is replaced by one that records the settings it was given.
 */
#include "KelbStub.h"
#include "KelbStubSecrets.h"

#include <tulo/err.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <unistd.h>

// Entry point the tests call with a main-style argument vector in place of the launcher's main;
// its return value is the exit code the tests check, 0 when the command line is accepted or help
// or version is shown, and 2 on every command-line error below.
int StubTestMain(int argc, char **argv);

namespace {

// Calls of StubRunSequence in the current run. runStub resets it to 0, so a value of 1 means the
// command line was accepted and the run sequence was reached exactly once.
unsigned      g_cRunSequence;
// The settings the last StubRunSequence call received. runStub fills it with 0xcc bytes first, so
// a run that never reaches the sequence returns bytes that fail the checks instead of an earlier
// run's settings.
STUB_SETTINGS g_RunSettings;

// Passed as argv[0]. Also fills the program-name slots of the help format and forms the silent
// error prefix "KelbStub.exe: error: ".
const char g_szProg[] = "KelbStub.exe";

/** The boxes of one run: how many, and the last one's text, caption and style. */
struct SHOWNBOXES
{
    unsigned    cShown;
    std::string strText;
    std::string strCaption;
    // Style flags as passed to StubHostMessageBox; the tests expect 0x40 for help and version
    // boxes and 0x10 for error boxes.
    unsigned    fStyle;
};
// Cleared by runStub before each run, so its fields describe that run alone.
SHOWNBOXES g_Boxes;

// Snapshot of one run, taken before the next runStub overwrites the globals it is copied from.
struct RUNRESULT
{
    int         rcExit;
    std::string strOut;
    std::string strErr;
    unsigned    cBoxes;
    std::string strBoxText;
    std::string strBoxCaption;
    unsigned    fBoxStyle;
    unsigned    cRunSequence;
};

// Args is taken by value because the program name is inserted into it and argv points into its
// strings. Those pointers stay valid because Args is not changed again before StubTestMain
// returns.
RUNRESULT runStub(std::vector<std::string> Args)
{
    // The tests' lists start at argv[1]; the program name goes in front so option parsing sees the
    // layout main would get.
    Args.insert(Args.begin(), g_szProg);
    std::vector<char *> Argv;
    // data() gives a writable char pointer into each string, as main's argv requires.
    for (std::string &str : Args)
        Argv.push_back(str.data());
    // argv[argc] is a null pointer, as the C runtime gives main.
    Argv.push_back(nullptr);

    g_cRunSequence = 0;
    memset(&g_RunSettings, 0xcc, sizeof(g_RunSettings));
    g_Boxes = SHOWNBOXES();

    // Both streams are captured before the call and collected after it, so everything the launcher
    // prints during the run lands in the result.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RUNRESULT Result;
    // argc excludes the terminating null pointer, so it is Args.size() and not Argv.size().
    Result.rcExit = StubTestMain((int)Args.size(), Argv.data());
    Result.strOut = testing::internal::GetCapturedStdout();
    Result.strErr = testing::internal::GetCapturedStderr();
    Result.cBoxes = g_Boxes.cShown;
    Result.strBoxText = g_Boxes.strText;
    Result.strBoxCaption = g_Boxes.strCaption;
    Result.fBoxStyle = g_Boxes.fStyle;
    Result.cRunSequence = g_cRunSequence;
    return Result;
}

/** Runs a command line that must reach the run sequence and returns its settings. */
STUB_SETTINGS runToSequence(const std::vector<std::string> &Args)
{
    // The EXPECT checks record failures without stopping, so the settings are returned even when
    // the run went wrong. Streaming the box text shows the message that was raised instead.
    RUNRESULT Result = runStub(Args);
    EXPECT_EQ(Result.rcExit, 0);
    EXPECT_EQ(Result.cRunSequence, 1u);
    EXPECT_EQ(Result.cBoxes, 0u) << Result.strBoxText;
    EXPECT_EQ(Result.strErr, "");
    return g_RunSettings;
}

/** The help text's format, shared with the end-to-end test of the executable. */
std::string helpFormat()
{
    // Opened in binary so the fixture's line endings reach the comparison unchanged. When it
    // cannot be opened, a failure is recorded and the format is an empty string.
    FILE *pFile = fopen(KELB_TEST_FIXTURES "/KelbStub-help.txt", "rb");
    EXPECT_NE(pFile, nullptr) << KELB_TEST_FIXTURES "/KelbStub-help.txt";
    std::string str;
    if (pFile)
    {
        char achBuf[1024];
        size_t cb;
        // Reads 1024-byte chunks until fread returns 0, appending exactly the bytes read.
        while ((cb = fread(achBuf, 1, sizeof(achBuf), pFile)) > 0)
            str.append(achBuf, cb);
        fclose(pFile);
    }
    return str;
}

std::string expectedHelp()
{
    char szBuf[4096];
    // The fixture is a printf format. It takes the four version numbers in order and then the
    // program name three times; snprintf keeps at most 4095 characters of the result.
    snprintf(szBuf, sizeof(szBuf), helpFormat().c_str(), KELB_VERSION_MAJOR, KELB_VERSION_MINOR, KELB_VERSION_BUILD,
             KELB_VERSION_REVISION, g_szProg, g_szProg, g_szProg);
    return szBuf;
}

std::string expectedVersion()
{
    // With version 7.1.3 and revision 12345 this builds "Version: 7.1.3r12345"; the revision
    // follows an 'r' with no separator.
    return "Version: " + std::to_string(KELB_VERSION_MAJOR) + "." + std::to_string(KELB_VERSION_MINOR) + "."
         + std::to_string(KELB_VERSION_BUILD) + "r" + std::to_string(KELB_VERSION_REVISION);
}

// Appended only to errors from option parsing (unknown options, parser statuses). The launcher's
// own checks, as the error table shows, end without it.
const std::string g_strRefer = "\nPlease refer to the command line help by specifying \"-?\"\nto get more information.";

} /* namespace */

// Stands in for the real run sequence: counts the call, copies the settings and returns 0, so an
// accepted command line exits with 0.
int StubRunSequence(STUB_SETTINGS *pSettings)
{
    g_cRunSequence++;
    g_RunSettings = *pSettings;
    return 0;
}

// Keeps the count and the last box only. A run that showed two boxes would report cShown 2 with
// the second box's text.
void StubHostMessageBox(const char *pszText, const char *pszCaption, unsigned fStyle)
{
    g_Boxes.cShown++;
    g_Boxes.strText = pszText;
    g_Boxes.strCaption = pszCaption;
    g_Boxes.fStyle = fStyle;
}

// With no arguments: certificates and the timestamp CA are installed, the other switches are off
// and the text buffers are all zero bytes.
TEST(KelbStub, DefaultsWithoutArguments)
{
    STUB_SETTINGS Settings = runToSequence({});
    EXPECT_FALSE(Settings.fExtractOnly);
    EXPECT_TRUE(Settings.fInstallCertificates);
    EXPECT_TRUE(Settings.fInstallTimestampCA);
    EXPECT_FALSE(Settings.fForceTimestampCA);
    EXPECT_FALSE(Settings.fEnableLogging);
    EXPECT_FALSE(Settings.fIgnoreReboot);
    EXPECT_FALSE(g_fSilent);
    EXPECT_EQ(g_cVerbosity, 0u);
    /* The buffers start as zero bytes all through, not just an empty string. */
    for (char ch : Settings.szExtractPath) ASSERT_EQ(ch, 0);
    for (char ch : Settings.szMsiLogFile) ASSERT_EQ(ch, 0);
    for (char ch : Settings.szMsiArgs) ASSERT_EQ(ch, 0);
}

TEST(KelbStub, FlagOptionsInEveryForm)
{
    // Member pointers let one loop check many spellings; each run starts from fresh settings, so
    // only the named field is compared. "-x" selects extraction while "/x" means uninstall, so the
    // table checks each against the other's field too.
    struct { const char *pszArg; bool STUB_SETTINGS::*pfField; bool fValue; } const s_aCases[] =
    {
        { "--extract", &STUB_SETTINGS::fExtractOnly, true },
        { "-extract", &STUB_SETTINGS::fExtractOnly, true },
        { "/extract", &STUB_SETTINGS::fExtractOnly, true },
        { "-x", &STUB_SETTINGS::fExtractOnly, true },
        { "--no-silent-cert", &STUB_SETTINGS::fInstallCertificates, false },
        { "-no-silent-cert", &STUB_SETTINGS::fInstallCertificates, false },
        { "/no-silent-cert", &STUB_SETTINGS::fInstallCertificates, false },
        { "-c", &STUB_SETTINGS::fInstallCertificates, false },
        { "--no-install-timestamp-ca", &STUB_SETTINGS::fInstallTimestampCA, false },
        { "-t", &STUB_SETTINGS::fInstallTimestampCA, false },
        { "--force-install-timestamp-ca", &STUB_SETTINGS::fForceTimestampCA, true },
        { "-T", &STUB_SETTINGS::fForceTimestampCA, true },
        { "--logging", &STUB_SETTINGS::fEnableLogging, true },
        { "-logging", &STUB_SETTINGS::fEnableLogging, true },
        { "/logging", &STUB_SETTINGS::fEnableLogging, true },
        { "-l", &STUB_SETTINGS::fEnableLogging, true },
        { "--ignore-reboot", &STUB_SETTINGS::fIgnoreReboot, true },
        { "-r", &STUB_SETTINGS::fIgnoreReboot, true },
        /* msiexec's spellings in any case; -x stays --extract. */
        { "/uninstall", &STUB_SETTINGS::fUninstall, true },
        { "/UnInstall", &STUB_SETTINGS::fUninstall, true },
        { "--uninstall", &STUB_SETTINGS::fUninstall, true },
        { "--UNINSTALL", &STUB_SETTINGS::fUninstall, true },
        { "/x", &STUB_SETTINGS::fUninstall, true },
        { "/X", &STUB_SETTINGS::fUninstall, true },
        { "-x", &STUB_SETTINGS::fUninstall, false },
        { "/x", &STUB_SETTINGS::fExtractOnly, false },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.pszArg);
        STUB_SETTINGS Settings = runToSequence({ Case.pszArg });
        // Reads the field the case names through its member pointer.
        EXPECT_EQ(Settings.*Case.pfField, Case.fValue);
    }

    // Silence lives in the global g_fSilent, not in the settings, so it is read after the run.
    for (const char *pszArg : { "--silent", "-silent", "/silent", "-s" })
    {
        SCOPED_TRACE(pszArg);
        runToSequence({ pszArg });
        EXPECT_TRUE(g_fSilent);
    }
    for (const char *pszArg : { "--verbose", "-verbose", "/verbose", "-v" })
    {
        SCOPED_TRACE(pszArg);
        // The option is given twice to show that verbosity counts occurrences: two give 2.
        runToSequence({ pszArg, pszArg });
        EXPECT_EQ(g_cVerbosity, 2u);
    }
}

TEST(KelbStub, TimestampOptionsLaterWins)
{
    // Forcing also turns installation on, while --no-install-timestamp-ca clears only
    // installation; so the later option decides fInstallTimestampCA and force stays set in both
    // orders.
    STUB_SETTINGS Settings = runToSequence({ "--no-install-timestamp-ca", "--force-install-timestamp-ca" });
    EXPECT_TRUE(Settings.fInstallTimestampCA);
    EXPECT_TRUE(Settings.fForceTimestampCA);

    Settings = runToSequence({ "--force-install-timestamp-ca", "--no-install-timestamp-ca" });
    EXPECT_FALSE(Settings.fInstallTimestampCA);
    EXPECT_TRUE(Settings.fForceTimestampCA);
}

TEST(KelbStub, HelpAndVersion)
{
    /* Interactive: an information box; silent: standard output and a line feed. */
    for (const char *pszArg : { "--help", "-help", "/help", "/?", "-h", "-?", "/h", "/H" })
    {
        SCOPED_TRACE(pszArg);
        // The trailing unknown option is never reached: help is acted on first, exits 0 and skips
        // the run sequence.
        RUNRESULT Result = runStub({ pszArg, "--bogus" });
        EXPECT_EQ(Result.rcExit, 0);
        EXPECT_EQ(Result.cRunSequence, 0u);
        EXPECT_EQ(Result.cBoxes, 1u);
        EXPECT_EQ(Result.strBoxText, expectedHelp());
        EXPECT_EQ(Result.strBoxCaption, "Corvane Installer");
        EXPECT_EQ(Result.fBoxStyle, 0x40u);
        EXPECT_EQ(Result.strOut, "");

        // When silent, the help goes to standard output with a line feed added and no box.
        Result = runStub({ "--silent", pszArg });
        EXPECT_EQ(Result.rcExit, 0);
        EXPECT_EQ(Result.cBoxes, 0u);
        EXPECT_EQ(Result.strOut, expectedHelp() + "\n");
        EXPECT_EQ(Result.strErr, "");
    }

    for (const char *pszArg : { "--version", "-version", "/version", "-V" })
    {
        SCOPED_TRACE(pszArg);
        RUNRESULT Result = runStub({ pszArg, "--bogus" });
        EXPECT_EQ(Result.rcExit, 0);
        EXPECT_EQ(Result.cRunSequence, 0u);
        EXPECT_EQ(Result.cBoxes, 1u);
        EXPECT_EQ(Result.strBoxText, expectedVersion());
        EXPECT_EQ(Result.fBoxStyle, 0x40u);

        Result = runStub({ "-s", pszArg });
        EXPECT_EQ(Result.rcExit, 0);
        EXPECT_EQ(Result.strOut, expectedVersion() + "\n");
    }

    /* The reverse order stops at the unknown option. */
    RUNRESULT Result = runStub({ "--bogus", "--version" });
    // The unknown option comes first, so parsing fails with 2 before --version is seen and nothing
    // is printed.
    EXPECT_EQ(Result.rcExit, 2);
    EXPECT_EQ(Result.strBoxText, "Unknown option \"--bogus\"" + g_strRefer);
    EXPECT_EQ(Result.strOut, "");
}

TEST(KelbStub, CommandLineErrorsInteractive)
{
    // Exit code 2 with one error box. Parser failures carry the help reference; the launcher's own
    // checks on --msi-prop, --msiparams quotes, log file clashes and /uninstall combinations do
    // not. The log names compared differ only in case, and a bare argument is refused even after a
    // flag option.
    struct { std::vector<std::string> Args; std::string strText; } const s_aCases[] =
    {
        { { "--bogus" }, "Unknown option \"--bogus\"" + g_strRefer },
        { { "-z" }, "Unknown option \"-z\"" + g_strRefer },
        { { "-" }, "Unknown option \"-\"" + g_strRefer },
        { { "Y=2" }, "Parameter parsing error: VINF_GETOPT_NOT_OPTION" + g_strRefer },
        { { "--path" }, "Parameter parsing error: VERR_GETOPT_REQUIRED_ARGUMENT_MISSING" + g_strRefer },
        { { "--msi-prop", "A B", "1" }, "The first argument to --msi-prop must not contain spaces: A B" },
        { { "--msi-prop", "A\tB", "1" }, "The first argument to --msi-prop must not contain spaces: A\tB" },
        { { "--msi-prop", "NAME" }, "--msi-prop takes two arguments, the 2nd is missing" },
        { { "--msi-prop", "", "" }, "Out of space for MSI parameters and properties" },
        { { "--msi-prop", "A\"B", "1" }, "The first argument to --msi-prop must not contain quotes or '=': A\"B" },
        { { "--msi-prop", "A=B", "1" }, "The first argument to --msi-prop must not contain quotes or '=': A=B" },
        { { "--msiparams", "A=\"x" }, "The quotes in the MSI parameters do not pair up: A=\"x" },
        { { "--msiparams", "A=1", "B=\"x y" }, "The quotes in the MSI parameters do not pair up: B=\"x y" },
        { { "--msiparams", "A=\"\"\"", "/norestart" }, "The quotes in the MSI parameters do not pair up: A=\"\"\"" },
        { { "--log", "/x/same.log", "--msi-log-file", "/X/SAME.LOG" },
          "--log and --msi-log-file name the same file: /x/same.log" },
        { { "--extract", "Y=2" }, "Parameter parsing error: VINF_GETOPT_NOT_OPTION" + g_strRefer },
        { { "/uninstall", "--reinstall" }, "/uninstall cannot be combined with --reinstall" },
        { { "--reinstall", "/X" }, "/uninstall cannot be combined with --reinstall" },
        { { "-x", "--uninstall" }, "/uninstall cannot be combined with --extract" },
        { { "-X" }, "Unknown option \"-X\"" + g_strRefer },
    };
    for (const auto &Case : s_aCases)
    {
        // Only the first argument is traced; cases that share it are told apart by their expected
        // text.
        SCOPED_TRACE(Case.Args[0]);
        RUNRESULT Result = runStub(Case.Args);
        EXPECT_EQ(Result.rcExit, 2);
        EXPECT_EQ(Result.cRunSequence, 0u);
        EXPECT_EQ(Result.cBoxes, 1u);
        EXPECT_EQ(Result.strBoxText, Case.strText);
        EXPECT_EQ(Result.strBoxCaption, "Corvane Installer");
        EXPECT_EQ(Result.fBoxStyle, 0x10u);
        EXPECT_EQ(Result.strOut, "");
        EXPECT_EQ(Result.strErr, "");
    }
}

TEST(KelbStub, CommandLineErrorsSilent)
{
    /* Parser errors go through the parser's own printer; the launcher's own
     * checks keep their texts, one prefixed line per line of text. */
    std::string const strPrefix = std::string(g_szProg) + ": error: ";
    // Silent errors go to standard error. For parser failures the wording changes (for example
    // "Unknown option: '--bogus'"), while the launcher's own messages keep their box text.
    struct { std::vector<std::string> Args; std::string strErr; } const s_aCases[] =
    {
        { { "--silent", "--bogus" }, strPrefix + "Unknown option: '--bogus'\n" },
        { { "--silent", "Y=2" }, strPrefix + "Invalid parameter: Y=2\n" },
        { { "--silent", "--msi-prop", "A B", "1" },
          strPrefix + "The first argument to --msi-prop must not contain spaces: A B\n" },
        { { "--silent", "--msi-prop", "NAME" }, strPrefix + "--msi-prop takes two arguments, the 2nd is missing\n" },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.Args[1]);
        RUNRESULT Result = runStub(Case.Args);
        EXPECT_EQ(Result.rcExit, 2);
        EXPECT_EQ(Result.cBoxes, 0u);
        EXPECT_EQ(Result.cRunSequence, 0u);
        EXPECT_EQ(Result.strErr, Case.strErr);
        EXPECT_EQ(Result.strOut, "");
    }

    /* --silent after the error is too late. */
    RUNRESULT Result = runStub({ "--bogus", "--silent" });
    EXPECT_EQ(Result.rcExit, 2);
    // --silent is only seen after the error, so the message still comes as a box.
    EXPECT_EQ(Result.cBoxes, 1u);
    EXPECT_EQ(Result.strErr, "");
}

TEST(KelbStub, MsiPropertyText)
{
    // Pairs are joined with single spaces. A value holding a space, tab or quote is quoted, with
    // each inner quote doubled, so a lone quote becomes four: A="""". An empty value stays
    // unquoted. --reinstall's text goes where the option stands, while /norestart and /passive add
    // theirs at the end. -m also takes the bare arguments after it.
    struct { std::vector<std::string> Args; const char *pszMsiArgs; } const s_aCases[] =
    {
        { { "--msi-prop", "INSTALLDIR", "C:\\Program Files\\X" }, "INSTALLDIR=\"C:\\Program Files\\X\"" },
        { { "--msi-prop", "A", "1", "--msi-prop", "B", "2" }, "A=1 B=2" },
        { { "--msi-prop", "A", "x\ty" }, "A=\"x\ty\"" },
        /* A quote in a value is written twice, inside quotes: the installer
           reads the value back whole, and nothing behind it joins it. */
        { { "--msi-prop", "A", "say \"hi\"" }, "A=\"say \"\"hi\"\"\"" },
        { { "--msi-prop", "A", "a\"b" }, "A=\"a\"\"b\"" },
        { { "--msi-prop", "A", "x\"y", "/norestart" }, "A=\"x\"\"y\" REBOOT=ReallySuppress" },
        { { "--msi-prop", "A", "\"", "/passive" }, "A=\"\"\"\" REBOOTPROMPT=S" },
        { { "--msi-prop", "EMPTY", "" }, "EMPTY=" },
        { { "--msiparams", "X=1", "--msi-prop", "", "" }, "X=1 =" },
        { { "--msiparams", "X=1", "Y=2" }, "X=1 Y=2" },
        { { "-m", "X=1", "Y=2", "Z=3" }, "X=1 Y=2 Z=3" },
        { { "--msiparams", "PROP=\"\"a b c\"\"" }, "PROP=\"\"a b c\"\"" },
        { { "--reinstall" }, "REINSTALLMODE=vomus REINSTALL=ALL" },
        { { "-msiparams", "X=1", "/reinstall" }, "X=1 REINSTALLMODE=vomus REINSTALL=ALL" },
        { { "-f", "-msiparams", "X=1" }, "REINSTALLMODE=vomus REINSTALL=ALL X=1" },
        { { "--msiparams=X=1", "-P", "N", "v" }, "X=1 N=v" },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.pszMsiArgs);
        STUB_SETTINGS Settings = runToSequence(Case.Args);
        EXPECT_STREQ(Settings.szMsiArgs, Case.pszMsiArgs);
    }
}

TEST(KelbStub, MsiPropertyTextFillsToTheLastByte)
{
    /* 4095 characters fit the 4096-byte buffer; one more append does not. */
    std::string const strFull(STUB_MSI_ARGS_BUF_SIZE - 1, 'a');
    STUB_SETTINGS Settings = runToSequence({ "--msiparams", strFull });
    EXPECT_EQ(std::string(Settings.szMsiArgs), strFull);

    std::string const strOneTooMany(STUB_MSI_ARGS_BUF_SIZE, 'a');
    // Each case needs at least one byte more than fits. For example, SIZE-4 'a's plus " A=1" is
    // SIZE characters, leaving no room for the terminator; the quoted value " A=""""" is 7
    // characters, so SIZE-7 overflows where SIZE-8 fits.
    struct { std::vector<std::string> Args; } const s_aOverflows[] =
    {
        { { "--msiparams", strOneTooMany } },
        { { "--msiparams", strFull, "--msiparams", "b" } },
        { { "--msiparams", strFull, "b" } },
        { { "--msiparams", strFull, "--reinstall" } },
        { { "--msiparams", strFull, "--msi-prop", "A", "1" } },
        { { "--msiparams", std::string(STUB_MSI_ARGS_BUF_SIZE - 4, 'a'), "--msi-prop", "A", "1" } },
        { { "--msiparams", std::string(STUB_MSI_ARGS_BUF_SIZE - 2, 'a'), "x" } },
        /* Each doubled quote needs its second byte, and the closing one its own. */
        { { "--msiparams", std::string(STUB_MSI_ARGS_BUF_SIZE - 7, 'a'), "--msi-prop", "A", "\"" } },
        { { "--msiparams", std::string(STUB_MSI_ARGS_BUF_SIZE - 6, 'a'), "--msi-prop", "A", "\"" } },
        { { "--msiparams", std::string(STUB_MSI_ARGS_BUF_SIZE - 8, 'a'), "--msi-prop", "A", "x y" } },
    };
    for (const auto &Case : s_aOverflows)
    {
        RUNRESULT Result = runStub(Case.Args);
        EXPECT_EQ(Result.rcExit, 2);
        EXPECT_EQ(Result.cRunSequence, 0u);
        // Overflow is a command-line error with exit code 2 and no run.
        EXPECT_EQ(Result.strBoxText, "Out of space for MSI parameters and properties");
    }

    /* Exactly filling the buffer with a property still works, quoted too. */
    Settings = runToSequence({ "--msiparams", std::string(STUB_MSI_ARGS_BUF_SIZE - 5, 'a'), "--msi-prop", "A", "1" });
    EXPECT_EQ(strlen(Settings.szMsiArgs), (size_t)STUB_MSI_ARGS_BUF_SIZE - 1);
    Settings = runToSequence({ "--msiparams", std::string(STUB_MSI_ARGS_BUF_SIZE - 8, 'a'), "--msi-prop", "A", "\"" });
    // The 7 characters appended after the 'a's: space, name, '=' and the doubled quote inside its
    // pair of quotes.
    EXPECT_EQ(std::string(Settings.szMsiArgs).substr(STUB_MSI_ARGS_BUF_SIZE - 8), " A=\"\"\"\"");
    Settings = runToSequence({ "--msiparams", std::string(STUB_MSI_ARGS_BUF_SIZE - 9, 'a'), "--msi-prop", "A", "x y" });
    // " A=\"x y\"" is 8 characters, so SIZE-9 'a's reach SIZE-1 exactly.
    EXPECT_EQ(std::string(Settings.szMsiArgs).substr(STUB_MSI_ARGS_BUF_SIZE - 9), " A=\"x y\"");
}

TEST(KelbStub, PathOptions)
{
    // Relative paths are expected to come back joined to the current directory with a '/'.
    char szCwd[4096];
    ASSERT_NE(getcwd(szCwd, sizeof(szCwd)), nullptr);
    std::string const strCwd = szCwd;

    STUB_SETTINGS Settings = runToSequence({ "--path", "/abs/dir", "--msi-log-file", "/var/log/x.txt" });
    EXPECT_STREQ(Settings.szExtractPath, "/abs/dir");
    EXPECT_STREQ(Settings.szMsiLogFile, "/var/log/x.txt");

    // The single-dash spellings work the same, and relative paths are made absolute.
    Settings = runToSequence({ "-path", "rel", "-msilogfile", "log.txt" });
    EXPECT_EQ(std::string(Settings.szExtractPath), strCwd + "/rel");
    EXPECT_EQ(std::string(Settings.szMsiLogFile), strCwd + "/log.txt");

    /* A later option overwrites; an empty value clears. */
    Settings = runToSequence({ "/path", "/a", "--path", "/b", "--msi-log-file", "/l", "--msi-log-file=" });
    EXPECT_STREQ(Settings.szExtractPath, "/b");
    EXPECT_STREQ(Settings.szMsiLogFile, "");
    Settings = runToSequence({ "-p", "/a", "--path", "" });
    EXPECT_STREQ(Settings.szExtractPath, "");

    // One slash plus STUB_PATH_BUF_SIZE characters is longer than the buffer. The error names the
    // status, exits with 2 and skips the run.
    std::string const strLong = "/" + std::string(STUB_PATH_BUF_SIZE, 'd');
    RUNRESULT Result = runStub({ "--path", strLong });
    EXPECT_EQ(Result.rcExit, 2);
    EXPECT_EQ(Result.strBoxText, "Extraction path is too long (VERR_BUFFER_OVERFLOW)");
    Result = runStub({ "--msi-log-file", strLong });
    EXPECT_EQ(Result.rcExit, 2);
    EXPECT_EQ(Result.strBoxText, "MSI log file path is too long (VERR_BUFFER_OVERFLOW)");
    EXPECT_EQ(Result.cRunSequence, 0u);
}

TEST(KelbStub, DeploymentSwitches)
{
    /* msiexec's words, in any case and with either prefix; the later of a
       silent and a passive option wins, and the properties they imply come
       behind everything given by hand. */
    struct
    {
        // Expected outcome per command line: the global silent flag, three settings flags and the
        // exact MSI text.
        std::vector<std::string> Args;
        bool        fSilent, fPassive, fNoRestart, fInstallerExitCodes;
        const char *pszMsiArgs;
    } const s_aCases[] =
    {
        { { "/quiet" },                         true,  false, false, false, "" },
        { { "/QUIET" },                         true,  false, false, false, "" },
        { { "-Quiet" },                         true,  false, false, false, "" },
        { { "/qn" },                            true,  false, false, false, "" },
        { { "-QN" },                            true,  false, false, false, "" },
        { { "/q" },                             true,  false, false, false, "" },
        { { "-Q" },                             true,  false, false, false, "" },
        { { "/passive" },                       true,  true,  false, false, "REBOOTPROMPT=S" },
        { { "--passive", "--silent" },          true,  false, false, false, "" },
        { { "/qn", "-PASSIVE" },                true,  true,  false, false, "REBOOTPROMPT=S" },
        { { "/norestart" },                     false, false, true,  false, "REBOOT=ReallySuppress" },
        { { "-NoRestart", "/qn" },              true,  false, true,  false, "REBOOT=ReallySuppress" },
        { { "--no-restart", "--msiparams", "REBOOT=Force" },
                                                false, false, true,  false, "REBOOT=Force REBOOT=ReallySuppress" },
        { { "/passive", "/norestart", "--msi-prop", "A", "1", "B=2" },
                                                true,  true,  true,  false, "A=1 B=2 REBOOTPROMPT=S REBOOT=ReallySuppress" },
        { { "--installer-exit-codes" },         false, false, false, true,  "" },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.Args[0]);
        STUB_SETTINGS Settings = runToSequence(Case.Args);
        EXPECT_EQ(g_fSilent, Case.fSilent);
        EXPECT_EQ(Settings.fPassive, Case.fPassive);
        EXPECT_EQ(Settings.fNoRestart, Case.fNoRestart);
        EXPECT_EQ(Settings.fInstallerExitCodes, Case.fInstallerExitCodes);
        EXPECT_STREQ(Settings.szMsiArgs, Case.pszMsiArgs);
        EXPECT_STREQ(Settings.szRunLogFile, "");
    }

    /* The launcher's own long options keep their exact spelling. */
    for (const char *pszArg : { "--Installer-Exit-Codes", "--SILENT", "--No-Restart", "--LOG" })
    {
        SCOPED_TRACE(pszArg);
        RUNRESULT Result = runStub({ pszArg, "x" });
        EXPECT_EQ(Result.rcExit, 2);
        EXPECT_EQ(Result.strBoxText, "Unknown option \"" + std::string(pszArg) + "\"" + g_strRefer);
    }

    /* The implied properties need room like any other. */
    std::string const strFull(STUB_MSI_ARGS_BUF_SIZE - 1 - sizeof(" REBOOTPROMPT=S") + 1, 'a');
    STUB_SETTINGS Settings = runToSequence({ "--msiparams", strFull, "/passive" });
    EXPECT_EQ(strlen(Settings.szMsiArgs), (size_t)STUB_MSI_ARGS_BUF_SIZE - 1);
    RUNRESULT Result = runStub({ "--msiparams", strFull, "/passive", "/norestart" });
    EXPECT_EQ(Result.rcExit, 2);
    EXPECT_EQ(Result.cRunSequence, 0u);
    EXPECT_EQ(Result.cBoxes, 0u);  /* passive is unattended: the message is on the console */
    EXPECT_EQ(Result.strErr, "KelbStub.exe: error: Out of space for MSI parameters and properties\n");
}

TEST(KelbStub, RunLogOption)
{
    char szCwd[4096];
    ASSERT_NE(getcwd(szCwd, sizeof(szCwd)), nullptr);
    std::string const strCwd = szCwd;

    // The run log name follows /log or /l*v (any case) as the next argument or after ':' or '='.
    // Relative names are resolved against the current directory, and a later empty value clears
    // it. MSI logging settings stay untouched.
    struct { std::vector<std::string> Args; std::string strLog; } const s_aCases[] =
    {
        { { "--log", "run.log" },               strCwd + "/run.log" },
        { { "/log", "/var/log/a.log" },         "/var/log/a.log" },
        { { "/LOG:/b.log" },                    "/b.log" },
        { { "-log=c.log" },                     strCwd + "/c.log" },
        { { "/l*v", "/d.log" },                 "/d.log" },
        { { "/L*V", "/e.log" },                 "/e.log" },
        { { "-l*v:/f.log" },                    "/f.log" },
        { { "--log", "/g.log", "/log", "" },    "" },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.Args[0]);
        STUB_SETTINGS Settings = runToSequence(Case.Args);
        EXPECT_EQ(std::string(Settings.szRunLogFile), Case.strLog);
        EXPECT_FALSE(Settings.fEnableLogging);
        EXPECT_STREQ(Settings.szMsiLogFile, "");
    }

    /* The older options that begin alike keep their meaning. */
    STUB_SETTINGS Settings = runToSequence({ "/logging" });
    EXPECT_TRUE(Settings.fEnableLogging);
    EXPECT_STREQ(Settings.szRunLogFile, "");
    Settings = runToSequence({ "-l" });
    EXPECT_TRUE(Settings.fEnableLogging);
    EXPECT_STREQ(Settings.szRunLogFile, "");

    std::string const strLong = "/" + std::string(STUB_PATH_BUF_SIZE, 'd');
    // Same length limit and status as the other path options, with its own message.
    RUNRESULT Result = runStub({ "/log", strLong });
    EXPECT_EQ(Result.rcExit, 2);
    EXPECT_EQ(Result.strBoxText, "Log file path is too long (VERR_BUFFER_OVERFLOW)");
    EXPECT_EQ(Result.cRunSequence, 0u);
}

/* --hidden-prop marks a name hidden (repeatable, each run starting with
 * none); a value that is no property name is refused. The property text
 * itself is unchanged. --allow-system-per-user is a flag of its own. */
TEST(KelbStub, HiddenPropAndAllowSystemPerUser)
{
    // The hidden name list is separate from the property text, which stays as written.
    // StubIsHiddenProp looks a name up by pointer and length, and "--hidden-prop=" supplies the
    // value inline.
    STUB_SETTINGS Settings = runToSequence({ "--hidden-prop", "PASSWORD", "--msi-prop", "PASSWORD", "s3cret",
                                             "--hidden-prop=API.KEY_2" });
    EXPECT_STREQ(Settings.szMsiArgs, "PASSWORD=s3cret");
    EXPECT_FALSE(Settings.fAllowSystemPerUser);
    EXPECT_TRUE(StubIsHiddenProp("PASSWORD", 8));
    EXPECT_TRUE(StubIsHiddenProp("API.KEY_2", 9));
    EXPECT_FALSE(StubIsHiddenProp("OTHER", 5));

    Settings = runToSequence({ "--allow-system-per-user" });
    EXPECT_TRUE(Settings.fAllowSystemPerUser);
    // runStub clears no hidden names, so the empty list comes from the launcher starting each run
    // without them.
    EXPECT_FALSE(StubIsHiddenProp("PASSWORD", 8)) << "a new run starts without the last one's names";

    // A space, an empty value, '=' and ';' each fall outside letters, digits, '_' and '.', so each
    // gives the same refusal with exit code 2.
    for (const char *pszBad : { "A B", "", "A=1", "A;B" })
    {
        SCOPED_TRACE(pszBad);
        RUNRESULT Result = runStub({ "--silent", "--hidden-prop", pszBad });
        EXPECT_EQ(Result.rcExit, 2);
        EXPECT_EQ(Result.cRunSequence, 0u);
        EXPECT_EQ(Result.strErr, std::string(g_szProg) + ": error: --hidden-prop takes a property name (letters, digits,"
                                 " '_' and '.'), not \"" + pszBad + "\"\n");
    }
    // A missing value also exits with 2 before the run sequence.
    RUNRESULT Result = runStub({ "--silent", "--hidden-prop" });
    EXPECT_EQ(Result.rcExit, 2);
    EXPECT_EQ(Result.cRunSequence, 0u);
}
