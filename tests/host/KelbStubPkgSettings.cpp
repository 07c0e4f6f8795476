/* Tests of the package settings record check shared by the launcher and
 * kelb-pack. The records are spelt out byte by byte, little-endian, as a
 * launcher finds them in its resource, and each is checked at the end of its
 * own heap block, at every alignment, so that AddressSanitizer stops any
 * read past it. */
#include "KelbStubPkgSettings.h"
#include "KelbStubFormat.h"
#include "record-bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using recbytes::BYTES;
using recbytes::first;
using recbytes::with;
using CODES = std::vector<uint32_t>;
using TEXT = std::optional<std::string>;

using recbytes::appendTexts;
using recbytes::putU16;

/** The fields of a record; sizes and the flag follow from them unless set. */
struct FIELDS
{
    CODES                   Success;
    CODES                   Reboot;
    TEXT                    Args;
    TEXT                    ArgsPassive;
    TEXT                    SkipIf;
    // Bit 0 is the exit-code flag. record3 ORs more bits onto it: 2 is keep on uninstall and 4 is
    // wait for children.
    std::optional<uint32_t> fFlags;     /**< default: the exit code flag when a list is given */
};

// Builds a version 1 record in this order: the 24-byte header, the success codes, the reboot
// codes, then each text that is present. An empty optional leaves a text out. An empty string is
// still written and comes back as an empty text, not as none. The table's offsets rely on this
// order. For example, with no codes, "/S" takes bytes 24 to 26 and a passive "/P" takes bytes 27
// to 29.
BYTES record(CODES Success = {}, CODES Reboot = {}, TEXT Args = {}, TEXT ArgsPassive = {}, TEXT SkipIf = {},
             std::optional<uint32_t> fFlagsGiven = {})
{
    // The arguments are moved into one FIELDS value. fFlagsGiven stays unset unless a row wants
    // flags that disagree with its lists.
    FIELDS const F = { std::move(Success), std::move(Reboot), std::move(Args), std::move(ArgsPassive), std::move(SkipIf),
                       fFlagsGiven };
    // Bytes 0 to 7 are the magic with its terminator. Bytes 8 to 9 are the version, 10 to 11 the
    // size and 12 to 15 the flags. Bytes 16 and 17 are the two code counts, and 18 to 23 take the
    // three text sizes.
    BYTES Bytes = { 'K', 'e', 'l', 'b', 'P', 'k', 'g', 0, 1, 0, 0, 0, 0, 0, 0, 0,
                    (uint8_t)F.Success.size(), (uint8_t)F.Reboot.size(), 0, 0, 0, 0, 0, 0 };
    // With no flags given, bit 0 is set exactly when either list holds a code. Success { 0 } gives
    // 1; no lists give 0. Rows such as codes-without-flag pass 0 so that the flags and the lists
    // disagree.
    uint32_t const fFlags = F.fFlags ? *F.fFlags : (!F.Success.empty() || !F.Reboot.empty() ? 1u : 0u);
    // Writes the flags little-endian into bytes 12 to 15, lowest byte first.
    for (int i = 0; i < 4; i++)
        Bytes[12 + i] = (uint8_t)(fFlags >> (8 * i));
    // Success codes come first, then reboot codes, each as four little-endian bytes. Each code
    // therefore pushes every text behind it four bytes further on.
    for (const CODES *pList : { &F.Success, &F.Reboot })
        for (uint32_t u : *pList)
            for (int i = 0; i < 4; i++)
                Bytes.push_back((uint8_t)(u >> (8 * i)));
    // The three text sizes go into the 16-bit fields from byte 18 on: arguments, passive
    // arguments, then the skip condition. Each size counts the terminator, so "/S" has size 3,
    // which args-size-short and args-size-past-the-end change to 2 and 4.
    appendTexts(Bytes, 18, { &F.Args, &F.ArgsPassive, &F.SkipIf });
    // The size field is written last, once the record has its final length. It matches the byte
    // count unless a row edits it afterwards.
    putU16(Bytes, 10, (uint32_t)Bytes.size());
    return Bytes;
}

/** The record with bytes added behind it and its size field saying so. */
BYTES longer(BYTES Bytes, size_t cbMore)
{
    // The added bytes are zero. The size field is raised to cover them, so the size check passes
    // and only the check that the parts add up to the size can refuse such a record, as in
    // zero-bytes-behind.
    Bytes.resize(Bytes.size() + cbMore, 0);
    putU16(Bytes, 10, (uint32_t)Bytes.size());
    return Bytes;
}

/** The record with zero bytes behind it up to one byte more than a
 * launcher reads. */
BYTES oneTooLong(BYTES Bytes)
{
    // Pads the record to STUB_PKG_SETTINGS_MAX_SIZE + 1 bytes in all. The record must not already
    // be longer than that, or the size_t subtraction wraps.
    return longer(Bytes, STUB_PKG_SETTINGS_MAX_SIZE + 1 - Bytes.size());
}

/** A version 2 record: version 1's fields, then the hidden names and the
 * scope in the header and the names behind the other texts. */
