/*
 * kelb-pack build: writes the manifest, one header and one payload per
 * package (and its settings record, when it was given settings) as RCDATA
 * resources into a copy of the launcher stub, optionally with another icon
 * and the launcher's defaults, and signs the packages and the result. Everything the launcher could not handle safely, and packages
 * that could not install where the launcher would install them, are refused
 * before anything is written.
 */
#include "commands.h"
#include "text.h"
#include "display.h"
#include "launcher.h"
#include "pe-icon.h"
#include "pe-write.h"
#include "products.h"
#include "sign.h"
#include "source-date.h"
#include "win-upcase.h"

#include "KelbStubFormat.h"
#include "KelbStubOptions.h"
#include "KelbStubPkgName.h"
#include "KelbStubMsiProps.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PACKAGE
{
    uint32_t                enmArch = 0;
    std::string             Path;
    std::string             FileName;
    std::shared_ptr<KpFile> pFile;
    std::vector<uint8_t>    Settings;   /**< its SET_nn record; empty for none */
};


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
        return kpFail(Err, KP_EXIT_REFUSED, "--package '" + Value + "': expected all:FILE, x86:FILE, amd64:FILE or arm64:FILE, or kinds"
                      " separated by commas (arm64,amd64:FILE)");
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

/* A package as the launcher sees it: a plain file name ending in .msi, .exe
 * or .cab, and a file with at least one byte in it. */
