/*
 * Directories on Windows: existence, creation, the access list of private
 * directories, unique creation, removal, held handles, listings of a tree
 * made here, the path information query with its fallbacks, and the object
 * manager's namespace.
 */
#include <tulo/dir.h>
#include <tulo/file.h>
#include <tulo/pathspecial.h>
#include <tulo/err.h>

#include "r3/win/internal-fs-win.h"
#include "fs-test-util.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <string.h>
#include <wchar.h>
#include <windows.h>
#include <sddl.h>

namespace {

// Fault plan and call record for the CreateDirectoryW hook. Each name is recorded before the plan
// is asked whether to fail, so failed attempts are counted too and the names tried can be
// compared.
TstFaultPlan g_CreateDirPlan;
std::vector<std::wstring> g_aCreateDirNames;
BOOL WINAPI tstFakeCreateDirectoryW(LPCWSTR pwszName, LPSECURITY_ATTRIBUTES pSecAttr)
{
    g_aCreateDirNames.push_back(pwszName);
    if (g_CreateDirPlan.fails())
        return FALSE;
    return CreateDirectoryW(pwszName, pSecAttr);
}

// The same for SetFileAttributesW: each attribute value asked for is recorded before the plan may
// fail the call.
TstFaultPlan g_SetAttrPlan;
std::vector<DWORD> g_afSetAttr;
BOOL WINAPI tstFakeSetFileAttributesW(LPCWSTR pwszName, DWORD fAttr)
{
    g_afSetAttr.push_back(fAttr);
    if (g_SetAttrPlan.fails())
        return FALSE;
    return SetFileAttributesW(pwszName, fAttr);
}

/** Native entries forced to fail with a given status, to drive the path
 * query down its fallbacks. */
NTSTATUS g_rcNtFullAttrFake;
// Ignores its arguments and returns the preset status, so the path query's attribute call fails
// every time with the row's status.
NTSTATUS NTAPI tstFakeNtQueryFullAttributesFile(POBJECT_ATTRIBUTES, PFILE_NETWORK_OPEN_INFORMATION)
{
    return g_rcNtFullAttrFake;
}

// The real NtCreateFile, saved from the table before a hook is put in; both the fault hook and the
// protected-directory hook forward to it.
decltype(&NtCreateFile) g_pfnRealNtCreateFile;
NTSTATUS g_rcNtCreateFake;
/** Fails the opens without directory-only option (the object itself), not the parent's. */
NTSTATUS NTAPI tstFakeNtCreateFile(PHANDLE ph, ACCESS_MASK fAccess, POBJECT_ATTRIBUTES pObjAttr, PIO_STATUS_BLOCK pIos,
                                   PLARGE_INTEGER pcbAlloc, ULONG fAttr, ULONG fShare, ULONG uDisp, ULONG fOptions,
                                   PVOID pvEa, ULONG cbEa)
{
    // Only opens without FILE_DIRECTORY_FILE fail; opens that ask for a directory reach the
    // system, so the row marked "parent listing" can still list the parent directory.
    if (!(fOptions & FILE_DIRECTORY_FILE))
        return g_rcNtCreateFake;
    return g_pfnRealNtCreateFile(ph, fAccess, pObjAttr, pIos, pcbAlloc, fAttr, fShare, uDisp, fOptions, pvEa, cbEa);
}


/*
 * Security descriptors as text (SDDL), through the security library rather
 * than the code under test.
 */

/** The SID of the process's user, as S-1-5-... */
std::wstring tstUserSid()
{
    // Empty when the token cannot be opened or read; callers assert it is not empty before
    // building expected text from it.
    std::wstring wstr;
    HANDLE hToken = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken))
        return wstr;
    // The union gives TOKEN_USER room for the largest SID that may follow it and keeps the
    // structure's alignment.
    union
    {
        TOKEN_USER User;
        BYTE       ab[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } u;
    DWORD cb = 0;
    LPWSTR pwszSid = nullptr;
    if (   GetTokenInformation(hToken, TokenUser, &u, sizeof(u), &cb)
        && ConvertSidToStringSidW(u.User.User.Sid, &pwszSid))
    {
        wstr = pwszSid;
        LocalFree(pwszSid);
    }
    CloseHandle(hToken);
    return wstr;
}

/** The descriptor as text: owner, group, access list and audit list, each
 * only when present; "<invalid>" for one the system does not accept. */
std::wstring tstSddl(PSECURITY_DESCRIPTOR pSd, SECURITY_INFORMATION fInfo)
{
    // A malformed descriptor handed to a hook then shows as a plain mismatch in the comparison,
    // not as a failed conversion.
    if (!IsValidSecurityDescriptor(pSd))
        return L"<invalid>";
    LPWSTR pwsz = nullptr;
    // The error code goes into the text, so a mismatch also shows why the conversion failed.
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(pSd, SDDL_REVISION_1, fInfo, &pwsz, nullptr))
        return L"<unconvertible " + std::to_wstring(GetLastError()) + L">";
    std::wstring wstr(pwsz);
    LocalFree(pwsz);
    return wstr;
}

/** The access list of a file or directory as text, "<error N>" when it
 * cannot be read. */
std::wstring tstDaclSddl(const std::string &strPath)
{
    // A fixed 4096-byte buffer: a longer descriptor makes the call fail and yields "<error N>", as
    // cbNeeded is not used to retry.
    std::vector<BYTE> ab(4096);
    DWORD cbNeeded = 0;
    if (!GetFileSecurityW(TstLongW(strPath).c_str(), DACL_SECURITY_INFORMATION, ab.data(), (DWORD)ab.size(), &cbNeeded))
        return L"<error " + std::to_wstring(GetLastError()) + L">";
    return tstSddl(ab.data(), DACL_SECURITY_INFORMATION);
}

/** An access list split up: its flags ("P" protected, "AI" ...) and its
 * entries without their parentheses, in order. */
struct TSTDACL
{
    std::wstring              wstrFlags;
    std::vector<std::wstring> awstrAces;
};

// Splits the D: part of SDDL text. Example: "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" gives flags "P"
// and the two entries "A;OICI;FA;;;SY" and "A;OICI;FA;;;BA". Without "D:" both parts stay empty.
TSTDACL tstDaclParse(const std::wstring &wstrSddl)
{
    TSTDACL Dacl;
    size_t off = wstrSddl.find(L"D:");
    if (off == std::wstring::npos)
        return Dacl;
    off += 2;
    size_t const offFirst = wstrSddl.find(L'(', off);
    // The flags are the text between "D:" and the first parenthesis; with no parenthesis at all,
    // the rest of the string.
    Dacl.wstrFlags = wstrSddl.substr(off, offFirst == std::wstring::npos ? std::wstring::npos : offFirst - off);
    // Stops at the first character after an entry that is not "(", such as the start of an audit
    // list, or at a parenthesis that is never closed.
    for (off = offFirst; off != std::wstring::npos && off < wstrSddl.size() && wstrSddl[off] == L'('; )
    {
        size_t const offEnd = wstrSddl.find(L')', off);
        if (offEnd == std::wstring::npos)
            break;
        Dacl.awstrAces.push_back(wstrSddl.substr(off + 1, offEnd - off - 1));
        off = offEnd + 1;
    }
    return Dacl;
}

/** What RTDirCreate hands the system: the descriptor of each creation as
 * text ("<none>" without one), and whether the attributes record is sound. */
std::vector<std::wstring> g_awstrCreateDirSd;
bool g_fCreateDirAttrOk;
// Records what RTDirCreate hands the system and then still creates the directory, so the tests can
// also check the result on disk.
BOOL WINAPI tstCaptureCreateDirectoryW(LPCWSTR pwszName, LPSECURITY_ATTRIBUTES pSecAttr)
{
    if (!pSecAttr)
        g_awstrCreateDirSd.push_back(L"<none>");
    else
    {
        // Only set when attributes are passed: sound means the length is the structure's size and
        // no inheritable handle is asked for.
        g_fCreateDirAttrOk = pSecAttr->nLength == sizeof(*pSecAttr) && !pSecAttr->bInheritHandle;
        g_awstrCreateDirSd.push_back(pSecAttr->lpSecurityDescriptor
                                     ? tstSddl(pSecAttr->lpSecurityDescriptor, OWNER_SECURITY_INFORMATION
                                               | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION
                                               | SACL_SECURITY_INFORMATION)
                                     : L"<null descriptor>");
    }
    return CreateDirectoryW(pwszName, pSecAttr);
}

/** The token calls, each either passed on or failed with a status; the
 * user query may also answer with a SID that cannot be right. */
enum TSTTOKENFAKE { kTokenReal, kTokenFail, kTokenSidOutside, kTokenSidTooLong };
// The real token functions, saved from the table before the fakes are put in; each fake forwards
// to its real one.
decltype(g_rtWinFsSys.pfnNtOpenProcessToken)      g_pfnRealNtOpenProcessToken;
decltype(g_rtWinFsSys.pfnNtQueryInformationToken) g_pfnRealNtQueryInformationToken;
decltype(g_rtWinFsSys.pfnNtClose)                 g_pfnRealNtClose;
TSTTOKENFAKE g_enmOpenTokenFake;
TSTTOKENFAKE g_enmQueryTokenFake;
NTSTATUS     g_rcTokenFake;
unsigned     g_cTokenOpens;
unsigned     g_cTokenCloses;
// Tokens the fake opened. The close hook counts only handles found here, so other handles closed
// through it are not counted and a handle closed twice counts once.
std::set<HANDLE> g_ahTokens;

NTSTATUS NTAPI tstFakeNtOpenProcessToken(HANDLE hProcess, ACCESS_MASK fAccess, PHANDLE phToken)
{
    // kTokenFail returns the row's status without opening anything, so no open is counted; every
    // other value opens the real token and counts it.
    if (g_enmOpenTokenFake == kTokenFail)
        return g_rcTokenFake;
    NTSTATUS const rcNt = g_pfnRealNtOpenProcessToken(hProcess, fAccess, phToken);
    if (RTNT_SUCCESS(rcNt))
    {
        g_cTokenOpens++;
        g_ahTokens.insert(*phToken);
    }
    return rcNt;
}