BYTES record2(CODES Success = {}, CODES Reboot = {}, TEXT Args = {}, TEXT ArgsPassive = {}, TEXT SkipIf = {},
              TEXT Hidden = {}, uint8_t enmScope = 0, std::optional<uint32_t> fFlagsGiven = {})
{
    // Starts from the version 1 bytes with the same flags default, then reshapes them into version
    // 2 in place.
    BYTES Bytes = record(std::move(Success), std::move(Reboot), std::move(Args), std::move(ArgsPassive),
                         std::move(SkipIf), fFlagsGiven);
    // Only the low byte of the version changes; byte 9 stays zero.
    Bytes[8] = 2;
    // The four new header bytes go in at 24, ahead of the codes and texts. Bytes 24 to 25 take the
    // hidden names' size, 26 the scope and 27 a reserved byte. The header grows to 28 and every
    // later offset moves by four. The sizes at 18 to 23 are lengths, not offsets, so they need no
    // change.
    Bytes.insert(Bytes.begin() + 24, { 0, 0, enmScope, 0 });
    // The hidden names are appended behind all version 1 texts, and their size goes into bytes 24
    // to 25.
    appendTexts(Bytes, 24, { &Hidden });
    // Both the insert and the append lengthened the record, so the size field must be written
    // again here.
    putU16(Bytes, 10, (uint32_t)Bytes.size());
    return Bytes;
}

/** A version 3 record: version 2's, then the packed properties and the
 * product code in the header and behind the other texts. */
BYTES record3(TEXT Props, TEXT ProductCode, uint32_t fFlags = 0, TEXT Hidden = {}, uint8_t enmScope = 0,
              TEXT Args = {}, CODES Success = {})
{
    // No reboot codes, passive arguments or condition are passed, and the flags are left to
    // record's default. The fFlags loop below then ORs onto that default. For example, success { 0
    // } with fFlags 4 stores 5: the exit-code bit plus wait for children.
    BYTES Bytes = record2(std::move(Success), {}, std::move(Args), {}, {}, std::move(Hidden), enmScope);
    Bytes[8] = 3;
    for (int i = 0; i < 4; i++)
        Bytes[12 + i] = (uint8_t)(Bytes[12 + i] | (uint8_t)(fFlags >> (8 * i)));
    // Bytes 28 to 29 take the packed properties' size and 30 to 31 the product code's, making a
    // 32-byte header. With no other texts, properties "A=1" sit at 32 to 34 and their terminator
    // at 35, the byte v3-props-unterminated overwrites. A product code then starts at 36, so byte
    // 40 is its first '-'.
    Bytes.insert(Bytes.begin() + 28, { 0, 0, 0, 0 });
    appendTexts(Bytes, 28, { &Props, &ProductCode });
    putU16(Bytes, 10, (uint32_t)Bytes.size());
    return Bytes;
}

// Each reason is compared with StubPkgSettingsErrorText's output by EXPECT_STREQ, so the wording
// must match the checker's text exactly.
const char *const g_pszShort    = "is shorter than its header";
const char *const g_pszLong     = "is longer than a launcher reads";
const char *const g_pszMagic    = "does not begin with its magic";
const char *const g_pszVersion  = "has a version this launcher does not know";
const char *const g_pszSize     = "gives a size other than its own";
const char *const g_pszUnknown  = "asks for a setting this launcher does not know";
const char *const g_pszNoSucc   = "gives no success code";
const char *const g_pszMany     = "has more codes in a list than a launcher reads";
const char *const g_pszNoFlag   = "gives exit codes without saying so in its flags";
const char *const g_pszArgsLong = "has arguments longer than a launcher reads";
const char *const g_pszCondLong = "has a skip condition longer than a launcher reads";
const char *const g_pszParts    = "has parts that do not add up to its size";
const char *const g_pszInnerNul = "has a text with a terminator inside it";
const char *const g_pszUnterm   = "has a text that is not terminated where its size ends";
const char *const g_pszUtf8     = "has a text that is not valid UTF-8";
// g_pszNotRun is named for kinds that are never run. g_pszMsi is named when a .msi is given
// arguments, codes or, as v3-msi-wait shows, the wait-for-children flag.
const char *const g_pszNotRun   = "gives settings to a package that is not run";
const char *const g_pszMsi      = "gives a Windows Installer package arguments, exit codes or a setting of programs";
const char *const g_pszTwice    = "lists an exit code twice";
const char *const g_pszCond     = "has a malformed skip condition";
const char *const g_pszHidLong  = "has a list of hidden properties longer than a launcher reads";
const char *const g_pszScope    = "gives a package scope this launcher does not know";
const char *const g_pszReserved = "has a reserved field that is not zero";
// Hidden names, a scope, packed properties, a product code and the keep-on-uninstall flag are
// refused with this reason for an .exe and for other kinds alike, as v2-cab-scope and v3-cab-code
// show.
const char *const g_pszMsiOnly  = "gives settings of Windows Installer packages (properties, a scope, a product code) to a"
                                  " package that is not one";
const char *const g_pszPropLong = "has packed properties longer than a launcher reads";
const char *const g_pszProps    = "has packed properties that are not public NAME=VALUE properties with quotes that pair up";
const char *const g_pszCode     = "has a product code that is not a GUID in braces";
// Upper-case hex in braces is the form the product-code rows accept; v3-code-lower-case shows
// lower-case hex is refused. The skip condition in msi-skip-if takes mixed case.
const std::string g_Code        = "{12345678-ABCD-EF01-2345-6789ABCDEF01}";
const char *const g_pszHidNames = "has a hidden property name that is empty or has a character other than letters, digits,"
                                  " '_' and '.'";

// Used wherever a row needs some skip condition that the checker accepts.
const std::string g_Cond = "reg:HKLM\\Software\\Vendor\\Runtime:Version>=14.30";

