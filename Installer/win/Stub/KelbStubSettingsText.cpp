/*
 * The words for the refusals of the package settings check and the skip
 * condition syntax. kelb-pack and the tests link this; the launcher does not,
 * as every byte of it travels with each product: it says only that a
 * package's settings are damaged, and 'kelb-pack list' says why.
 */
#include "KelbStubCondSyntax.h"
#include "KelbStubPkgSettings.h"

// Maps a result of the package settings check to a phrase that reads as the end of a sentence
// whose subject is the settings, such as "has a reserved field that is not zero".
const char *StubPkgSettingsErrorText(STUBSETERR enmErr)
{
    // Indexed by the enum value, so the entries must stay in the order of STUBSETERR's members.
    // Sizing by STUBSETERR_COUNT rejects a surplus entry at compile time, but an entry left out
    // silently leaves a null pointer at the end.
    static const char * const s_apszTexts[STUBSETERR_COUNT] =
    {
        "is fine",
        "is shorter than its header",
        "is longer than a launcher reads",
        "does not begin with its magic",
        "has a version this launcher does not know",
        "gives a size other than its own",
        "asks for a setting this launcher does not know",
        "gives no success code",
        "has more codes in a list than a launcher reads",
        "gives exit codes without saying so in its flags",
        "has arguments longer than a launcher reads",
        "has a skip condition longer than a launcher reads",
        "has a list of hidden properties longer than a launcher reads",
        "gives a package scope this launcher does not know",
        "has a reserved field that is not zero",
        "has parts that do not add up to its size",
        "has a text with a terminator inside it",
        "has a text that is not terminated where its size ends",
        "has a text that is not valid UTF-8",
        "gives settings to a package that is not run",
        "gives a Windows Installer package arguments, exit codes or a setting of programs",
        "gives settings of Windows Installer packages (properties, a scope, a product code) to a package that is not one",
        "has a hidden property name that is empty or has a character other than letters, digits, '_' and '.'",
        "lists an exit code twice",
        "has a malformed skip condition",
        "has packed properties longer than a launcher reads",
        "has packed properties that are not public NAME=VALUE properties with quotes that pair up",
        "has a product code that is not a GUID in braces",
    };
    // The cast makes a negative value compare as a huge one, so out-of-range values of either sign
    // get the fallback text instead of reading outside the table. For example, -1 becomes
    // UINT_MAX, and STUBSETERR_COUNT itself also falls back.
    return (unsigned)enmErr < STUBSETERR_COUNT ? s_apszTexts[enmErr] : "has a fault this source does not know";
}

// The same mapping for results of the skip condition syntax check, with phrases that complete a
// sentence about the condition.
const char *StubCondErrorText(STUBCONDERR enmErr)
{
    // Must follow STUBCONDERR's order. The long folder entry is two adjacent literals that the
    // compiler joins into one string, so it still counts as a single entry.
    static const char * const s_apszTexts[STUBCONDERR_COUNT] =
    {
        "is fine",
        "is longer than a launcher reads",
        "contains a control character",
        "does not begin with msi-product:, reg:, reg32: or file:",
        "does not name a product code as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
        "does not begin its key with HKLM\\, HKCU\\, HKCR\\ or HKU\\",
        "names no key below its hive",
        "has a key that begins or ends with '\\'",
        "has a key with an empty component",
        "names no value after the key's ':'",
        "compares with a version that is not 1 to 4 dotted numbers",
        "names no file",
        "names a file that is not an absolute path, nor in one of the folders",
        ("names a folder other than %ProgramFiles%, %ProgramFiles(x86)%, %CommonProgramFiles% and %SystemRoot%, or"
         " one not at its start"),
        "has a folder name not followed by '\\'",
        "names a file with a character not allowed in paths",
    };
    // The same unsigned bound check as for the settings texts, so any value outside the table gets
    // the fallback phrase.
    return (unsigned)enmErr < STUBCONDERR_COUNT ? s_apszTexts[enmErr] : "has a fault this source does not know";
}
