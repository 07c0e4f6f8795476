/* kelb-pack: a package's own settings, from the command line to its SET_nn
 * record and back. */
#include "pkg-settings.h"
#include "text.h"

#include "KelbStubCondSyntax.h"
#include "KelbStubFormat.h"
#include "KelbStubMsiProps.h"
#include "KelbStubSecrets.h"
#include "display.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>

// The order must match s_apFields in kpPkgOption, which pairs each name with its field by index;
// the static_assert there checks only that the counts agree.
const char *const g_apszKpPkgOptions[9] =
{
    "--args", "--args-passive", "--success-codes", "--reboot-codes", "--skip-if", "--properties", "--hidden-properties",
    "--keep-on-uninstall", "--wait-for-children"
};

namespace {

// Stores the low 16 bits of u at off, low byte first, into bytes that must already exist (it
// indexes and never grows the vector): 0x1234 gives 34 12.
void putU16(std::vector<uint8_t> &Bytes, size_t off, size_t u)
{
    Bytes[off]     = (uint8_t)u;
    Bytes[off + 1] = (uint8_t)(u >> 8);
}

// Appends the four bytes lowest first, so 3010 (0x00000BC2) becomes C2 0B 00 00 at the end of the
// record.
void appendU32(std::vector<uint8_t> &Bytes, uint32_t u)
{
    for (int i = 0; i < 4; i++)
        Bytes.push_back((uint8_t)(u >> (8 * i)));
}

} /* anonymous namespace */

// Returns a reference into Options, so callers can both test and set the option. Name must be one
// of g_apszKpPkgOptions.
std::optional<std::string> &kpPkgOption(KP_PKG_OPTIONS &Options, const std::string &Name)
{
    /* In the order of g_apszKpPkgOptions. */
    static std::optional<std::string> KP_PKG_OPTIONS::* const s_apFields[] =
    {
        &KP_PKG_OPTIONS::Args, &KP_PKG_OPTIONS::ArgsPassive, &KP_PKG_OPTIONS::SuccessCodes, &KP_PKG_OPTIONS::RebootCodes,
        &KP_PKG_OPTIONS::SkipIf, &KP_PKG_OPTIONS::Properties, &KP_PKG_OPTIONS::HiddenProperties,
        &KP_PKG_OPTIONS::KeepOnUninstall, &KP_PKG_OPTIONS::WaitForChildren
    };
    static_assert(std::size(s_apFields) == std::size(g_apszKpPkgOptions), "a field for each option");
    size_t i = 0;
    // The search stops at the last index without comparing it, so the last field is returned
    // whenever no earlier name matches.
    while (i + 1 < std::size(s_apFields) && Name != g_apszKpPkgOptions[i])
        i++;
    return Options.*s_apFields[i];
}

// Walks the properties with StubNextMsiProp and copies the text unchanged, except that each hidden
// property's value bytes are replaced by STUB_SECRET_MASK. For example, "PASS=x USER=y" with
// hidden name "pass" becomes "PASS=" + mask + " USER=y".
std::string kpMaskProperties(const std::string &Props, const std::vector<std::string> &HiddenNames)
{
    // A name matches only when it has the same length and equal letters, ignoring case.
    auto isHidden = [&](const STUB_MSI_PROP &Prop) {
        for (const std::string &Name : HiddenNames)
            if (   Name.size() == Prop.cchName
                && std::equal(Name.begin(), Name.end(), Prop.pchName, [](char a, char b) {
                       // The cast to unsigned char keeps std::toupper defined for bytes above
                       // 0x7F.
                       return std::toupper((unsigned char)a) == std::toupper((unsigned char)b); }))
                return true;
        return false;
    };
    std::string Masked;
    const char *psz = Props.c_str();
    // Marks the end of the text already copied into Masked; it moves past each masked value.
    const char *pszDone = psz;
    STUB_MSI_PROP Prop;
    while (StubNextMsiProp(&psz, &Prop))
        if (isHidden(Prop))
        {
            // Copies everything from the last copied point up to the start of the hidden value,
            // which keeps the name and '='.
            Masked.append(pszDone, Prop.pchValue);
            Masked += STUB_SECRET_MASK;
            pszDone = Prop.pchValue + Prop.cchValue;
        }
    // Appends the rest after the last masked value; when no name matches, this is the whole text.
    return Masked + pszDone;
}