// Returns c consecutive codes from uFirst; codes(3, 100) is { 100, 101, 102 }. The table pairs
// codes(32, 0) with codes(32, 100), so the two lists never share a code and only their length is
// under test.
CODES codes(size_t c, uint32_t uFirst)
{
    CODES List;
    for (size_t i = 0; i < c; i++)
        List.push_back(uFirst + (uint32_t)i);
    return List;
}

// One table row: a record, the package kind it is checked as, and either the reason it is refused
// or what the view must hold once accepted. The fields are in aggregate order, so a row that stops
// early leaves the later fields at their defaults.
struct SETTINGS_CASE
{
    const char *pszLabel;
    STUBPKGKIND enmKind;
    BYTES       Record;
    const char *pszReason = nullptr;    /**< nullptr: accepted */
    /* When accepted: what the view holds. */
    CODES       Success = {};
    CODES       Reboot = {};
    TEXT        Args = {};
    TEXT        ArgsPassive = {};
    TEXT        SkipIf = {};
    TEXT        Hidden = {};
    // Rows that give no scope expect STUB_MSI_SCOPE_NONE. A scope byte of 4 is still accepted and
    // reads back as STUB_MSI_SCOPE_UNKNOWN, while 5 and above are refused.
    unsigned    enmScope = STUB_MSI_SCOPE_NONE;
    TEXT        Props = {};
    TEXT        ProductCode = {};
    uint32_t    fFlags = UINT32_MAX;    /**< UINT32_MAX: not looked at */
};

// The lists a view holds when a record gives none, as the Defaults test checks.
const CODES g_DefSuccess = { 0 };
const CODES g_DefReboot  = { 3010, 1641 };