NTSTATUS NTAPI tstFakeNtQueryInformationToken(HANDLE hToken, TOKEN_INFORMATION_CLASS enmClass, PVOID pvInfo,
                                              ULONG cbInfo, PULONG pcbReturned)
{
    // kTokenFail fails the query; otherwise the real answer is fetched and, for TokenUser only,
    // altered below.
    if (g_enmQueryTokenFake == kTokenFail)
        return g_rcTokenFake;
    NTSTATUS const rcNt = g_pfnRealNtQueryInformationToken(hToken, enmClass, pvInfo, cbInfo, pcbReturned);
    if (RTNT_SUCCESS(rcNt) && enmClass == TokenUser)
    {
        // kTokenSidOutside copies the SID into a static buffer and points the answer there, so it
        // no longer lies in the caller's buffer; kTokenSidTooLong claims one sub-authority more
        // than a SID may have. TokenFaults expects VERR_INTERNAL_ERROR for both.
        static BYTE s_abElsewhere[SECURITY_MAX_SID_SIZE];
        PTOKEN_USER pUser = (PTOKEN_USER)pvInfo;
        if (g_enmQueryTokenFake == kTokenSidOutside)
        {
            memcpy(s_abElsewhere, pUser->User.Sid, GetLengthSid(pUser->User.Sid));
            pUser->User.Sid = s_abElsewhere;
        }
        else if (g_enmQueryTokenFake == kTokenSidTooLong)
            ((PISID)pUser->User.Sid)->SubAuthorityCount = SID_MAX_SUB_AUTHORITIES + 1;
    }
    return rcNt;
}

NTSTATUS NTAPI tstFakeNtClose(HANDLE hHandle)
{
    // erase returns how many it removed, so only tokens opened through the fake count as closed.
    if (g_ahTokens.erase(hHandle))
        g_cTokenCloses++;
    return g_pfnRealNtClose(hHandle);
}

// Puts this file's fake state back to passing through; it does not touch g_rtWinFsSys, so hooks
// already installed stay installed.
void tstResetFakes()
{
    g_CreateDirPlan = TstFaultPlan();
    g_SetAttrPlan   = TstFaultPlan();
    g_aCreateDirNames.clear();
    g_afSetAttr.clear();
    g_awstrCreateDirSd.clear();
    g_fCreateDirAttrOk = false;
    g_enmOpenTokenFake  = kTokenReal;
    g_enmQueryTokenFake = kTokenReal;
    g_rcTokenFake       = 0;
    g_cTokenOpens       = 0;
    g_cTokenCloses      = 0;
    g_ahTokens.clear();
}

// A file's id read through an open handle, to compare with the ids listings and path queries
// report. 0 when the file cannot be opened or queried, which callers assert against.
uint64_t tstFileIdByHandle(const std::string &strPath)
{
    RTFILE hFile = NIL_RTFILE;
    if (RT_FAILURE(RTFileOpen(&hFile, strPath.c_str(), RTFILE_O_ACCESS_ATTR_READ | RTFILE_O_DENY_NONE)))
        return 0;
    RTFSOBJINFO Info;
    int rc = RTFileQueryInfo(hFile, &Info, RTFSOBJATTRADD_UNIX);
    RTFileClose(hFile);
    return RT_SUCCESS(rc) ? Info.Attr.u.Unix.INodeId : 0;
}

} /* namespace */

/*
 * Creation and removal.
 */

TEST(DirCreate, ResultsTable)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    ASSERT_TRUE(TstWriteFile(Dir.sub("file"), "x"));
    // Rows run in order in one scratch directory: the second "new" finds the directory the first
    // made, and "file" is the file written above.
    static const struct
    {
        const char *pszName;
        RTFMODE     fMode;
        uint32_t    fCreate;
        int         rc;
        bool        fDirAfter;
    } s_aCases[] =
    {
        { "new",               0700,                                         0,   VINF_SUCCESS,        true },
        { "new",               0700,                                         0,   VERR_ALREADY_EXISTS, true },
        { "file",              0700,                                         0,   VERR_ALREADY_EXISTS, false },
        { "missing\\child",    0700,                                         0,   VERR_PATH_NOT_FOUND, false },
        { "badmode",           RTFS_TYPE_FILE | RTFS_DOS_DIRECTORY | 0700,   0,   VERR_INVALID_FMODE,  false },
        { "badflags",          0700,                                         0x1, VERR_INVALID_FLAGS,  false },
        { "ro",                0500,                                         0,   VINF_SUCCESS,        true },
        { TSTW_UNICODE_NAME,   0755,                                         RTDIRCREATE_FLAGS_NOT_CONTENT_INDEXED_DONT_SET, VINF_SUCCESS, true },
    };
    // The directory check runs for failed rows too: "file" must still be a file, and refused rows
    // must leave nothing behind.
    for (auto const &Case : s_aCases)
    {
        std::string const strPath = Dir.sub(Case.pszName);
        EXPECT_EQ(RTDirCreate(strPath.c_str(), Case.fMode, Case.fCreate), Case.rc) << Case.pszName;
        EXPECT_EQ(TstIsDir(strPath), Case.fDirAfter) << Case.pszName;
    }
}

TEST(DirCreate, NotContentIndexedAttribute)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    TstSysRestore Restore;
    tstResetFakes();
    // Hooked once before the loop; tstResetFakes in each row clears only the recorded calls and
    // the plan, so the hook stays.
    g_rtWinFsSys.pfnSetFileAttributesW = tstFakeSetFileAttributesW;
    static const struct
    {
        uint32_t fCreate;
        bool     fFail;
        int      rc;
        size_t   cCalls;
    } s_aCases[] =
    {
        { 0,                                                   false, VINF_SUCCESS,       1 },
        { RTDIRCREATE_FLAGS_NOT_CONTENT_INDEXED_DONT_SET,      false, VINF_SUCCESS,       0 },
        { 0,                                                   true,  VERR_ACCESS_DENIED, 1 },
        { RTDIRCREATE_FLAGS_NOT_CONTENT_INDEXED_NOT_CRITICAL,  true,  VINF_SUCCESS,       1 },
    };
    unsigned i = 0;
    for (auto const &Case : s_aCases)
    {
        tstResetFakes();
        if (Case.fFail)
        {
            // The mark fails with ERROR_ACCESS_DENIED, which the row expects back as
            // VERR_ACCESS_DENIED unless the flag says the mark is not critical.
            g_SetAttrPlan.failFrom(1, ERROR_ACCESS_DENIED);
        }
        // A new name per row, so no row meets a directory an earlier one made.
        std::string const strPath = Dir.sub("nci-" + std::to_string(i));
        EXPECT_EQ(RTDirCreate(strPath.c_str(), 0700, Case.fCreate), Case.rc) << i;
        EXPECT_EQ(g_afSetAttr.size(), Case.cCalls) << i;
        if (Case.cCalls)
        {
            EXPECT_EQ(g_afSetAttr[0], (DWORD)FILE_ATTRIBUTE_NOT_CONTENT_INDEXED) << i;
        }
        /* A failed creation leaves no directory; a mark that is not critical
           keeps the directory it failed on. */
        EXPECT_EQ(TstIsDir(strPath), RT_SUCCESS(Case.rc)) << i;
        i++;
    }
}

TEST(DirCreate, UniqueFromTemplate)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    std::string const strPrefix = Dir.path() + "\\";
    // A run of 24 X's is replaced in place by as many characters from 0-9 and a-z, so the name
    // keeps the template's length.
    std::vector<char> ab = TstBuf(strPrefix + "XXXXXXXXXXXXXXXXXXXXXXXX");
    ASSERT_EQ(RTDirCreateTemp(ab.data(), 0700), VINF_SUCCESS);
    std::string const strName = ab.data();
    ASSERT_EQ(strName.size(), strPrefix.size() + 24);
    std::string const strRun = strName.substr(strPrefix.size());
    EXPECT_EQ(strRun.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << strRun;
    EXPECT_TRUE(TstIsDir(strName));
    EXPECT_TRUE(RTDirExists(strName.c_str()));

    /* Two runs differ (36^24 names). */
    std::vector<char> ab2 = TstBuf(strPrefix + "XXXXXXXXXXXXXXXXXXXXXXXX");
    ASSERT_EQ(RTDirCreateTemp(ab2.data(), 0700), VINF_SUCCESS);
    EXPECT_STRNE(ab.data(), ab2.data());

    // A refused template leaves an empty string in the buffer, not the template.
    std::vector<char> abBad = TstBuf(strPrefix + "XX.d");
    EXPECT_EQ(RTDirCreateTemp(abBad.data(), 0700), VERR_INVALID_PARAMETER);
    EXPECT_EQ(abBad[0], '\0');
}

/*
 * The access list of private directories.
 */

TEST(DirCreatePrivate, DescriptorByMode)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    // The expected text names the process's user, read through the security library, not through
    // the code under test.
    std::wstring const wstrUser = tstUserSid();
    ASSERT_FALSE(wstrUser.empty());
    /* Protected, no owner, group or audit list (the system puts in the
       token's defaults), full control for the user, SYSTEM and
       Administrators, each inherited by files and directories inside. */
    std::wstring const wstrPrivate = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + wstrUser + L")";
    TstSysRestore Restore;
    static const struct
    {
        // Private means the Unix part grants the owner something and group and others nothing:
        // 0700, 0500, 0100, also with type bits. Any group or other bit, or no Unix part at all,
        // hands the system no descriptor, so the parent's inheritance applies.
        RTFMODE fMode;
        bool    fPrivate;
    } s_aCases[] =
    {
        { 0700,                                     true },
        { 0500,                                     true },
        { 0100,                                     true },
        { 0,                                        false },    /* no Unix half: derived from the attributes */
        { RTFS_TYPE_DIRECTORY | 0700,               true },
        { RTFS_TYPE_DIRECTORY | RTFS_DOS_DIRECTORY | 0700, true },
        { RTFS_DOS_DIRECTORY,                       false },
        { 0750,                                     false },
        { 0710,                                     false },
        { 0701,                                     false },
        { 0755,                                     false },
        { 0777,                                     false },
    };
    unsigned i = 0;
    for (auto const &Case : s_aCases)
    {
        tstResetFakes();
        // Captures each creation's descriptor as text and still lets the creation through.
        g_rtWinFsSys.pfnCreateDirectoryW = tstCaptureCreateDirectoryW;
        std::string const strPath = Dir.sub("mode-" + std::to_string(i++));
        EXPECT_EQ(RTDirCreate(strPath.c_str(), Case.fMode, 0), VINF_SUCCESS) << std::oct << Case.fMode;
        // Exactly one CreateDirectoryW call per RTDirCreate, with or without a descriptor.
        ASSERT_EQ(g_awstrCreateDirSd.size(), 1u) << std::oct << Case.fMode;
        EXPECT_EQ(TstWToU8(g_awstrCreateDirSd[0]), TstWToU8(Case.fPrivate ? wstrPrivate : L"<none>"))
            << std::oct << Case.fMode;
        if (Case.fPrivate)
        {
            // Checked for private rows only: without attributes the flag is never set.
            EXPECT_TRUE(g_fCreateDirAttrOk) << std::oct << Case.fMode;
        }
        EXPECT_TRUE(TstIsDir(strPath)) << std::oct << Case.fMode;
    }

    /* A unique directory gets the same. */
    tstResetFakes();
    // RTDirCreateTemp goes through the same creation call and gets the same private list for 0700.
    g_rtWinFsSys.pfnCreateDirectoryW = tstCaptureCreateDirectoryW;
    std::vector<char> ab = TstBuf(Dir.sub("XXXXXXXXXXXXXXXXXXXXXXXX"));
    ASSERT_EQ(RTDirCreateTemp(ab.data(), 0700), VINF_SUCCESS);
    ASSERT_EQ(g_awstrCreateDirSd.size(), 1u);
    EXPECT_EQ(TstWToU8(g_awstrCreateDirSd[0]), TstWToU8(wstrPrivate));
}

