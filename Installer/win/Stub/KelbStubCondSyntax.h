/*
 * The syntax of a package's skip condition (kelb-pack build --skip-if),
 * shared by the launcher (which reads it from the package's settings and
 * evaluates it) and kelb-pack (which refuses a malformed one before packing),
 * so that both read every condition the same way:
 *
 *   msi-product:{GUID}                       that product is installed
 *   reg:HIVE\KEY                             the key exists (64-bit view)
 *   reg:HIVE\KEY:VALUE                       the value exists
 *   reg:HIVE\KEY:VALUE>=VERSION              its data, as dotted numbers, is at least VERSION
 *   reg:HIVE\KEY:VALUE=DATA                  its data is DATA
 *   reg32:...                                the same in the 32-bit view
 *   file:PATH                                a file or directory is there
 *
 * HIVE is HKLM, HKCU, HKCR or HKU. The key ends at the first ':', the value
 * name at the first '=' (">=" for a version). PATH is absolute: it begins
 * with a drive ("C:\"), "\\" or one of the folders %ProgramFiles%,
 * %ProgramFiles(x86)%, %CommonProgramFiles% and %SystemRoot%; no other '%'.
 *
 * Compiled into the launcher, which has no C runtime: plain loops only.
 */
#ifndef KELB_STUB_COND_SYNTAX_H
#define KELB_STUB_COND_SYNTAX_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef enum STUBCONDKIND
{
    STUBCONDKIND_MSI_PRODUCT = 1,
    STUBCONDKIND_REG,
    STUBCONDKIND_FILE
} STUBCONDKIND;

typedef enum STUBCONDHIVE
{
    STUBCONDHIVE_HKLM = 1,
    STUBCONDHIVE_HKCU,
    STUBCONDHIVE_HKCR,
    STUBCONDHIVE_HKU
} STUBCONDHIVE;

typedef enum STUBCONDTEST
{
    STUBCONDTEST_EXISTS = 1,
    STUBCONDTEST_VERSION_AT_LEAST,
    STUBCONDTEST_EQUALS
} STUBCONDTEST;

/** The folders a file condition may begin with, in the order of
 * g_apszStubCondFolders. */
typedef enum STUBCONDFOLDER
{
    STUBCONDFOLDER_PROGRAM_FILES = 0,
    STUBCONDFOLDER_PROGRAM_FILES_X86,
    STUBCONDFOLDER_COMMON_PROGRAM_FILES,
    STUBCONDFOLDER_SYSTEM_ROOT,
    STUBCONDFOLDER_COUNT
} STUBCONDFOLDER;

/** Most parts of a version. */
#define STUB_COND_VERSION_PARTS 4

/** A parsed condition; its texts point into the condition text. */
typedef struct STUB_CONDITION
{
    STUBCONDKIND    enmKind;
    /** The product code with its braces, the key below the hive, or the path
     * with its folder names. */
    const char     *pchText;
    size_t          cchText;
    /* Registry conditions. */
    bool            f32BitView;
    STUBCONDHIVE    enmHive;
    STUBCONDTEST    enmTest;
    /** The value name; none (0) for the key alone. */
    const char     *pchValue;
    size_t          cchValue;
    /** The text after "=" or ">=". */
    const char     *pchData;
    size_t          cchData;
    /** The version after ">=". */
    uint32_t        auVersion[STUB_COND_VERSION_PARTS];
    unsigned        cVersionParts;
} STUB_CONDITION;

/** Why a condition is refused; StubCondErrorText says it in words. */
typedef enum STUBCONDERR
{
    STUBCONDERR_OK = 0,
    STUBCONDERR_TOO_LONG,
    STUBCONDERR_CONTROL,
    STUBCONDERR_PREFIX,
    STUBCONDERR_PRODUCT,
    STUBCONDERR_HIVE,
    STUBCONDERR_NO_KEY,
    STUBCONDERR_KEY_ENDS,
    STUBCONDERR_KEY_EMPTY_PART,
    STUBCONDERR_NO_VALUE,
    STUBCONDERR_VERSION,
    STUBCONDERR_NO_FILE,
    STUBCONDERR_RELATIVE,
    STUBCONDERR_FOLDER,
    STUBCONDERR_FOLDER_SEPARATOR,
    STUBCONDERR_PATH_CHAR,
    STUBCONDERR_COUNT
} STUBCONDERR;

/**
 * Parses a zero-terminated condition; reads nothing past its terminator.
 *
 * @returns STUBCONDERR_OK when the launcher can evaluate it, with *pCond
 *          filled in; otherwise why not (*pCond then all zero).
 */
STUBCONDERR StubParseCondition(const char *pszCondition, STUB_CONDITION *pCond);

/** A short English text of a refusal, to follow "the condition " in a
 * message (KelbStubSettingsText.cpp: kelb-pack's, the launcher needs none). */
const char *StubCondErrorText(STUBCONDERR enmErr);

/** Parses cch bytes of dotted decimal numbers ("14.38.33135.0"), 1 to
 * STUB_COND_VERSION_PARTS of them, each at most 4294967295, into pauParts;
 * false for anything else. */
bool StubParseVersion(const char *pch, size_t cch, uint32_t *pauParts, unsigned *pcParts);

/** Compares two versions part by part, a missing part counting as 0:
 * negative, zero or positive as the first is lower, equal or higher. */
int  StubCompareVersions(const uint32_t *pau1, unsigned c1, const uint32_t *pau2, unsigned c2);

/** The folder names, "%ProgramFiles%" and so on, by STUBCONDFOLDER. */
extern const char * const g_apszStubCondFolders[STUBCONDFOLDER_COUNT];

/** When the cch bytes at pch begin with a folder name (in any case), its
 * length, with *penmFolder set; else 0. */
size_t StubMatchCondFolder(const char *pch, size_t cch, STUBCONDFOLDER *penmFolder);

#endif /* KELB_STUB_COND_SYNTAX_H */