// Each row is checked at offsets 0 to 3 by the two table tests. Rows built by record2 or record3
// exercise versions 2 and 3; the rest exercise version 1.
const std::vector<SETTINGS_CASE> g_aCases =
{
    /* Records a launcher uses. */
    { "exe-everything", STUBPKGKIND_EXE,
      record( { 0, 1638 }, { 3010, 1641 }, "/install /quiet /norestart", "/install /passive /norestart", g_Cond ),
      nullptr, { 0, 1638 }, { 3010, 1641 }, "/install /quiet /norestart", "/install /passive /norestart", g_Cond },
    { "exe-args-only", STUBPKGKIND_EXE, record( {}, {}, "/S", {}, {} ),
      nullptr, g_DefSuccess, g_DefReboot, "/S", {}, {} },
    { "exe-empty-args", STUBPKGKIND_EXE, record( {}, {}, "", {}, {} ),
      nullptr, g_DefSuccess, g_DefReboot, "", {}, {} },
    { "exe-passive-only", STUBPKGKIND_EXE, record( {}, {}, {}, "/passive", {} ),
      nullptr, g_DefSuccess, g_DefReboot, {}, "/passive", {} },
    { "exe-codes-no-reboot", STUBPKGKIND_EXE, record( { 0 }, {}, {}, {}, {} ),
      nullptr, { 0 }, {}, {}, {}, {} },
    { "exe-negative-and-large-codes", STUBPKGKIND_EXE, record( { 0xffffffffu, 0x80070005u }, { 0x7fffffffu }, {}, {}, {} ),
      nullptr, { 0xffffffffu, 0x80070005u }, { 0x7fffffffu }, {}, {}, {} },
    { "exe-32-codes-each", STUBPKGKIND_EXE, record( codes(32, 0), codes(32, 100), {}, {}, {} ),
      nullptr, codes(32, 0), codes(32, 100), {}, {}, {} },
    { "exe-non-ascii-args", STUBPKGKIND_EXE, record( {}, {}, "/dir \"C:\\J\xc3\xb6rg \xe6\x97\xa5\" \xf0\x9f\x98\x80", {}, {} ),
      nullptr, g_DefSuccess, g_DefReboot, "/dir \"C:\\J\xc3\xb6rg \xe6\x97\xa5\" \xf0\x9f\x98\x80", {}, {} },
    { "exe-nothing", STUBPKGKIND_EXE, record(), nullptr, g_DefSuccess, g_DefReboot, {}, {}, {} },
    { "msi-skip-if", STUBPKGKIND_MSI, record( {}, {}, {}, {}, "msi-product:{12345678-ABCD-ef01-2345-6789abcdef01}" ),
      nullptr, g_DefSuccess, g_DefReboot, {}, {}, "msi-product:{12345678-ABCD-ef01-2345-6789abcdef01}" },
    { "cab-nothing", STUBPKGKIND_OTHER, record(), nullptr, g_DefSuccess, g_DefReboot, {}, {}, {} },
    { "longest-args-and-condition", STUBPKGKIND_EXE,
      record( codes(32, 0), codes(32, 100), std::string(STUB_PKG_ARGS_MAX - 1, 'a'), std::string(STUB_PKG_ARGS_MAX - 1, 'b'),
               "file:C:\\" + std::string(STUB_PKG_CONDITION_MAX - 1 - 8, 'c') ),
      nullptr, codes(32, 0), codes(32, 100), std::string(STUB_PKG_ARGS_MAX - 1, 'a'), std::string(STUB_PKG_ARGS_MAX - 1, 'b'),
      "file:C:\\" + std::string(STUB_PKG_CONDITION_MAX - 1 - 8, 'c') },
    /* Length. */
    { "empty", STUBPKGKIND_EXE, {}, g_pszShort },
    { "header-cut", STUBPKGKIND_EXE, first(record(), 23), g_pszShort },
    { "one-too-long", STUBPKGKIND_EXE, longer(record(), STUB_PKG_SETTINGS_MAX_SIZE - 24 + 1), g_pszLong },
    /* Magic, version, size field. */
    { "all-zero", STUBPKGKIND_EXE, BYTES(24, 0), g_pszMagic },
    { "options-magic", STUBPKGKIND_EXE, with(record(), 0, { 'K', 'e', 'l', 'b', 'O', 'p', 't' }), g_pszMagic },
    { "magic-unterminated", STUBPKGKIND_EXE, with(record(), 7, { '!' }), g_pszMagic },
    { "version-0", STUBPKGKIND_EXE, with(record(), 8, { 0, 0 }), g_pszVersion },
    { "version-4", STUBPKGKIND_EXE, with(record(), 8, { 4, 0 }), g_pszVersion },
    { "version-4-of-a-version-3", STUBPKGKIND_MSI, with(record3( "A=1", g_Code ), 8, { 4, 0 }), g_pszVersion },
    /* A version 2 record read as version 3: its first text stands where
       version 3's sizes are ("AB" reads as 16,961 bytes of properties). */
    { "version-3-of-a-version-2", STUBPKGKIND_MSI, with(record2( {}, {}, {}, {}, {}, "A", 1 ), 8, { 3, 0 }), g_pszShort },
    { "version-3-of-a-longer-version-2", STUBPKGKIND_MSI, with(record2( {}, {}, {}, {}, {}, "ABCDEF", 1 ), 8, { 3, 0 }),
      g_pszPropLong },
    { "version-big-endian", STUBPKGKIND_EXE, with(record(), 8, { 0, 1 }), g_pszVersion },
    { "size-field-short", STUBPKGKIND_EXE, with(record( {}, {}, "/S", {}, {} ), 10, { 24, 0 }), g_pszSize },
    { "size-field-big-endian", STUBPKGKIND_EXE, with(record(), 10, { 0, 24 }), g_pszSize },
    { "zero-bytes-behind", STUBPKGKIND_EXE, longer(record(), 4), g_pszParts },
    /* Flags and code counts. */
    { "flag-bit-3", STUBPKGKIND_EXE, record( {}, {}, {}, {}, {}, 8u ), g_pszUnknown },
    { "flag-bit-31-with-known", STUBPKGKIND_EXE, record( { 0 }, {}, {}, {}, {}, 0x80000001u ), g_pszUnknown },
    { "flag-without-success", STUBPKGKIND_EXE, record( {}, { 3010 }, {}, {}, {}, 1u ), g_pszNoSucc },
    { "codes-without-flag", STUBPKGKIND_EXE, record( { 0 }, {}, {}, {}, {}, 0u ), g_pszNoFlag },
    { "33-success-codes", STUBPKGKIND_EXE, record( codes(33, 0), {}, {}, {}, {} ), g_pszMany },
    { "33-reboot-codes", STUBPKGKIND_EXE, record( { 0 }, codes(33, 1), {}, {}, {} ), g_pszMany },
    { "args-one-too-long", STUBPKGKIND_EXE, record( {}, {}, std::string(STUB_PKG_ARGS_MAX, 'a'), {}, {} ), g_pszArgsLong },
    { "passive-one-too-long", STUBPKGKIND_EXE, record( {}, {}, {}, std::string(STUB_PKG_ARGS_MAX, 'a'), {} ), g_pszArgsLong },
    { "condition-one-too-long", STUBPKGKIND_EXE,
      record( {}, {}, {}, {}, "file:C:\\" + std::string(STUB_PKG_CONDITION_MAX - 8, 'c') ), g_pszCondLong },
    /* Parts against the size. */
    { "count-past-the-end", STUBPKGKIND_EXE, with(record( { 0 }, {}, {}, {}, {} ), 17, { 1 }), g_pszParts },
    { "args-size-past-the-end", STUBPKGKIND_EXE, with(record( {}, {}, "/S", {}, {} ), 18, { 4 }), g_pszParts },
    { "args-size-short", STUBPKGKIND_EXE, with(record( {}, {}, "/S", {}, {} ), 18, { 2 }), g_pszParts },
    /* Texts. */
    { "args-terminator-inside", STUBPKGKIND_EXE, with(record( {}, {}, "/S /Q", {}, {} ), 26, { 0 }), g_pszInnerNul },
    { "args-unterminated", STUBPKGKIND_EXE, with(record( {}, {}, "/S", {}, {} ), 26, { 'x' }), g_pszUnterm },
    { "passive-unterminated", STUBPKGKIND_EXE, with(record( {}, {}, "/S", "/P", {} ), 29, { 'x' }), g_pszUnterm },
    { "condition-unterminated", STUBPKGKIND_MSI, with(record( {}, {}, {}, {}, "file:C:\\x" ), 33, { 'y' }), g_pszUnterm },
    { "args-overlong-slash", STUBPKGKIND_EXE, record( {}, {}, "\xc0\xaf", {}, {} ), g_pszUtf8 },
    { "args-surrogate", STUBPKGKIND_EXE, record( {}, {}, "\xed\xa0\x80", {}, {} ), g_pszUtf8 },
    { "args-cut-sequence", STUBPKGKIND_EXE, record( {}, {}, "ab\xe6\x97", {}, {} ), g_pszUtf8 },
    { "args-past-10ffff", STUBPKGKIND_EXE, record( {}, {}, "\xf4\x90\x80\x80", {}, {} ), g_pszUtf8 },
    /* What the kind can use. */
    { "cab-skip-if", STUBPKGKIND_OTHER, record( {}, {}, {}, {}, "file:C:\\x" ), g_pszNotRun },
    { "cab-args", STUBPKGKIND_OTHER, record( {}, {}, "/S", {}, {} ), g_pszNotRun },
    { "cab-codes", STUBPKGKIND_OTHER, record( { 0 }, {}, {}, {}, {} ), g_pszNotRun },
    { "msi-args", STUBPKGKIND_MSI, record( {}, {}, "/S", {}, {} ), g_pszMsi },
    { "msi-passive", STUBPKGKIND_MSI, record( {}, {}, {}, "/P", {} ), g_pszMsi },
    { "msi-codes", STUBPKGKIND_MSI, record( { 0 }, { 3010 }, {}, {}, {} ), g_pszMsi },
    /* Codes. */
    { "success-twice", STUBPKGKIND_EXE, record( { 0, 5, 0 }, {}, {}, {}, {} ), g_pszTwice },
    { "reboot-twice", STUBPKGKIND_EXE, record( { 0 }, { 3010, 3010 }, {}, {}, {} ), g_pszTwice },
    { "in-both-lists", STUBPKGKIND_EXE, record( { 0, 3010 }, { 1641, 3010 }, {}, {}, {} ), g_pszTwice },
    /* The condition. */
    { "condition-malformed", STUBPKGKIND_EXE, record( {}, {}, {}, {}, "reg:HKXX\\Software" ), g_pszCond },
    { "condition-empty", STUBPKGKIND_MSI, record( {}, {}, {}, {}, "" ), g_pszCond },
    /* The first fault found is the one named, in the order above. */
    { "short-and-no-magic", STUBPKGKIND_EXE, BYTES(23, 'x'), g_pszShort },
    { "version-4-and-size-wrong", STUBPKGKIND_EXE, with(record(), 8, { 4, 0, 99, 0 }), g_pszVersion },
    { "unknown-flag-and-msi-args", STUBPKGKIND_MSI, record( {}, {}, "/S", {}, {}, 8u ), g_pszUnknown },
    { "unterminated-and-msi", STUBPKGKIND_MSI, with(record( {}, {}, "/S", {}, {} ), 26, { 'x' }), g_pszUnterm },
    { "msi-codes-and-twice", STUBPKGKIND_MSI, record( { 0, 0 }, {}, {}, {}, {} ), g_pszMsi },

    /* Version 2: the hidden property names and the scope of a .msi. */
    { "v2-msi-hidden-and-scope", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, "PASSWORD;API_KEY", 2 ),
      nullptr, g_DefSuccess, g_DefReboot, {}, {}, {}, "PASSWORD;API_KEY", STUB_MSI_SCOPE_PER_USER },
    { "v2-msi-skip-if-hidden-dual", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, "file:C:\\x", "Db.Key_2", 3 ),
      nullptr, g_DefSuccess, g_DefReboot, {}, {}, "file:C:\\x", "Db.Key_2", STUB_MSI_SCOPE_DUAL },
    { "v2-msi-scope-only", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, {}, 1 ),
      nullptr, g_DefSuccess, g_DefReboot, {}, {}, {}, {}, STUB_MSI_SCOPE_PER_MACHINE },
    { "v2-msi-scope-unknown", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, {}, 4 ),
      nullptr, g_DefSuccess, g_DefReboot, {}, {}, {}, {}, STUB_MSI_SCOPE_UNKNOWN },
    { "v2-exe-everything-of-v1", STUBPKGKIND_EXE, record2( { 0, 5 }, { 3010 }, "/S", "/P", g_Cond ),
      nullptr, { 0, 5 }, { 3010 }, "/S", "/P", g_Cond },
    { "v2-longest-hidden", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, std::string(STUB_PKG_HIDDEN_MAX - 1, 'H'), 1 ),
      nullptr, g_DefSuccess, g_DefReboot, {}, {}, {}, std::string(STUB_PKG_HIDDEN_MAX - 1, 'H'), STUB_MSI_SCOPE_PER_MACHINE },
    { "v2-longest-everything", STUBPKGKIND_EXE,
      oneTooLong(record2( codes(32, 0), codes(32, 100), std::string(STUB_PKG_ARGS_MAX - 1, 'a'),
                          std::string(STUB_PKG_ARGS_MAX - 1, 'b'),
                          "file:C:\\" + std::string(STUB_PKG_CONDITION_MAX - 1 - 8, 'c') )), g_pszLong },
    /* A version 1 record says nothing of them: codes behind its header are
       codes, not version 2's fields. */
    { "v1-codes-where-v2-fields-would-be", STUBPKGKIND_EXE, record( { 0x00030201u }, {}, {}, {}, {} ),
      nullptr, { 0x00030201u }, {}, {}, {}, {} },
    { "v2-header-cut", STUBPKGKIND_MSI, first(with(record2(), 10, { 27, 0 }), 27), g_pszShort },
    { "v2-scope-5", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, {}, 5 ), g_pszScope },
    { "v2-scope-255", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, {}, 255 ), g_pszScope },
    { "v2-reserved", STUBPKGKIND_MSI, with(record2( {}, {}, {}, {}, {}, {}, 1 ), 27, { 1 }), g_pszReserved },
    { "v2-hidden-one-too-long", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, std::string(STUB_PKG_HIDDEN_MAX, 'H') ),
      g_pszHidLong },
    { "v2-hidden-size-past-end", STUBPKGKIND_MSI, with(record2( {}, {}, {}, {}, {}, "AB" ), 24, { 4 }), g_pszParts },
    { "v2-hidden-unterminated", STUBPKGKIND_MSI, with(record2( {}, {}, {}, {}, {}, "AB" ), 30, { 'C' }), g_pszUnterm },
    { "v2-hidden-not-utf8", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, "A\xc0\xaf" ), g_pszUtf8 },
    { "v2-exe-hidden", STUBPKGKIND_EXE, record2( {}, {}, "/S", {}, {}, "PASSWORD" ), g_pszMsiOnly },
    { "v2-exe-scope", STUBPKGKIND_EXE, record2( {}, {}, {}, {}, {}, {}, 2 ), g_pszMsiOnly },
    { "v2-cab-scope", STUBPKGKIND_OTHER, record2( {}, {}, {}, {}, {}, {}, 1 ), g_pszMsiOnly },
    { "v2-hidden-empty", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, "" ), g_pszHidNames },
    { "v2-hidden-empty-name", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, "A;;B" ), g_pszHidNames },
    { "v2-hidden-trailing-separator", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, "A;" ), g_pszHidNames },
    { "v2-hidden-blank", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, "A; B" ), g_pszHidNames },
    { "v2-hidden-equals", STUBPKGKIND_MSI, record2( {}, {}, {}, {}, {}, "A=B" ), g_pszHidNames },
    { "v2-scope-and-msi-args", STUBPKGKIND_MSI, record2( {}, {}, "/S", {}, {}, {}, 9 ), g_pszScope },

    /* Version 3: packed properties, the product code, keep on uninstall
       (.msi) and wait for children (.exe). */
    { "v3-msi-everything", STUBPKGKIND_MSI,
      record3( "LICENSEKEY=ABC-123 ALLUSERS=1 SERVER=\"a \"\"b\"\" c\" EMPTY=\"\"", g_Code, 2u, "LICENSEKEY", 1 ),
      nullptr, g_DefSuccess, g_DefReboot, {}, {}, {}, "LICENSEKEY", STUB_MSI_SCOPE_PER_MACHINE,
      "LICENSEKEY=ABC-123 ALLUSERS=1 SERVER=\"a \"\"b\"\" c\" EMPTY=\"\"", g_Code,
      STUB_PKG_SETTINGS_F_KEEP_ON_UNINSTALL },
    { "v3-msi-product-code-only", STUBPKGKIND_MSI, record3( {}, g_Code ),
      nullptr, g_DefSuccess, g_DefReboot, {}, {}, {}, {}, STUB_MSI_SCOPE_NONE, {}, g_Code, 0 },
    { "v3-msi-blank-props", STUBPKGKIND_MSI, record3( " \t", {} ),
      nullptr, g_DefSuccess, g_DefReboot, {}, {}, {}, {}, STUB_MSI_SCOPE_NONE, " \t", {}, 0 },
    { "v3-exe-wait", STUBPKGKIND_EXE, record3( {}, {}, 4u, {}, 0, "/S", { 0 } ),
      nullptr, { 0 }, {}, "/S", {}, {}, {}, STUB_MSI_SCOPE_NONE, {}, {},
      STUB_PKG_SETTINGS_F_EXIT_CODES | STUB_PKG_SETTINGS_F_WAIT_FOR_CHILDREN },
    { "v1-exe-wait", STUBPKGKIND_EXE, record( {}, {}, {}, {}, {}, 4u ),
      nullptr, g_DefSuccess, g_DefReboot, {}, {}, {}, {}, STUB_MSI_SCOPE_NONE, {}, {},
      STUB_PKG_SETTINGS_F_WAIT_FOR_CHILDREN },
    { "v3-longest-props", STUBPKGKIND_MSI, record3( "A=" + std::string(STUB_PKG_PROPS_MAX - 3, 'v'), g_Code ),
      nullptr, g_DefSuccess, g_DefReboot, {}, {}, {}, {}, STUB_MSI_SCOPE_NONE,
      "A=" + std::string(STUB_PKG_PROPS_MAX - 3, 'v'), g_Code, 0 },
    { "v3-header-cut", STUBPKGKIND_MSI, first(with(record3( {}, {} ), 10, { 31, 0 }), 31), g_pszShort },
    { "v3-props-one-too-long", STUBPKGKIND_MSI, record3( "A=" + std::string(STUB_PKG_PROPS_MAX - 2, 'v'), {} ),
      g_pszPropLong },
    { "v3-props-unterminated", STUBPKGKIND_MSI, with(record3( "A=1", {} ), 35, { 'x' }), g_pszUnterm },
    { "v3-code-inner-terminator", STUBPKGKIND_MSI, with(record3( {}, g_Code ), 40, { 0 }), g_pszInnerNul },
    { "v3-props-open-quote", STUBPKGKIND_MSI, record3( "A=\"1 REBOOT=Force", {} ), g_pszProps },
    { "v3-props-private", STUBPKGKIND_MSI, record3( "ALLUSERS=1 InstallDir=C:\\x", {} ), g_pszProps },
    { "v3-props-switch", STUBPKGKIND_MSI, record3( "ALLUSERS=1 /quiet", {} ), g_pszProps },
    { "v3-props-bad-name", STUBPKGKIND_MSI, record3( "A-B=1", {} ), g_pszProps },
    { "v3-props-no-name", STUBPKGKIND_MSI, record3( "=1", {} ), g_pszProps },
    { "v3-code-lower-case", STUBPKGKIND_MSI, record3( {}, "{12345678-abcd-EF01-2345-6789ABCDEF01}" ), g_pszCode },
    { "v3-code-no-braces", STUBPKGKIND_MSI, record3( {}, "12345678-ABCD-EF01-2345-6789ABCDEF0123" ), g_pszCode },
    { "v3-code-short", STUBPKGKIND_MSI, record3( {}, "{12345678-ABCD-EF01-2345-6789ABCDEF0}" ), g_pszCode },
    { "v3-code-long", STUBPKGKIND_MSI, record3( {}, g_Code + "0" ), g_pszCode },
    { "v3-code-dash-moved", STUBPKGKIND_MSI, record3( {}, "{1234567-8ABCD-EF01-2345-6789ABCDEF01}" ), g_pszCode },
    { "v3-exe-props", STUBPKGKIND_EXE, record3( "A=1", {} ), g_pszMsiOnly },
    { "v3-exe-code", STUBPKGKIND_EXE, record3( {}, g_Code ), g_pszMsiOnly },
    { "v3-exe-keep", STUBPKGKIND_EXE, record3( {}, {}, 2u ), g_pszMsiOnly },
    { "v3-msi-wait", STUBPKGKIND_MSI, record3( {}, g_Code, 4u ), g_pszMsi },
    { "v3-cab-wait", STUBPKGKIND_OTHER, record3( {}, {}, 4u ), g_pszNotRun },
    { "v3-cab-code", STUBPKGKIND_OTHER, record3( {}, g_Code ), g_pszMsiOnly },
};

