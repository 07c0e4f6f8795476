/*
 * The launcher's package reading through the host resource table: the
 * manifest, the headers and their checks, host selection, the paths of the
 * package files and the payload lookup. Every resource is an exactly sized
 * heap copy, so a read past one fails the test under AddressSanitizer.
 */
#include "KelbStub.h"

#include <tulo/err.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Records the message boxes the launcher shows through StubHostMessageBox: how many have been
// shown and the text of the last one. SetUp resets it before each test, and the table-driven tests
// reset it again before each case.
struct SHOWNBOXES
{
    unsigned    cShown;
    std::string strText;
};
// This is a global because StubHostMessageBox is a free function called from launcher code, so the
// tests can only see its boxes through shared state.
SHOWNBOXES g_Boxes;

// Builds the raw bytes of a STUB_MANIFEST record holding the magic and a package count. The cast
// to uint8_t keeps only the low byte, so 255 is the largest count that survives. ManifestCount
// feeds 15 bytes of 0xff followed by 0x07 and expects a count of 7, which shows the count is the
// record's last byte.
std::string manifest(unsigned cPackages)
{
    STUB_MANIFEST Manifest{};
    // sizeof of the literal includes its terminator, so the copied magic ends with a zero byte.
    memcpy(Manifest.szMagic, STUB_MANIFEST_MAGIC, sizeof(STUB_MANIFEST_MAGIC));
    Manifest.cPackages = (uint8_t)cPackages;
    // The whole struct is returned, including any padding, which is zero because of the {}
    // initialisation.
    return std::string((const char *)&Manifest, sizeof(Manifest));
}

/** A header as kelb-pack writes it; a name as long as its field or longer
 * loses its terminator, and only the field's worth is kept. */
std::string header(uint32_t enmArch, const std::string &strResource, const std::string &strFile)
{
    // Zero initialisation terminates and pads every name shorter than its field. Only names that
    // are copied whole into their field end up unterminated.
    STUB_PKG_HEADER Header{};
    Header.enmArch = enmArch;
    // The copy is clamped to the field size. With the 28-byte field used in HeaderChecks, a
    // 27-character name is still terminated, but std::string(28, 'B') fills the field and leaves
    // it with no terminator.
    memcpy(Header.szResourceName, strResource.data(), std::min(strResource.size(), sizeof(Header.szResourceName)));
    memcpy(Header.szFileName, strFile.data(), std::min(strFile.size(), sizeof(Header.szFileName)));
    return std::string((const char *)&Header, sizeof(Header));
}

// Adds a named resource to the host table and returns the address of the table's heap copy. Tests
// then compare that address with what the launcher returns, which proves the launcher hands out
// the stored copy itself. EXPECT rather than ASSERT means a failed add is reported with the name
// and the test goes on.
const void *addResource(const char *pszName, const std::string &strBytes)
{
    const void *pvCopy = nullptr;
    EXPECT_EQ(StubHostAddResource(pszName, strBytes.data(), strBytes.size(), &pvCopy), VINF_SUCCESS) << pszName;
    return pvCopy;
}

// Each test starts with the launcher not silent, a WOW64 host and an empty resource table once it
// ends. The table must be emptied because adding a name that already exists fails.
class KelbStubPackages : public testing::Test
{
protected:
    void SetUp() override
    {
        // Cases that expect a counted box depend on g_fSilent being false here.
        g_fSilent = false;
        g_Boxes = SHOWNBOXES();
        // WOW64 is the default; HostSelection changes it for each machine and also sets the
        // machine itself.
        StubHostSetWow64(true);
    }
    void TearDown() override
    {
        StubHostRemoveResources();
    }
};

} /* namespace */

// Host hook for launcher message boxes. Every box must carry the installer caption and style 0x10,
// and each one bumps the count and replaces the stored text, so only the last text can be checked.
void StubHostMessageBox(const char *pszText, const char *pszCaption, unsigned fStyle)
{
    EXPECT_STREQ(pszCaption, "Corvane Installer");
    EXPECT_EQ(fStyle, 0x10u);
    g_Boxes.cShown++;
    g_Boxes.strText = pszText;
}

