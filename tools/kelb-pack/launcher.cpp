/* kelb-pack: reading back and checking the packages a launcher carries and
 * the defaults it was packed with. */
#include "launcher.h"
#include "text.h"
#include "display.h"
#include "file-hash.h"
#include "pe-mapped.h"
#include "pe-version.h"
#include "win-upcase.h"

#include "KelbStubFormat.h"
#include "KelbStubOptions.h"
#include "KelbStubPkgName.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t namedDefaultFlags()
{
    uint32_t fFlags = 0;
    for (const LAUNCHER_DEFAULT &Default : g_aLauncherDefaults)
        fFlags |= Default.fFlag;
    return fFlags;
}
/* A setting the launcher honours but list could not name would go unseen. */
static_assert(namedDefaultFlags() == STUB_OPTIONS_F_KNOWN, "every known options flag has a row in g_aLauncherDefaults");



/** The RCDATA resource FindResourceEx gives the launcher for a name of
 * printable ASCII (upper-cased, as Windows does), or null; false when a
 * pick among several languages would depend on the system. */
bool findRcdata(const LAUNCHER_INFO &Info, const std::vector<RES_ENTRY> &Entries, const std::string &Name,
                const RES_ENTRY *&pEntry, KP_ERROR &Err)
{
    RES_KEY Key;
    RES_KEY::fromAscii(Name, Key);
    std::string Problem;
    pEntry = resFindNeutral(Entries, RES_KEY::id(RES_TYPE_RCDATA), Key, Problem);
    if (!Problem.empty())
        return kpFail(Err, KP_EXIT_FAILURE, "launcher '" + Info.Path + "': " + Problem);
    return true;
}

/** The OPTIONS resource, if there is one, checked as the launcher checks it
 * at start: a record it refuses stops it before it installs anything. */
bool readOptions(LAUNCHER_INFO &Info, const std::vector<RES_ENTRY> &Entries, KP_ERROR &Err)
{
    const RES_ENTRY *pEntry = nullptr;
    if (!findRcdata(Info, Entries, STUB_OPTIONS_RES_NAME, pEntry, Err))
        return false;
    if (!pEntry)
        return true;
    /* One byte past the longest record a launcher reads is enough for the
     * check to call a longer one too long; the rest is never loaded. */
    std::vector<uint8_t> Bytes;
    if (!resReadHead(pEntry->Data, STUB_OPTIONS_MAX_SIZE + 1, Bytes, Err))
        return false;
    if (const char *pszWhy = StubCheckOptions(Bytes.data(), Bytes.size(), &Info.Options))
        return kpFail(Err, KP_EXIT_FAILURE, "launcher '" + Info.Path + "': the options record " + pszWhy);
    return true;
}

/** One package: its header and the payload it names. */
bool readPackage(const LAUNCHER_INFO &Info, const std::vector<RES_ENTRY> &Entries, unsigned i, unsigned cPackages,
                 LAUNCHER_PACKAGE &Pkg, KP_ERROR &Err)
{
    auto problem = [&](const std::string &Why) {
        return kpFail(Err, KP_EXIT_FAILURE, "launcher '" + Info.Path + "': " + Why);
    };
    Pkg.iIndex     = i;
    Pkg.HeaderName = kpResourceName(STUB_PKG_HEADER_RES_FORMAT, i);
    std::string const Hdr = "package header " + Pkg.HeaderName;
    const RES_ENTRY *pHeader = nullptr;
    if (!findRcdata(Info, Entries, Pkg.HeaderName, pHeader, Err))
        return false;
    if (!pHeader)
        return problem(Hdr + " is missing (the manifest counts " + std::to_string(cPackages) + " packages)");
    if (pHeader->Data.size() != sizeof(STUB_PKG_HEADER))
        return problem(Hdr + " is " + std::to_string(pHeader->Data.size()) + " bytes, not "
                       + std::to_string(sizeof(STUB_PKG_HEADER)));
    std::vector<uint8_t> Bytes;
    if (!resReadData(pHeader->Data, Bytes, Err))
        return false;
    STUB_PKG_HEADER Header;
    std::memcpy(&Header, Bytes.data(), sizeof(Header));
    Pkg.enmArch = peGetU32(Bytes.data());

    size_t const cchRes = strnlen(Header.szResourceName, sizeof(Header.szResourceName));
    if (cchRes == sizeof(Header.szResourceName))
        return problem(Hdr + ": the payload name has no terminator within its field");
    if (cchRes == 0)
        return problem(Hdr + " names no payload");
    Pkg.ResourceName.assign(Header.szResourceName, cchRes);
    RES_KEY PayloadKey;
    if (!RES_KEY::fromAscii(Pkg.ResourceName, PayloadKey))
        return problem(Hdr + ": the payload name '" + kpEscapeBytes(Header.szResourceName, cchRes)
                       + "' is not printable ASCII");
    /* FindResource reads "#123" as the number 123, not as a name. */
    if (Pkg.ResourceName[0] == '#')
        return problem(Hdr + ": the payload name '" + kpEscapeBytes(Header.szResourceName, cchRes)
                       + "' begins with '#', which Windows reads as a resource number");
    const RES_ENTRY *pPayload = nullptr;
    if (!findRcdata(Info, Entries, Pkg.ResourceName, pPayload, Err))
        return false;
    if (!pPayload)
        return problem("payload " + Pkg.ResourceName + " named by " + Pkg.HeaderName + " is missing");
    if (pPayload->Data.size() == 0)
        return problem("payload " + Pkg.ResourceName + " named by " + Pkg.HeaderName + " is empty");
    Pkg.Payload = pPayload->Data;

    size_t const cchFile = strnlen(Header.szFileName, sizeof(Header.szFileName));
    if (const char *pszWhy = StubCheckPackageFileName(Header.szFileName, sizeof(Header.szFileName)))
        return problem(Hdr + ": the file name '" + kpEscapeBytes(Header.szFileName, cchFile) + "' " + pszWhy);
    Pkg.FileName.assign(Header.szFileName, cchFile);
    return true;
}

} /* anonymous namespace */