// An absent expectation requires a null pointer; a present one requires a non-null pointer with
// equal contents. ASSERT_NE returns from this helper only, so expectCheck goes on to its other
// checks.
void expectText(const char *psz, const TEXT &Expected, const char *pszWhat)
{
    if (!Expected)
        EXPECT_EQ(psz, nullptr) << pszWhat;
    else
    {
        ASSERT_NE(psz, nullptr) << pszWhat;
        EXPECT_EQ(std::string(psz), *Expected) << pszWhat;
    }
}

// The record is placed offInBlock bytes into a heap block that ends exactly where the record ends.
// Any read past the record's last byte therefore leaves the block.
void expectCheck(const SETTINGS_CASE &Case, size_t offInBlock)
{
    SCOPED_TRACE(std::string(Case.pszLabel) + " at offset " + std::to_string(offInBlock));
    size_t const cb = Case.Record.size();
    // The block is offInBlock + cb bytes. With cb 0 the copy below is skipped, since an empty
    // vector's data() may be null.
    std::unique_ptr<uint8_t[]> pbBlock(new uint8_t[offInBlock + cb]);
    // The bytes ahead of the record are given a fixed value so the block holds no uninitialised
    // memory.
    std::memset(pbBlock.get(), 0xee, offInBlock);
    if (cb)
        std::memcpy(pbBlock.get() + offInBlock, Case.Record.data(), cb);
    const uint8_t *pbRecord = pbBlock.get() + offInBlock;

    STUB_PKG_SETTINGS_VIEW View;
    // Filling the view with 0xa5 first shows up any field the checker leaves unwritten.
    std::memset(&View, 0xa5, sizeof(View));
    STUBSETERR const enmErr = StubCheckPkgSettings(pbRecord, cb, Case.enmKind, &View);
    // An accepted record maps to nullptr, matching the rows whose pszReason is left out.
    const char *pszReason = enmErr == STUBSETERR_OK ? nullptr : StubPkgSettingsErrorText(enmErr);
    EXPECT_STREQ(pszReason, Case.pszReason);
    STUB_PKG_SETTINGS_VIEW Defaults;
    // This fill byte differs from View's, so the comparison below passes only if both calls write
    // every byte of the view the same way.
    std::memset(&Defaults, 0x5a, sizeof(Defaults));
    StubInitPkgSettingsView(&Defaults);
    if (pszReason)
    {
        // A refusal must leave exactly the defaults that StubInitPkgSettingsView gives, with
        // nothing from the partly read record.
        EXPECT_EQ(std::memcmp(&View, &Defaults, sizeof(View)), 0) << "not the defaults after a refusal";
        return;
    }
    // Each list is rebuilt as a vector from its array and count, so both the order and the number
    // of codes must match.
    EXPECT_EQ(CODES(View.auSuccessCodes, View.auSuccessCodes + View.cSuccessCodes), Case.Success);
    EXPECT_EQ(CODES(View.auRebootCodes, View.auRebootCodes + View.cRebootCodes), Case.Reboot);
    expectText(View.pszArgs, Case.Args, "arguments");
    expectText(View.pszArgsPassive, Case.ArgsPassive, "passive arguments");
    expectText(View.pszSkipIf, Case.SkipIf, "skip condition");
    expectText(View.pszHiddenProps, Case.Hidden, "hidden properties");
    EXPECT_EQ(View.enmMsiScope, Case.enmScope);
    expectText(View.pszProperties, Case.Props, "packed properties");
    expectText(View.pszProductCode, Case.ProductCode, "product code");
    // Rows that leave fFlags at UINT32_MAX skip this check. Only the version 3 rows and
    // v1-exe-wait set it.
    if (Case.fFlags != UINT32_MAX)
        EXPECT_EQ(View.fFlags, Case.fFlags);
    /* The texts are the record's own bytes, not copies. */
    for (const char *psz : { View.pszArgs, View.pszArgsPassive, View.pszSkipIf, View.pszHiddenProps, View.pszProperties,
                             View.pszProductCode })
        if (psz)
            EXPECT_TRUE((const uint8_t *)psz >= pbRecord && (const uint8_t *)psz < pbRecord + cb);
}

