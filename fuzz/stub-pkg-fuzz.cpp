/*
 * Fuzz target of the launcher's package reading: arbitrary manifest, header
 * and payload bytes (see stub-pkg-fuzz-input.h) become the resources of the
 * host's resource table, each an exactly sized heap copy so that
 * AddressSanitizer reports any read past a resource. The launcher's own
 * functions then read them in the order of its extraction loop, up to where
 * it would create the files:
 * - the package count, from a manifest that is whole;
 * - a header only when it is whole and both names end within their fields;
 * - every path it would write lies directly in the extraction directory: the
 *   directory, then one component that holds no separator, drive or stream
 *   colon and is not "." or "..";
 * - the payload written is a registered resource, with that resource's size;
 * - a package's settings are the defaults without a settings resource; a
 *   record that is used lies whole in its resource, with its texts
 *   terminated inside it, code lists of a size the format allows and none
 *   twice, nothing its kind of package cannot use, and a skip condition that
 *   parses, its parts inside the text; a refused one is reported in one box,
 *   leaves the defaults and ends the run;
 * - a refused manifest, header or path is reported in one box and ends the
 *   run, as a missing payload ends it.
 * Any broken rule traps.
 */
#include "KelbStub.h"
#include "KelbStubPkgName.h"
#include "KelbStubCondSyntax.h"
#include "stub-pkg-fuzz-input.h"

#include <tulo/err.h>
#include <tulo/stream.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

#define CHECK(expr) do { if (!(expr)) __builtin_trap(); } while (0)