TEST_F(KelbStubPackages, ManifestCount)
{
    // Bytes of nullopt means no MANIFEST resource is added at all. pszBox of nullptr means success
    // is expected, with cPackages equal to the given count.
    struct { const char *pszWhat; std::optional<std::string> Bytes; int rcExit; unsigned cPackages; const char *pszBox; }
    const s_aCases[] =
    {
        { "missing", std::nullopt, 1, 0, "Internal package error: Manifest not found (VERR_GENERAL_FAILURE)" },
        { "empty", std::string(), 1, 0, "Internal package error: Manifest not found (VERR_NO_DATA)" },
        { "one byte short", manifest(3).substr(0, 15), 1, 0,
          "Internal package error: Manifest not found (VERR_GENERAL_FAILURE)" },
        { "no packages", manifest(0), 0, 0, nullptr },
        { "two", manifest(2), 0, 2, nullptr },
        { "the most", manifest(255), 0, 255, nullptr },
        { "longer than its record", manifest(5) + "trailing", 0, 5, nullptr },
        /* Only the count is read: the magic is not checked. */
        { "without magic", std::string(15, '\xff') + "\x07", 0, 7, nullptr },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.pszWhat);
        g_Boxes = SHOWNBOXES();
        if (Case.Bytes)
            addResource("MANIFEST", *Case.Bytes);
        unsigned cPackages = 0xdead;
        EXPECT_EQ(StubGetPackageCount(&cPackages), Case.rcExit);
        if (Case.pszBox)
        {
            EXPECT_EQ(g_Boxes.cShown, 1u);
            EXPECT_EQ(g_Boxes.strText, Case.pszBox);
            EXPECT_EQ(cPackages, 0xdeadu);
        }
        else
        {
            EXPECT_EQ(g_Boxes.cShown, 0u);
            EXPECT_EQ(cPackages, Case.cPackages);
        }
        // Each case adds MANIFEST again, which would fail as a duplicate unless the table is
        // emptied here.
        StubHostRemoveResources();
    }
}