TEST(DirCreatePrivate, TokenFaults)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    TstSysRestore Restore;
    /* Without the user there is no private list to give, and a directory
       without one would be open to whoever may write to its parent: no
       directory then. Other modes do not ask for the user. */
    static const struct
    {
        RTFMODE      fMode;
        TSTTOKENFAKE enmOpen;
        TSTTOKENFAKE enmQuery;
        NTSTATUS     rcFake;
        int          rc;
        unsigned     cOpens;
    } s_aCases[] =
    {
        { 0700, kTokenFail, kTokenReal,       (NTSTATUS)0xC0000022L, VERR_ACCESS_DENIED,  0 },
        { 0700, kTokenReal, kTokenFail,       (NTSTATUS)0xC0000017L, VERR_NO_MEMORY,      1 },
        { 0700, kTokenReal, kTokenFail,       (NTSTATUS)0xC0000008L, VERR_INVALID_HANDLE, 1 },
        { 0700, kTokenReal, kTokenSidOutside, 0,                     VERR_INTERNAL_ERROR, 1 },
        { 0700, kTokenReal, kTokenSidTooLong, 0,                     VERR_INTERNAL_ERROR, 1 },
        { 0700, kTokenReal, kTokenReal,       0,                     VINF_SUCCESS,        1 },
        { 0755, kTokenFail, kTokenFail,       (NTSTATUS)0xC0000022L, VINF_SUCCESS,        0 },
    };
    unsigned i = 0;
    for (auto const &Case : s_aCases)
    {
        // The table is reset before the real pointers are read, since after the first row it still
        // holds this test's fakes, which would then forward to themselves.
        rtWinFsSysReset();
        tstResetFakes();
        g_pfnRealNtOpenProcessToken      = g_rtWinFsSys.pfnNtOpenProcessToken;
        g_pfnRealNtQueryInformationToken = g_rtWinFsSys.pfnNtQueryInformationToken;
        g_pfnRealNtClose                 = g_rtWinFsSys.pfnNtClose;
        g_rtWinFsSys.pfnNtOpenProcessToken      = tstFakeNtOpenProcessToken;
        g_rtWinFsSys.pfnNtQueryInformationToken = tstFakeNtQueryInformationToken;
        g_rtWinFsSys.pfnNtClose                 = tstFakeNtClose;
        // CreateDirectoryW is hooked only to count attempts: a failed token step must stop before
        // anything is created.
        g_rtWinFsSys.pfnCreateDirectoryW        = tstFakeCreateDirectoryW;
        g_enmOpenTokenFake  = Case.enmOpen;
        g_enmQueryTokenFake = Case.enmQuery;
        g_rcTokenFake       = Case.rcFake;
        std::string const strPath = Dir.sub("token-" + std::to_string(i));
        EXPECT_EQ(RTDirCreate(strPath.c_str(), Case.fMode, 0), Case.rc) << i;
        // cOpens counts opens that succeeded: 0 when the open itself fails, 1 when only the query
        // fails or lies.
        EXPECT_EQ(g_cTokenOpens, Case.cOpens) << i;
        EXPECT_EQ(g_cTokenCloses, Case.cOpens) << i << ": every token opened is closed";
        // The 0755 row fails every token call yet creates its directory once with no open: modes
        // that are not private never ask for the user.
        EXPECT_EQ(g_aCreateDirNames.size(), RT_SUCCESS(Case.rc) ? 1u : 0u) << i;
        EXPECT_EQ(TstIsDir(strPath), RT_SUCCESS(Case.rc)) << i;
        i++;
    }
}

TEST(DirCreatePrivate, ReadBack)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    std::wstring const wstrUser = tstUserSid();
    ASSERT_FALSE(wstrUser.empty());
    std::string const strPrivate = Dir.sub("private " TSTW_UNICODE_NAME);
    std::string const strPlain   = Dir.sub("plain");
    std::string const strRef     = Dir.sub("reference");
    ASSERT_EQ(RTDirCreate(strPrivate.c_str(), 0700, 0), VINF_SUCCESS);
    ASSERT_EQ(RTDirCreate(strPlain.c_str(), 0755, 0), VINF_SUCCESS);
    // Made directly, with no descriptor, so its list is what the parent's inheritance gives; the
    // 0755 directory must match it.
    ASSERT_TRUE(CreateDirectoryW(TstLongW(strRef).c_str(), nullptr));

    /* Other modes are left to the parent: the list is the one a directory
       made without a descriptor gets. */
    std::wstring const wstrRef = tstDaclSddl(strRef);
    ASSERT_EQ(wstrRef.compare(0, 2, L"D:"), 0) << TstWToU8(wstrRef);
    EXPECT_EQ(TstWToU8(tstDaclSddl(strPlain)), TstWToU8(wstrRef));

    std::wstring const wstrPrivate = tstDaclSddl(strPrivate);
    TSTDACL const Dacl = tstDaclParse(wstrPrivate);
    std::wstring const wstrUserAce = L"A;OICI;FA;;;" + wstrUser;
    if (TstIsWine())
    {
        /* Wine keeps no access list on a Unix file system: it turns the one
           given into a mode (750 here: nothing for others) and derives the
           list it shows from that mode, entries for SYSTEM and the owner.
           The protected flag and the Administrators entry are not kept; an
           inheriting directory would have shown an Everyone entry. */
        EXPECT_EQ(TstWToU8(Dacl.wstrFlags), "") << TstWToU8(wstrPrivate);
        EXPECT_EQ(Dacl.awstrAces, (std::vector<std::wstring>{ L"A;OICI;FA;;;SY", wstrUserAce })) << TstWToU8(wstrPrivate);
        EXPECT_NE(wstrRef.find(L";;;WD)"), std::wstring::npos) << TstWToU8(wstrRef);
    }
    else
    {
        // On Windows: protected, with exactly the three full-control entries, in any order.
        EXPECT_NE(Dacl.wstrFlags.find(L'P'), std::wstring::npos) << TstWToU8(wstrPrivate);
        EXPECT_EQ(std::multiset<std::wstring>(Dacl.awstrAces.begin(), Dacl.awstrAces.end()),
                  (std::multiset<std::wstring>{ wstrUserAce, L"A;OICI;FA;;;SY", L"A;OICI;FA;;;BA" }))
            << TstWToU8(wstrPrivate);
    }
    EXPECT_NE(wstrPrivate, wstrRef);
    // On any platform, no entry may name a broad group: Everyone (WD), built-in users (BU),
    // authenticated users (AU), interactive users (IU), guests (BG) or anonymous (AN).
    for (auto const &wstrAce : Dacl.awstrAces)
        for (const wchar_t *pwszOther : { L";WD", L";BU", L";AU", L";IU", L";BG", L";AN" })
            EXPECT_EQ(wstrAce.find(pwszOther), std::wstring::npos) << TstWToU8(wstrAce);

    /* A file the process writes inside, as the launcher writes its packages. */
    std::string const strFile = strPrivate + "\\package.msi";
    std::string const strPlainFile = strPlain + "\\package.msi";
    // Both files are made the same way, with mode 0700, so under Wine their lists can be compared
    // directly.
    for (auto const &strPath : { strFile, strPlainFile })
    {
        RTFILE hFile = NIL_RTFILE;
        ASSERT_EQ(RTFileOpen(&hFile, strPath.c_str(), RTFILE_O_WRITE | RTFILE_O_DENY_WRITE | RTFILE_O_CREATE
                                                       | (UINT64_C(0700) << RTFILE_O_CREATE_MODE_SHIFT)), VINF_SUCCESS);
        EXPECT_EQ(RTFileWrite(hFile, "x", 1, nullptr), VINF_SUCCESS);
        EXPECT_EQ(RTFileClose(hFile), VINF_SUCCESS);
    }
    std::wstring const wstrFile = tstDaclSddl(strFile);
    if (TstIsWine())
    {
        /* Wine does not inherit entries on a Unix file system: a file's list
           comes from its own mode, whatever its directory's is. Under Wine it
           is the directory's mode, which grants others nothing, that keeps
           other users away from the files inside. */
        EXPECT_EQ(TstWToU8(wstrFile), TstWToU8(tstDaclSddl(strPlainFile)));
    }
    else
    {
        // On Windows the file carries the directory's three entries marked inherited (ID), which
        // shows the directory's list reached it.
        TSTDACL const FileDacl = tstDaclParse(wstrFile);
        EXPECT_EQ(std::multiset<std::wstring>(FileDacl.awstrAces.begin(), FileDacl.awstrAces.end()),
                  (std::multiset<std::wstring>{ L"A;ID;FA;;;" + wstrUser, L"A;ID;FA;;;SY", L"A;ID;FA;;;BA" }))
            << TstWToU8(wstrFile);
    }
    EXPECT_EQ(TstReadFile(strFile), "x");
    // The file goes first: RTDirRemove refuses a directory that is not empty.
    EXPECT_TRUE(DeleteFileW(TstLongW(strFile).c_str()));
    EXPECT_EQ(RTDirRemove(strPrivate.c_str()), VINF_SUCCESS);
}