bool checkPackage(PACKAGE &Pkg, KP_ERROR &Err)
{
    std::string const Who = "package '" + Pkg.Path + "'";
    if (const char *pszWhy = StubCheckPackageFileName(Pkg.FileName.c_str(), Pkg.FileName.size() + 1))
        return kpFail(Err, KP_EXIT_REFUSED, Who + ": the file name '" + Pkg.FileName + "' " + pszWhy);
    std::string const Suffix = Pkg.FileName.size() >= 4 ? Pkg.FileName.substr(Pkg.FileName.size() - 4) : "";
    if (!kpEqualsIgnoreCase(Suffix, ".msi") && !kpEqualsIgnoreCase(Suffix, ".exe") && !kpEqualsIgnoreCase(Suffix, ".cab"))
        return kpFail(Err, KP_EXIT_REFUSED, Who + ": the file name '" + Pkg.FileName
                      + "' does not end in .msi, .exe or .cab");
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

/* Where the output goes until it is complete: beside it, on the same file
 * system, under a name no one else uses. */
std::string scratchPath(const std::string &OutPath, const char *pszWhat)
{
    return OutPath + ".kelb-pack-" + pszWhat + "-" + std::to_string(getpid());
}

/** A private directory in $TMPDIR (or /tmp), removed with what is in it. */
struct SCRATCH_DIR
{
    std::string              Path;
    std::vector<std::string> Files;

    bool create(KP_ERROR &Err)
    {
        std::string Template = kpTempDir() + "/kelb-pack-sign-XXXXXX";
        std::vector<char> achPath(Template.begin(), Template.end());
        achPath.push_back('\0');
        if (!::mkdtemp(achPath.data()))
            return kpFail(Err, KP_EXIT_FAILURE, "cannot create a temporary directory '" + Template + "': "
                          + kpErrnoText(errno));
        Path = achPath.data();
        return true;
    }
    std::string file(const std::string &Name)
    {
        Files.push_back(Path + "/" + Name);
        return Files.back();
    }
    ~SCRATCH_DIR()
    {
        for (const std::string &File : Files)
            ::unlink(File.c_str());
        if (!Path.empty())
            ::rmdir(Path.c_str());
    }
};

/** Signs a copy of each package that is not signed yet (or of every one, to
 * sign again), so that the launcher writes only signed files where
 * application control may check them; the packer's files stay as they are. */
bool signPackages(const KP_SIGN_OPTIONS &Sign, std::vector<PACKAGE> &Packages, SCRATCH_DIR &Dir, KP_ERROR &Err)
{
    if (!Dir.create(Err))
        return false;
    std::string const SignatureScratch = Dir.file("signature");
    for (size_t i = 0; i < Packages.size(); i++)
    {
        PACKAGE &Pkg = Packages[i];
        bool fSigned = false;
        if (!Sign.fResignPackages && !kpIsSigned(Pkg.Path, SignatureScratch, fSigned, Err))
            return false;
        if (fSigned)
            continue;
        std::string const Copy = Dir.file(std::to_string(i) + "-" + Pkg.FileName);
        std::string const Who = "package '" + Pkg.Path + "'";
        if (!kpSign(Sign, Pkg.Path, Copy, Err, Who.c_str()))
            return false;
        auto pSigned = std::make_shared<KpFile>();
        if (!pSigned->openRead(Copy, "signed package", Err))
            return kpFail(Err, KP_EXIT_FAILURE, Err.Msg);
        if (pSigned->size() > UINT32_MAX)
            return kpFail(Err, KP_EXIT_REFUSED, Who + " is larger than 4 GiB once signed");
        Pkg.pFile = std::move(pSigned);
    }
    return true;
}

/** Where the launcher has packages for Arm64 hosts, each kind of host that
 * gets a product should get the prerequisites the others get (programs,
 * packages with a skip condition or kept on uninstall): an x64 runtime an
 * amd64 product needs is usually needed by its Arm64 twin as well, under
 * emulation (arm64,amd64:FILE). */
void warnAboutPrerequisites(const std::vector<PACKAGE> &Packages, const std::vector<KP_PRODUCT_PACKAGE> &Products,
                            const std::vector<KP_PKG_OPTIONS> &Options)
{
    bool fArm64 = false;
    for (const PACKAGE &Pkg : Packages)
        fArm64 |= Pkg.enmArch != STUB_PKG_ARCH_ALL && kpHostInstalls(KP_HOST::Arm64, Pkg.enmArch);
    if (!fArm64)
        return;
    auto isPrerequisite = [&](size_t i) {
        return   StubGetPackageKind(Packages[i].FileName.c_str()) == STUBPKGKIND_EXE
              || (Products[i].fMsi && (Options[i].SkipIf || Options[i].KeepOnUninstall));
    };
    /* The kinds of host that get a product (KP_HOST bits). */
    uint32_t fWithProduct = 0;
    for (size_t i = 0; i < Packages.size(); i++)
        if (Products[i].fMsi && !isPrerequisite(i))
            fWithProduct |= StubPkgArchHosts(Packages[i].enmArch);
    auto getsProduct = [&](KP_HOST enmHost) { return (fWithProduct & (uint32_t)enmHost) != 0; };
    for (KP_HOST enmHost : g_aKpHosts)
    {
        if (!getsProduct(enmHost))
            continue;
        for (size_t i = 0; i < Packages.size(); i++)
        {
            if (!isPrerequisite(i) || kpHostInstalls(enmHost, Packages[i].enmArch))
                continue;
            for (KP_HOST enmOther : g_aKpHosts)
                if (enmOther != enmHost && getsProduct(enmOther) && kpHostInstalls(enmOther, Packages[i].enmArch))
                {
                    kpWarn(std::string(kpHostName(enmHost)) + " hosts get a product but not the prerequisite '"
                           + Packages[i].Path + "' that " + kpHostName(enmOther) + " hosts get (give it as "
                           + launcherSelectorName(StubPkgArchHosts(Packages[i].enmArch) | (uint32_t)enmHost
                                                  | STUB_PKG_ARCH_F_SET)
                           + ":FILE where they need it too)");
                    break;
                }
        }
    }
}

/** Windows' compatibility layer treats a program named setup.exe specially
 * and loads libraries for it before the launcher runs a line of its own, so
 * the launcher's defences against planted libraries cannot cover them. */
void warnAboutName(const std::string &OutPath, const std::vector<KP_PRODUCT_PACKAGE> &Products)
{
    if (!kpEqualsIgnoreCase(baseName(OutPath), "setup.exe"))
        return;
    std::string Example = "Product-1.0-Setup.exe";
    for (const KP_PRODUCT_PACKAGE &Product : Products)
        if (Product.fMsi && Product.Msi.ProductName && Product.Msi.ProductVersion)
        {
            std::string Name;
            for (char ch : *Product.Msi.ProductName + " " + *Product.Msi.ProductVersion)
                if (std::isalnum((unsigned char)ch) || ch == '.')
                    Name += ch;
                else if (!Name.empty() && Name.back() != '-')
                    Name += '-';
            while (!Name.empty() && Name.back() == '-')
                Name.pop_back();
            if (!Name.empty())
                Example = Name + "-Setup.exe";
            break;
        }
    kpWarn("output '" + OutPath + "' is named setup.exe: Windows loads compatibility libraries into a program of"
           " that name before the launcher's own code can protect it; name it after the product, such as "
           + Example);
}

} /* anonymous namespace */

