/*
 * kelb-pack build: writes the manifest, one header and one payload per
 * package as RCDATA resources into a copy of the launcher stub, optionally
 * with another icon and the launcher's defaults, and signs the result.
 * Everything the launcher could not handle safely is refused before anything
 * is written.
 */
#include "commands.h"
#include "launcher.h"
#include "pe-icon.h"
#include "pe-write.h"
#include "sign.h"
#include "win-upcase.h"

#include "KelbStubFormat.h"
#include "KelbStubOptions.h"
#include "KelbStubPkgName.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

const char g_szKpBuildUsage[] =
    "Usage: kelb-pack [build] --out SETUP.exe [--arch x86|amd64 | --stub STUB.exe]\n"
    "                 [--package SELECTOR:FILE[=NAME]]... [--icon ICON.ico]\n"
    "                 [--installer-exit-codes]\n"
    "                 [--sign-cert CERT --sign-key KEY [--sign-pass-file FILE]\n"
    "                  [--timestamp-url URL]]\n"
    "\n"
    "Writes SETUP.exe: a copy of the launcher stub that carries the given\n"
    "packages, in the order given.\n"
    "\n"
    "Options:\n"
    "  --out SETUP.exe          the launcher to write; replaced if it exists\n"
    "  --arch x86|amd64         which launcher: x86 (the default) runs on every\n"
    "                           Windows host, amd64 on 64-bit hosts only. Its stub\n"
    "                           is found beside kelb-pack: share/kelb/KelbStub-ARCH.exe\n"
    "                           of the installation, or win32/ or win64/KelbStub.exe\n"
    "                           of the build tree\n"
    "  --stub STUB.exe          this launcher stub instead (KelbStub.exe)\n"
    "  --package SELECTOR:FILE[=NAME]\n"
    "                           a Windows Installer package (.msi) or a cabinet\n"
    "                           file (.cab); SELECTOR says which hosts install it:\n"
    "                           all, x86 (32-bit hosts) or amd64 (64-bit hosts).\n"
    "                           The launcher writes it as NAME, by default FILE's\n"
    "                           own name. At most 255 packages\n"
    "  --icon ICON.ico          the launcher's icon (group 101) from an icon file\n"
    "  --installer-exit-codes   a default of the launcher, as if it were always run\n"
    "                           with --installer-exit-codes: when a package fails,\n"
    "                           it exits with the Windows Installer's own error\n"
    "                           number (1603, 1618, ...) instead of 1\n"
    "  --sign-cert CERT         sign the launcher with this code-signing\n"
    "                           certificate (PEM or DER), using osslsigncode\n"
    "  --sign-key KEY           the certificate's private key\n"
    "  --sign-pass-file FILE    the file holding the key's password\n"
    "  --timestamp-url URL      have the signature time-stamped by this server\n"
    "  --help, -h               show this text\n"
    "\n"
    "Exit codes: 0 written; 1 writing or signing failed, nothing left behind;\n"
    "2 the command line or an input was refused, nothing written.\n";

namespace {

struct PACKAGE
{
    uint32_t                enmArch = 0;
    std::string             Path;
    std::string             FileName;
    std::shared_ptr<KpFile> pFile;
};

bool equalsIgnoreCase(const std::string &A, const std::string &B)
{
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); i++)
        if (std::tolower((unsigned char)A[i]) != std::tolower((unsigned char)B[i]))
            return false;
    return true;
}

/* The file name the launcher will write by default: the last component. */
std::string baseName(const std::string &Path)
{
    size_t const off = Path.rfind('/');
    return off == std::string::npos ? Path : Path.substr(off + 1);
}

/* SELECTOR:FILE or SELECTOR:FILE=NAME. The name follows the last '=', unless
 * what follows it has a '/' and so is part of the path. */