TEST(DirFaults, UniqueRetriesOnlyOnClash)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    TstSysRestore Restore;
    tstResetFakes();
    // Creation fails by plan with ERROR_ALREADY_EXISTS; opening and closing the token are counted,
    // while the query stays real.
    g_rtWinFsSys.pfnCreateDirectoryW = tstFakeCreateDirectoryW;
    g_pfnRealNtOpenProcessToken       = g_rtWinFsSys.pfnNtOpenProcessToken;
    g_pfnRealNtClose                  = g_rtWinFsSys.pfnNtClose;
    g_rtWinFsSys.pfnNtOpenProcessToken = tstFakeNtOpenProcessToken;
    g_rtWinFsSys.pfnNtClose            = tstFakeNtClose;

    // The assertions below expect two such clashes followed by a third attempt that succeeds.
    g_CreateDirPlan.failFrom(1, ERROR_ALREADY_EXISTS, 2);
    std::vector<char> ab = TstBuf(Dir.sub("dXXXXXXXXXX"));
    ASSERT_EQ(RTDirCreateTemp(ab.data(), 0700), VINF_SUCCESS);
    ASSERT_EQ(g_aCreateDirNames.size(), 3u);
    // Each retry draws a new name, and the one that finally worked is the one left in the buffer.
    EXPECT_NE(g_aCreateDirNames[0], g_aCreateDirNames[1]);
    EXPECT_EQ(g_aCreateDirNames[2], TstU8ToW(ab.data()));
    EXPECT_TRUE(TstIsDir(ab.data()));
    /* The private list is built once for all three names. */
    EXPECT_EQ(g_cTokenOpens, 1u);
    EXPECT_EQ(g_cTokenCloses, 1u);

    /* A missing parent ends it after one attempt. */
    tstResetFakes();
    std::vector<char> abMissing = TstBuf(Dir.sub("missing\\XXXXXXXXXXXXXXXXXXXXXXXX"));
    EXPECT_EQ(RTDirCreateTemp(abMissing.data(), 0700), VERR_PATH_NOT_FOUND);
    // A single attempt: a missing parent is not a clash, so nothing is retried, and the buffer is
    // emptied.
    EXPECT_EQ(g_aCreateDirNames.size(), 1u);
    EXPECT_EQ(abMissing[0], '\0');
}

/*
 * The protected directory of a process with administrator rights.
 */

namespace {

/** What RTDirCreateTempProtected hands NtCreateFile, one record per call;
 * the first iRedirect calls are sent to wstrRedirect (a native name) instead,
 * and calls from iFailFrom on fail with rcFail without reaching the system. */
struct TSTPROTCALL
{
    std::wstring wstrName;
    std::wstring wstrSd;
    ACCESS_MASK  fAccess;
    ULONG        fObjAttribs;
    ULONG        fShare;
    ULONG        uDisposition;
    ULONG        fOptions;
    NTSTATUS     rcNt;
};
std::vector<TSTPROTCALL> g_aProtCalls;
std::wstring g_wstrProtRedirect;
unsigned     g_cProtRedirect;
unsigned     g_iProtFailFrom;
NTSTATUS     g_rcProtFail;

/** The audit list of a descriptor as text, read entry by entry (Wine's
 * text conversion leaves labels out): "S:" and per entry (type, flags, mask,
 * SID), mandatory labels as "ML"; "" without an audit list. */
std::wstring tstLabelText(PSECURITY_DESCRIPTOR pSd)
{
    // A SACL that cannot be read yields "S:<error N>"; a descriptor without one yields "", so the
    // hook's concatenation then adds nothing.
    BOOL fPresent = FALSE;
    BOOL fDefaulted = FALSE;
    PACL pSacl = nullptr;
    if (!GetSecurityDescriptorSacl(pSd, &fPresent, &pSacl, &fDefaulted))
        return L"S:<error " + std::to_wstring(GetLastError()) + L">";
    if (!fPresent || !pSacl)
        return L"";
    std::wstring wstr = L"S:";
    for (DWORD i = 0; i < pSacl->AceCount; i++)
    {
        PACE_HEADER pHdr = nullptr;
        if (!GetAce(pSacl, i, (LPVOID *)&pHdr))
            return wstr + L"<bad entry>";
        wchar_t wszHead[64];
        // Label entries show flags and mask in hex, as in "(ML;0x3;0x1;S-1-16-12288)"; other entry
        // types show only type and flags, and no SID.
        if (pHdr->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE)
            swprintf(wszHead, 64, L"(ML;%#x;%#lx;", (unsigned)pHdr->AceFlags,
                     (unsigned long)((SYSTEM_MANDATORY_LABEL_ACE *)pHdr)->Mask);
        else
            swprintf(wszHead, 64, L"(%#x;%#x;;", (unsigned)pHdr->AceType, (unsigned)pHdr->AceFlags);
        wstr += wszHead;
        LPWSTR pwszSid = nullptr;
        if (   pHdr->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE
            && ConvertSidToStringSidW(&((SYSTEM_MANDATORY_LABEL_ACE *)pHdr)->SidStart, &pwszSid))
        {
            wstr += pwszSid;
            LocalFree(pwszSid);
        }
        wstr += L")";
    }
    return wstr;
}

NTSTATUS NTAPI tstProtNtCreateFile(PHANDLE ph, ACCESS_MASK fAccess, POBJECT_ATTRIBUTES pObjAttr, PIO_STATUS_BLOCK pIos,
                                   PLARGE_INTEGER pcbAlloc, ULONG fAttr, ULONG fShare, ULONG uDisp, ULONG fOptions,
                                   PVOID pvEa, ULONG cbEa)
{
    TSTPROTCALL Call;
    // Length is in bytes, and the name need not end in a NUL, so it is copied by count.
    Call.wstrName.assign(pObjAttr->ObjectName->Buffer, pObjAttr->ObjectName->Length / sizeof(WCHAR));
    // Owner, group and access list as SDDL, then the label text appended; tstSddl is not asked for
    // the audit list here.
    Call.wstrSd = pObjAttr->SecurityDescriptor
                ? tstSddl(pObjAttr->SecurityDescriptor, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION
                          | DACL_SECURITY_INFORMATION) + tstLabelText(pObjAttr->SecurityDescriptor)
                : L"<none>";
    Call.fAccess      = fAccess;
    Call.fObjAttribs  = pObjAttr->Attributes;
    Call.fShare       = fShare;
    Call.uDisposition = uDisp;
    Call.fOptions     = fOptions;
    // The call's index decides: from g_iProtFailFrom on, the preset status is returned without
    // reaching the system; below g_cProtRedirect the call is sent to the redirect name; otherwise
    // it passes through. Failing wins over redirecting. With tstProtReset's values (~0u and 0)
    // every call passes through.
    size_t const iCall = g_aProtCalls.size();
    if (iCall >= g_iProtFailFrom)
        Call.rcNt = g_rcProtFail;
    else if (iCall < g_cProtRedirect)
    {
        // A copy of the object attributes with only the name swapped: the caller's structure is
        // untouched, and its descriptor and flags still apply. Length is in bytes, without
        // terminator.
        UNICODE_STRING Name;
        Name.Buffer        = (PWSTR)g_wstrProtRedirect.c_str();
        Name.Length        = (USHORT)(g_wstrProtRedirect.size() * sizeof(WCHAR));
        Name.MaximumLength = Name.Length;
        OBJECT_ATTRIBUTES ObjAttr = *pObjAttr;
        ObjAttr.ObjectName = &Name;
        Call.rcNt = g_pfnRealNtCreateFile(ph, fAccess, &ObjAttr, pIos, pcbAlloc, fAttr, fShare, uDisp, fOptions, pvEa,
                                          cbEa);
    }
    else
        Call.rcNt = g_pfnRealNtCreateFile(ph, fAccess, pObjAttr, pIos, pcbAlloc, fAttr, fShare, uDisp, fOptions, pvEa,
                                          cbEa);
    // Recorded after the call, so rcNt holds what the caller got.
    g_aProtCalls.push_back(Call);
    return Call.rcNt;
}

void tstProtReset()
{
    // The table is reset first so the saved real NtCreateFile is the system's, then the hook goes
    // in; with the fail index at ~0u no call fails.
    rtWinFsSysReset();
    g_aProtCalls.clear();
    g_wstrProtRedirect.clear();
    g_cProtRedirect = 0;
    g_iProtFailFrom = ~0u;
    g_rcProtFail    = 0;
    g_pfnRealNtCreateFile = g_rtWinFsSys.pfnNtCreateFile;
    g_rtWinFsSys.pfnNtCreateFile = tstProtNtCreateFile;
}

/** Owner, access list and label of a directory, as the system reports them. */
std::wstring tstProtSddl(const std::string &strPath)
{
    // Owner, access list and label, read into a 4096-byte buffer as in tstDaclSddl.
    std::vector<BYTE> ab(4096);
    DWORD cbNeeded = 0;
    SECURITY_INFORMATION const fInfo = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION
                                     | LABEL_SECURITY_INFORMATION;
    if (!GetFileSecurityW(TstLongW(strPath).c_str(), fInfo, ab.data(), (DWORD)ab.size(), &cbNeeded))
        return L"<error " + std::to_wstring(GetLastError()) + L">";
    return tstSddl(ab.data(), fInfo);
}

} /* namespace */