TEST(StubCheckPkgSettings, Table)
{
    for (const SETTINGS_CASE &Case : g_aCases)
        expectCheck(Case, 0);
}

TEST(StubCheckPkgSettings, TableUnaligned)
{
    // Offsets 1 to 3 put the record, and with it every 16- and 32-bit field, at each misalignment.
    for (const SETTINGS_CASE &Case : g_aCases)
        for (size_t off : { 1, 2, 3 })
            expectCheck(Case, off);
}

/* Every record cut short anywhere is refused, never read past its end. */
TEST(StubCheckPkgSettings, EveryPrefixOfAGoodRecordIsRefused)
{
    // Has both code lists and all three texts, so the cuts below fall in the header, in the codes
    // and inside each text.
    BYTES const Full = record( { 0, 1638 }, { 3010 }, "/install /quiet", "/install /passive", g_Cond );
    for (size_t cb = 0; cb < Full.size(); cb++)
    {
        SCOPED_TRACE(cb);
        // At least one byte is allocated so the pointer names a real block even for cb 0. Only cb
        // bytes are copied, and cb is the size passed.
        std::unique_ptr<uint8_t[]> pb(new uint8_t[cb ? cb : 1]);
        std::memcpy(pb.get(), Full.data(), cb);
        STUB_PKG_SETTINGS_VIEW View;
        // Only the refusal is checked here, not the view.
        EXPECT_NE(StubCheckPkgSettings(pb.get(), cb, STUBPKGKIND_EXE, &View), STUBSETERR_OK);
    }
}