namespace {

/** Refuses a packed property text the installer would refuse or misread. */
bool checkProperties(const std::string &Props, std::string &Why)
{
    // StubCheckMsiPropText is given c_str(), which would stop at a zero byte and check only the
    // part before it.
    if (Props.find('\0') != std::string::npos)
        return Why = "contains a zero byte", false;
    // The limit counts the terminator, so a text of STUB_PKG_PROPS_MAX - 1 bytes is the longest
    // accepted.
    if (Props.size() >= STUB_PKG_PROPS_MAX)
        return Why = "is " + std::to_string(Props.size()) + " bytes; a launcher reads at most "
                   + std::to_string(STUB_PKG_PROPS_MAX - 1), false;
    const char *pchItem = nullptr;
    size_t cchItem = 0;
    // pchItem and cchItem point at the item that failed. They are used to name that item in the
    // message.
    STUBPROPERR const enmErr = StubCheckMsiPropText(Props.c_str(), &pchItem, &cchItem);
    std::string const Item = kpDisplayText(std::string(pchItem, cchItem));
    // The name is the item up to its first '='. When the item has no '=', the name is the whole
    // item.
    std::string const Name = Item.substr(0, Item.find('='));
    switch (enmErr)
    {
        case STUBPROPERR_OK:
            return true;
        case STUBPROPERR_QUOTES:
            Why = "has a quote that is not closed: the installer would read everything behind it as one value";
            break;
        case STUBPROPERR_NOT_PROPERTY:
            Why = "has '" + Item + "', which is not NAME=VALUE";
            break;
        case STUBPROPERR_NAME:
            Why = "has '" + Item + "': '" + Name + "' is not a property name (letters, digits, '_' and '.')";
            break;
        case STUBPROPERR_PRIVATE:
            Why = "has '" + Item + "': '" + Name + "' is a private property (it has a lower-case letter), which the"
                  " Windows Installer does not take from a command line; public properties are upper case";
            break;
    }
    return false;
}

} /* anonymous namespace */

// Splits on commas, and each item may be an optional '-' followed by 1 to 10 decimal digits. Codes
// is cleared first, so a list that is given replaces the caller's defaults. An empty text, or a
// trailing comma, yields an empty item and is refused.
bool kpParseCodeList(const std::string &Text, std::vector<uint32_t> &Codes, std::string &Why)
{
    Codes.clear();
    size_t off = 0;
    for (;;)
    {
        // find returns npos for the last item, and min turns that into the end of the text.
        size_t const offEnd = std::min(Text.find(',', off), Text.size());
        std::string const Item = Text.substr(off, offEnd - off);
        bool const fNegative = !Item.empty() && Item[0] == '-';
        std::string const Digits = fNegative ? Item.substr(1) : Item;
        uint64_t u = 0;
        // The 10-digit cap keeps u below 10^10, so the uint64_t accumulator cannot overflow.
        bool fOk = !Digits.empty() && Digits.size() <= 10;
        for (size_t i = 0; fOk && i < Digits.size(); i++)
        {
            fOk = Digits[i] >= '0' && Digits[i] <= '9';
            // After a non-digit, u holds a meaningless value, but fOk is already false, so the
            // loop ends and u is never used.
            u = u * 10 + (uint64_t)(Digits[i] - '0');
        }
        if (fOk)
            fOk = fNegative ? u >= 1 && u <= UINT64_C(0x80000000) : u <= UINT32_MAX;
        if (!fOk)
        {
            Why = Item.empty() ? "has an empty item" : "has '" + Item + "', which is not an exit code (0 to 4294967295,"
                                                       " or -2147483648 to -1)";
            return false;
        }
        // Converts by two's complement: -1 gives 0x100000000 - 1 = 4294967295, and -2147483648
        // gives 0x80000000.
        uint32_t const uCode = fNegative ? (uint32_t)(UINT64_C(0x100000000) - u) : (uint32_t)u;
        // Duplicates are compared after conversion, so "-1,4294967295" is refused as the same code
        // listed twice.
        if (std::find(Codes.begin(), Codes.end(), uCode) != Codes.end())
        {
            Why = "lists " + Item + " twice";
            return false;
        }
        Codes.push_back(uCode);
        // The count is checked after the push, so exactly STUB_PKG_CODES_MAX codes still pass.
        if (Codes.size() > STUB_PKG_CODES_MAX)
        {
            Why = "has more than " + std::to_string(STUB_PKG_CODES_MAX) + " codes";
            return false;
        }
        if (offEnd == Text.size())
            return true;
        off = offEnd + 1;
    }
}

