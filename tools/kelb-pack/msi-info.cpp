/* kelb-pack: a package's product information, read with libmsi. */
#include "msi-info.h"
#include "text.h"
#include "msi-reader.h"

#include "KelbStubFormat.h"
#include "KelbStubMsiProps.h"
#include "KelbStubPkgSettings.h"

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <libmsi.h>

namespace {

/** libmsi and libgsf say on standard error (through GLib's log) why a file
 * is no database; our own one-line messages say it instead. */
void quietLog(const gchar *, GLogLevelFlags, const gchar *, gpointer)
{
}

// The handler is installed on the first call only; later calls return at once.
void silenceGLib()
{
    static bool s_fDone = false;
    if (!s_fDone)
    {
        g_log_set_default_handler(quietLog, nullptr);
        s_fDone = true;
    }
}

// A deleter for unique_ptr, so that every libmsi object obtained here drops its reference on each
// return path; a null pointer is skipped.
template<typename T> struct GObjectUnref
{
    void operator()(T *p) const { if (p) g_object_unref(p); }
};
template<typename T> using GPTR = std::unique_ptr<T, GObjectUnref<T>>;

// One GError slot for the libmsi calls of a scope, freed when the scope ends.
struct GErrorHolder
{
    GError *p = nullptr;
    ~GErrorHolder() { g_clear_error(&p); }
};

// Copies the field's text and frees libmsi's copy; a field without a string becomes "".
std::string takeString(LibmsiRecord *pRec, unsigned iField)
{
    gchar *psz = libmsi_record_get_string(pRec, iField);
    std::string Text = psz ? psz : "";
    g_free(psz);
    return Text;
}


/** Every row of the Property table; false when the table cannot be read. */
bool readProperties(LibmsiDatabase *pDb, std::map<std::string, std::string> &Props)
{
    GErrorHolder Err;
    GPTR<LibmsiQuery> pQuery(libmsi_query_new(pDb, "SELECT `Property`, `Value` FROM `Property`", &Err.p));
    if (!pQuery || !libmsi_query_execute(pQuery.get(), nullptr, &Err.p))
        return false;
    // Fetching stops at the first null record, at the end of the rows or on an error; for a
    // Property that appears twice, the map keeps the later row's value.
    while (GPTR<LibmsiRecord> pRec{ libmsi_query_fetch(pQuery.get(), &Err.p) })
        Props[takeString(pRec.get(), 1)] = takeString(pRec.get(), 2);
    return true;
}

/** The first column of every row a query gives, added to Names. */
void readNames(LibmsiDatabase *pDb, const char *pszQuery, std::vector<std::string> &Names)
{
    GErrorHolder Err;
    // A failed query adds nothing, so a package without a Directory table just contributes no
    // directory names.
    GPTR<LibmsiQuery> pQuery(libmsi_query_new(pDb, pszQuery, &Err.p));
    if (!pQuery || !libmsi_query_execute(pQuery.get(), nullptr, &Err.p))
        return;
    while (GPTR<LibmsiRecord> pRec{ libmsi_query_fetch(pQuery.get(), &Err.p) })
        Names.push_back(takeString(pRec.get(), 1));
}

bool hasDirectory(LibmsiDatabase *pDb, const char *pszQuery)
{
    GErrorHolder Err;
    GPTR<LibmsiQuery> pQuery(libmsi_query_new(pDb, pszQuery, &Err.p));
    if (!pQuery || !libmsi_query_execute(pQuery.get(), nullptr, &Err.p))
        return false;
    GPTR<LibmsiRecord> pRec(libmsi_query_fetch(pQuery.get(), &Err.p));
    // True when the query gives at least one row.
    return pRec != nullptr;
}

/** A file that removes itself. */
struct TEMP_FILE
{
    std::string Path;
    ~TEMP_FILE()
    {
        if (!Path.empty())
            ::unlink(Path.c_str());
    }
};

} /* anonymous namespace */