TEST(DirCreateProtected, Arguments)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    TstSysRestore Restore;
    tstProtReset();
    // 42 is a non-nil value, so each check below shows a refused call still sets the handle to
    // NIL_RTFILE, even when the template is null.
    RTFILE hDir = (RTFILE)42;
    std::vector<char> ab = TstBuf(Dir.sub("XXXXXXXX"));
    EXPECT_EQ(RTDirCreateTempProtected(ab.data(), 0, nullptr), VERR_INVALID_POINTER);
    EXPECT_EQ(RTDirCreateTempProtected(nullptr, 0, &hDir), VERR_INVALID_POINTER);
    EXPECT_EQ(hDir, NIL_RTFILE);
    hDir = (RTFILE)42;
    EXPECT_EQ(RTDirCreateTempProtected(ab.data(), 0x2, &hDir), VERR_INVALID_FLAGS);
    EXPECT_EQ(hDir, NIL_RTFILE);
    EXPECT_EQ(std::string(ab.data()), Dir.sub("XXXXXXXX")) << "a refused call leaves the template";
    std::vector<char> abNoRun = TstBuf(Dir.sub("no-run"));
    // A template with no X run is refused and the buffer emptied, unlike the flag refusal above,
    // which leaves the template.
    EXPECT_EQ(RTDirCreateTempProtected(abNoRun.data(), 0, &hDir), VERR_INVALID_PARAMETER);
    EXPECT_EQ(abNoRun[0], '\0');
    EXPECT_EQ(hDir, NIL_RTFILE);
    // None of these refusals reached NtCreateFile.
    EXPECT_TRUE(g_aProtCalls.empty());
}

TEST(DirCreateProtected, WhatTheSystemIsAsked)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    TstSysRestore Restore;
    /* Owner, a protected list for SYSTEM and Administrators only, inherited
       by everything inside, and a high label (S-1-16-12288) with no-write-up
       (0x1), inherited by files and directories (0x3). */
    static const struct
    {
        // Only the owner differs between rows: Administrators (BA) by default, SYSTEM (SY) with
        // RTDIRCREATEPROT_F_OWNER_SYSTEM.
        uint32_t       fFlags;
        const wchar_t *pwszSd;
    } s_aCases[] =
    {
        { 0,                              L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)S:(ML;0x3;0x1;S-1-16-12288)" },
        { RTDIRCREATEPROT_F_OWNER_SYSTEM, L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)S:(ML;0x3;0x1;S-1-16-12288)" },
    };
    unsigned i = 0;
    for (auto const &Case : s_aCases)
    {
        tstProtReset();
        // The "p" and row number give each row its own template; i is incremented here, so failure
        // messages number the rows from 1.
        std::vector<char> ab = TstBuf(Dir.sub("p" + std::to_string(i++) + "XXXXXXXXXXXXXXXXXXXXXXXX"));
        RTFILE hDir = NIL_RTFILE;
        ASSERT_EQ(RTDirCreateTempProtected(ab.data(), Case.fFlags, &hDir), VINF_SUCCESS) << i;
        ASSERT_EQ(g_aProtCalls.size(), 1u);
        TSTPROTCALL const &Call = g_aProtCalls[0];
        EXPECT_EQ(TstWToU8(Call.wstrSd), TstWToU8(Case.pwszSd));
        EXPECT_EQ(TstWToU8(Call.wstrName), "\\??\\" + std::string(ab.data()));
        EXPECT_EQ(Call.uDisposition, (ULONG)FILE_CREATE);
        // An exclusive create of a directory, opened for synchronous I/O.
        EXPECT_EQ(Call.fOptions & (FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT),
                  (ULONG)(FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT));
        EXPECT_EQ(Call.fShare, (ULONG)(FILE_SHARE_READ | FILE_SHARE_WRITE)) << "never delete sharing";
        EXPECT_NE(Call.fAccess & FILE_LIST_DIRECTORY, 0u) << "the access the share check records";
        EXPECT_EQ(Call.fObjAttribs & OBJ_INHERIT, 0u) << "no child process may inherit the handle";
        EXPECT_NE(hDir, NIL_RTFILE);
        EXPECT_TRUE(TstIsDir(ab.data()));
        // Closed before removal; while held, removal fails, as HeldUntilClosed shows.
        EXPECT_EQ(RTFileClose(hDir), VINF_SUCCESS);
        EXPECT_EQ(RTDirRemove(ab.data()), VINF_SUCCESS);
    }
}

TEST(DirCreateProtected, HeldUntilClosed)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    std::wstring const wstrUser = tstUserSid();
    ASSERT_FALSE(wstrUser.empty());
    std::vector<char> ab = TstBuf(Dir.sub("XXXXXXXXXXXXXXXXXXXXXXXX"));
    RTFILE hDir = NIL_RTFILE;
    // No hooks here: the system itself enforces what follows.
    ASSERT_EQ(RTDirCreateTempProtected(ab.data(), 0, &hDir), VINF_SUCCESS);
    std::string const strDir = ab.data();

    /* Nobody can take the directory away while it is held: not remove it,
       not rename it, not even open it for deleting. */
    EXPECT_EQ(RTDirRemove(strDir.c_str()), VERR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileW(TstLongW(strDir).c_str(), TstLongW(strDir + "-moved").c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    // Even an open that asks only for DELETE and shares everything is refused, since the held
    // handle does not share deleting.
    HANDLE hDelete = CreateFileW(TstLongW(strDir).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_EQ(hDelete, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    // Closed only if opened against the expectation, so a failing case does not keep the directory
    // busy for the removal at the end.
    if (hDelete != INVALID_HANDLE_VALUE)
        CloseHandle(hDelete);
    EXPECT_TRUE(TstIsDir(strDir));

    /* The owner of the process (an administrator) works inside as usual. */
    RTFILE hFile = NIL_RTFILE;
    std::string const strFile = strDir + "\\package.msi";
    ASSERT_EQ(RTFileOpen(&hFile, strFile.c_str(), RTFILE_O_WRITE | RTFILE_O_DENY_WRITE | RTFILE_O_CREATE
                                                  | (UINT64_C(0700) << RTFILE_O_CREATE_MODE_SHIFT)), VINF_SUCCESS);
    EXPECT_EQ(RTFileWrite(hFile, "x", 1, nullptr), VINF_SUCCESS);
    EXPECT_EQ(RTFileClose(hFile), VINF_SUCCESS);

    std::wstring const wstrSd = tstProtSddl(strDir);
    std::wstring const wstrFileSd = tstProtSddl(strFile);
    TSTDACL const Dacl = tstDaclParse(wstrSd);
    if (TstIsWine())
    {
        /* Wine keeps neither owner nor label nor the protected flag on a
           Unix file system. It turns the list into a mode (the owner's
           entry, Administrators here, gives the owner bits) and reports the
           list it derives from that mode: SYSTEM and the user who owns the
           file, whatever the list named. So here it cannot show that the
           user got nothing; what it shows is that nobody else did (no
           Everyone entry, which a directory that took its parent's list
           would have). */
        EXPECT_EQ(Dacl.awstrAces, (std::vector<std::wstring>{ L"A;OICI;FA;;;SY", L"A;OICI;FA;;;" + wstrUser }))
            << TstWToU8(wstrSd);
    }
    else
    {
        // On Windows: owner Administrators, a protected list for SYSTEM and Administrators only,
        // and the high label with no-write-up inherited by files and directories.
        EXPECT_EQ(wstrSd.compare(0, 5, L"O:BAD"), 0) << TstWToU8(wstrSd);
        EXPECT_NE(Dacl.wstrFlags.find(L'P'), std::wstring::npos) << TstWToU8(wstrSd);
        EXPECT_EQ(std::multiset<std::wstring>(Dacl.awstrAces.begin(), Dacl.awstrAces.end()),
                  (std::multiset<std::wstring>{ L"A;OICI;FA;;;SY", L"A;OICI;FA;;;BA" })) << TstWToU8(wstrSd);
        EXPECT_NE(wstrSd.find(L"S:(ML;OICI;NW;;;HI)"), std::wstring::npos) << TstWToU8(wstrSd);
        /* The package inherits the directory's entries: none names the user. */
        TSTDACL const FileDacl = tstDaclParse(wstrFileSd);
        EXPECT_EQ(std::multiset<std::wstring>(FileDacl.awstrAces.begin(), FileDacl.awstrAces.end()),
                  (std::multiset<std::wstring>{ L"A;ID;FA;;;SY", L"A;ID;FA;;;BA" })) << TstWToU8(wstrFileSd);
        for (auto const &wstrAce : Dacl.awstrAces)
            EXPECT_EQ(wstrAce.find(wstrUser), std::wstring::npos) << TstWToU8(wstrSd);
    }
    /* No group of ordinary users is named. */
    for (auto const &wstrAce : Dacl.awstrAces)
        for (const wchar_t *pwszOther : { L";WD", L";BU", L";AU", L";IU" })
            EXPECT_EQ(wstrAce.find(pwszOther), std::wstring::npos) << TstWToU8(wstrSd);

    EXPECT_EQ(TstReadFile(strFile), "x");
    EXPECT_TRUE(DeleteFileW(TstLongW(strFile).c_str()));
    // The handle is closed before removal; while it is open, RTDirRemove gets the sharing
    // violation seen above.
    EXPECT_EQ(RTFileClose(hDir), VINF_SUCCESS);
    EXPECT_EQ(RTDirRemove(strDir.c_str()), VINF_SUCCESS);
}

TEST(DirCreateProtected, ExistingNameAndFaults)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    TstSysRestore Restore;

    /* A name that exists is refused by the system itself (the create is
       exclusive), left alone, and another name is tried. */
    std::string const strExisting = Dir.sub("existing");
    ASSERT_TRUE(CreateDirectoryW(TstLongW(strExisting).c_str(), nullptr));
    ASSERT_TRUE(TstWriteFile(strExisting + "\\mine.txt", "mine"));
    tstProtReset();
    // The first two creations are sent to a directory that exists and holds a file; the exclusive
    // create fails on both, and the third reaches the template's own name.
    g_wstrProtRedirect = L"\\??\\" + TstU8ToW(strExisting);
    g_cProtRedirect = 2;
    std::vector<char> ab = TstBuf(Dir.sub("XXXXXXXXXXXXXXXXXXXXXXXX"));
    RTFILE hDir = NIL_RTFILE;
    ASSERT_EQ(RTDirCreateTempProtected(ab.data(), 0, &hDir), VINF_SUCCESS);
    ASSERT_EQ(g_aProtCalls.size(), 3u);
    EXPECT_EQ(g_aProtCalls[0].rcNt, (NTSTATUS)0xC0000035L) << "STATUS_OBJECT_NAME_COLLISION";
    EXPECT_EQ(g_aProtCalls[1].rcNt, (NTSTATUS)0xC0000035L);
    EXPECT_NE(g_aProtCalls[0].wstrName, g_aProtCalls[1].wstrName) << "a new name each time";
    EXPECT_EQ(TstWToU8(g_aProtCalls[2].wstrName), "\\??\\" + std::string(ab.data()));
    // The existing directory and its file are left as they were.
    EXPECT_EQ(TstReadFile(strExisting + "\\mine.txt"), "mine");
    EXPECT_EQ(RTFileClose(hDir), VINF_SUCCESS);
    EXPECT_EQ(RTDirRemove(ab.data()), VINF_SUCCESS);

    /* Any other failure ends it at once, converted, with nothing made. */
    static const struct
    {
        NTSTATUS rcNt;
        int      rc;
    } s_aFaults[] =
    {
        { (NTSTATUS)0xC0000022L, VERR_ACCESS_DENIED },
        { (NTSTATUS)0xC000003AL, VERR_PATH_NOT_FOUND },
        { (NTSTATUS)0xC0000043L, VERR_SHARING_VIOLATION },
        { (NTSTATUS)0xC0000017L, VERR_NO_MEMORY },
    };
    // Each fault fails the first call with its status; the table gives the converted code. One
    // call, an emptied buffer and a NIL handle show it stopped at once.
    for (auto const &Fault : s_aFaults)
    {
        tstProtReset();
        g_iProtFailFrom = 0;
        g_rcProtFail = Fault.rcNt;
        std::vector<char> abFault = TstBuf(Dir.sub("fXXXXXXXXXXXXXXXXXXXXXXX"));
        // The non-nil value again, so the check below shows a failed call resets the handle.
        hDir = (RTFILE)42;
        EXPECT_EQ(RTDirCreateTempProtected(abFault.data(), 0, &hDir), Fault.rc) << std::hex << Fault.rcNt;
        EXPECT_EQ(g_aProtCalls.size(), 1u) << std::hex << Fault.rcNt;
        EXPECT_EQ(abFault[0], '\0');
        EXPECT_EQ(hDir, NIL_RTFILE);
    }

    /* A real missing parent, through the system. */
    tstProtReset();
    std::vector<char> abMissing = TstBuf(Dir.sub("missing\\XXXXXXXXXXXXXXXXXXXXXXXX"));
    EXPECT_EQ(RTDirCreateTempProtected(abMissing.data(), 0, &hDir), VERR_PATH_NOT_FOUND);
    EXPECT_EQ(g_aProtCalls.size(), 1u);
    EXPECT_EQ(abMissing[0], '\0');
    EXPECT_EQ(hDir, NIL_RTFILE);
}

TEST(DirRemove, ResultsTable)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    ASSERT_TRUE(CreateDirectoryW(TstLongW(Dir.sub("full")).c_str(), nullptr));
    ASSERT_TRUE(TstWriteFile(Dir.sub("full\\f"), "x"));
    ASSERT_TRUE(CreateDirectoryW(TstLongW(Dir.sub("empty")).c_str(), nullptr));
    // A directory with a file in it is refused and left in place.
    EXPECT_EQ(RTDirRemove(Dir.sub("full").c_str()), VERR_DIR_NOT_EMPTY);
    EXPECT_TRUE(TstIsDir(Dir.sub("full")));
    EXPECT_EQ(RTDirRemove(Dir.sub("empty").c_str()), VINF_SUCCESS);
    EXPECT_FALSE(TstExists(Dir.sub("empty")));
    // A second removal finds nothing; either not-found code is accepted.
    int rc = RTDirRemove(Dir.sub("empty").c_str());
    EXPECT_TRUE(rc == VERR_FILE_NOT_FOUND || rc == VERR_PATH_NOT_FOUND) << rc;
    rc = RTDirRemove(Dir.sub("no\\such").c_str());
    EXPECT_TRUE(rc == VERR_FILE_NOT_FOUND || rc == VERR_PATH_NOT_FOUND) << rc;
}

TEST(DirExists, Table)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    ASSERT_TRUE(TstWriteFile(Dir.sub("file.txt"), "x"));
    ASSERT_TRUE(CreateDirectoryW(TstLongW(Dir.sub(TSTW_UNICODE_NAME)).c_str(), nullptr));
    static const struct
    {
        const char *pszRel;  /* nullptr: the absolute path below */
        const char *pszAbs;
        bool        fExists;
    } s_aCases[] =
    {
        { "",                     nullptr, true },
        { TSTW_UNICODE_NAME,      nullptr, true },
        { TSTW_UNICODE_NAME "\\", nullptr, true },
        { "file.txt",             nullptr, false },
        { "missing",              nullptr, false },
        { "missing\\deeper",      nullptr, false },
        { nullptr,                "C:\\",  true },
        { nullptr,                "",      false },
    };
    for (auto const &Case : s_aCases)
    {
        // A null pszRel takes the absolute path; an empty one means the scratch directory itself.
        std::string const strPath = Case.pszRel ? (*Case.pszRel ? Dir.sub(Case.pszRel) : Dir.path()) : Case.pszAbs;
        EXPECT_EQ(RTDirExists(strPath.c_str()), Case.fExists) << strPath;
    }
    // A null path answers false.
    EXPECT_FALSE(RTDirExists(nullptr));
}