bool parsePackage(const std::string &Value, PACKAGE &Pkg, KP_ERROR &Err)
{
    size_t const offColon = Value.find(':');
    if (offColon == std::string::npos || !launcherParseSelector(Value.substr(0, offColon), Pkg.enmArch))
        return kpFail(Err, KP_EXIT_REFUSED, "--package '" + Value + "': expected all:FILE, x86:FILE or amd64:FILE");
    std::string Rest = Value.substr(offColon + 1);
    size_t const offEq = Rest.rfind('=');
    if (offEq != std::string::npos && Rest.find('/', offEq) == std::string::npos)
    {
        Pkg.Path     = Rest.substr(0, offEq);
        Pkg.FileName = Rest.substr(offEq + 1);
    }
    else
    {
        Pkg.Path     = Rest;
        Pkg.FileName = baseName(Rest);
    }
    if (Pkg.Path.empty())
        return kpFail(Err, KP_EXIT_REFUSED, "--package '" + Value + "': no file given");
    return true;
}

/* A package as the launcher sees it: a plain file name ending in .msi or
 * .cab, and a file with at least one byte in it. */
bool checkPackage(PACKAGE &Pkg, KP_ERROR &Err)
{
    std::string const Who = "package '" + Pkg.Path + "'";
    if (const char *pszWhy = StubCheckPackageFileName(Pkg.FileName.c_str(), Pkg.FileName.size() + 1))
        return kpFail(Err, KP_EXIT_REFUSED, Who + ": the file name '" + Pkg.FileName + "' " + pszWhy);
    std::string const Suffix = Pkg.FileName.size() >= 4 ? Pkg.FileName.substr(Pkg.FileName.size() - 4) : "";
    if (!equalsIgnoreCase(Suffix, ".msi") && !equalsIgnoreCase(Suffix, ".cab"))
        return kpFail(Err, KP_EXIT_REFUSED, Who + ": the file name '" + Pkg.FileName + "' does not end in .msi or .cab");
    Pkg.pFile = std::make_shared<KpFile>();
    if (!Pkg.pFile->openRead(Pkg.Path, "package", Err))
        return false;
    if (Pkg.pFile->size() == 0)
        return kpFail(Err, KP_EXIT_REFUSED, Who + " is empty");
    if (Pkg.pFile->size() > UINT32_MAX)
        return kpFail(Err, KP_EXIT_REFUSED, Who + " is larger than 4 GiB");
    /* A read now, so that an unreadable file (a directory's permissions,
     * an I/O error) is refused before anything is written. */
    uint8_t b;
    if (!Pkg.pFile->readAt(0, &b, 1, Err))
        return kpFail(Err, KP_EXIT_REFUSED, Err.Msg);
    return true;
}

std::string resourceName(const char *pszFormat, size_t i)
{
    char szName[32];
    std::snprintf(szName, sizeof(szName), pszFormat, (int)i);
    return szName;
}

RES_ENTRY rcdata(const std::string &Name)
{
    RES_ENTRY Entry;
    Entry.Type = RES_KEY::id(RES_TYPE_RCDATA);
    RES_KEY::fromAscii(Name, Entry.Name);
    return Entry;
}

template<typename T> std::vector<uint8_t> recordBytes(const T &Record)
{
    auto const *pb = reinterpret_cast<const uint8_t *>(&Record);
    return std::vector<uint8_t>(pb, pb + sizeof(Record));
}