// Prints each code as unsigned decimal, so a code parsed from -1 comes back as 4294967295. An
// empty list gives "".
std::string kpCodeListText(const std::vector<uint32_t> &Codes)
{
    std::string Text;
    for (uint32_t u : Codes)
    {
        if (!Text.empty())
            Text += ',';
        Text += std::to_string(u);
    }
    return Text;
}

bool kpMakePkgSettings(const KP_PKG_OPTIONS &Options, const std::string &Who, const std::string &FileName,
                       std::vector<uint8_t> &Record, KP_ERROR &Err, const KP_MSI_FACTS *pMsi)
{
    Record.clear();
    // pMsi counts only when it carries something to record: hidden names, a scope or a product
    // code.
    bool const fMsiFacts = pMsi && (!pMsi->HiddenProps.empty() || pMsi->enmScope != STUB_MSI_SCOPE_NONE || pMsi->ProductCode);
    // With nothing to record, Record stays empty and the call succeeds.
    if (!Options.any() && !fMsiFacts)
        return true;
    STUBPKGKIND const enmKind = StubGetPackageKind(FileName.c_str());
    // Every refusal goes through kpFail with KP_EXIT_REFUSED, and each message is prefixed by Who.
    auto refuse = [&](const std::string &Text) { return kpFail(Err, KP_EXIT_REFUSED, Who + ": " + Text); };
    std::string Why;
    std::string HiddenList;
    std::vector<std::string> HiddenNames;
    // The package's own hidden names come first, then the command-line names not already present.
    // std::find compares case exactly, so "Pass" and "PASS" are both kept.
    if (fMsiFacts)
        HiddenNames = pMsi->HiddenProps;
    if (Options.HiddenProperties)
        for (size_t off = 0;;)
        {
            size_t const offEnd = std::min(Options.HiddenProperties->find(',', off), Options.HiddenProperties->size());
            std::string const Name = Options.HiddenProperties->substr(off, offEnd - off);
            if (!StubIsMsiPropertyName(Name.data(), Name.size()))
                return refuse("--hidden-properties '" + kpDisplayText(*Options.HiddenProperties) + "': '"
                              + kpDisplayText(Name) + "' is not a property name (letters, digits, '_' and '.')");
            if (std::find(HiddenNames.begin(), HiddenNames.end(), Name) == HiddenNames.end())
                HiddenNames.push_back(Name);
            if (offEnd == Options.HiddenProperties->size())
                break;
            off = offEnd + 1;
        }
    // The names are joined with ';', the separator kpReadPkgSettings splits on when reading them
    // back.
    for (const std::string &Name : HiddenNames)
        HiddenList += (HiddenList.empty() ? "" : ";") + Name;
    if (HiddenList.size() >= STUB_PKG_HIDDEN_MAX)
        return refuse("its MsiHiddenProperties names " + std::to_string(HiddenList.size()) + " bytes of properties; a"
                      " launcher reads at most " + std::to_string(STUB_PKG_HIDDEN_MAX - 1));

    /* What the package's kind can use. */
    KP_PKG_OPTIONS Given = Options;
    // Given is a copy only because kpPkgOption needs a non-const object. For a .msi, only
    // --skip-if and the three Windows Installer options pass. For an .exe, every option passes
    // except those three. For any other kind, every option is refused.
    for (const char *pszOption : g_apszKpPkgOptions)
    {
        if (!kpPkgOption(Given, pszOption))
            continue;
        std::string const Option = pszOption;
        bool const fMsiOnly = Option == "--properties" || Option == "--hidden-properties" || Option == "--keep-on-uninstall";
        if (enmKind == STUBPKGKIND_OTHER)
            return refuse(Option + " does not apply to '" + FileName + "', which the launcher does not run (only .exe"
                          " and .msi packages run)");
        if (enmKind == STUBPKGKIND_MSI && Option != "--skip-if" && !fMsiOnly)
            return refuse(Option + " does not apply to the Windows Installer package '" + FileName + "' (only to .exe"
                          " packages)");
        if (enmKind == STUBPKGKIND_EXE && fMsiOnly)
            return refuse(Option + " does not apply to the program '" + FileName + "' (only to .msi packages)");
    }
    if (Options.Properties && !checkProperties(*Options.Properties, Why))
        return refuse("--properties '" + kpDisplayText(*Options.Properties) + "' " + Why);

    // These are the default lists. A list given on the command line replaces its default, and the
    // other list keeps its default.
    std::vector<uint32_t> Success = { 0 }, Reboot = { 3010, STUB_PKG_CODE_REBOOT_INITIATED };
    if (Options.SuccessCodes && !kpParseCodeList(*Options.SuccessCodes, Success, Why))
        return refuse("--success-codes '" + *Options.SuccessCodes + "' " + Why);
    if (Options.RebootCodes && !kpParseCodeList(*Options.RebootCodes, Reboot, Why))
        return refuse("--reboot-codes '" + *Options.RebootCodes + "' " + Why);
    // Both lists are written when either option is given, so the overlap check compares a given
    // list with the other's default. For example, "--success-codes 3010" alone is refused, because
    // 3010 is in the default reboot list.
    bool const fExitCodes = Options.SuccessCodes || Options.RebootCodes;
    if (fExitCodes)
        for (uint32_t u : Reboot)
            if (std::find(Success.begin(), Success.end(), u) != Success.end())
                return refuse("exit code " + std::to_string(u) + " is both a success code and a reboot code (--success-codes "
                              + kpCodeListText(Success) + ", --reboot-codes " + kpCodeListText(Reboot) + ")");
    for (const std::optional<std::string> *pArgs : { &Options.Args, &Options.ArgsPassive })
        if (*pArgs && (*pArgs)->size() >= STUB_PKG_ARGS_MAX)
            return refuse(std::string(pArgs == &Options.Args ? "--args" : "--args-passive") + " is "
                          + std::to_string((*pArgs)->size()) + " bytes; a launcher reads at most "
                          + std::to_string(STUB_PKG_ARGS_MAX - 1));
    if (Options.SkipIf)
    {
        STUB_CONDITION Cond;
        // A nonzero error refuses the condition. The byte count is added to the message only when
        // the text reaches STUB_PKG_CONDITION_MAX.
        if (STUBCONDERR const enmErr = StubParseCondition(Options.SkipIf->c_str(), &Cond))
            return refuse("--skip-if '" + *Options.SkipIf + "': the condition " + StubCondErrorText(enmErr)
                          + (Options.SkipIf->size() >= STUB_PKG_CONDITION_MAX
                             ? " (" + std::to_string(Options.SkipIf->size()) + " bytes, at most "
                               + std::to_string(STUB_PKG_CONDITION_MAX - 1) + ")"
                             : std::string()));
        // The parse above saw the text only up to the first zero byte, so a zero byte is refused
        // here separately.
        if (Options.SkipIf->find('\0') != std::string::npos)
            return refuse("--skip-if contains a zero byte");
    }

    /* The record, little-endian; a launcher older than version 2 still
       reads one with only version 1's settings. */
    std::optional<std::string> const ProductCode = fMsiFacts ? pMsi->ProductCode : std::nullopt;
    // The version is 3 when there are packed properties or a product code. It is 2 for MSI facts
    // or hidden names alone, and 1 otherwise. A .msi given only --skip-if and no pMsi gets version
    // 1.
    unsigned const uVersion = Options.Properties || ProductCode ? 3 : fMsiFacts || !HiddenList.empty() ? 2 : 1;
    // Index 0 is unused. Starting from a zeroed header of the chosen version's size leaves every
    // count and size field of an absent item at 0.
    static const size_t s_acbHeader[] = { 0, STUB_PKG_SETTINGS_V1_SIZE, STUB_PKG_SETTINGS_V2_SIZE, STUB_PKG_SETTINGS_V3_SIZE };
    Record.assign(s_acbHeader[uVersion], 0);
    static const char s_szMagic[] = STUB_PKG_SETTINGS_MAGIC;
    // sizeof includes the magic's terminating zero byte, which is copied too.
    std::copy(s_szMagic, s_szMagic + sizeof(s_szMagic), Record.begin());
    putU16(Record, offsetof(STUB_PKG_SETTINGS, uVersion), uVersion);
    // KeepOnUninstall and WaitForChildren are flags whose presence alone sets their bits; their
    // strings are never read.
    Record[offsetof(STUB_PKG_SETTINGS, fFlags)] = (uint8_t)(  (fExitCodes ? STUB_PKG_SETTINGS_F_EXIT_CODES : 0)
                                                           | (Options.KeepOnUninstall ? STUB_PKG_SETTINGS_F_KEEP_ON_UNINSTALL : 0)
                                                           | (Options.WaitForChildren ? STUB_PKG_SETTINGS_F_WAIT_FOR_CHILDREN : 0));
    // The code lists follow the header, success codes first, then reboot codes, 4 bytes each. For
    // example, "--success-codes 0,1638" with the default reboot list gives counts 2 and 2 and 16
    // bytes.
    if (fExitCodes)
    {
        Record[offsetof(STUB_PKG_SETTINGS, cSuccessCodes)] = (uint8_t)Success.size();
        Record[offsetof(STUB_PKG_SETTINGS, cRebootCodes)]  = (uint8_t)Reboot.size();
        for (const std::vector<uint32_t> *pList : { &Success, &Reboot })
            for (uint32_t u : *pList)
                appendU32(Record, u);
    }
    // Each 16-bit size field follows the one before. A size counts the terminating zero, so "abc"
    // gives 4. An absent text keeps size 0 and adds no bytes, and the texts appear in the order
    // args, args-passive, skip-if.
    size_t offSize = offsetof(STUB_PKG_SETTINGS, cbArgs);
    for (const std::optional<std::string> *pText : { &Options.Args, &Options.ArgsPassive, &Options.SkipIf })
    {
        if (*pText)
        {
            putU16(Record, offSize, (*pText)->size() + 1);
            Record.insert(Record.end(), (*pText)->begin(), (*pText)->end());
            Record.push_back(0);
        }
        offSize += 2;
    }
    std::optional<std::string> const Hidden = HiddenList.empty() ? std::nullopt : std::optional<std::string>(HiddenList);
    // fMsiFacts already makes the version at least 2, so the scope field exists in the header.
    if (uVersion >= 2 && fMsiFacts)
        Record[offsetof(STUB_PKG_SETTINGS, enmMsiScope)] = (uint8_t)pMsi->enmScope;
    offSize = offsetof(STUB_PKG_SETTINGS, cbHiddenProps);
    // The properties size sits 4 bytes past cbHiddenProps and the product code size 2 bytes
    // further on. These fields are written only when their text exists, and either text forces
    // version 3.
    for (const std::optional<std::string> *pText : { &Hidden, &Options.Properties, &ProductCode })
    {
        if (*pText)
        {
            putU16(Record, offSize, (*pText)->size() + 1);
            Record.insert(Record.end(), (*pText)->begin(), (*pText)->end());
            Record.push_back(0);
        }
        offSize += 2 + (pText == &Hidden ? 2 : 0);
    }
    // The total length is stored last, once every text has been appended.
    putU16(Record, offsetof(STUB_PKG_SETTINGS, cbRecord), Record.size());

    /* What the launcher will make of it, by its own check: anything it
     * would refuse (a text that is not UTF-8, say) is refused here. */
    STUB_PKG_SETTINGS_VIEW View;
    // On refusal Record keeps the bytes built so far, and the call reports failure.
    if (STUBSETERR const enmErr = StubCheckPkgSettings(Record.data(), Record.size(), enmKind, &View))
        return refuse(std::string("the launcher could not read these settings: the settings record ")
                      + StubPkgSettingsErrorText(enmErr));
    return true;
}