int kpCmdBuild(const KP_BUILD_ARGS &Args)
{
    std::string StubPath = Args.StubPath;
    std::string const &OutPath = Args.OutPath, &Arch = Args.Arch, &IconPath = Args.IconPath;
    uint32_t const fDefaults = Args.fDefaults;
    KP_SIGN_OPTIONS Sign = Args.Sign;
    KP_ERROR Err;
    std::optional<uint32_t> uSourceDate;
    if (!kpSourceDateEpoch(uSourceDate, Err))
        return kpReport(Err);
    if (uSourceDate)
        Sign.SigningTime = std::to_string(*uSourceDate);
    std::vector<PACKAGE> Packages;
    for (const std::string &Value : Args.Packages)
    {
        PACKAGE Pkg;
        if (!parsePackage(Value, Pkg, Err))
            return kpReport(Err);
        Packages.push_back(std::move(Pkg));
    }
    if (Packages.size() > 255)
        return kpReport(KP_EXIT_REFUSED, std::to_string(Packages.size()) + " packages given; a launcher carries at most 255");
    if (Args.PackageOptions.size() != Packages.size())
        return kpReport(KP_EXIT_FAILURE, "internal error: " + std::to_string(Args.PackageOptions.size())
                        + " groups of package settings for " + std::to_string(Packages.size()) + " packages");
    /* Before any file is opened: settings the launcher could not use are a
     * mistake on the command line. */
    for (size_t i = 0; i < Packages.size(); i++)
        if (!kpMakePkgSettings(Args.PackageOptions[i], "package '" + Packages[i].Path + "'", Packages[i].FileName,
                               Packages[i].Settings, Err))
            return kpReport(Err);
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
    /* A header, payload or settings record of ours beside one the stub has,
     * in another language, would leave Windows' pick to the system's
     * languages; a settings record of the stub's own would apply to a
     * package that was given none. */
    std::vector<std::string> PackageNames;
    for (size_t i = 0; i < Packages.size(); i++)
        for (const char *pszFormat : { STUB_PKG_HEADER_RES_FORMAT, STUB_PKG_PAYLOAD_RES_FORMAT,
                                       STUB_PKG_SETTINGS_RES_FORMAT })
            PackageNames.push_back(kpResourceName(pszFormat, i));
    std::vector<RES_KEY> PackageKeys;
    for (const std::string &Name : PackageNames)
        PackageKeys.push_back(rcdata(Name).Name);
    std::vector<const RES_ENTRY *> StubRcdata;
    for (const RES_ENTRY &Entry : Writer.stubResources())
        if (resCompareKeys(Entry.Type, RES_KEY::id(RES_TYPE_RCDATA)) == 0)
            StubRcdata.push_back(&Entry);
    /* A stub that carries packages or defaults is named as such first. */
    for (const RES_ENTRY *pEntry : StubRcdata)
    {
        if (resCompareKeys(pEntry->Name, ManifestKey) == 0)
            return kpReport(KP_EXIT_REFUSED, "stub '" + StubPath + "' already carries packages (it has a MANIFEST resource)");
        /* Packed defaults belong to a launcher, not a stub: kept, they
         * would apply to a launcher made without asking for them. */
        if (resCompareKeys(pEntry->Name, OptionsKey) == 0)
            return kpReport(KP_EXIT_REFUSED, "stub '" + StubPath + "' already carries defaults (it has an OPTIONS resource)");
    }
    for (const RES_ENTRY *pEntry : StubRcdata)
        for (size_t iKey = 0; iKey < PackageKeys.size(); iKey++)
            if (resCompareKeys(pEntry->Name, PackageKeys[iKey]) == 0)
                return kpReport(KP_EXIT_REFUSED, "stub '" + StubPath + "' already has a resource " + PackageNames[iKey]);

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

    /* What each .msi installs, and where: a package the Windows Installer
     * could not install where the launcher would give it to it is refused
     * here rather than found on a customer's machine. */
    std::vector<KP_PRODUCT_PACKAGE> Products;
    for (const PACKAGE &Pkg : Packages)
    {
        KP_PRODUCT_PACKAGE Product;
        Product.Who     = "package '" + Pkg.Path + "'";
        Product.enmArch = Pkg.enmArch;
        Product.fMsi    = StubGetPackageKind(Pkg.FileName.c_str()) == STUBPKGKIND_MSI;
        if (Product.fMsi && !msiReadInfo(*Pkg.pFile, Product.Msi, Err))
            return kpReport(Err);
        Products.push_back(std::move(Product));
    }
    if (!kpCheckProducts(Products, Err))
        return kpReport(Err);
    warnAboutPrerequisites(Packages, Products, Args.PackageOptions);
    /* What the launcher acts on for each .msi: the properties whose values
       it keeps out of its logs, and where the package installs. */
    for (size_t i = 0; i < Packages.size(); i++)
    {
        if (!Products[i].fMsi)
            continue;
        KP_MSI_FACTS Facts;
        std::vector<std::string> Dropped;
        std::string const Who = "package '" + Packages[i].Path + "'";
        Facts.HiddenProps = msiHiddenNames(Products[i].Msi, Dropped);
        const std::optional<std::string> &Props = Args.PackageOptions[i].Properties;
        MSI_INFO Installed = Products[i].Msi;
        if (Props)
            msiApplyPackedProps(Installed, *Props);
        Facts.enmScope    = msiPackedScope(Installed);
        for (const std::string &Name : Dropped)
            kpWarn(Who + ": MsiHiddenProperties names '" + kpDisplayText(Name)
                   + "', which is not a property name; the launcher cannot hide it");
        /* An uninstall removes the product by its code. */
        const std::optional<std::string> &Code = Products[i].Msi.ProductCode;
        if (Code && StubIsProductCode(Code->c_str()) && Code->size() == STUB_PKG_PRODUCT_CODE_SIZE - 1)
            Facts.ProductCode = Code;
        else if (Products[i].Msi.readable())
            kpWarn(Who + ": its ProductCode '" + kpDisplayText(Code.value_or("")) + "' is not a GUID in braces with"
                   " upper-case digits; /uninstall will not remove it");
        /* Legal, but usually a typo: the package does nothing with it. */
        STUB_MSI_PROP Prop;
        for (const char *psz = Props ? Props->c_str() : ""; StubNextMsiProp(&psz, &Prop);)
        {
            std::string const Name(Prop.pchName, Prop.cchName);
            if (Products[i].Msi.readable() && !msiKnowsProperty(Products[i].Msi, Name))
                kpWarn(Who + ": --properties sets " + Name + ", which the package does not define (not in its Property"
                       " or Directory table, nor a Windows Installer property)");
        }
        if (!kpMakePkgSettings(Args.PackageOptions[i], "package '" + Packages[i].Path + "'", Packages[i].FileName,
                               Packages[i].Settings, Err, &Facts))
            return kpReport(Err);
    }
    if (uSourceDate)
        Writer.setTimeStamp(*uSourceDate);
    SCRATCH_DIR SignDir;
    if (Sign.fPackages && !signPackages(Sign, Packages, SignDir, Err))
        return kpReport(Err);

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
        std::string const PayloadName = kpResourceName(STUB_PKG_PAYLOAD_RES_FORMAT, i);
        STUB_PKG_HEADER Header{};
        /* Little-endian on every host this runs on and in the launcher. */
        uint8_t abArch[4];
        pePutU32(abArch, Packages[i].enmArch);
        std::memcpy(&Header.enmArch, abArch, sizeof(abArch));
        std::memcpy(Header.szResourceName, PayloadName.c_str(), PayloadName.size() + 1);
        std::memcpy(Header.szFileName, Packages[i].FileName.c_str(), Packages[i].FileName.size() + 1);
        RES_ENTRY HeaderEntry = rcdata(kpResourceName(STUB_PKG_HEADER_RES_FORMAT, i));
        HeaderEntry.Data.Bytes = recordBytes(Header);
        Writer.add(std::move(HeaderEntry));

        /* Only for a package given settings, or a .msi with hidden
         * properties or a scope to record: one without them has no record,
         * and so the same bytes as before settings existed. */
        if (!Packages[i].Settings.empty())
        {
            RES_ENTRY SettingsEntry = rcdata(kpResourceName(STUB_PKG_SETTINGS_RES_FORMAT, i));
            SettingsEntry.Data.Bytes = Packages[i].Settings;
            Writer.add(std::move(SettingsEntry));
        }

        RES_ENTRY Payload = rcdata(PayloadName);
        Payload.Data.pFile  = Packages[i].pFile;
        Payload.Data.cbFile = (uint32_t)Packages[i].pFile->size();
        Writer.add(std::move(Payload));
    }

    KpProgress Progress("packing '" + OutPath + "'");
    if (!Sign.enabled())
    {
        bool const fOk = Writer.write(OutPath, Err, &Progress);
        Progress.finish();
        if (!fOk)
            return kpReport(Err);
        warnAboutName(OutPath, Products);
        return KP_EXIT_OK;
    }

    /* Signed: the packed image and the signed one both wait beside the
     * output, which takes the name only once signing succeeded. */
    std::string const Unsigned = scratchPath(OutPath, "unsigned");
    std::string const Signed   = scratchPath(OutPath, "signed");
    if (!Writer.write(Unsigned, Err, &Progress))
        return Progress.finish(), kpReport(Err);
    Progress.finish();
    bool fOk = kpSign(Sign, Unsigned, Signed, Err);
    fOk = fOk && kpRenameOver(Signed, OutPath, Err);
    ::unlink(Unsigned.c_str());
    if (!fOk)
    {
        ::unlink(Signed.c_str());
        return kpReport(Err);
    }
    warnAboutName(OutPath, Products);
    return KP_EXIT_OK;
}