namespace {

/** Resources of one input: the manifest, then a header, a payload and (with
 * STUBPKGFUZZ_F_SETTINGS) a settings record per package. */
#define FUZZ_MAX_RESOURCES  (1 + 3 * 256)

struct FUZZRES
{
    const uint8_t *pb;      /**< The registered copy; null when absent. */
    size_t         cb;
};

unsigned g_cBoxes;

/** The extraction directory of each STUBPKGFUZZ_DIR_XXX. */
char g_aszDirs[4][STUB_PATH_BUF_SIZE];

const char g_szUniqueTemplate[] = "XXXXXXXXXXXXXXXXXXXXXXXX";

/** The path lies directly in pszDir: the directory, a separator unless the
 * directory ends in one, then one component that Windows too reads as a file
 * name in that directory. Returns that component. */
const char *checkInsideDir(const char *pszPath, const char *pszDir)
{
    size_t const cchDir = strlen(pszDir);
    CHECK(cchDir > 0 && !strncmp(pszPath, pszDir, cchDir));
    const char *pszName = &pszPath[cchDir];
    if (pszDir[cchDir - 1] != '/')
    {
        CHECK(*pszName == '/');
        pszName++;
    }
    CHECK(*pszName != '\0');
    CHECK(!strpbrk(pszName, "/\\:"));
    CHECK(strcmp(pszName, ".") && strcmp(pszName, ".."));
    return pszName;
}

/** The text lies inside the resource and ends there. */
void checkTextInside(const char *psz, const FUZZRES &Res)
{
    const uint8_t *pb = (const uint8_t *)psz;
    CHECK(pb >= Res.pb && pb < Res.pb + Res.cb);
    CHECK(memchr(pb, '\0', (size_t)(Res.pb + Res.cb - pb)));
}

/** A package's settings, read as the launcher reads them before it extracts:
 * returns false when they were refused (which ends the run). */
bool checkSettings(unsigned i, const STUB_PKG_HEADER *pHeader, const FUZZRES *pRes)
{
    unsigned const cBoxes = g_cBoxes;
    STUB_PKG_SETTINGS_VIEW View;
    memset(&View, 0xa5, sizeof(View));
    int const rc = StubGetPackageSettings(i, pHeader, &View);
    STUB_PKG_SETTINGS_VIEW Defaults;
    memset(&Defaults, 0x5a, sizeof(Defaults));
    StubInitPkgSettingsView(&Defaults);
    if (rc != 0)
    {
        CHECK(rc == 1 && g_cBoxes == cBoxes + 1 && pRes && pRes->pb);
        CHECK(!memcmp(&View, &Defaults, sizeof(View)));
        return false;
    }
    CHECK(g_cBoxes == cBoxes);
    if (!pRes || !pRes->pb)
    {
        /* No resource: the defaults. An empty one must have been refused,
           which the size check below traps if it was not. */
        CHECK(!memcmp(&View, &Defaults, sizeof(View)));
        return true;
    }
    CHECK(pRes->cb >= STUB_PKG_SETTINGS_V1_SIZE && pRes->cb <= STUB_PKG_SETTINGS_MAX_SIZE);
    CHECK(!memcmp(pRes->pb, STUB_PKG_SETTINGS_MAGIC, sizeof(STUB_PKG_SETTINGS_MAGIC)));
    CHECK((pRes->pb[10] | (size_t)pRes->pb[11] << 8) == pRes->cb);
    CHECK(!(View.fFlags & ~STUB_PKG_SETTINGS_F_KNOWN));
    CHECK(View.cSuccessCodes >= 1 && View.cSuccessCodes <= STUB_PKG_CODES_MAX && View.cRebootCodes <= STUB_PKG_CODES_MAX);
    for (unsigned j = 0; j < View.cSuccessCodes + View.cRebootCodes; j++)
    {
        uint32_t const uCode = j < View.cSuccessCodes ? View.auSuccessCodes[j] : View.auRebootCodes[j - View.cSuccessCodes];
        unsigned cSeen = 0;
        for (unsigned k = 0; k < View.cSuccessCodes; k++)
            cSeen += View.auSuccessCodes[k] == uCode;
        for (unsigned k = 0; k < View.cRebootCodes; k++)
            cSeen += View.auRebootCodes[k] == uCode;
        CHECK(cSeen == 1);
    }
    STUBPKGKIND const enmKind = StubGetPackageKind(pHeader->szFileName);
    if (enmKind != STUBPKGKIND_EXE)
        CHECK(!View.fFlags && !View.pszArgs && !View.pszArgsPassive);
    if (enmKind == STUBPKGKIND_OTHER)
        CHECK(!View.pszSkipIf);
    if (enmKind != STUBPKGKIND_MSI)
        CHECK(!View.pszHiddenProps && View.enmMsiScope == STUB_MSI_SCOPE_NONE);
    CHECK(View.enmMsiScope <= STUB_MSI_SCOPE_UNKNOWN);
    for (const char *psz : { View.pszArgs, View.pszArgsPassive, View.pszSkipIf, View.pszHiddenProps })
        if (psz)
            checkTextInside(psz, *pRes);
    /* Hidden names are property names with one ';' between each two. */
    if (View.pszHiddenProps)
    {
        size_t const cch = strlen(View.pszHiddenProps);
        CHECK(cch > 0 && cch < STUB_PKG_HIDDEN_MAX);
        CHECK(View.pszHiddenProps[0] != ';' && View.pszHiddenProps[cch - 1] != ';' && !strstr(View.pszHiddenProps, ";;"));
        for (size_t off = 0; off < cch; off++)
            CHECK(View.pszHiddenProps[off] == ';' || StubIsMsiPropertyName(&View.pszHiddenProps[off], 1));
    }
    if (View.pszArgs)
        CHECK(strlen(View.pszArgs) < STUB_PKG_ARGS_MAX);
    if (View.pszSkipIf)
    {
        size_t const cch = strlen(View.pszSkipIf);
        CHECK(cch < STUB_PKG_CONDITION_MAX);
        STUB_CONDITION Cond;
        CHECK(StubParseCondition(View.pszSkipIf, &Cond) == STUBCONDERR_OK);
        const char *pszEnd = View.pszSkipIf + cch;
        for (const auto &Part : { std::make_pair(Cond.pchText, Cond.cchText), std::make_pair(Cond.pchValue, Cond.cchValue),
                                  std::make_pair(Cond.pchData, Cond.cchData) })
            if (Part.first)
                CHECK(Part.first >= View.pszSkipIf && Part.first + Part.second <= pszEnd);
        CHECK(Cond.cVersionParts <= STUB_COND_VERSION_PARTS);
        if (Cond.enmTest == STUBCONDTEST_VERSION_AT_LEAST)
            CHECK(Cond.cVersionParts >= 1);
        if (Cond.enmKind == STUBCONDKIND_MSI_PRODUCT)
            CHECK(Cond.cchText == 38 && Cond.pchText[0] == '{' && Cond.pchText[37] == '}');
    }
    return true;
}

/** Runs the launcher's reading of the registered resources. */
void readPackages(const FUZZRES *paRes, unsigned cRes, bool fExtractOnly, bool fWow64, const char *pszDir,
                  bool fSettings)
{
    /* The manifest: whole, or reported. */
    unsigned cBoxes    = g_cBoxes;
    unsigned cPackages = ~0u;
    int const rcCount  = StubGetPackageCount(&cPackages);
    if (paRes[0].pb && paRes[0].cb >= sizeof(STUB_MANIFEST))
        CHECK(rcCount == 0 && cPackages == paRes[0].pb[15] && g_cBoxes == cBoxes);
    else
    {
        CHECK(rcCount == 1 && g_cBoxes == cBoxes + 1);
        return;
    }

    /* Every package's settings first, as the launcher checks them before it
       extracts anything, up to a damaged header, which says nothing yet: the
       extraction reports it when it comes to it. */
    unsigned const cPerPkg = fSettings ? 3 : 2;
    for (unsigned i = 0; i < cPackages; i++)
    {
        cBoxes = g_cBoxes;
        const STUB_PKG_HEADER *pHeader = StubGetPackageHeaderEx(i, false /*fReport*/);
        CHECK(g_cBoxes == cBoxes);
        if (!pHeader)
        {
            CHECK(!StubGetPackageHeaderEx(i, false /*fReport*/) && g_cBoxes == cBoxes);
            break;
        }
        CHECK(pHeader == StubGetPackageHeader(i) && g_cBoxes == cBoxes);
        unsigned const iSetRes = 1 + cPerPkg * i + 2;
        if (!checkSettings(i, pHeader, fSettings && iSetRes < cRes ? &paRes[iSetRes] : nullptr))
            return;
    }

    char szPath[STUB_PATH_BUF_SIZE];
    for (unsigned i = 0; i < cPackages; i++)
    {
        /* The header: the registered copy, whole, its names ending within
         * their fields and the file name a plain one; or reported, which ends
         * the run. */
        cBoxes = g_cBoxes;
        const STUB_PKG_HEADER *pHeader = StubGetPackageHeader(i);
        if (!pHeader)
        {
            CHECK(g_cBoxes == cBoxes + 1);
            return;
        }
        unsigned const iHdrRes = 1 + cPerPkg * i;
        CHECK(iHdrRes < cRes && (const void *)pHeader == paRes[iHdrRes].pb);
        CHECK(paRes[iHdrRes].cb >= sizeof(STUB_PKG_HEADER));
        CHECK(memchr(pHeader->szResourceName, '\0', sizeof(pHeader->szResourceName)));
        CHECK(memchr(pHeader->szFileName, '\0', sizeof(pHeader->szFileName)));
        CHECK(!StubCheckPackageFileName(pHeader->szFileName, sizeof(pHeader->szFileName)));
        CHECK(g_cBoxes == cBoxes);

        /* Host selection (an x86 or x64 machine here): every host for "all",
           a set of two or three kinds for each of them, none for an unknown
           kind. */
        bool const fForHost = StubIsPackageForHost(pHeader);
        uint32_t const enmArch = pHeader->enmArch;
        uint32_t const fKindBit = fWow64 ? 2u : 1u;
        bool const fSet = (enmArch & ~7u) == 0x100u && (enmArch & 7u) != 0 && (enmArch & (enmArch - 1) & 7u) != 0;
        if (enmArch == STUB_PKG_ARCH_ALL)
            CHECK(fForHost);
        else if (enmArch == STUB_PKG_ARCH_AMD64 || enmArch == STUB_PKG_ARCH_X86)
            CHECK(fForHost == ((enmArch == STUB_PKG_ARCH_AMD64) == fWow64));
        else if (fSet)
            CHECK(fForHost == ((enmArch & fKindBit) != 0));
        else
            CHECK(!fForHost);
        if (!fExtractOnly && !fForHost)
            continue;

        /* The path: directly inside the directory, or too long for the
         * buffer and reported. */
        size_t const cchFileName = strlen(pHeader->szFileName);
        bool const fWantUnique = !fExtractOnly && enmArch != STUB_PKG_ARCH_ALL;
        bool fUnique = !fWantUnique;
        memset(szPath, 0xa5, sizeof(szPath));
        int rc = StubComposePackagePath(pHeader, pszDir, fExtractOnly, szPath, sizeof(szPath), &fUnique);
        CHECK(fUnique == fWantUnique);
        if (RT_FAILURE(rc))
        {
            CHECK(rc == VERR_BUFFER_OVERFLOW && g_cBoxes == cBoxes + 1);
            CHECK(strlen(pszDir) + 1 + (fUnique ? sizeof(g_szUniqueTemplate) - 1 : 0) + cchFileName >= sizeof(szPath));
            return;
        }
        CHECK(g_cBoxes == cBoxes);
        CHECK(memchr(szPath, '\0', sizeof(szPath)));
        const char *pszName = checkInsideDir(szPath, pszDir);
        if (!fUnique)
            CHECK(!strcmp(pszName, pHeader->szFileName));
        else
        {
            /* The template, then nothing or the file name's suffix. */
            size_t const cchTemplate = sizeof(g_szUniqueTemplate) - 1;
            CHECK(!strncmp(pszName, g_szUniqueTemplate, cchTemplate));
            const char  *pszSuffix = &pszName[cchTemplate];
            size_t const cchSuffix = strlen(pszSuffix);
            if (cchSuffix)
                CHECK(   pszSuffix[0] == '.' && cchSuffix < cchFileName
                      && !strcmp(&pHeader->szFileName[cchFileName - cchSuffix], pszSuffix));
        }

        /* The payload: a registered resource, written whole. */
        const void *pvPayload = nullptr;
        uint32_t    cbPayload = 0;
        rc = StubFindPackagePayload(pHeader->szResourceName, i, &pvPayload, &cbPayload);
        CHECK(g_cBoxes == cBoxes);
        if (RT_FAILURE(rc))
            return;
        bool fFound = false;
        for (unsigned iRes = 0; iRes < cRes && !fFound; iRes++)
            fFound = paRes[iRes].pb == pvPayload && paRes[iRes].cb == cbPayload;
        CHECK(fFound && cbPayload > 0);
        /* Every byte the file would get, read as the write would. */
        uint8_t bSum = 0;
        for (uint32_t off = 0; off < cbPayload; off++)
            bSum = (uint8_t)(bSum + ((const uint8_t *)pvPayload)[off]);
        __asm__ __volatile__("" : : "r"(bSum));
    }
}

} /* anonymous namespace */

