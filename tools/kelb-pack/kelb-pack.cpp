/*
 * kelb-pack: makes a launcher from a stub and packages.
 *
 *   kelb-pack --stub KelbStub.exe --out Setup.exe --package amd64:Product-amd64.msi ...
 *
 * Writes the manifest, one header and one payload per package as RCDATA
 * resources. Everything the launcher could not handle safely is refused
 * before anything is written.
 */
#include "KelbStubFormat.h"
#include "KelbStubPkgName.h"
#include "pe-write.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char g_szUsage[] =
    "Usage: kelb-pack --stub STUB.exe --out OUTPUT.exe [--package SELECTOR:FILE]...\n"
    "\n"
    "Writes OUTPUT.exe: a copy of the launcher stub STUB.exe that carries the\n"
    "given packages, in the order given. The launcher writes each package under\n"
    "the file name FILE has here (without its directory).\n"
    "\n"
    "Options:\n"
    "  --stub STUB.exe          the launcher without packages (KelbStub.exe)\n"
    "  --out OUTPUT.exe         the launcher to write; replaced if it exists\n"
    "  --package SELECTOR:FILE  a Windows Installer package (.msi) or a cabinet\n"
    "                           file (.cab); SELECTOR says which hosts install it:\n"
    "                           all, x86 (32-bit hosts) or amd64 (64-bit hosts).\n"
    "                           At most 255 packages.\n"
    "  --help, -h               show this text\n"
    "\n"
    "Exit codes: 0 written, 1 writing failed (nothing left behind),\n"
    "2 the command line or an input was refused (nothing written).\n";

struct PACKAGE
{
    uint32_t                enmArch;
    std::string             Path;
    std::string             FileName;
    std::shared_ptr<KpFile> pFile;
};

int refuse(const std::string &Msg)
{
    std::fprintf(stderr, "kelb-pack: error: %s\n", Msg.c_str());
    return KP_EXIT_REFUSED;
}

bool equalsIgnoreCase(const std::string &A, const std::string &B)
{
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); i++)
        if (std::tolower((unsigned char)A[i]) != std::tolower((unsigned char)B[i]))
            return false;
    return true;
}

bool parseSelector(const std::string &Sel, uint32_t &enmArch)
{
    if (Sel == "all")
        enmArch = STUB_PKG_ARCH_ALL;
    else if (Sel == "x86")
        enmArch = STUB_PKG_ARCH_X86;
    else if (Sel == "amd64")
        enmArch = STUB_PKG_ARCH_AMD64;
    else
        return false;
    return true;
}

/* The file name the launcher will write: the last component as given. */
std::string baseName(const std::string &Path)
{
    size_t const off = Path.rfind('/');
    return off == std::string::npos ? Path : Path.substr(off + 1);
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

} /* anonymous namespace */

int main(int argc, char **argv)
{
    std::string StubPath, OutPath;
    std::vector<PACKAGE> Packages;
    for (int i = 1; i < argc; i++)
    {
        std::string Arg = argv[i];
        std::string Value;
        bool fHasValue = false;
        if (Arg == "--help" || Arg == "-h")
        {
            std::fputs(g_szUsage, stdout);
            return KP_EXIT_OK;
        }
        size_t const offEq = Arg.find('=');
        if (Arg.rfind("--", 0) == 0 && offEq != std::string::npos)
        {
            Value = Arg.substr(offEq + 1);
            Arg.resize(offEq);
            fHasValue = true;
        }
        if (Arg != "--stub" && Arg != "--out" && Arg != "--package")
            return refuse("unknown argument '" + Arg + "' (see --help)");
        if (!fHasValue)
        {
            if (i + 1 >= argc)
                return refuse(Arg + " needs a value");
            Value = argv[++i];
        }
        if (Arg == "--stub")
            StubPath = Value;
        else if (Arg == "--out")
            OutPath = Value;
        else
        {
            size_t const offColon = Value.find(':');
            PACKAGE Pkg;
            if (offColon == std::string::npos || !parseSelector(Value.substr(0, offColon), Pkg.enmArch))
                return refuse("--package '" + Value + "': expected all:FILE, x86:FILE or amd64:FILE");
            Pkg.Path = Value.substr(offColon + 1);
            Pkg.FileName = baseName(Pkg.Path);
            Packages.push_back(std::move(Pkg));
        }
    }
    if (StubPath.empty() || OutPath.empty())
        return refuse("--stub and --out are required (see --help)");
    if (Packages.size() > 255)
        return refuse(std::to_string(Packages.size()) + " packages given; a launcher carries at most 255");

    KP_ERROR Err;
    for (size_t i = 0; i < Packages.size(); i++)
    {
        if (!checkPackage(Packages[i], Err))
            return refuse(Err.Msg);
        /* The launcher writes every package into one directory, on a file
         * system that ignores case. */
        for (size_t j = 0; j < i; j++)
            if (equalsIgnoreCase(Packages[j].FileName, Packages[i].FileName))
                return refuse("packages '" + Packages[j].Path + "' and '" + Packages[i].Path
                              + "' have the same file name '" + Packages[i].FileName + "'");
    }

    PeResourceWriter Writer;
    if (!Writer.open(StubPath, Err))
        return refuse(Err.Msg);
    RES_KEY const ManifestKey = rcdata(STUB_MANIFEST_RES_NAME).Name;
    for (const RES_ENTRY &Entry : Writer.stubResources())
        if (resCompareKeys(Entry.Type, RES_KEY::id(RES_TYPE_RCDATA)) == 0 && resCompareKeys(Entry.Name, ManifestKey) == 0)
            return refuse("stub '" + StubPath + "' already carries packages (it has a MANIFEST resource)");

    /* Writing over an input would destroy it before it is read. */
    struct stat StOut;
    if (stat(OutPath.c_str(), &StOut) == 0)
    {
        if (S_ISDIR(StOut.st_mode))
            return refuse("output '" + OutPath + "' is a directory");
        auto sameFile = [&](const KpFile &File) {
            return File.device() == (uint64_t)StOut.st_dev && File.inode() == (uint64_t)StOut.st_ino;
        };
        if (sameFile(Writer.stub()))
            return refuse("output '" + OutPath + "' is the stub '" + StubPath + "'");
        for (const PACKAGE &Pkg : Packages)
            if (sameFile(*Pkg.pFile))
                return refuse("output '" + OutPath + "' is the package '" + Pkg.Path + "'");
    }

    STUB_MANIFEST Manifest{};
    std::memcpy(Manifest.szMagic, STUB_MANIFEST_MAGIC, sizeof(STUB_MANIFEST_MAGIC));
    Manifest.cPackages = (uint8_t)Packages.size();
    RES_ENTRY ManifestEntry = rcdata(STUB_MANIFEST_RES_NAME);
    ManifestEntry.Data.Bytes = recordBytes(Manifest);
    Writer.add(std::move(ManifestEntry));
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

    if (!Writer.write(OutPath, Err))
    {
        std::fprintf(stderr, "kelb-pack: error: %s\n", Err.Msg.c_str());
        return Err.rcExit;
    }
    return KP_EXIT_OK;
}