void msiReadInfoHere(const std::string &Path, MSI_INFO &Info)
{
    // Reset first, so each early return leaves only Problem set.
    Info = MSI_INFO();
    silenceGLib();
    GErrorHolder Err;
    // A file libmsi cannot open as a database gets MSI_PROBLEM_NOT_DATABASE.
    GPTR<LibmsiDatabase> pDb(libmsi_database_new(Path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &Err.p));
    if (!pDb)
    {
        Info.Problem = MSI_PROBLEM_NOT_DATABASE;
        return;
    }
    std::map<std::string, std::string> Props;
    if (!readProperties(pDb.get(), Props))
    {
        Info.Problem = MSI_PROBLEM_NO_PROPERTIES;
        return;
    }

    std::string Template;
    // The summary information is optional: its errors are cleared, and a missing summary or
    // template leaves Template empty.
    GPTR<LibmsiSummaryInfo> pSummary(libmsi_summary_info_new(pDb.get(), 0, &Err.p));
    g_clear_error(&Err.p);
    if (pSummary)
    {
        const gchar *psz = libmsi_summary_info_get_string(pSummary.get(), LIBMSI_PROPERTY_TEMPLATE, &Err.p);
        g_clear_error(&Err.p);
        Template = psz ? psz : "";
    }
    // Splits at the first ';': "x64;1033" gives Platform "x64" and Languages "1033", "Arm64" gives
    // Languages "", and ";1033" gives an empty Platform that becomes "Intel".
    size_t const offSemicolon = Template.find(';');
    Info.Platform  = Template.substr(0, offSemicolon);
    Info.Languages = offSemicolon == std::string::npos ? "" : Template.substr(offSemicolon + 1);
    if (Info.Platform.empty())
        Info.Platform = "Intel";

    // Only rows that exist set a field; a row with an empty value gives a present empty string,
    // which msiPackedScope takes as per-user.
    auto take = [&](const char *pszName, std::optional<std::string> &Field) {
        auto const it = Props.find(pszName);
        if (it != Props.end())
            Field = it->second;
    };
    take("ProductName", Info.ProductName);
    take("ProductCode", Info.ProductCode);
    take("ProductVersion", Info.ProductVersion);
    take("UpgradeCode", Info.UpgradeCode);
    take("Manufacturer", Info.Manufacturer);
    take("ALLUSERS", Info.AllUsers);
    take("MSIINSTALLPERUSER", Info.InstallPerUser);
    take("MsiHiddenProperties", Info.HiddenProperties);
    Info.fInstallDir = hasDirectory(pDb.get(), "SELECT `Directory` FROM `Directory` WHERE `Directory` = 'INSTALLDIR'");
    // Property names come in map order and directory names are appended after them; the sort then
    // restores the order that msiKnowsProperty's binary search and the decoder's is_sorted check
    // need. A name that is both a property and a directory appears twice.
    for (const auto &Prop : Props)
        Info.DefinedNames.push_back(Prop.first);
    readNames(pDb.get(), "SELECT `Directory` FROM `Directory`", Info.DefinedNames);
    std::sort(Info.DefinedNames.begin(), Info.DefinedNames.end());
}

void msiApplyPackedProps(MSI_INFO &Info, const std::string &Props)
{
    // Only ALLUSERS and MSIINSTALLPERUSER are looked up; a packed value replaces the package's
    // own, and a name not packed leaves the field as it was.
    for (auto [pszName, pField] : { std::pair{ "ALLUSERS", &Info.AllUsers }, std::pair{ "MSIINSTALLPERUSER", &Info.InstallPerUser } })
    {
        STUB_MSI_PROP Prop;
        if (!StubFindMsiProp(Props.c_str(), pszName, &Prop))
            continue;
        // The buffer has room for cchValue + 1 characters and is cut to the length
        // StubMsiPropValue returns.
        std::string Value(Prop.cchValue + 1, '\0');
        Value.resize(StubMsiPropValue(&Prop, Value.data()));
        *pField = Value;
    }
}