std::string launcherDefaultJsonKey(const LAUNCHER_DEFAULT &Default)
{
    std::string Key = Default.pszName;
    std::replace(Key.begin(), Key.end(), '-', '_');
    return Key;
}

namespace {

/** The kinds of host in the order selectors name them. */
struct KP_HOST_NAME { uint32_t fHost; uint32_t enmArch; const char *pszName; };
constexpr KP_HOST_NAME g_aKpHostNames[] =
{
    { STUB_HOST_F_X86,   STUB_PKG_ARCH_X86,   "x86" },
    { STUB_HOST_F_AMD64, STUB_PKG_ARCH_AMD64, "amd64" },
    { STUB_HOST_F_ARM64, STUB_PKG_ARCH_ARM64, "arm64" },
};

} /* anonymous namespace */

std::string launcherSelectorName(uint32_t enmArch)
{
    if (enmArch == STUB_PKG_ARCH_ALL)
        return "all";
    uint32_t const fHosts = StubPkgArchHosts(enmArch);
    std::string Name;
    for (const KP_HOST_NAME &Host : g_aKpHostNames)
        if (fHosts & Host.fHost)
        {
            if (!Name.empty())
                Name += ',';
            Name += Host.pszName;
        }
    return Name;
}

bool launcherParseSelector(const std::string &Name, uint32_t &enmArch)
{
    if (Name == "all")
        return enmArch = STUB_PKG_ARCH_ALL, true;
    /* One kind, or several separated by commas, each once. */
    uint32_t fHosts = 0;
    unsigned cKinds = 0;
    uint32_t enmSingle = 0;
    for (size_t off = 0;;)
    {
        size_t const offEnd = std::min(Name.find(',', off), Name.size());
        std::string const Kind = Name.substr(off, offEnd - off);
        const KP_HOST_NAME *pHost = std::find_if(std::begin(g_aKpHostNames), std::end(g_aKpHostNames),
                                                 [&](const KP_HOST_NAME &H) { return Kind == H.pszName; });
        if (pHost == std::end(g_aKpHostNames) || (fHosts & pHost->fHost))
            return false;
        fHosts |= pHost->fHost;
        enmSingle = pHost->enmArch;
        cKinds++;
        if (offEnd == Name.size())
            break;
        off = offEnd + 1;
    }
    enmArch = cKinds == 1 ? enmSingle : STUB_PKG_ARCH_F_SET | fHosts;
    return true;
}

bool launcherRead(const std::string &Path, LAUNCHER_INFO &Info, KP_ERROR &Err)
{
    Info = LAUNCHER_INFO();
    auto pFile = std::make_shared<KpFile>();
    if (!pFile->openRead(Path, "launcher", Err))
        return false;
    return launcherReadFile(pFile, Info, Err);
}

