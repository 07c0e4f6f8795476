/*
 * Kelb installer launcher: entry point and command line.
 *
 * main initialises the runtime, turns the command line into STUB_SETTINGS,
 * shows help or version when asked and hands over to the run sequence, whose
 * result becomes the exit code. Options are handled strictly in command-line
 * order: --silent changes how later errors are shown, and help or version end
 * the loop before anything else happens.
 */
#include "KelbStub.h"
#include "KelbStubSecrets.h"

#include <tulo/err.h>
#include <tulo/getopt.h>
#include <tulo/initterm.h>
#include <tulo/message.h>
#include <tulo/format.h>
#include <tulo/path.h>
#include <tulo/string.h>

#include <string.h>

/** The option table; the parser also accepts "-<value>" for printable values. */
static constexpr RTGETOPTDEF g_aStubOptions[] =
{
    { "--extract",                    'x',                   RTGETOPT_VAL_NOTHING },
    { "-extract",                     'x',                   RTGETOPT_VAL_NOTHING },
    { "/extract",                     'x',                   RTGETOPT_VAL_NOTHING },
    { "--silent",                     's',                   RTGETOPT_VAL_NOTHING },
    { "-silent",                      's',                   RTGETOPT_VAL_NOTHING },
    { "/silent",                      's',                   RTGETOPT_VAL_NOTHING },
    { "--no-silent-cert",             'c',                   RTGETOPT_VAL_NOTHING },
    { "-no-silent-cert",              'c',                   RTGETOPT_VAL_NOTHING },
    { "/no-silent-cert",              'c',                   RTGETOPT_VAL_NOTHING },
    { "--no-install-timestamp-ca",    't',                   RTGETOPT_VAL_NOTHING },
    { "--force-install-timestamp-ca", 'T',                   RTGETOPT_VAL_NOTHING },
    { "--logging",                    'l',                   RTGETOPT_VAL_NOTHING },
    { "-logging",                     'l',                   RTGETOPT_VAL_NOTHING },
    { "--msi-log-file",               STUB_OPT_MSI_LOG_FILE, RTGETOPT_VAL_STRING  },
    { "-msilogfile",                  STUB_OPT_MSI_LOG_FILE, RTGETOPT_VAL_STRING  },
    { "/logging",                     'l',                   RTGETOPT_VAL_NOTHING },
    { "--path",                       'p',                   RTGETOPT_VAL_STRING  },
    { "-path",                        'p',                   RTGETOPT_VAL_STRING  },
    { "/path",                        'p',                   RTGETOPT_VAL_STRING  },
    { "--msiparams",                  'm',                   RTGETOPT_VAL_STRING  },
    { "-msiparams",                   'm',                   RTGETOPT_VAL_STRING  },
    { "--msi-prop",                   'P',                   RTGETOPT_VAL_STRING  },
    { "--reinstall",                  'f',                   RTGETOPT_VAL_NOTHING },
    { "-reinstall",                   'f',                   RTGETOPT_VAL_NOTHING },
    { "/reinstall",                   'f',                   RTGETOPT_VAL_NOTHING },
    { "--ignore-reboot",              'r',                   RTGETOPT_VAL_NOTHING },
    { "--verbose",                    'v',                   RTGETOPT_VAL_NOTHING },
    { "-verbose",                     'v',                   RTGETOPT_VAL_NOTHING },
    { "/verbose",                     'v',                   RTGETOPT_VAL_NOTHING },
    { "--version",                    'V',                   RTGETOPT_VAL_NOTHING },
    { "-version",                     'V',                   RTGETOPT_VAL_NOTHING },
    { "/version",                     'V',                   RTGETOPT_VAL_NOTHING },
    { "--help",                       'h',                   RTGETOPT_VAL_NOTHING },
    { "-help",                        'h',                   RTGETOPT_VAL_NOTHING },
    { "/help",                        'h',                   RTGETOPT_VAL_NOTHING },
    { "/?",                           'h',                   RTGETOPT_VAL_NOTHING },
    /* What deployment tools know from msiexec, in its spellings, in any case. */
    { "/h",                           'h',                   RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "/quiet",                       's',                   RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "-quiet",                       's',                   RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "/qn",                          's',                   RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "-qn",                          's',                   RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "/q",                           's',                   RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "-q",                           's',                   RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "/passive",                     STUB_OPT_PASSIVE,      RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "-passive",                     STUB_OPT_PASSIVE,      RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "--passive",                    STUB_OPT_PASSIVE,      RTGETOPT_VAL_NOTHING },
    { "/norestart",                   STUB_OPT_NO_RESTART,   RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "-norestart",                   STUB_OPT_NO_RESTART,   RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "--no-restart",                 STUB_OPT_NO_RESTART,   RTGETOPT_VAL_NOTHING },
    { "/log",                         STUB_OPT_LOG,          RTGETOPT_VAL_STRING  | RTGETOPT_FLAG_ICASE },
    { "-log",                         STUB_OPT_LOG,          RTGETOPT_VAL_STRING  | RTGETOPT_FLAG_ICASE },
    { "--log",                        STUB_OPT_LOG,          RTGETOPT_VAL_STRING  },
    { "/l*v",                         STUB_OPT_LOG,          RTGETOPT_VAL_STRING  | RTGETOPT_FLAG_ICASE },
    { "-l*v",                         STUB_OPT_LOG,          RTGETOPT_VAL_STRING  | RTGETOPT_FLAG_ICASE },
    { "--installer-exit-codes",       STUB_OPT_INSTALLER_EXIT_CODES, RTGETOPT_VAL_NOTHING },
    { "--hidden-prop",                STUB_OPT_HIDDEN_PROP,  RTGETOPT_VAL_STRING  },
    { "--allow-system-per-user",      STUB_OPT_ALLOW_SYSTEM_PER_USER, RTGETOPT_VAL_NOTHING },
    /* msiexec's /x with the slash only: -x is --extract. */
    { "/uninstall",                   STUB_OPT_UNINSTALL,    RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "--uninstall",                  STUB_OPT_UNINSTALL,    RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
    { "/x",                           STUB_OPT_UNINSTALL,    RTGETOPT_VAL_NOTHING | RTGETOPT_FLAG_ICASE },
};
// The table has 60 spellings in all, so adding or removing one fails the build until this count is
// changed with it.
static_assert(RT_ELEMENTS(g_aStubOptions) == 60, "the option table: 36 entries, the deployment spellings, two more, uninstall");

/** The launcher links the runtime without its address conversions: every
 * option takes nothing or a text. */
static constexpr bool stubOptionsTakeTexts(void)
{
    // Evaluated at compile time through the static_assert below: any entry whose value kind is
    // neither "nothing" nor "string" makes the whole check false.
    for (const RTGETOPTDEF &Def : g_aStubOptions)
        if ((Def.fFlags & RTGETOPT_VAL_MASK) != RTGETOPT_VAL_NOTHING && (Def.fFlags & RTGETOPT_VAL_MASK) != RTGETOPT_VAL_STRING)
            return false;
    return true;
}
// The check runs over the table as it stands, so a new option with a number or other typed value
// stops the build here.
static_assert(stubOptionsTakeTexts(), "an option that takes another kind of value needs the runtime's conversions");

/** Help text: title, version, then the program path for each example. */
static const char g_szStubHelpFormat[] =
    "-- %s v%u.%u.%ur%u --\n"
    "\n"
    "Command Line Parameters:\n"
    "\n"
    "--extract\n"
    "    Extract file contents to temporary directory\n"
    "--logging\n"
    "    Enables MSI installer logging (to extract path)\n"
    "--msi-log-file <path/to/file>\n"
    "    Sets MSI logging to <file>\n"
    "--msiparams <parameters>\n"
    "    Specifies extra parameters for the MSI installers\n"
    "    double quoted arguments must be doubled and put\n"
    "    in quotes: --msiparams \"PROP=\"\"a b c\"\"\"\n"
    "--msi-prop <prop> <value>\n"
    "    Adds <prop>=<value> to the MSI parameters,\n"
    "    quoting the property value if necessary\n"
    "--no-silent-cert\n"
    "    Do not install Corvane Certificate automatically\n"
    "    when --silent option is specified\n"
    "--force-install-timestamp-ca\n"
    "    Install the timestamp CA needed for supporting\n"
    "    legacy Windows versions regardless of the version or\n"
    "    type of Windows Corvane is being installed on.\n"
    "    Default: All except Windows 10 & 11 desktop\n"
    "--no-install-timestamp-ca\n"
    "    Do not install the above mentioned timestamp CA.\n"
    "--path\n"
    "    Sets the path of the extraction directory\n"
    "--reinstall\n"
    "    Forces Corvane to get re-installed\n"
    "--ignore-reboot\n"
    "   Do not set exit code to 3010 if a reboot is required\n"
    "--silent\n"
    "   Enables silent mode installation\n"
    "--version\n"
    "   Displays version number and exit\n"
    "--installer-exit-codes\n"
    "   Exit with the Windows Installer's own error number\n"
    "   (1602, 1603, 1618, ...) instead of 1 when it fails\n"
    "--log <path/to/file>, /log <file>, /l*v <file>\n"
    "   Writes a log of the whole run, with the Windows\n"
    "   Installer log of every package, to <file>\n"
    "--hidden-prop <prop>\n"
    "   Shows the value of <prop> as ********** in logs,\n"
    "   on the console and in messages, as for the properties\n"
    "   a package lists in MsiHiddenProperties\n"
    "--allow-system-per-user\n"
    "   Installs per-user packages under the system account\n"
    "   too, into its own profile (refused by default)\n"
    "/quiet, /qn, /q\n"
    "   The same as --silent\n"
    "/passive\n"
    "   Unattended installation that shows only the\n"
    "   Windows Installer's progress bar\n"
    "/uninstall, /x, --uninstall\n"
    "   Removes the installed products of this installer,\n"
    "   not its prerequisites, and extracts nothing\n"
    "/norestart, --no-restart\n"
    "   No .msi package restarts the computer by itself;\n"
    "   3010 is still returned when a restart is needed.\n"
    "   A program package needs its own switch for that\n"
    "   in its packed arguments\n"
    "-?, -h, /h, --help\n"
    "   Displays this help text and exit\n"
    "\n"
    "Examples:\n"
    "  %s --msiparams \"INSTALLDIR=\"\"C:\\Program Files\\Corvane\"\"\"\n"
    "  %s --extract -path C:\\Kelb\n"
    "  %s /quiet /norestart /log C:\\Windows\\Temp\\Corvane.log";

/** Characters that make a property name invalid (and a value quoted). */
static const char g_szStubBlanks[] = " \t\n\r";

/** Appends text to the property text, behind one space unless it is empty. */
static int stubAppendMsiArgs(STUB_SETTINGS *pSettings, const char *pszText)
{
    // Text whose quotes do not pair is refused before anything is appended, so the property text
    // only ever grows by balanced pieces.
    if (!StubAreMsiQuotesBalanced(pszText))
        return StubShowSyntaxError("The quotes in the MSI parameters do not pair up: %s", pszText);
    int rc = VINF_SUCCESS;
    // The separating space is added only when there is already text, so the first piece starts the
    // buffer with no leading blank.
    if (pSettings->szMsiArgs[0])
        rc = RTStrAppendTo(pSettings->szMsiArgs, sizeof(pSettings->szMsiArgs), " ");
    if (RT_SUCCESS(rc))
        rc = RTStrAppendTo(pSettings->szMsiArgs, sizeof(pSettings->szMsiArgs), pszText);
    // A failure of either append, the space or the text, ends in the same out-of-space message;
    // the nonzero result becomes main's exit code.
    if (RT_FAILURE(rc))
        return StubShowSyntaxError("Out of space for MSI parameters and properties");
    return 0;
}

/** The property text has no room for what was being added: that part is
 * taken back, and the command line refused. */
static int stubMsiArgsFull(STUB_SETTINGS *pSettings, size_t cchUsed)
{
    // Cutting the text back at the length it had before this property leaves the buffer as it was,
    // with no half-written property.
    pSettings->szMsiArgs[cchUsed] = '\0';
    return StubShowSyntaxError("Out of space for MSI parameters and properties");
}

/** --msi-prop: the option's value is the name, the next argument the value. */
static int stubAddMsiProperty(STUB_SETTINGS *pSettings, PRTGETOPTSTATE pGetState, PRTGETOPTUNION pValueUnion)
{
    // The option's own value is the property name: it must hold no blank, quote or '=' because it
    // is written unquoted in front of '='.
    const char *pszName = pValueUnion->psz;
    if (RTStrPBrk(pszName, g_szStubBlanks))
        return StubShowSyntaxError("The first argument to --msi-prop must not contain spaces: %s", pszName);
    if (RTStrPBrk(pszName, "\"="))
        return StubShowSyntaxError("The first argument to --msi-prop must not contain quotes or '=': %s", pszName);

    // The value is the argument after the name, fetched from the parser state as a plain string,
    // so "--msi-prop NAME VALUE" consumes both arguments.
    int rc = RTGetOptFetchValue(pGetState, pValueUnion, RTGETOPT_VAL_STRING);
    if (rc == VERR_GETOPT_REQUIRED_ARGUMENT_MISSING)
        return StubShowSyntaxError("--msi-prop takes two arguments, the 2nd is missing");
    if (RT_FAILURE(rc))
        return StubShowSyntaxError("Failed to get 2nd --msi-prop argument: %Rrc", rc);
    const char *pszValue = pValueUnion->psz;

    /* A value with blanks or quotes goes in quotes, each quote in it written
       twice: the installer then reads back exactly the value given, and the
       properties behind it stay properties of their own. */
    size_t cchUsed = strlen(pSettings->szMsiArgs);
    // Writing starts at the current terminator; pchEnd is the last byte of the buffer, which is
    // reserved for the final terminator.
    char *pch = &pSettings->szMsiArgs[cchUsed];
    char *const pchEnd = &pSettings->szMsiArgs[sizeof(pSettings->szMsiArgs) - 1];
    // The value is quoted when it holds a blank or a quote: "a b" becomes NAME="a b" and a"b
    // becomes NAME="a""b", while abc stays NAME=abc.
    bool const fQuote = RTStrPBrk(pszValue, " \t\n\r\"") != nullptr;
    // This writes the separator, the name, '=' and the opening quote if any; the buffer size
    // passed is the room up to and including pchEnd.
    ptrdiff_t const cch = RTFmtBufChecked(pch, (size_t)(pchEnd - pch) + 1, "%s%s=%s", cchUsed ? " " : "", pszName,
                                          fQuote ? "\"" : "");
    // A count under 2 is taken as no room for this start of the property, and the text is cut back
    // to cchUsed.
    if (cch < 2)
        return stubMsiArgsFull(pSettings, cchUsed);
    pch += cch;
    for (const char *pszIn = pszValue; *pszIn; pszIn++)
    {
        // Each character needs one byte, a quote two for its doubling, and they must end before
        // pchEnd so that the terminator still fits. With 2 bytes left before pchEnd, a quote fits
        // but a second one does not.
        if (pch + (*pszIn == '"' ? 2 : 1) > pchEnd)
            return stubMsiArgsFull(pSettings, cchUsed);
        if (*pszIn == '"')
            *pch++ = '"';
        *pch++ = *pszIn;
    }
    if (fQuote)
    {
        // The closing quote also needs a byte short of pchEnd, or the terminator would have no
        // place.
        if (pch >= pchEnd)
            return stubMsiArgsFull(pSettings, cchUsed);
        *pch++ = '"';
    }
    *pch = '\0';
    // Zero tells main to go on with the next option.
    return 0;
}

/** --path, --msi-log-file and --log: an empty value clears the path, any
 * other is made absolute now, from where the launcher was started, before
 * the extraction phase changes the current directory. */
static int stubSetPathOption(char (&szPath)[STUB_PATH_BUF_SIZE], const char *pszValue, const char *pszTooLong)
{
    // Clearing first means an empty value, and a failed conversion as well, leaves no path behind.
    szPath[0] = '\0';
    if (!*pszValue)
        return 0;
    // A relative value is resolved against the current directory at parsing time, so "--path out"
    // names out under the directory the launcher started in.
    int const rc = RTPathAbs(pszValue, szPath, sizeof(szPath));
    // pszTooLong is a format with one %Rrc, filled with the conversion's status.
    if (RT_FAILURE(rc))
        return StubShowSyntaxError(pszTooLong, rc);
    return 0;
}

/** Reports an option or parser result that the launcher does not accept. */
static int stubCommandLineError(int ch, PCRTGETOPTUNION pValueUnion)
{
    // In silent mode the runtime prints its own description of the option error to the console,
    // and its result is the exit code.
    if (g_fSilent)
        return RTGetOptPrintError(ch, pValueUnion);
    // An unknown option quotes the argument as given; every other parser result is shown as its
    // status code.
    if (ch == VERR_GETOPT_UNKNOWN_OPTION)
        return StubShowSyntaxError("Unknown option \"%s\"\n"
                                   "Please refer to the command line help by specifying \"-?\"\n"
                                   "to get more information.", pValueUnion->psz);
    return StubShowSyntaxError("Parameter parsing error: %Rrc\n"
                               "Please refer to the command line help by specifying \"-?\"\n"
                               "to get more information.", ch);
}

int main(int argc, char **argv)
{
    // The runtime is initialised before anything else, since the parser, messages and path calls
    // below all use it.
    int rc = RTR3InitExe(argc, &argv, RTR3INIT_FLAGS_DLL_SEARCH_SYSTEM);
    if (RT_FAILURE(rc))
        return RTMsgInitFailure(rc);

    STUB_SETTINGS Settings;
    // Zeroing leaves every flag false and every path and the property text empty.
    memset(&Settings, 0, sizeof(Settings));
    StubResetSecrets();
    // Certificates and the timestamp CA are installed unless an option turns them off.
    Settings.fInstallCertificates = true;
    Settings.fInstallTimestampCA  = true;
    // These globals decide how messages are shown, so they are reset before the first option can
    // report an error.
    g_fSilent    = false;
    g_cVerbosity = 0;

    RTGETOPTSTATE GetState;
    // Parsing starts at argv[1], skipping the program name, with no parser flags.
    rc = RTGetOptInit(&GetState, argc, argv, g_aStubOptions, RT_ELEMENTS(g_aStubOptions), 1, 0);
    if (RT_FAILURE(rc))
        return StubShowError("RTGetOptInit failed: %Rrc", rc);

    RTGETOPTUNION ValueUnion;
    int ch;
    // A zero result means the arguments are used up; every other result is an option value or a
    // parser status handled below.
    while ((ch = RTGetOpt(&GetState, &ValueUnion)) != 0)
    {
        // Reset for each option: a handler that has already reported an error returns its nonzero
        // result here, and the loop ends with it.
        int rcExit = 0;
        switch (ch)
        {
            case STUB_OPT_MSI_LOG_FILE:
                // The MSI log and the run log paths are made absolute at once, as they would be
                // resolved differently after the extraction phase changes directory.
                rcExit = stubSetPathOption(Settings.szMsiLogFile, ValueUnion.psz, "MSI log file path is too long (%Rrc)");
                break;

            case STUB_OPT_LOG:
                rcExit = stubSetPathOption(Settings.szRunLogFile, ValueUnion.psz, "Log file path is too long (%Rrc)");
                break;

            case STUB_OPT_PASSIVE:
                /* Unattended as a silent run, with the installer's progress bar. */
                g_fSilent = true;
                // Passive implies silent: messages go to the console while the installer shows
                // only its progress bar.
                Settings.fPassive = true;
                break;

            case STUB_OPT_NO_RESTART:
                Settings.fNoRestart = true;
                break;

            case STUB_OPT_INSTALLER_EXIT_CODES:
                Settings.fInstallerExitCodes = true;
                break;

            case STUB_OPT_HIDDEN_PROP:
                rc = StubAddHiddenProp(ValueUnion.psz);
                // A name the hidden-property list refuses gets the message about allowed
                // characters; any other failure is reported with its status.
                if (rc == VERR_INVALID_NAME)
                    rcExit = StubShowSyntaxError("--hidden-prop takes a property name (letters, digits, '_' and '.'),"
                                                 " not \"%s\"", ValueUnion.psz);
                else if (RT_FAILURE(rc))
                    rcExit = StubShowSyntaxError("--hidden-prop %s: %Rrc", ValueUnion.psz, rc);
                break;

            case STUB_OPT_ALLOW_SYSTEM_PER_USER:
                Settings.fAllowSystemPerUser = true;
                break;

            case STUB_OPT_UNINSTALL:
                Settings.fUninstall = true;
                break;

            // Arguments that are not options are taken as more MSI parameters, such as B=2 in
            // "--msiparams A=1 B=2".
            case VINF_GETOPT_NOT_OPTION:
                /* Operands continue the property text; they cannot start it. */
                if (!Settings.szMsiArgs[0])
                    return stubCommandLineError(ch, &ValueUnion);
                rcExit = stubAppendMsiArgs(&Settings, ValueUnion.psz);
                break;

            case 'P':
                rcExit = stubAddMsiProperty(&Settings, &GetState, &ValueUnion);
                break;

            case 'T':
                // Forcing implies installing; a later --no-install-timestamp-ca still clears
                // fInstallTimestampCA, but fForceTimestampCA stays set.
                Settings.fInstallTimestampCA = true;
                Settings.fForceTimestampCA   = true;
                break;

            case 'V':
                // Version returns at once with exit code 0: options after it are never parsed and
                // nothing is installed.
                StubShowInfo("Version: %u.%u.%ur%u",
                             KELB_VERSION_MAJOR, KELB_VERSION_MINOR, KELB_VERSION_BUILD, KELB_VERSION_REVISION);
                return 0;

            case 'c':
                Settings.fInstallCertificates = false;
                break;

            case 'f':
                Settings.fReinstall = true;
                // The reinstall properties go into the text at the place of the option, so
                // parameters given later follow them.
                rcExit = stubAppendMsiArgs(&Settings, "REINSTALLMODE=vomus REINSTALL=ALL");
                break;

            case 'h':
                // The format takes the title, four version numbers, then the program path once for
                // each of the three examples.
                StubShowInfo(g_szStubHelpFormat, KELB_PRODUCT_TITLE,
                             KELB_VERSION_MAJOR, KELB_VERSION_MINOR, KELB_VERSION_BUILD, KELB_VERSION_REVISION,
                             argv[0], argv[0], argv[0]);
                return 0;

            case 'l':
                Settings.fEnableLogging = true;
                break;

            case 'm':
                rcExit = stubAppendMsiArgs(&Settings, ValueUnion.psz);
                break;

            case 'p':
                rcExit = stubSetPathOption(Settings.szExtractPath, ValueUnion.psz, "Extraction path is too long (%Rrc)");
                break;

            case 'r':
                Settings.fIgnoreReboot = true;
                break;

            // Silent clears passive, so the later of the two options decides; the passive case
            // above sets both flags.
            case 's':
                /* The later of a silent and a passive option wins. */
                g_fSilent = true;
                Settings.fPassive = false;
                break;

            case 't':
                Settings.fInstallTimestampCA = false;
                break;

            case 'v':
                // Each --verbose adds one level.
                g_cVerbosity++;
                break;

            case 'x':
                Settings.fExtractOnly = true;
                break;

            default:
                return stubCommandLineError(ch, &ValueUnion);
        }
        // Any nonzero result from a handler stops parsing and becomes the exit code.
        if (rcExit)
            return rcExit;
    }

    /* The installer would write its log into the run log while the launcher
       writes the run log. */
    if (   Settings.szRunLogFile[0] && Settings.szMsiLogFile[0]
        && !RTStrCompareAsciiNoCase(Settings.szRunLogFile, Settings.szMsiLogFile))
        return StubShowSyntaxError("--log and --msi-log-file name the same file: %s", Settings.szRunLogFile);

    /* An uninstall neither reinstalls nor leaves the files behind. */
    if (Settings.fUninstall && (Settings.fReinstall || Settings.fExtractOnly))
        return StubShowSyntaxError("/uninstall cannot be combined with %s", Settings.fReinstall ? "--reinstall" : "--extract");

    /* msiexec's /passive tells the installer not to ask about a restart;
       /norestart suppresses the restart itself. Behind everything else, so
       that they win over the same properties given by hand. */
    if (Settings.fPassive && stubAppendMsiArgs(&Settings, "REBOOTPROMPT=S") != 0)
        return 2;
    if (Settings.fNoRestart && stubAppendMsiArgs(&Settings, "REBOOT=ReallySuppress") != 0)
        return 2;

    // With the settings complete and checked, the run sequence does the rest and its result is the
    // exit code.
    return StubRunSequence(&Settings);
}
