/*
 * kelb-pack extract: checks a launcher and writes its packages into a
 * directory, on the packing machine, without Windows. A launcher whose names
 * would write anywhere but into that directory does not pass the check, and
 * a file already there is never replaced.
 */
#include "commands.h"
#include "launcher.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

/** The files of one extraction: written under scratch names, given their
 * own names at the end, and all removed again if anything fails. */
struct EXTRACTION
{
    std::string              Dir;
    bool                     fCreatedDir = false;
    std::vector<std::string> Scratch;
    std::vector<std::string> Done;
    bool                     fKeep = false;

    ~EXTRACTION()
    {
        for (const std::string &Path : Scratch)
            ::unlink(Path.c_str());
        if (fKeep)
            return;
        for (const std::string &Path : Done)
            ::unlink(Path.c_str());
        if (fCreatedDir)
            ::rmdir(Dir.c_str());
    }
};

bool copyPayload(const LAUNCHER_INFO &Info, const LAUNCHER_PACKAGE &Pkg, const std::string &Path, KpProgress &Progress,
                 KP_ERROR &Err)
{
    KpFile Out;
    bool fExists = false;
    if (!Out.createNew(Path, fExists, Err))
        return false;
    std::vector<uint8_t> Buf(1024 * 1024);
    uint64_t off = Pkg.Payload.off, offOut = 0, cbLeft = Pkg.Payload.size();
    while (cbLeft > 0)
    {
        size_t const cb = (size_t)std::min<uint64_t>(cbLeft, Buf.size());
        if (!Info.pFile->readAt(off, Buf.data(), cb, Err) || !Out.writeAt(offOut, Buf.data(), cb, Err))
            return false;
        off += cb;
        offOut += cb;
        cbLeft -= cb;
        Progress.advance(cb);
    }
    return Out.syncAndClose(Err);
}

} /* anonymous namespace */

int kpCmdExtract(const std::string &Launcher, const std::string &Dir)
{
    KP_ERROR Err;
    LAUNCHER_INFO Info;
    if (!launcherRead(Launcher, Info, Err))
        return kpReport(Err);

    EXTRACTION Ex;
    Ex.Dir = Dir;
    struct stat St;
    if (stat(Ex.Dir.c_str(), &St) == 0)
    {
        if (!S_ISDIR(St.st_mode))
            return kpReport(KP_EXIT_REFUSED, "'" + Ex.Dir + "' is not a directory");
        for (const LAUNCHER_PACKAGE &Pkg : Info.Packages)
        {
            std::string const Path = Ex.Dir + "/" + Pkg.FileName;
            if (lstat(Path.c_str(), &St) == 0)
                return kpReport(KP_EXIT_REFUSED, "'" + Path + "' exists; it is not replaced");
        }
    }
    else if (::mkdir(Ex.Dir.c_str(), 0777) == 0)
        Ex.fCreatedDir = true;
    else
        return kpReport(KP_EXIT_FAILURE, "cannot create directory '" + Ex.Dir + "': " + kpErrnoText(errno));

    uint64_t cbTotal = 0;
    for (const LAUNCHER_PACKAGE &Pkg : Info.Packages)
        cbTotal += Pkg.Payload.size();
    KpProgress Progress("extracting '" + Launcher + "'");
    Progress.start(cbTotal);
    for (const LAUNCHER_PACKAGE &Pkg : Info.Packages)
    {
        Ex.Scratch.push_back(Ex.Dir + "/.kelb-pack-" + std::to_string(getpid()) + "-" + std::to_string(Pkg.iIndex));
        if (!copyPayload(Info, Pkg, Ex.Scratch.back(), Progress, Err))
            return Progress.finish(), kpReport(Err);
    }
    /* A link takes a name only if it is free: a file that appeared there
     * meanwhile is not replaced either. */
    for (size_t i = 0; i < Info.Packages.size(); i++)
    {
        std::string const Path = Ex.Dir + "/" + Info.Packages[i].FileName;
        if (::link(Ex.Scratch[i].c_str(), Path.c_str()) != 0)
            return Progress.finish(), kpReport(KP_EXIT_FAILURE, "cannot create '" + Path + "': " + kpErrnoText(errno));
        Ex.Done.push_back(Path);
    }
    Progress.finish();
    Ex.fKeep = true;
    for (size_t i = 0; i < Info.Packages.size(); i++)
        std::printf("%s  %llu bytes\n", Ex.Done[i].c_str(), (unsigned long long)Info.Packages[i].Payload.size());
    return KP_EXIT_OK;
}