bool msiKnowsProperty(const MSI_INFO &Info, const std::string &Name)
{
    /* The Windows Installer's own public properties an administrator sets
       from a command line. */
    static const char *const s_apszInstaller[] =
    {
        "ADDDEFAULT", "ADDLOCAL", "ADDSOURCE", "ADVERTISE", "ALLUSERS", "ARPAUTHORIZEDCDFPREFIX", "ARPCOMMENTS",
        "ARPCONTACT", "ARPHELPLINK", "ARPHELPTELEPHONE", "ARPINSTALLLOCATION", "ARPNOMODIFY", "ARPNOREMOVE",
        "ARPNOREPAIR", "ARPPRODUCTICON", "ARPREADME", "ARPSIZE", "ARPSYSTEMCOMPONENT", "ARPURLINFOABOUT",
        "ARPURLUPDATEINFO", "COMPADDLOCAL", "COMPADDSOURCE", "COMPANYNAME", "DISABLEROLLBACK", "EXECUTEACTION",
        "FILEADDLOCAL", "FILEADDSOURCE", "INSTALLLEVEL", "LIMITUI", "MSIDISABLERMRESTART", "MSIFASTINSTALL",
        "MSIINSTALLPERUSER", "MSILOGGINGMODE", "MSIRESTARTMANAGERCONTROL", "MSIRMSHUTDOWN", "PATCH", "PRIMARYFOLDER",
        "PROMPTROLLBACKCOST", "REBOOT", "REBOOTPROMPT", "REINSTALL", "REINSTALLMODE", "REMOVE", "ROOTDRIVE",
        "SEQUENCE", "TARGETDIR", "TRANSFORMS", "TRANSFORMSATSOURCE", "TRANSFORMSSECURE", "USERNAME",
    };
    // Both searches are case-sensitive, so "allusers" is not known unless the package defines it.
    return std::binary_search(Info.DefinedNames.begin(), Info.DefinedNames.end(), Name)
        || std::find_if(std::begin(s_apszInstaller), std::end(s_apszInstaller),
                        [&](const char *psz) { return Name == psz; }) != std::end(s_apszInstaller);
}

bool msiReadInfoAt(const KpFile &File, uint64_t off, uint64_t cb, MSI_INFO &Info, KP_ERROR &Err)
{
    TEMP_FILE Temp;
    std::string Template = kpTempDir() + "/kelb-pack-msi-XXXXXX";
    std::vector<char> achPath(Template.begin(), Template.end());
    achPath.push_back('\0');
    // mkstemp replaces the XXXXXX in achPath in place, so achPath holds the created file's name
    // afterwards.
    int const fd = ::mkstemp(achPath.data());
    if (fd < 0)
        return kpFail(Err, KP_EXIT_FAILURE, "cannot create a temporary file in '" + Template.substr(0, Template.rfind('/'))
                      + "' to read a package: " + kpErrnoText(errno));
    // Set only once the file exists, so TEMP_FILE removes it on every later return, including a
    // failed copy.
    Temp.Path = achPath.data();
    // Copies in chunks of 1 MiB: a package of 2.5 MiB is read as 1, 1 and 0.5 MiB.
    std::vector<uint8_t> Buf(1024 * 1024);
    uint64_t offOut = 0;
    bool fOk = true;
    while (fOk && offOut < cb)
    {
        size_t const cbChunk = (size_t)std::min<uint64_t>(cb - offOut, Buf.size());
        fOk = File.readAt(off + offOut, Buf.data(), cbChunk, Err);
        for (size_t offBuf = 0; fOk && offBuf < cbChunk;)
        {
            // Writes at the same offset in the temporary file as in the package range, retrying
            // short writes and EINTR; a write of zero bytes is reported as ENOSPC.
            ssize_t const cbWritten = ::pwrite(fd, Buf.data() + offBuf, cbChunk - offBuf, (off_t)(offOut + offBuf));
            if (cbWritten < 0 && errno == EINTR)
                continue;
            if (cbWritten <= 0)
                fOk = kpFail(Err, KP_EXIT_FAILURE, "cannot write the temporary file '" + Temp.Path + "': "
                             + kpErrnoText(cbWritten < 0 ? errno : ENOSPC));
            else
                offBuf += (size_t)cbWritten;
        }
        offOut += cbChunk;
    }
    ::close(fd);
    // The descriptor is closed before the reader runs, and the file is removed only after the
    // reader has finished.
    if (!fOk)
        return false;
    // A descriptor of -1 makes the reader open Temp.Path by name.
    return msiReaderRun(Temp.Path, -1, Info, Err);
}

bool msiReadInfo(const KpFile &File, MSI_INFO &Info, KP_ERROR &Err)
{
    /* A file held in memory has no descriptor to hand over. */
    if (File.fd() < 0)
        return msiReadInfoAt(File, 0, File.size(), Info, Err);
    /* The reader gets a descriptor of its own, read-only whatever File's
       is, of the file File holds even if its name was given to another
       since; without /proc, the name it was opened by. */
    int const fdRead = ::open(("/proc/self/fd/" + std::to_string(File.fd())).c_str(), O_RDONLY | O_CLOEXEC);
    if (fdRead < 0)
        return msiReaderRun(File.path(), -1, Info, Err);
    // An empty path: the reader reads through fdRead alone.
    bool const fOk = msiReaderRun(std::string(), fdRead, Info, Err);
    ::close(fdRead);
    return fOk;
}