void StubHostMessageBox(const char *pszText, const char *pszCaption, unsigned fStyle)
{
    CHECK(pszText && !strcmp(pszCaption, KELB_PRODUCT_TITLE) && fStyle == 0x10u);
    g_cBoxes++;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    /* Errors become boxes, which are counted; the console error lines would
       flood the fuzzer's own output. */
    g_fSilent = false;
    PRTSTREAM pNull = nullptr;
    if (RT_SUCCESS(RTStrmOpen("/dev/null", "w", &pNull)))
        g_pStdErr = pNull;

    snprintf(g_aszDirs[STUBPKGFUZZ_DIR_PRIVATE], sizeof(g_aszDirs[0]), "/tmp/kelb-fuzz/k3J9aQ0zXw1b2c3d4e5f6g7h");
    snprintf(g_aszDirs[STUBPKGFUZZ_DIR_ROOT], sizeof(g_aszDirs[0]), "/");
    snprintf(g_aszDirs[STUBPKGFUZZ_DIR_TRAILING], sizeof(g_aszDirs[0]), "/tmp/kelb-fuzz/");
    /* Room for the separator and 149 more bytes. */
    char *pszLong = g_aszDirs[STUBPKGFUZZ_DIR_LONG];
    size_t const cchLong = STUB_PATH_BUF_SIZE - 1 - 1 - 149;
    pszLong[0] = '/';
    memset(&pszLong[1], 'd', cchLong - 1);
    pszLong[cchLong] = '\0';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pbData, size_t cbData)
{
    if (cbData < 1)
        return 0;
    uint8_t const bCtl         = pbData[0];
    bool const    fExtractOnly = (bCtl & STUBPKGFUZZ_F_EXTRACT_ONLY) != 0;
    bool const    fWow64       = (bCtl & STUBPKGFUZZ_F_WOW64) != 0;
    bool const    fSettings    = (bCtl & STUBPKGFUZZ_F_SETTINGS) != 0;
    unsigned const cPerPkg     = fSettings ? 3 : 2;
    const char   *pszDir       = g_aszDirs[(bCtl >> STUBPKGFUZZ_DIR_SHIFT) & STUBPKGFUZZ_DIR_MASK];

    /* Split into blocks and register each as its resource. */
    static FUZZRES s_aRes[FUZZ_MAX_RESOURCES];
    unsigned cRes = 0;
    size_t   off  = 1;
    while (off < cbData && cRes < FUZZ_MAX_RESOURCES)
    {
        size_t cbBlock = pbData[off];
        if (off + 1 < cbData)
            cbBlock |= (size_t)pbData[off + 1] << 8;
        off += 2;
        FUZZRES *pRes = &s_aRes[cRes];
        pRes->pb = nullptr;
        pRes->cb = 0;
        if (cbBlock != STUBPKGFUZZ_ABSENT)
        {
            size_t const cbLeft = off < cbData ? cbData - off : 0;
            if (cbBlock > cbLeft)
                cbBlock = cbLeft;
            char szName[16];
            unsigned const iPkg = cRes ? (cRes - 1) / cPerPkg : 0;
            unsigned const iPart = cRes ? (cRes - 1) % cPerPkg : 0;
            if (cRes == 0)
                snprintf(szName, sizeof(szName), STUB_MANIFEST_RES_NAME);
            else if (iPart == 0)
                snprintf(szName, sizeof(szName), STUB_PKG_HEADER_RES_FORMAT, (int)iPkg);
            else if (iPart == 1)
                snprintf(szName, sizeof(szName), STUB_PKG_PAYLOAD_RES_FORMAT, (int)iPkg);
            else
                snprintf(szName, sizeof(szName), STUB_PKG_SETTINGS_RES_FORMAT, (int)iPkg);
            const void *pvCopy = nullptr;
            CHECK(RT_SUCCESS(StubHostAddResource(szName, &pbData[off], cbBlock, &pvCopy)));
            pRes->pb = (const uint8_t *)pvCopy;
            pRes->cb = cbBlock;
            off += cbBlock;
        }
        cRes++;
    }
    if (cRes == 0)
    {
        s_aRes[0].pb = nullptr;
        s_aRes[0].cb = 0;
        cRes = 1;
    }

    StubHostSetWow64(fWow64);
    readPackages(s_aRes, cRes, fExtractOnly, fWow64, pszDir, fSettings);
    StubHostRemoveResources();
    return 0;
}