bool isFile(const std::string &Path)
{
    struct stat St;
    return stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

/* The stub for an architecture, beside this program: in an installation
 * (<prefix>/bin/kelb-pack, <prefix>/share/kelb/KelbStub-x86.exe), or in a
 * build tree (build/host/tools/kelb-pack/kelb-pack or
 * build/win64/kelb-pack-host/kelb-pack, and build/win32/KelbStub.exe). */
bool findStub(const std::string &Arch, std::string &StubPath, KP_ERROR &Err)
{
    char szSelf[PATH_MAX];
    ssize_t const cch = readlink("/proc/self/exe", szSelf, sizeof(szSelf) - 1);
    if (cch <= 0)
        return kpFail(Err, KP_EXIT_REFUSED, "cannot tell where kelb-pack is, to find its stub: give one with --stub");
    std::string Dir(szSelf, (size_t)cch);
    Dir.resize(Dir.rfind('/'));
    std::string const Installed = Dir + "/../share/kelb/KelbStub-" + Arch + ".exe";
    if (isFile(Installed))
    {
        StubPath = Installed;
        return true;
    }
    std::string const TreeStub = std::string(Arch == "x86" ? "win32" : "win64") + "/KelbStub.exe";
    std::string Up = Dir;
    for (int i = 0; i < 4 && !Up.empty(); i++)
    {
        Up.resize(Up.rfind('/'));
        if (isFile(Up + "/" + TreeStub))
        {
            StubPath = Up + "/" + TreeStub;
            return true;
        }
    }
    return kpFail(Err, KP_EXIT_REFUSED, "no " + Arch + " stub beside kelb-pack (neither " + Installed + " nor "
                  + TreeStub + " of a build tree above " + Dir + "): give one with --stub");
}

/* A launcher default set by an option without a value: its row, or null. */
const LAUNCHER_DEFAULT *findDefault(const std::string &Option)
{
    for (const LAUNCHER_DEFAULT &Default : g_aLauncherDefaults)
        if (Option == std::string("--") + Default.pszName)
            return &Default;
    return nullptr;
}

/* Where the output goes until it is complete: beside it, on the same file
 * system, under a name no one else uses. */
std::string scratchPath(const std::string &OutPath, const char *pszWhat)
{
    return OutPath + ".kelb-pack-" + pszWhat + "-" + std::to_string(getpid());
}

} /* anonymous namespace */