TEST_F(KelbStubPackages, HeaderChecks)
{
    std::string const strPrefix = "Internal error: Package header #0 is damaged: ";
    std::string const strGood = header(STUB_PKG_ARCH_ALL, "BIN_00", "Product.msi");
    // An empty strBox means the header must be accepted with no box; otherwise a null header and
    // exactly that one box are expected.
    struct { const char *pszWhat; std::optional<std::string> Bytes; std::string strBox; } const s_aCases[] =
    {
        { "whole", strGood, "" },
        { "longer than its record", strGood + "more bytes", "" },
        { "names that fill their fields", header(7, std::string(27, 'R'), std::string(223, 'f')), "" },
        { "missing", std::nullopt, "Internal error: Could not find package header #0: VERR_GENERAL_FAILURE" },
        { "empty", std::string(), "Internal error: Could not find package header #0: VERR_NO_DATA" },
        { "one byte short", strGood.substr(0, 255),
          "Internal error: Could not find package header #0: VERR_GENERAL_FAILURE" },
        { "only the arch", strGood.substr(0, 4),
          "Internal error: Could not find package header #0: VERR_GENERAL_FAILURE" },
        /* Unterminated fields of a header that ends with them: a read past
           the file name's field is a read past the allocation. */
        { "payload name unterminated", header(1, std::string(28, 'B'), "a.cab"),
          strPrefix + "the payload name has no terminator within its field" },
        { "file name unterminated", header(1, "BIN_00", std::string(224, 'n')),
          strPrefix + "the file name has no terminator within its field" },
        { "both unterminated", header(1, std::string(28, 'B'), std::string(224, 'n')),
          strPrefix + "the payload name has no terminator within its field" },
        { "file name empty", header(1, "BIN_00", ""), strPrefix + "the file name '' is empty" },
        { "parent directory", header(1, "BIN_00", "..\\evil.cab"),
          strPrefix + "the file name '..\\evil.cab' contains a path separator" },
        { "subdirectory", header(1, "BIN_00", "sub/evil.cab"),
          strPrefix + "the file name 'sub/evil.cab' contains a path separator" },
        { "absolute", header(1, "BIN_00", "C:\\Windows\\evil.msi"),
          strPrefix + "the file name 'C:\\Windows\\evil.msi' contains a path separator" },
        { "drive relative", header(1, "BIN_00", "C:evil.cab"),
          strPrefix + "the file name 'C:evil.cab' contains a colon (drive or stream)" },
        { "stream", header(1, "BIN_00", "a.msi:$DATA"),
          strPrefix + "the file name 'a.msi:$DATA' contains a colon (drive or stream)" },
        { "dot dot", header(1, "BIN_00", ".."), strPrefix + "the file name '..' is '.' or '..'" },
        { "device", header(1, "BIN_00", "nul .cab"), strPrefix + "the file name 'nul .cab' is a reserved device name" },
        { "trailing dot", header(1, "BIN_00", "x.msi."), strPrefix + "the file name 'x.msi.' ends with a dot or a space" },
        { "overlong slash", header(1, "BIN_00", "a\xc0\xaf" "b.msi"),
          strPrefix + "the file name 'a\xc0\xaf" "b.msi' is not valid UTF-8" },
        { "control character", header(1, "BIN_00", "a\tb.msi"),
          strPrefix + "the file name 'a\tb.msi' contains a character not allowed in file names" },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.pszWhat);
        g_Boxes = SHOWNBOXES();
        // When no resource is added, pvCopy stays nullptr, and the whole case expects a lookup
        // failure.
        const void *pvCopy = Case.Bytes ? addResource("HDR_00", *Case.Bytes) : nullptr;
        const STUB_PKG_HEADER *pHeader = StubGetPackageHeader(0);
        if (Case.strBox.empty())
        {
            // On success StubGetPackageHeader returns the address of the stored resource, not a
            // copy. The short cases therefore rely on the size check rejecting them before any
            // field is read.
            EXPECT_EQ((const void *)pHeader, pvCopy);
            EXPECT_EQ(g_Boxes.cShown, 0u) << g_Boxes.strText;
        }
        else
        {
            EXPECT_EQ(pHeader, nullptr);
            EXPECT_EQ(g_Boxes.cShown, 1u);
            EXPECT_EQ(g_Boxes.strText, Case.strBox);
        }
        StubHostRemoveResources();
    }
}

// The resource name is built from the index with at least two digits, so 7 looks up HDR_07 and 123
// looks up HDR_123. Reports use the plain index, as #12 and #255 below show.
TEST_F(KelbStubPackages, HeaderNames)
{
    /* Two digits, three from package 100 on; the index appears in reports. */
    const void *pv07 = addResource("HDR_07", header(1, "BIN_07", "seven.msi"));
    const void *pv123 = addResource("HDR_123", header(1, "BIN_123", "many.cab"));
    EXPECT_EQ((const void *)StubGetPackageHeader(7), pv07);
    EXPECT_EQ((const void *)StubGetPackageHeader(123), pv123);
    EXPECT_EQ(g_Boxes.cShown, 0u);

    // No HDR_12 was added, so this lookup fails and its box names index 12.
    EXPECT_EQ(StubGetPackageHeader(12), nullptr);
    EXPECT_EQ(g_Boxes.strText, "Internal error: Could not find package header #12: VERR_GENERAL_FAILURE");
    // This header is whole in size, but its 224 'x' bytes fill the file-name field and leave no
    // terminator.
    addResource("HDR_255", header(1, "BIN_00", std::string(224, 'x')));
    EXPECT_EQ(StubGetPackageHeader(255), nullptr);
    EXPECT_EQ(g_Boxes.strText, "Internal error: Package header #255 is damaged: the file name has no terminator within its field");
    // Two boxes: one for the missing #12 and one for the damaged #255.
    EXPECT_EQ(g_Boxes.cShown, 2u);
}

