/*
 * kelb-pack extract: checks a launcher and writes its packages into a
 * directory, on the packing machine, without Windows. A launcher whose names
 * would write anywhere but into that directory does not pass the check, and
 * a file already there is never replaced.
 */
#include "commands.h"
#include "launcher.h"

#include <algorithm>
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

/** Writes one payload into the scratch files of every package that names
 * it, reading its bytes from the launcher once. */
bool copyPayload(const LAUNCHER_INFO &Info, const std::vector<size_t> &aiPackages, const EXTRACTION &Ex,
                 KpProgress &Progress, KP_ERROR &Err)
{
    std::vector<KpFile> Outs(aiPackages.size());
    for (size_t i = 0; i < aiPackages.size(); i++)
    {
        bool fExists = false;
        if (!Outs[i].createNew(Ex.Scratch[aiPackages[i]], fExists, Err))
            return false;
    }
    const RES_DATA &Payload = Info.Packages[aiPackages[0]].Payload;
    std::vector<uint8_t> Buf(1024 * 1024);
    uint64_t off = Payload.off, offOut = 0, cbLeft = Payload.size();
    while (cbLeft > 0)
    {
        size_t const cb = (size_t)std::min<uint64_t>(cbLeft, Buf.size());
        if (!Info.pFile->readAt(off, Buf.data(), cb, Err))
            return false;
        for (const KpFile &Out : Outs)
        {
            if (!Out.writeAt(offOut, Buf.data(), cb, Err))
                return false;
            Progress.advance(cb);
        }
        off += cb;
        offOut += cb;
        cbLeft -= cb;
    }
    for (KpFile &Out : Outs)
        if (!Out.syncAndClose(Err))
            return false;
    return true;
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
        Ex.Scratch.push_back(Ex.Dir + "/.kelb-pack-" + std::to_string(getpid()) + "-" + std::to_string(Pkg.iIndex));
    /* Each payload once, into the file of every package that names it. */
    for (size_t i = 0; i < Info.Packages.size(); i++)
    {
        std::vector<size_t> aiSharing;
        for (size_t j = 0; j < Info.Packages.size(); j++)
            if (launcherSamePayload(Info.Packages[i], Info.Packages[j]))
                aiSharing.push_back(j);
        if (aiSharing[0] == i && !copyPayload(Info, aiSharing, Ex, Progress, Err))
            return Progress.finish(), kpReport(Err);
    }
    /* A name is taken only if it is free: a file that appeared there
     * meanwhile is not replaced either. */
    for (size_t i = 0; i < Info.Packages.size(); i++)
    {
        std::string const Path = Ex.Dir + "/" + Info.Packages[i].FileName;
        bool fExists = false;
        if (!kpPublishNew(Ex.Scratch[i], Path, fExists, Err))
            return Progress.finish(), kpReport(Err);
        Ex.Done.push_back(Path);
    }
    Progress.finish();
    Ex.fKeep = true;
    for (size_t i = 0; i < Info.Packages.size(); i++)
        std::printf("%s  %llu bytes\n", Ex.Done[i].c_str(), (unsigned long long)Info.Packages[i].Payload.size());
    return KP_EXIT_OK;
}