int kpCmdBuild(const std::vector<std::string> &Args)
{
    std::string StubPath, OutPath, Arch, IconPath;
    std::vector<PACKAGE> Packages;
    uint32_t fDefaults = 0;     /* STUB_OPTIONS_F_XXX */
    KP_SIGN_OPTIONS Sign;
    KP_ERROR Err;
    KpArgReader Reader(Args);
    std::string Arg;
    bool fOption = false;
    while (Reader.next(Arg, fOption))
    {
        if (Arg == "--help" || Arg == "-h")
        {
            if (!Reader.noValue(Arg, Err))
                return kpReport(Err);
            std::fputs(g_szKpBuildUsage, stdout);
            return KP_EXIT_OK;
        }
        if (const LAUNCHER_DEFAULT *pDefault = fOption ? findDefault(Arg) : nullptr)
        {
            if (!Reader.noValue(Arg, Err))
                return kpReport(Err);
            fDefaults |= pDefault->fFlag;
            continue;
        }
        std::string *pTarget = Arg == "--stub" ? &StubPath : Arg == "--out" ? &OutPath : Arg == "--arch" ? &Arch
                             : Arg == "--icon" ? &IconPath : Arg == "--sign-cert" ? &Sign.CertPath
                             : Arg == "--sign-key" ? &Sign.KeyPath : Arg == "--sign-pass-file" ? &Sign.PassFilePath
                             : Arg == "--timestamp-url" ? &Sign.TimestampUrl : nullptr;
        if (!fOption || (!pTarget && Arg != "--package"))
            return kpReport(KP_EXIT_REFUSED, "unknown argument '" + Arg + "' (see --help)");
        std::string Value;
        if (!Reader.value(Arg, Value, Err))
            return kpReport(Err);
        if (pTarget)
        {
            if (Value.empty())
                return kpReport(KP_EXIT_REFUSED, Arg + " needs a value");
            *pTarget = Value;
            continue;
        }
        PACKAGE Pkg;
        if (!parsePackage(Value, Pkg, Err))
            return kpReport(Err);
        Packages.push_back(std::move(Pkg));
    }
    if (OutPath.empty())
        return kpReport(KP_EXIT_REFUSED, "--out is required (see --help)");
    if (!Arch.empty() && Arch != "x86" && Arch != "amd64")
        return kpReport(KP_EXIT_REFUSED, "--arch '" + Arch + "': expected x86 or amd64");
    if (Packages.size() > 255)
        return kpReport(KP_EXIT_REFUSED, std::to_string(Packages.size()) + " packages given; a launcher carries at most 255");
    if (!kpSignCheck(Sign, Err))
        return kpReport(Err);

    for (size_t i = 0; i < Packages.size(); i++)
    {
        if (!checkPackage(Packages[i], Err))
            return kpReport(KP_EXIT_REFUSED, Err.Msg);
        /* The launcher writes every package into one directory, on a file
         * system that ignores case. */
        for (size_t j = 0; j < i; j++)
            if (kpSameFileName(Packages[j].FileName, Packages[i].FileName))
                return kpReport(KP_EXIT_REFUSED, "packages '" + Packages[j].Path + "' and '" + Packages[i].Path
                                + "' have the same file name '" + Packages[i].FileName + "'");
    }
    std::vector<ICO_IMAGE> Icon;
    if (!IconPath.empty() && !icoReadFile(IconPath, Icon, Err))
        return kpReport(Err);

    if (StubPath.empty() && !findStub(Arch.empty() ? "x86" : Arch, StubPath, Err))
        return kpReport(Err);
    PeResourceWriter Writer;
    if (!Writer.open(StubPath, Err))
        return kpReport(KP_EXIT_REFUSED, Err.Msg);
    uint16_t const uMachine = Arch == "x86" ? PE_MACHINE_I386 : Arch == "amd64" ? PE_MACHINE_AMD64 : 0;
    if (uMachine && Writer.image().uMachine != uMachine)
        return kpReport(KP_EXIT_REFUSED, "stub '" + StubPath + "' is not an " + Arch + " image");
    RES_KEY const ManifestKey = rcdata(STUB_MANIFEST_RES_NAME).Name;
    RES_KEY const OptionsKey = rcdata(STUB_OPTIONS_RES_NAME).Name;
    for (const RES_ENTRY &Entry : Writer.stubResources())
        if (resCompareKeys(Entry.Type, RES_KEY::id(RES_TYPE_RCDATA)) == 0)
        {
            if (resCompareKeys(Entry.Name, ManifestKey) == 0)
                return kpReport(KP_EXIT_REFUSED, "stub '" + StubPath + "' already carries packages (it has a MANIFEST resource)");
            /* Packed defaults belong to a launcher, not a stub: kept, they
             * would apply to a launcher made without asking for them. */
            if (resCompareKeys(Entry.Name, OptionsKey) == 0)
                return kpReport(KP_EXIT_REFUSED, "stub '" + StubPath + "' already carries defaults (it has an OPTIONS resource)");
        }
    /* One beside a header or payload of ours, in another language, would
     * leave Windows' pick to the system's languages. */
    for (const RES_ENTRY &Entry : Writer.stubResources())
        if (resCompareKeys(Entry.Type, RES_KEY::id(RES_TYPE_RCDATA)) == 0)
            for (size_t i = 0; i < Packages.size(); i++)
                for (const char *pszFormat : { STUB_PKG_HEADER_RES_FORMAT, STUB_PKG_PAYLOAD_RES_FORMAT })
                    if (resCompareKeys(Entry.Name, rcdata(resourceName(pszFormat, i)).Name) == 0)
                        return kpReport(KP_EXIT_REFUSED, "stub '" + StubPath + "' already has a resource "
                                        + resourceName(pszFormat, i));

    /* Writing over an input would destroy it before it is read. */
    struct stat StOut;
    if (stat(OutPath.c_str(), &StOut) == 0)
    {
        if (S_ISDIR(StOut.st_mode))
            return kpReport(KP_EXIT_REFUSED, "output '" + OutPath + "' is a directory");
        auto sameFile = [&](const KpFile &File) {
            return File.device() == (uint64_t)StOut.st_dev && File.inode() == (uint64_t)StOut.st_ino;
        };
        if (sameFile(Writer.stub()))
            return kpReport(KP_EXIT_REFUSED, "output '" + OutPath + "' is the stub '" + StubPath + "'");
        for (const PACKAGE &Pkg : Packages)
            if (sameFile(*Pkg.pFile))
                return kpReport(KP_EXIT_REFUSED, "output '" + OutPath + "' is the package '" + Pkg.Path + "'");
    }

    if (!Icon.empty() && !icoReplaceGroup(Writer, KP_ICON_GROUP_ID, Icon, Err))
        return kpReport(Err);
    STUB_MANIFEST Manifest{};
    std::memcpy(Manifest.szMagic, STUB_MANIFEST_MAGIC, sizeof(STUB_MANIFEST_MAGIC));
    Manifest.cPackages = (uint8_t)Packages.size();
    RES_ENTRY ManifestEntry = rcdata(STUB_MANIFEST_RES_NAME);
    ManifestEntry.Data.Bytes = recordBytes(Manifest);
    Writer.add(std::move(ManifestEntry));
    /* Only when asked for: a launcher without defaults has no record, and so
     * the same bytes as before defaults existed. */
    if (fDefaults)
    {
        STUB_OPTIONS Options;
        StubInitOptions(&Options, fDefaults);
        RES_ENTRY OptionsEntry = rcdata(STUB_OPTIONS_RES_NAME);
        OptionsEntry.Data.Bytes = recordBytes(Options);
        Writer.add(std::move(OptionsEntry));
    }
    for (size_t i = 0; i < Packages.size(); i++)
    {
        std::string const PayloadName = resourceName(STUB_PKG_PAYLOAD_RES_FORMAT, i);
        STUB_PKG_HEADER Header{};
        /* Little-endian on every host this runs on and in the launcher. */
        uint8_t abArch[4];
        pePutU32(abArch, Packages[i].enmArch);
        std::memcpy(&Header.enmArch, abArch, sizeof(abArch));
        std::memcpy(Header.szResourceName, PayloadName.c_str(), PayloadName.size() + 1);
        std::memcpy(Header.szFileName, Packages[i].FileName.c_str(), Packages[i].FileName.size() + 1);
        RES_ENTRY HeaderEntry = rcdata(resourceName(STUB_PKG_HEADER_RES_FORMAT, i));
        HeaderEntry.Data.Bytes = recordBytes(Header);
        Writer.add(std::move(HeaderEntry));

        RES_ENTRY Payload = rcdata(PayloadName);
        Payload.Data.pFile  = Packages[i].pFile;
        Payload.Data.cbFile = (uint32_t)Packages[i].pFile->size();
        Writer.add(std::move(Payload));
    }

    KpProgress Progress("packing '" + OutPath + "'");
    if (!Sign.enabled())
        return Writer.write(OutPath, Err, &Progress) ? KP_EXIT_OK : (Progress.finish(), kpReport(Err));

    /* Signed: the packed image and the signed one both wait beside the
     * output, which takes the name only once signing succeeded. */
    std::string const Unsigned = scratchPath(OutPath, "unsigned");
    std::string const Signed   = scratchPath(OutPath, "signed");
    if (!Writer.write(Unsigned, Err, &Progress))
        return Progress.finish(), kpReport(Err);
    Progress.finish();
    bool fOk = kpSign(Sign, Unsigned, Signed, Err);
    if (fOk && std::rename(Signed.c_str(), OutPath.c_str()) != 0)
        fOk = kpFail(Err, KP_EXIT_FAILURE, "cannot rename '" + Signed + "' to '" + OutPath + "': " + kpErrnoText(errno));
    ::unlink(Unsigned.c_str());
    if (!fOk)
    {
        ::unlink(Signed.c_str());
        return kpReport(Err);
    }
    return KP_EXIT_OK;
}