// The count is not checked against the headers that are present; the shortfall only shows when
// index 2 is looked up.
TEST_F(KelbStubPackages, CountAboveHeadersPresent)
{
    /* The count says three, two headers follow: the third lookup is the
       failure, the first two are whole. */
    addResource("MANIFEST", manifest(3));
    addResource("HDR_00", header(1, "BIN_00", "a.msi"));
    addResource("HDR_01", header(1, "BIN_01", "b.cab"));
    unsigned cPackages = 0;
    ASSERT_EQ(StubGetPackageCount(&cPackages), 0);
    ASSERT_EQ(cPackages, 3u);
    EXPECT_NE(StubGetPackageHeader(0), nullptr);
    EXPECT_NE(StubGetPackageHeader(1), nullptr);
    EXPECT_EQ(g_Boxes.cShown, 0u);
    EXPECT_EQ(StubGetPackageHeader(2), nullptr);
    EXPECT_EQ(g_Boxes.strText, "Internal error: Could not find package header #2: VERR_GENERAL_FAILURE");
}

/* Which packages each kind of host takes: the machine (an x86, x64 or Arm64
 * one, with or without x64 emulation) and, on Arm64, whether the launcher
 * carries packages for Arm64 (an all: package does not count). */
TEST_F(KelbStubPackages, HostSelection)
{
    // A set selector is STUB_PKG_ARCH_F_SET combined with host-kind flags. The table below shows
    // that a set naming two kinds matches both of them, while a set of one matches nothing.
    uint32_t const fSetArm64Amd64 = STUB_PKG_ARCH_F_SET | STUB_HOST_F_ARM64 | STUB_HOST_F_AMD64;
    uint32_t const fSetX86Arm64   = STUB_PKG_ARCH_F_SET | STUB_HOST_F_X86 | STUB_HOST_F_ARM64;
    /* What each kind takes, of these selectors. */
    struct { uint32_t enmArch; bool fX86, fAmd64, fArm64; } const s_aSelectors[] =
    {
        { STUB_PKG_ARCH_ALL,   true,  true,  true  },
        { STUB_PKG_ARCH_X86,   true,  false, false },
        { STUB_PKG_ARCH_AMD64, false, true,  false },
        { STUB_PKG_ARCH_ARM64, false, false, true  },
        { fSetArm64Amd64,      false, true,  true  },
        { fSetX86Arm64,        true,  false, true  },
        { 0,                   false, false, false },
        { 5,                   false, false, false },
        { STUB_PKG_ARCH_F_SET | STUB_HOST_F_AMD64, false, false, false },   /* a set of one */
        { STUB_PKG_ARCH_F_SET,                     false, false, false },
        { STUB_PKG_ARCH_F_SET | 0x0a,              false, false, false },   /* a kind no launcher knows */
        { STUB_PKG_ARCH_F_SET | STUB_HOST_F_X86 | STUB_HOST_F_AMD64, true, true, false },
        { 0x03000000,          false, false, false },   /* the amd64 value in the wrong byte order */
        { UINT32_MAX,          false, false, false },
    };
    /* The machines, and what the launcher carries besides. */
    struct
    {
        const char *pszWhat;
        bool        fWow64, fArm64, fX64Emulation;
        uint32_t    enmCarried;     /**< one more package's selector, 0 for none */
        // The host kind StubGetHostKind must return for this machine and carried package; it also
        // chooses which selector column applies.
        uint32_t    fKind;
        const char *pszWhy;
    } const s_aMachines[] =
    {
        { "x86",                      false, false, false, STUB_PKG_ARCH_ARM64, STUB_HOST_F_X86, "an x86 machine" },
        { "x64",                      true,  false, false, STUB_PKG_ARCH_ARM64, STUB_HOST_F_AMD64, "an x64 machine" },
        { "arm64, arm64 packages",    true,  true,  false, STUB_PKG_ARCH_ARM64, STUB_HOST_F_ARM64,
          "an Arm64 machine, and the launcher has arm64 packages" },
        { "arm64 + x64, arm64 packages", true, true, true, STUB_PKG_ARCH_ARM64, STUB_HOST_F_ARM64,
          "an Arm64 machine, and the launcher has arm64 packages" },
        { "arm64 + x64, a set for arm64", true, true, true, fSetArm64Amd64, STUB_HOST_F_ARM64,
          "an Arm64 machine, and the launcher has arm64 packages" },
        { "arm64 + x64, none for arm64", true, true, true, STUB_PKG_ARCH_AMD64, STUB_HOST_F_AMD64,
          "an Arm64 machine that runs x64 programs" },
        { "arm64 + x64, only all",    true,  true,  true,  STUB_PKG_ARCH_ALL, STUB_HOST_F_AMD64,
          "an Arm64 machine that runs x64 programs" },
        { "arm64, none for arm64",    true,  true,  false, 0, STUB_HOST_F_X86, "an Arm64 machine that runs no x64 programs" },
    };
    // For each machine, the carried package decides the host kind, and then every selector is
    // checked against that kind.
    for (const auto &Machine : s_aMachines)
    {
        SCOPED_TRACE(Machine.pszWhat);
        // Each machine adds its own MANIFEST and HDR_00, so the resources from the previous
        // machine are removed first.
        StubHostRemoveResources();
        // The count is 1 only when a package is carried, so "arm64, none for arm64" has an empty
        // manifest and falls back to the x86 kind.
        addResource("MANIFEST", manifest(Machine.enmCarried ? 1 : 0));
        if (Machine.enmCarried)
            addResource("HDR_00", header(Machine.enmCarried, "BIN_00", "p.msi"));
        StubHostSetWow64(Machine.fWow64);
        StubHostSetMachine(Machine.fArm64, Machine.fX64Emulation);
        const char *pszWhy = nullptr;
        EXPECT_EQ(StubGetHostKind(&pszWhy), Machine.fKind);
        EXPECT_STREQ(pszWhy, Machine.pszWhy);
        for (const auto &Sel : s_aSelectors)
        {
            SCOPED_TRACE(Sel.enmArch);
            std::string const strHeader = header(Sel.enmArch, "BIN_01", "q.msi");
            // Picks the selector column for the host kind. For example, an x64 machine with
            // fSetX86Arm64 uses fAmd64, which is false, so that package is not taken.
            bool const fExpected = Machine.fKind == STUB_HOST_F_X86 ? Sel.fX86
                                 : Machine.fKind == STUB_HOST_F_AMD64 ? Sel.fAmd64 : Sel.fArm64;
            // The header is a std::string of exactly the header's size, so any read past the
            // record lands outside its allocation.
            EXPECT_EQ(StubIsPackageForHost((const STUB_PKG_HEADER *)strHeader.data()), fExpected);
        }
    }
    // SetUp only resets WOW64, so the machine is reset here to keep later tests from inheriting
    // Arm64.
    StubHostSetMachine(false, false);
}