/* The same for a version 2 record with every text. */
TEST(StubCheckPkgSettings, EveryPrefixOfAGoodVersion2RecordIsRefused)
{
    // Holds a condition and hidden names but no codes or arguments, and is checked as a .msi,
    // since hidden names and a scope are refused for other kinds.
    BYTES const Full = record2( {}, {}, {}, {}, g_Cond, "PASSWORD;TOKEN", STUB_MSI_SCOPE_DUAL );
    STUB_PKG_SETTINGS_VIEW View;
    // The whole record must be accepted first, so each refusal below comes from the cut alone.
    ASSERT_EQ(StubCheckPkgSettings(Full.data(), Full.size(), STUBPKGKIND_MSI, &View), STUBSETERR_OK);
    for (size_t cb = 0; cb < Full.size(); cb++)
    {
        SCOPED_TRACE(cb);
        std::unique_ptr<uint8_t[]> pb(new uint8_t[cb ? cb : 1]);
        std::memcpy(pb.get(), Full.data(), cb);
        EXPECT_NE(StubCheckPkgSettings(pb.get(), cb, STUBPKGKIND_MSI, &View), STUBSETERR_OK);
    }
}

TEST(StubCheckPkgSettings, Defaults)
{
    STUB_PKG_SETTINGS_VIEW View;
    std::memset(&View, 0xa5, sizeof(View));
    StubInitPkgSettingsView(&View);
    // These are also the values that expectCheck requires after every refusal.
    EXPECT_EQ(View.fFlags, 0u);
    EXPECT_EQ(CODES(View.auSuccessCodes, View.auSuccessCodes + View.cSuccessCodes), g_DefSuccess);
    EXPECT_EQ(CODES(View.auRebootCodes, View.auRebootCodes + View.cRebootCodes), g_DefReboot);
    EXPECT_EQ(View.pszArgs, nullptr);
    EXPECT_EQ(View.pszArgsPassive, nullptr);
    EXPECT_EQ(View.pszSkipIf, nullptr);
    EXPECT_EQ(View.pszHiddenProps, nullptr);
    EXPECT_EQ(View.enmMsiScope, STUB_MSI_SCOPE_NONE);
}

TEST(StubGetPackageKind, Suffixes)
{
    // The kind follows the name's last suffix, in any case. ".exe" alone is still an .exe. "exe"
    // with no dot, "a.ex", "a.msix", "x.exe.cab" and the empty name are other kinds.
    struct { const char *pszName; STUBPKGKIND enmKind; } const aCases[] =
    {
        { "Product.msi", STUBPKGKIND_MSI }, { "P.MSI", STUBPKGKIND_MSI }, { "vc_redist.x64.exe", STUBPKGKIND_EXE },
        { "SETUP.ExE", STUBPKGKIND_EXE }, { "data.cab", STUBPKGKIND_OTHER }, { "x.exe.cab", STUBPKGKIND_OTHER },
        { "exe", STUBPKGKIND_OTHER }, { ".exe", STUBPKGKIND_EXE }, { "a.ex", STUBPKGKIND_OTHER }, { "", STUBPKGKIND_OTHER },
        { "a.msix", STUBPKGKIND_OTHER },
    };
    for (const auto &Case : aCases)
        EXPECT_EQ(StubGetPackageKind(Case.pszName), Case.enmKind) << Case.pszName;
}

} /* anonymous namespace */