bool launcherReadFile(const std::shared_ptr<KpFile> &pFile, LAUNCHER_INFO &Info, KP_ERROR &Err)
{
    Info = LAUNCHER_INFO();
    Info.Path  = pFile->path();
    Info.pFile = pFile;
    std::string const &Path = Info.Path;
    /* From here on the file is there, and what is wrong with it is a
     * launcher that does not work. */
    PE_IMAGE Img;
    std::vector<RES_ENTRY> Entries;
    if (   !peReadImage(*Info.pFile, Img, Err, "launcher")
        || !resReadTree(Info.pFile, Img, Entries, Err, "launcher"))
        return kpFail(Err, KP_EXIT_FAILURE, Err.Msg);
    auto problem = [&](const std::string &Why) {
        return kpFail(Err, KP_EXIT_FAILURE, "launcher '" + Path + "': " + Why);
    };
    /* A stub without packages is named as such; any other launcher's
     * records are read only once Windows is known to map them as they are. */
    const RES_ENTRY *pManifest = nullptr;
    if (!findRcdata(Info, Entries, STUB_MANIFEST_RES_NAME, pManifest, Err))
        return false;
    if (!pManifest)
        return problem("it has no MANIFEST resource (a stub without packages?)");
    std::string Mapped;
    if (!peResourcesMapAsFiled(*Info.pFile, Img, Entries, Mapped, Err))
        return Mapped.empty() ? kpFail(Err, KP_EXIT_FAILURE, Err.Msg)
                              : problem("Windows could read its resources otherwise than the file holds them: " + Mapped);

    if (Img.uMachine == PE_MACHINE_I386)
        Info.Arch = "x86";
    else if (Img.uMachine == PE_MACHINE_AMD64)
        Info.Arch = "amd64";
    else
    {
        char szMachine[16];
        std::snprintf(szMachine, sizeof(szMachine), "0x%04x", Img.uMachine);
        Info.Arch = szMachine;
    }
    for (const RES_ENTRY &Entry : Entries)
        if (!Entry.Type.fNamed && Entry.Type.uId == RES_TYPE_VERSION)
        {
            /* Only the fixed part, however large the resource says it is. */
            std::vector<uint8_t> Bytes;
            if (!resReadHead(Entry.Data, PE_VERSION_HEAD_SIZE, Bytes, Err))
                return false;
            if (!peVersionText(Bytes, Info.StubVersion))
                return problem("its version resource is malformed");
            break;
        }
    if (!readOptions(Info, Entries, Err))
        return false;

    if (pManifest->Data.size() != sizeof(STUB_MANIFEST))
        return problem("the MANIFEST resource is " + std::to_string(pManifest->Data.size()) + " bytes, not "
                       + std::to_string(sizeof(STUB_MANIFEST)));
    std::vector<uint8_t> Bytes;
    if (!resReadData(pManifest->Data, Bytes, Err))
        return false;
    STUB_MANIFEST Manifest;
    std::memcpy(&Manifest, Bytes.data(), sizeof(Manifest));
    char achMagic[sizeof(Manifest.szMagic)] = {};
    std::memcpy(achMagic, STUB_MANIFEST_MAGIC, sizeof(STUB_MANIFEST_MAGIC));
    if (std::memcmp(Manifest.szMagic, achMagic, sizeof(achMagic)) != 0)
        return problem("the MANIFEST resource does not begin with the magic " STUB_MANIFEST_MAGIC);

    for (unsigned i = 0; i < Manifest.cPackages; i++)
    {
        LAUNCHER_PACKAGE Pkg;
        if (   !readPackage(Info, Entries, i, Manifest.cPackages, Pkg, Err)
            || !kpReadLauncherPkgSettings(Path, Entries, i, Pkg.FileName, Pkg.Settings, Err))
            return false;
        /* Every package goes into one directory, on a file system that
         * ignores case. */
        for (const LAUNCHER_PACKAGE &Other : Info.Packages)
            if (kpSameFileName(Other.FileName, Pkg.FileName))
                return problem("package headers " + Other.HeaderName + " and " + Pkg.HeaderName
                               + " name the same file '" + kpEscapeBytes(Pkg.FileName.data(), Pkg.FileName.size()) + "'");
        Info.Packages.push_back(std::move(Pkg));
    }
    return true;
}

bool launcherHashPayloads(LAUNCHER_INFO &Info, KpProgress *pProgress, KP_ERROR &Err)
{
    /* The first package of each payload; the others take its digest. */
    auto firstOfPayload = [&](size_t i) {
        size_t iFirst = 0;
        while (!launcherSamePayload(Info.Packages[iFirst], Info.Packages[i]))
            iFirst++;
        return iFirst;
    };
    uint64_t cbTotal = 0;
    for (size_t i = 0; i < Info.Packages.size(); i++)
        if (firstOfPayload(i) == i)
            cbTotal += Info.Packages[i].Payload.size();
    if (pProgress)
        pProgress->start(cbTotal);
    for (size_t iPkg = 0; iPkg < Info.Packages.size(); iPkg++)
    {
        LAUNCHER_PACKAGE &Pkg = Info.Packages[iPkg];
        size_t const iFirst = firstOfPayload(iPkg);
        if (iFirst != iPkg)
            Pkg.Sha256 = Info.Packages[iFirst].Sha256;
        else if (!kpFileSha256(*Info.pFile, Pkg.Payload.off, Pkg.Payload.size(), KP_HEX_CASE::Lower, pProgress,
                               Pkg.Sha256, Err))
            return false;
    }
    return true;
}