TEST_F(KelbStubPackages, PackagePaths)
{
    /* A directory that leaves room for exactly "/a.msi" and the terminator. */
    std::string const strFull = "/" + std::string(STUB_PATH_BUF_SIZE - 1 - 6 - 1, 'd');
    // Worked sizes: strFull is STUB_PATH_BUF_SIZE - 7 long, so "/a.msi" plus the terminator fills
    // the buffer exactly, and one more 'd' overflows it. A unique name, "/" plus 24 'X' plus
    // ".msi", is 29 characters. At strFull.size() - 23 the path is STUB_PATH_BUF_SIZE - 1 and
    // fits. At -22 the terminator does not fit. At -19 the 'X's fit but ".msi" does not.
    struct
    {
        std::string strDir;
        uint32_t    enmArch;
        bool        fExtractOnly;
        std::string strFile;
        std::string strWant;    /**< the path after strDir; too long for the buffer: a failure */
        // Whether the package gets a unique name: the tested rule is a host-specific selector in a
        // run that is not extract-only.
        bool        fUnique;
    } const s_aCases[] =
    {
        /* Packages of every host and extract-only runs keep their names. */
        { "/tmp/k3J9", STUB_PKG_ARCH_ALL, false, "Product.msi", "/Product.msi", false },
        { "/tmp/k3J9", STUB_PKG_ARCH_AMD64, true, "Product-amd64.msi", "/Product-amd64.msi", false },
        { "/tmp/k3J9", 9, true, "odd.cab", "/odd.cab", false },
        { "/tmp/", STUB_PKG_ARCH_ALL, false, "a.msi", "a.msi", false },
        { "/", STUB_PKG_ARCH_X86, true, "a.msi", "a.msi", false },
        /* Host-specific packages get a unique name with their suffix. */
        { "/tmp/k3J9", STUB_PKG_ARCH_AMD64, false, "Product-amd64.msi", "/XXXXXXXXXXXXXXXXXXXXXXXX.msi", true },
        { "/tmp/k3J9", STUB_PKG_ARCH_X86, false, "Data.1.CAB", "/XXXXXXXXXXXXXXXXXXXXXXXX.CAB", true },
        { "/tmp/k3J9", STUB_PKG_ARCH_X86, false, "noext", "/XXXXXXXXXXXXXXXXXXXXXXXX", true },
        { "/tmp/k3J9", STUB_PKG_ARCH_X86, false, ".msi", "/XXXXXXXXXXXXXXXXXXXXXXXX", true },
        /* The buffer's last byte, for the name and for the suffix. */
        { strFull, STUB_PKG_ARCH_ALL, false, "a.msi", "/a.msi", false },
        { strFull + "d", STUB_PKG_ARCH_ALL, false, "a.msi", "/a.msi", false },
        { strFull.substr(0, strFull.size() - 23), STUB_PKG_ARCH_AMD64, false, "a.msi",
          "/XXXXXXXXXXXXXXXXXXXXXXXX.msi", true },
        { strFull.substr(0, strFull.size() - 22), STUB_PKG_ARCH_AMD64, false, "a.msi",
          "/XXXXXXXXXXXXXXXXXXXXXXXX.msi", true },
        { strFull.substr(0, strFull.size() - 19), STUB_PKG_ARCH_AMD64, false, "a.msi",
          "/XXXXXXXXXXXXXXXXXXXXXXXX.msi", true },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.strFile + " in a directory of " + std::to_string(Case.strDir.size()));
        g_Boxes = SHOWNBOXES();
        std::string const strHeader = header(Case.enmArch, "BIN_00", Case.strFile);
        char szPath[STUB_PATH_BUF_SIZE];
        bool fUnique = !Case.fUnique;
        int rc = StubComposePackagePath((const STUB_PKG_HEADER *)strHeader.data(), Case.strDir.c_str(),
                                        Case.fExtractOnly, szPath, sizeof(szPath), &fUnique);
        EXPECT_EQ(fUnique, Case.fUnique);
        // A unique name keeps only the last extension with its case ("Data.1.CAB" gives ".CAB"). A
        // name with no dot, or one starting with its only dot such as ".msi", gets no suffix.
        std::string const strWant = Case.strDir + Case.strWant;
        // The path fits only if its length plus the terminator is within the buffer; otherwise an
        // overflow status and one box are expected.
        if (strWant.size() < sizeof(szPath))
        {
            EXPECT_EQ(rc, VINF_SUCCESS);
            // The expected path spells the unique part as 24 'X' characters, so szPath must hold
            // exactly those characters.
            EXPECT_EQ(std::string(szPath), strWant);
            EXPECT_EQ(g_Boxes.cShown, 0u) << g_Boxes.strText;
        }
        else
        {
            EXPECT_EQ(rc, VERR_BUFFER_OVERFLOW);
            EXPECT_EQ(g_Boxes.cShown, 1u);
            EXPECT_EQ(g_Boxes.strText, "Internal error: Build extraction file name failed: VERR_BUFFER_OVERFLOW");
        }
    }
}