bool kpReadPkgSettings(const std::vector<uint8_t> *pRecord, const std::string &FileName, KP_PKG_SETTINGS &Settings,
                       std::string &Why)
{
    // Settings is reset, and the view starts from the launcher's defaults, which is all a null
    // record leaves.
    Settings = KP_PKG_SETTINGS();
    STUB_PKG_SETTINGS_VIEW View;
    StubInitPkgSettingsView(&View);
    if (pRecord)
    {
        /* An empty resource is a record too short to read, as for the launcher. */
        if (STUBSETERR const enmErr = StubCheckPkgSettings(pRecord->empty() ? (const void *)"" : pRecord->data(),
                                                           pRecord->size(), StubGetPackageKind(FileName.c_str()), &View))
        {
            Why = StubPkgSettingsErrorText(enmErr);
            return false;
        }
        Settings.fRecord = true;
        // The version is read from the raw record, little-endian, at the header's uVersion offset.
        Settings.uVersion = StubReadU16(pRecord->data() + offsetof(STUB_PKG_SETTINGS, uVersion));
    }
    Settings.fExitCodes = (View.fFlags & STUB_PKG_SETTINGS_F_EXIT_CODES) != 0;
    Settings.SuccessCodes.assign(View.auSuccessCodes, View.auSuccessCodes + View.cSuccessCodes);
    Settings.RebootCodes.assign(View.auRebootCodes, View.auRebootCodes + View.cRebootCodes);
    if (View.pszArgs)
        Settings.Args = View.pszArgs;
    if (View.pszArgsPassive)
        Settings.ArgsPassive = View.pszArgsPassive;
    if (View.pszSkipIf)
        Settings.SkipIf = View.pszSkipIf;
    // Splits the ';'-joined names back into a list: "A;B" gives {"A", "B"}.
    for (const char *psz = View.pszHiddenProps; psz;)
    {
        const char *pszEnd = std::strchr(psz, ';');
        Settings.HiddenProps.emplace_back(psz, pszEnd ? (size_t)(pszEnd - psz) : std::strlen(psz));
        psz = pszEnd ? pszEnd + 1 : nullptr;
    }
    Settings.enmMsiScope = View.enmMsiScope;
    if (View.pszProperties)
        Settings.Properties = View.pszProperties;
    if (View.pszProductCode)
        Settings.ProductCode = View.pszProductCode;
    Settings.fKeepOnUninstall = (View.fFlags & STUB_PKG_SETTINGS_F_KEEP_ON_UNINSTALL) != 0;
    Settings.fWaitForChildren = (View.fFlags & STUB_PKG_SETTINGS_F_WAIT_FOR_CHILDREN) != 0;
    return true;
}