MSI_SCOPE msiScope(const MSI_INFO &Info)
{
    /* The packed scope, with a dual-purpose package decided as the Windows
       Installer decides it; the callers ask only of readable packages. */
    switch (msiPackedScope(Info))
    {
        case STUB_MSI_SCOPE_PER_MACHINE: return MSI_SCOPE::PerMachine;
        case STUB_MSI_SCOPE_PER_USER:    return MSI_SCOPE::PerUser;
        case STUB_MSI_SCOPE_DUAL:
            // Only an MSIINSTALLPERUSER of exactly "1" makes a dual-purpose package per-user; an
            // absent or different value means per-machine.
            return Info.InstallPerUser && *Info.InstallPerUser == "1" ? MSI_SCOPE::PerUser : MSI_SCOPE::PerMachine;
        default:                         return MSI_SCOPE::Unknown;
    }
}

unsigned msiPackedScope(const MSI_INFO &Info)
{
    if (!Info.readable())
        return STUB_MSI_SCOPE_NONE;
    // Values are compared exactly, so an ALLUSERS of " 1" or "3" falls through to
    // STUB_MSI_SCOPE_UNKNOWN.
    if (!Info.AllUsers || Info.AllUsers->empty())
        return STUB_MSI_SCOPE_PER_USER;
    if (*Info.AllUsers == "1")
        return STUB_MSI_SCOPE_PER_MACHINE;
    if (*Info.AllUsers == "2")
        return STUB_MSI_SCOPE_DUAL;
    return STUB_MSI_SCOPE_UNKNOWN;
}

const char *msiPackedScopeName(unsigned enmScope)
{
    switch (enmScope)
    {
        case STUB_MSI_SCOPE_PER_MACHINE: return "per-machine";
        case STUB_MSI_SCOPE_PER_USER:    return "per-user";
        case STUB_MSI_SCOPE_DUAL:        return "dual-purpose";
        case STUB_MSI_SCOPE_UNKNOWN:     return "unknown";
        // STUB_MSI_SCOPE_NONE and any value outside the four named ones give "not packed".
        default:                         return "not packed";
    }
}

std::vector<std::string> msiHiddenNames(const MSI_INFO &Info, std::vector<std::string> &Dropped)
{
    std::vector<std::string> Names;
    Dropped.clear();
    if (!Info.HiddenProperties)
        return Names;
    const std::string &List = *Info.HiddenProperties;
    size_t off = 0;
    // Using <= visits the item after a trailing ';', and the single item of an empty list; both
    // are empty and are skipped. For " A ; ;B;A" the names are A and B, and Dropped stays empty.
    while (off <= List.size())
    {
        // find gives npos for the last item, and min turns that into the end of the list.
        size_t const offEnd = std::min(List.find(';', off), List.size());
        size_t offFirst = off, offLast = offEnd;
        while (offFirst < offLast && (List[offFirst] == ' ' || List[offFirst] == '\t'))
            offFirst++;
        while (offLast > offFirst && (List[offLast - 1] == ' ' || List[offLast - 1] == '\t'))
            offLast--;
        std::string const Name = List.substr(offFirst, offLast - offFirst);
        if (!Name.empty())
        {
            if (!StubIsMsiPropertyName(Name.data(), Name.size()))
                Dropped.push_back(Name);
            else if (std::find(Names.begin(), Names.end(), Name) == Names.end())
                Names.push_back(Name);
        }
        // After the last item off is past the end of the list, which ends the loop.
        off = offEnd + 1;
    }
    return Names;
}

const char *msiScopeName(MSI_SCOPE enmScope)
{
    switch (enmScope)
    {
        case MSI_SCOPE::PerMachine: return "per-machine";
        case MSI_SCOPE::PerUser:    return "per-user";
        default:                    return "unknown";
    }
}

bool msiIsArm64Platform(const std::string &Platform)
{
    // Case-insensitive, so "ARM64" counts too.
    return kpEqualsIgnoreCase(Platform, "Arm64");
}

bool msiIs64BitPlatform(const std::string &Platform)
{
    // Case-insensitive comparison with each of the four spellings.
    for (const char *psz : { "x64", "AMD64", "Intel64", "Arm64" })
        if (kpEqualsIgnoreCase(Platform, psz))
            return true;
    return false;
}