/*
 * Handles.
 */

TEST(DirOpen, HandleBlocksRemoveAndMove)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    std::string const strDir = Dir.sub("held " TSTW_UNICODE_NAME);
    ASSERT_EQ(RTDirCreate(strDir.c_str(), 0700, 0), VINF_SUCCESS);

    RTDIR hDir = NIL_RTDIR;
    ASSERT_EQ(RTDirOpen(&hDir, strDir.c_str()), VINF_SUCCESS);
    EXPECT_TRUE(RTDirIsValid(hDir));
    // The open handle blocks both removal and renaming with a sharing violation.
    EXPECT_EQ(RTDirRemove(strDir.c_str()), VERR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileW(TstLongW(strDir).c_str(), TstLongW(strDir + "-moved").c_str()));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(TstIsDir(strDir));
    /* Files inside may still be made: the handle shares reading and writing. */
    EXPECT_TRUE(TstWriteFile(strDir + "\\inside", "x"));
    EXPECT_TRUE(DeleteFileW(TstLongW(strDir + "\\inside").c_str()));

    EXPECT_EQ(RTDirClose(hDir), VINF_SUCCESS);
    EXPECT_FALSE(RTDirIsValid(hDir)) << "record freed; the magic check must not pass";
    EXPECT_EQ(RTDirRemove(strDir.c_str()), VINF_SUCCESS);
}

TEST(DirOpen, ArgumentsAndFailures)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    ASSERT_TRUE(TstWriteFile(Dir.sub("file"), "x"));
    RTDIR hDir = NIL_RTDIR;
    EXPECT_EQ(RTDirOpen(nullptr, Dir.path().c_str()), VERR_INVALID_POINTER);
    EXPECT_EQ(RTDirOpen(&hDir, nullptr), VERR_INVALID_POINTER);
    int rc = RTDirOpen(&hDir, Dir.sub("missing").c_str());
    EXPECT_TRUE(rc == VERR_FILE_NOT_FOUND || rc == VERR_PATH_NOT_FOUND) << rc;
    // A failed open leaves the handle NIL.
    EXPECT_EQ(hDir, NIL_RTDIR);
    /* The stored path ends in a separator: Wine then calls the name invalid
     * where Windows reports that it is no directory. */
    rc = RTDirOpen(&hDir, Dir.sub("file").c_str());
    EXPECT_TRUE(rc == VERR_NOT_A_DIRECTORY || rc == VERR_INVALID_NAME) << rc;
    EXPECT_EQ(hDir, NIL_RTDIR);
    EXPECT_FALSE(RTDirIsValid(nullptr));
    // A small non-null value is rejected too, not only null.
    EXPECT_FALSE(RTDirIsValid((RTDIR)(uintptr_t)16));
    EXPECT_EQ(RTDirClose(nullptr), VERR_INVALID_PARAMETER);

    /* A relative path is made absolute against the current directory. */
    wchar_t wszOld[MAX_PATH * 4];
    // The current directory is put back right after the open, before the result is asserted, so a
    // failed open does not leave the process inside the scratch directory for later tests.
    GetCurrentDirectoryW(RT_ELEMENTS(wszOld), wszOld);
    ASSERT_TRUE(SetCurrentDirectoryW(TstU8ToW(Dir.path()).c_str()));
    ASSERT_TRUE(CreateDirectoryW(L"rel", nullptr));
    rc = RTDirOpen(&hDir, "rel");
    SetCurrentDirectoryW(wszOld);
    ASSERT_EQ(rc, VINF_SUCCESS);
    // The handle holds Dir\rel: removing that by its absolute path is blocked.
    EXPECT_EQ(RTDirRemove(Dir.sub("rel").c_str()), VERR_SHARING_VIOLATION);
    EXPECT_EQ(RTDirClose(hDir), VINF_SUCCESS);
}

TEST(DirOpen, CloseTwiceIsRefused)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    /* The close marks the record dead before freeing it; the freed block of
     * the process heap stays readable, so the second close sees the dead
     * magic and frees nothing twice. */
    RTDIR hDir = NIL_RTDIR;
    ASSERT_EQ(RTDirOpen(&hDir, Dir.path().c_str()), VINF_SUCCESS);
    EXPECT_EQ(RTDirClose(hDir), VINF_SUCCESS);
    EXPECT_EQ(RTDirClose(hDir), VERR_INVALID_PARAMETER);
}

/*
 * Listings.
 */