TEST_F(KelbStubPackages, Payloads)
{
    const void *pvPayload = addResource("BIN_00", "the package's bytes");
    // An empty resource is found but has no bytes, which is reported as VERR_NO_DATA rather than
    // as not found.
    addResource("BIN_EMPTY", "");
    struct { const char *pszName; int rc; const char *pszErr; } const s_aCases[] =
    {
        { "BIN_00", VINF_SUCCESS, "" },
        /* Windows finds resource names in any case. */
        { "bin_00", VINF_SUCCESS, "" },
        { "BIN_01", VERR_GENERAL_FAILURE, "error: #4: Failed to locate resource 'BIN_01': VERR_GENERAL_FAILURE\n" },
        { "BIN_EMPTY", VERR_NO_DATA, "error: #4: Failed to locate resource 'BIN_EMPTY': VERR_NO_DATA\n" },
        { "", VERR_GENERAL_FAILURE, "error: #4: Failed to locate resource '': VERR_GENERAL_FAILURE\n" },
        { "BIN_\xff", VERR_INVALID_UTF8_ENCODING,
          "error: #4: Failed to locate resource 'BIN_\xff': VERR_INVALID_UTF8_ENCODING\n" },
    };
    for (const auto &Case : s_aCases)
    {
        SCOPED_TRACE(Case.pszName);
        const void *pv = nullptr;
        uint32_t    cb = 0;
        testing::internal::CaptureStderr();
        int const rc = StubFindPackagePayload(Case.pszName, 4, &pv, &cb);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), Case.pszErr);
        EXPECT_EQ(rc, Case.rc);
        if (RT_SUCCESS(Case.rc))
        {
            EXPECT_EQ(pv, pvPayload);
            // The expected size is the literal's length without its terminator, which matches the
            // stored std::string.
            EXPECT_EQ(cb, sizeof("the package's bytes") - 1);
        }
        else
        {
            // A failed lookup must clear both outputs, not leave them unset.
            EXPECT_EQ(pv, nullptr);
            EXPECT_EQ(cb, 0u);
        }
    }
    EXPECT_EQ(g_Boxes.cShown, 0u);
}

TEST_F(KelbStubPackages, ResourceTable)
{
    /* The lookup's own statuses, and names that differ only in case are one name. */
    const void *pv = nullptr;
    // A null name is rejected before any lookup, and a null size pointer is accepted.
    EXPECT_EQ(StubFindResource(nullptr, &pv, nullptr), VERR_INVALID_PARAMETER);
    addResource("MANIFEST", manifest(1));
    // Names that differ only in case count as one name, so this add is refused as a duplicate; a
    // null copy pointer is allowed.
    EXPECT_EQ(StubHostAddResource("Manifest", "x", 1, nullptr), VERR_ALREADY_EXISTS);
    EXPECT_EQ(StubFindResource("manifest", &pv, nullptr), VINF_SUCCESS);
    // Compares only the manifest record's bytes at the address the lookup returned.
    EXPECT_EQ(memcmp(pv, manifest(1).data(), sizeof(STUB_MANIFEST)), 0);
    StubHostRemoveResources();
    // After the table is emptied, the same name is not found again.
    EXPECT_EQ(StubFindResource("MANIFEST", &pv, nullptr), VERR_GENERAL_FAILURE);
}