bool kpReadLauncherPkgSettings(const std::string &Path, const std::vector<RES_ENTRY> &Entries, unsigned i,
                               const std::string &FileName, KP_PKG_SETTINGS &Settings, KP_ERROR &Err)
{
    // The resource name is built from the package index i.
    std::string const SettingsName = kpResourceName(STUB_PKG_SETTINGS_RES_FORMAT, i);
    const char *szName = SettingsName.c_str();
    RES_KEY Name;
    RES_KEY::fromAscii(szName, Name);
    /* Found as the launcher finds it: the name's only language, whichever. */
    std::string Problem;
    // A non-empty Problem means the lookup failed, which is a failure and not a missing record. A
    // null entry without a Problem means there is no record, and the defaults are used.
    const RES_ENTRY *pEntry = resFindNeutral(Entries, RES_KEY::id(RES_TYPE_RCDATA), Name, Problem);
    if (!Problem.empty())
        return kpFail(Err, KP_EXIT_FAILURE, "launcher '" + Path + "': " + Problem);
    /* One byte past the longest record a launcher reads is enough for the
     * check to call a longer one too long; the rest is never loaded. */
    std::vector<uint8_t> Bytes;
    // Only the first STUB_PKG_SETTINGS_MAX_SIZE + 1 bytes are read.
    if (pEntry && !resReadHead(pEntry->Data, (uint32_t)STUB_PKG_SETTINGS_MAX_SIZE + 1, Bytes, Err))
        return false;
    std::string Why;
    // Passing null when there is no entry yields the launcher's defaults with fRecord false.
    if (!kpReadPkgSettings(pEntry ? &Bytes : nullptr, FileName, Settings, Why))
        return kpFail(Err, KP_EXIT_FAILURE, "launcher '" + Path + "': package settings " + szName + " of '" + FileName
                      + "': the settings record " + Why);
    return true;
}