TEST(DirRead, TreeListing)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    std::string const strRoot = Dir.sub("tree");
    ASSERT_EQ(RTDirCreate(strRoot.c_str(), 0700, 0), VINF_SUCCESS);
    // A 204-character name, and 300 more files below, make the listing long enough to check that
    // no entry is lost or repeated across reads.
    std::string const strLongName = std::string(200, 'L') + ".dat";
    std::map<std::string, std::pair<RTDIRENTRYTYPE, int64_t>> mapExpected =
    {
        { "a.txt",                    { RTDIRENTRYTYPE_FILE, 3 } },
        { TSTW_UNICODE_NAME ".bin",   { RTDIRENTRYTYPE_FILE, 10 } },
        { strLongName,                { RTDIRENTRYTYPE_FILE, 0 } },
        { "prog.exe",                 { RTDIRENTRYTYPE_FILE, 1 } },
        { "sub",                      { RTDIRENTRYTYPE_DIRECTORY, -1 } },
        { "sub " TSTW_UNICODE_NAME,   { RTDIRENTRYTYPE_DIRECTORY, -1 } },
    };
    // Sizes cycle through 0 to 6 bytes (i % 7).
    for (unsigned i = 0; i < 300; i++)
        mapExpected["many-" + std::to_string(i) + ".f"] = { RTDIRENTRYTYPE_FILE, (int64_t)(i % 7) };
    for (auto const &Entry : mapExpected)
    {
        std::string const strPath = strRoot + "\\" + Entry.first;
        if (Entry.second.first == RTDIRENTRYTYPE_DIRECTORY)
        {
            ASSERT_TRUE(CreateDirectoryW(TstLongW(strPath).c_str(), nullptr));
        }
        else
        {
            ASSERT_TRUE(TstWriteFile(strPath, std::string((size_t)Entry.second.second, 'z')));
        }
    }
    // A file inside "sub" must not be listed: the listing does not descend.
    ASSERT_TRUE(TstWriteFile(strRoot + "\\sub\\nested", "not listed"));

    /* Names and types, each entry exactly once. */
    RTDIR hDir = NIL_RTDIR;
    ASSERT_EQ(RTDirOpen(&hDir, strRoot.c_str()), VINF_SUCCESS);
    std::map<std::string, RTDIRENTRYTYPE> mapSeen;
    for (;;)
    {
        // 1024 spare bytes after the record: room for the longest name here.
        union
        {
            RTDIRENTRY Entry;
            char       ab[sizeof(RTDIRENTRY) + 1024];
        } u;
        size_t cbEntry = sizeof(u);
        int rc = RTDirRead(hDir, &u.Entry, &cbEntry);
        if (rc == VERR_NO_MORE_FILES)
            break;
        ASSERT_EQ(rc, VINF_SUCCESS);
        std::string const strName = u.Entry.szName;
        EXPECT_EQ(u.Entry.cbName, strName.size());
        // The size handed back is what was used: the record up to szName, the name and its
        // terminator.
        EXPECT_EQ(cbEntry, offsetof(RTDIRENTRY, szName) + strName.size() + 1);
        // "." and ".." may be listed and are skipped; they are not in the expected map.
        if (strName == "." || strName == "..")
            continue;
        EXPECT_EQ(mapSeen.count(strName), 0u) << "twice: " << strName;
        mapSeen[strName] = u.Entry.enmType;
    }
    // A null record is refused; a read without a size after the end still reports the end.
    EXPECT_EQ(RTDirRead(hDir, nullptr, nullptr), VERR_INVALID_POINTER);
    RTDIRENTRY Entry;
    EXPECT_EQ(RTDirRead(hDir, &Entry, nullptr), VERR_NO_MORE_FILES) << "the end stays the end";
    EXPECT_EQ(RTDirClose(hDir), VINF_SUCCESS);
    // Equal counts plus a type check for every expected name mean exactly the expected set was
    // listed.
    ASSERT_EQ(mapSeen.size(), mapExpected.size());
    for (auto const &Exp : mapExpected)
        EXPECT_EQ(mapSeen[Exp.first], Exp.second.first) << Exp.first;

    /* With information: sizes, modes, and the same file ids as open handles report. */
    ASSERT_EQ(RTDirOpen(&hDir, strRoot.c_str()), VINF_SUCCESS);
    unsigned cChecked = 0;
    for (;;)
    {
        union
        {
            RTDIRENTRYEX Entry;
            char         ab[sizeof(RTDIRENTRYEX) + 1024];
        } u;
        size_t cbEntry = sizeof(u);
        int rc = RTDirReadEx(hDir, &u.Entry, &cbEntry, RTFSOBJATTRADD_UNIX, RTPATH_F_ON_LINK);
        if (rc == VERR_NO_MORE_FILES)
            break;
        ASSERT_EQ(rc, VINF_SUCCESS);
        std::string const strName = u.Entry.szName;
        if (strName == "." || strName == "..")
            continue;
        auto const &Exp = mapExpected.at(strName);
        if (Exp.first == RTDIRENTRYTYPE_DIRECTORY)
        {
            EXPECT_EQ(u.Entry.Info.Attr.fMode & RTFS_TYPE_MASK, RTFS_TYPE_DIRECTORY) << strName;
        }
        else
        {
            EXPECT_EQ(u.Entry.Info.Attr.fMode & RTFS_TYPE_MASK, RTFS_TYPE_FILE) << strName;
            // Only files are checked for size; directories carry -1 in the map.
            EXPECT_EQ(u.Entry.Info.cbObject, Exp.second) << strName;
        }
        EXPECT_EQ(u.Entry.Info.Attr.enmAdditional, RTFSOBJATTRADD_UNIX);
        if (strName == "prog.exe" || strName == "a.txt" || strName == TSTW_UNICODE_NAME ".bin")
        {
            // Execute bits follow the name: prog.exe has all three, the .txt and .bin files none.
            EXPECT_EQ(u.Entry.Info.Attr.fMode & 0111, strName == "prog.exe" ? 0111u : 0u) << strName;
            uint64_t const idHandle = tstFileIdByHandle(strRoot + "\\" + strName);
            EXPECT_NE(idHandle, 0u);
            EXPECT_EQ(u.Entry.Info.Attr.u.Unix.INodeId, idHandle) << strName;
            cChecked++;
        }
    }
    EXPECT_EQ(cChecked, 3u);
    EXPECT_EQ(RTDirClose(hDir), VINF_SUCCESS);
}

TEST(DirRead, SmallRecordKeepsTheEntry)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    std::string const strRoot = Dir.sub("small");
    ASSERT_EQ(RTDirCreate(strRoot.c_str(), 0700, 0), VINF_SUCCESS);
    /* 80 three-byte characters: 240 bytes of UTF-8 (Wine keeps at most 255
     * bytes of a name on Unix file systems; Windows would take 255 units). */
    std::string strName;
    for (unsigned i = 0; i < 80; i++)
        strName += "\xe4\xb8\xad";
    ASSERT_TRUE(TstWriteFile(strRoot + "\\" + strName, "x"));

    RTDIR hDir = NIL_RTDIR;
    ASSERT_EQ(RTDirOpen(&hDir, strRoot.c_str()), VINF_SUCCESS);
    // 240 bytes of name plus the record up to szName and the terminator.
    size_t const cbNeeded = offsetof(RTDIRENTRY, szName) + strName.size() + 1;
    std::vector<char> ab(cbNeeded + 16);
    PRTDIRENTRY pEntry = (PRTDIRENTRY)ab.data();
    bool fFound = false;
    for (;;)
    {
        /* A record sized for short names first. */
        size_t cbEntry = offsetof(RTDIRENTRY, szName) + 100;
        int rc = RTDirRead(hDir, pEntry, &cbEntry);
        if (rc == VERR_NO_MORE_FILES)
            break;
        if (rc == VERR_BUFFER_OVERFLOW)
        {
            EXPECT_EQ(cbEntry, cbNeeded);
            size_t cbBig = cbNeeded - 1;
            EXPECT_EQ(RTDirRead(hDir, pEntry, &cbBig), VERR_BUFFER_OVERFLOW) << "one byte short";
            cbBig = cbNeeded;
            ASSERT_EQ(RTDirRead(hDir, pEntry, &cbBig), VINF_SUCCESS);
            EXPECT_EQ(std::string(pEntry->szName), strName);
            EXPECT_EQ(pEntry->cbName, strName.size());
            fFound = true;
            continue;
        }
        ASSERT_EQ(rc, VINF_SUCCESS);
        // Any entry that fits 100 bytes must be "." or "..".
        EXPECT_TRUE(!strcmp(pEntry->szName, ".") || !strcmp(pEntry->szName, "..")) << pEntry->szName;
    }
    EXPECT_TRUE(fFound);
    EXPECT_EQ(RTDirClose(hDir), VINF_SUCCESS);
}

TEST(DirRead, ObjectManagerNamespace)
{
    /* The raw native marker reaches the object manager's root directory. */
    RTDIR hDir = NIL_RTDIR;
    ASSERT_EQ(RTDirOpen(&hDir, "\\\\:tulont:\\"), VINF_SUCCESS);
    std::map<std::string, RTDIRENTRYTYPE> mapSeen;
    // At most 1000 reads, so a listing that never reports its end cannot hang the case.
    for (unsigned i = 0; i < 1000; i++)
    {
        RTDIRENTRY Entry;
        int rc = RTDirRead(hDir, &Entry, nullptr);
        if (rc == VERR_NO_MORE_FILES)
            break;
        ASSERT_EQ(rc, VINF_SUCCESS);
        mapSeen[Entry.szName] = Entry.enmType;
    }
    EXPECT_EQ(RTDirClose(hDir), VINF_SUCCESS);
    ASSERT_EQ(mapSeen.count("Device"), 1u);
    EXPECT_EQ(mapSeen["Device"], RTDIRENTRYTYPE_DIRECTORY);

    RTFSOBJINFO Info;
    ASSERT_EQ(RTPathQueryInfoEx("\\\\:tulont:\\", &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_ON_LINK), VINF_SUCCESS);
    EXPECT_EQ(Info.Attr.fMode, UINT32_C(0x1041ff));
    ASSERT_EQ(RTPathQueryInfoEx("\\\\:tulont:\\Device", &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_ON_LINK), VINF_SUCCESS);
    EXPECT_EQ(Info.Attr.fMode & RTFS_TYPE_MASK, RTFS_TYPE_DIRECTORY);
    // A name the object manager does not have is reported as VERR_FILE_NOT_FOUND.
    EXPECT_EQ(RTPathQueryInfoEx("\\\\:tulont:\\NoSuchObjectHere", &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_ON_LINK),
              VERR_FILE_NOT_FOUND);
}

/*
 * Path information.
 */

TEST(PathQueryInfo, ObjectsAndArguments)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    std::string const strFile = Dir.sub("q " TSTW_UNICODE_NAME ".exe");
    ASSERT_TRUE(TstWriteFile(strFile, "12345678"));
    RTFSOBJINFO Info;

    ASSERT_EQ(RTPathQueryInfoEx(strFile.c_str(), &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_FOLLOW_LINK), VINF_SUCCESS);
    EXPECT_EQ(Info.cbObject, 8);
    // Full Unix permissions for this .exe file.
    EXPECT_EQ(Info.Attr.fMode & (RTFS_TYPE_MASK | RTFS_UNIX_ALL_PERMS), RTFS_TYPE_FILE | 0777u);
    EXPECT_EQ(Info.Attr.enmAdditional, RTFSOBJATTRADD_NOTHING);
    ASSERT_EQ(RTPathQueryInfoEx(strFile.c_str(), &Info, RTFSOBJATTRADD_UNIX, RTPATH_F_ON_LINK), VINF_SUCCESS);
    EXPECT_EQ(Info.Attr.u.Unix.INodeId, tstFileIdByHandle(strFile));
    EXPECT_NE(Info.Attr.u.Unix.INodeId, 0u);
    // No Unix owner on Windows: uid is NIL_RTUID.
    EXPECT_EQ(Info.Attr.u.Unix.uid, NIL_RTUID);

    // A directory reports no extended-attribute size; a trailing separator is accepted in the next
    // query.
    ASSERT_EQ(RTPathQueryInfoEx(Dir.path().c_str(), &Info, RTFSOBJATTRADD_EASIZE, RTPATH_F_ON_LINK), VINF_SUCCESS);
    EXPECT_EQ(Info.Attr.fMode & RTFS_TYPE_MASK, RTFS_TYPE_DIRECTORY);
    EXPECT_TRUE(Info.Attr.fMode & RTFS_DOS_DIRECTORY);
    EXPECT_EQ(Info.Attr.u.EASize.cb, 0);
    ASSERT_EQ(RTPathQueryInfoEx((Dir.path() + "\\").c_str(), &Info, RTFSOBJATTRADD_UNIX_OWNER, RTPATH_F_ON_LINK),
              VINF_SUCCESS);
    EXPECT_EQ(Info.Attr.fMode & RTFS_TYPE_MASK, RTFS_TYPE_DIRECTORY);
    EXPECT_EQ(Info.Attr.u.UnixOwner.uid, NIL_RTUID);

    // A missing last component gives VERR_FILE_NOT_FOUND, a missing parent VERR_PATH_NOT_FOUND.
    EXPECT_EQ(RTPathQueryInfoEx(Dir.sub("missing").c_str(), &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_ON_LINK),
              VERR_FILE_NOT_FOUND);
    EXPECT_EQ(RTPathQueryInfoEx(Dir.sub("missing\\x").c_str(), &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_ON_LINK),
              VERR_PATH_NOT_FOUND);

    static const struct
    {
        RTFSOBJATTRADD enmAdd;
        uint32_t       fFlags;
    } s_aBad[] =
    {
        { (RTFSOBJATTRADD)0, RTPATH_F_ON_LINK },
        { (RTFSOBJATTRADD)6, RTPATH_F_ON_LINK },
        { RTFSOBJATTRADD_NOTHING, 0 },
        { RTFSOBJATTRADD_NOTHING, 3 },
        { RTFSOBJATTRADD_NOTHING, 4 },
        { RTFSOBJATTRADD_NOTHING, 8 },
        { RTFSOBJATTRADD_NOTHING, 7 },
    };
    // Each row pairs an additional-attribute kind or flag value the function must refuse; the call
    // after the loop shows RTPATH_F_NO_SYMLINKS is accepted with RTPATH_F_FOLLOW_LINK.
    for (auto const &Bad : s_aBad)
        EXPECT_EQ(RTPathQueryInfoEx(strFile.c_str(), &Info, Bad.enmAdd, Bad.fFlags), VERR_INVALID_PARAMETER)
            << Bad.enmAdd << " " << Bad.fFlags;
    EXPECT_EQ(RTPathQueryInfoEx(strFile.c_str(), &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_FOLLOW_LINK | RTPATH_F_NO_SYMLINKS),
              VINF_SUCCESS);
    // An empty path is a bad parameter; a null path or null record a bad pointer.
    EXPECT_EQ(RTPathQueryInfoEx("", &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_ON_LINK), VERR_INVALID_PARAMETER);
    EXPECT_EQ(RTPathQueryInfoEx(nullptr, &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_ON_LINK), VERR_INVALID_POINTER);
    EXPECT_EQ(RTPathQueryInfoEx(strFile.c_str(), nullptr, RTFSOBJATTRADD_NOTHING, RTPATH_F_ON_LINK), VERR_INVALID_POINTER);
}

TEST(PathQueryInfo, FallbacksAgree)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    std::string const strFile = Dir.sub("fallback " TSTW_UNICODE_NAME ".txt");
    ASSERT_TRUE(TstWriteFile(strFile, std::string(4321, 'f')));
    // The id through an open handle is the reference every fallback must report.
    uint64_t const idFile = tstFileIdByHandle(strFile);
    ASSERT_NE(idFile, 0u);

    /* Each row makes the earlier steps fail as a busy or protected file would;
     * every way through must describe the same file. */
    static const struct
    {
        bool     fNoFullAttr;
        NTSTATUS rcFullAttr;
        NTSTATUS rcOpen;    /* 0: the open works */
    } s_aCases[] =
    {
        { false, (NTSTATUS)0xC0000022L, 0 },                        /* attribute query refused: open */
        { false, (NTSTATUS)0xC0000043L, (NTSTATUS)0xC0000043L },    /* busy everywhere: parent listing */
        { true,  0,                     (NTSTATUS)0xC0000022L },    /* no attribute query, open refused */
    };
    TstSysRestore Restore;
    for (auto const &Case : s_aCases)
    {
        // The table is reset each row so no hook from the row before lingers, and the real
        // NtCreateFile saved below is the system's.
        rtWinFsSysReset();
        if (Case.fNoFullAttr)
            g_rtWinFsSys.pfnNtQueryFullAttributesFile = nullptr;
        else
        {
            g_rcNtFullAttrFake = Case.rcFullAttr;
            g_rtWinFsSys.pfnNtQueryFullAttributesFile = tstFakeNtQueryFullAttributesFile;
        }
        if (Case.rcOpen)
        {
            g_rcNtCreateFake = Case.rcOpen;
            g_pfnRealNtCreateFile = g_rtWinFsSys.pfnNtCreateFile;
            g_rtWinFsSys.pfnNtCreateFile = tstFakeNtCreateFile;
        }
        RTFSOBJINFO Info;
        // Filled with 0xcc so a field some path through the query leaves unset shows up as a
        // mismatch.
        memset(&Info, 0xcc, sizeof(Info));
        ASSERT_EQ(RTPathQueryInfoEx(strFile.c_str(), &Info, RTFSOBJATTRADD_UNIX, RTPATH_F_ON_LINK), VINF_SUCCESS)
            << std::hex << Case.rcFullAttr << " " << Case.rcOpen;
        EXPECT_EQ(Info.cbObject, 4321);
        EXPECT_EQ(Info.Attr.fMode & RTFS_TYPE_MASK, RTFS_TYPE_FILE);
        EXPECT_EQ(Info.Attr.u.Unix.INodeId, idFile) << std::hex << Case.rcOpen;
        EXPECT_EQ(Info.Attr.u.Unix.uid, NIL_RTUID);
        EXPECT_GE(Info.Attr.u.Unix.cHardlinks, 1u);
        /* Kinds without the Unix part may take the cheap query when it is there. */
        memset(&Info, 0xcc, sizeof(Info));
        // The same query without the Unix part must also describe the file.
        ASSERT_EQ(RTPathQueryInfoEx(strFile.c_str(), &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_ON_LINK), VINF_SUCCESS);
        EXPECT_EQ(Info.cbObject, 4321);
    }

    /* A status the query does not know how to get around is reported. */
    rtWinFsSysReset();
    g_rcNtFullAttrFake = (NTSTATUS)0xC000003AL; /* path not found */
    g_rtWinFsSys.pfnNtQueryFullAttributesFile = tstFakeNtQueryFullAttributesFile;
    RTFSOBJINFO Info;
    // A status with no way around it comes back converted.
    EXPECT_EQ(RTPathQueryInfoEx(strFile.c_str(), &Info, RTFSOBJATTRADD_NOTHING, RTPATH_F_ON_LINK), VERR_PATH_NOT_FOUND);
}

TEST(PathQueryInfo, LongPath)
{
    TstScratchDir Dir;
    ASSERT_TRUE(Dir.ok());
    std::string strDir = Dir.path();
    // Five levels of 60 letters plus the Unicode name exceed 300 UTF-16 units, past MAX_PATH
    // (260), so creation, existence, unique creation, opening and listing must all handle long
    // paths.
    for (unsigned i = 0; i < 5; i++)
    {
        strDir += "\\" + std::string(60, (char)('p' + i)) + TSTW_UNICODE_NAME;
        ASSERT_EQ(RTDirCreate(strDir.c_str(), 0700, 0), VINF_SUCCESS) << i;
    }
    ASSERT_GT(TstU8ToW(strDir).size(), 300u);
    EXPECT_TRUE(RTDirExists(strDir.c_str()));
    std::vector<char> ab = TstBuf(strDir + "\\XXXXXXXXXXXX");
    ASSERT_EQ(RTDirCreateTemp(ab.data(), 0700), VINF_SUCCESS);
    EXPECT_TRUE(RTDirExists(ab.data()));
    RTDIR hDir = NIL_RTDIR;
    ASSERT_EQ(RTDirOpen(&hDir, strDir.c_str()), VINF_SUCCESS);
    unsigned cEntries = 0;
    RTDIRENTRY Entry;
    while (RTDirRead(hDir, &Entry, nullptr) == VINF_SUCCESS)
        if (strcmp(Entry.szName, ".") && strcmp(Entry.szName, ".."))
        {
            cEntries++;
            // The single entry is the unique directory's last component.
            EXPECT_EQ(std::string(Entry.szName), std::string(ab.data()).substr(strDir.size() + 1));
        }
    EXPECT_EQ(cEntries, 1u);
    EXPECT_EQ(RTDirClose(hDir), VINF_SUCCESS);
    // Removed with its long path; the check after shows it is gone.
    EXPECT_EQ(RTDirRemove(ab.data()), VINF_SUCCESS);
    EXPECT_FALSE(RTDirExists(ab.data()));
}
