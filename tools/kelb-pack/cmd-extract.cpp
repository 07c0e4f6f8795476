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

/** Where links are missing, the copies of a payload several headers name
 * may write this many times the launcher's own size in all: 255 headers
 * naming one large payload would otherwise fill a disk. */
constexpr uint64_t KP_EXTRACT_BUDGET_FACTOR = 4;

/** Writes one payload into a new scratch file, read from the launcher. */
bool copyPayload(const LAUNCHER_INFO &Info, const LAUNCHER_PACKAGE &Pkg, const std::string &ScratchPath,
                 KpProgress *pProgress, KP_ERROR &Err)
{
    KpFile Out;
    bool fExists = false;
    if (!Out.createNew(ScratchPath, fExists, Err))
        return false;
    std::vector<uint8_t> Buf(1024 * 1024);
    uint64_t off = Pkg.Payload.off, offOut = 0, cbLeft = Pkg.Payload.size();
    while (cbLeft > 0)
    {
        size_t const cb = (size_t)std::min<uint64_t>(cbLeft, Buf.size());
        if (!Info.pFile->readAt(off, Buf.data(), cb, Err) || !Out.writeAt(offOut, Buf.data(), cb, Err))
            return false;
        if (pProgress)
            pProgress->advance(cb);
        off += cb;
        offOut += cb;
        cbLeft -= cb;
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

    /* Each payload is written once; every package that names it gets a
     * hard link to that file. */
    std::vector<size_t> aiFirst;
    uint64_t cbTotal = 0;
    for (size_t i = 0; i < Info.Packages.size(); i++)
    {
        size_t iFirst = 0;
        while (!launcherSamePayload(Info.Packages[iFirst], Info.Packages[i]))
            iFirst++;
        aiFirst.push_back(iFirst);
        cbTotal += iFirst == i ? Info.Packages[i].Payload.size() : 0;
    }
    std::string const ScratchPrefix = Ex.Dir + "/.kelb-pack-" + std::to_string(getpid()) + "-";
    KpProgress Progress("extracting '" + Launcher + "'");
    Progress.start(cbTotal);
    for (size_t i = 0; i < Info.Packages.size(); i++)
    {
        Ex.Scratch.push_back(ScratchPrefix + std::to_string(i));
        if (aiFirst[i] == i && !copyPayload(Info, Info.Packages[i], Ex.Scratch[i], &Progress, Err))
            return Progress.finish(), kpReport(Err);
    }
    Progress.finish();

    /* A name is taken only if it is free: a file that appeared there
     * meanwhile is not replaced either. Without hard links a payload's
     * file is renamed into its last package's name, and copied for the
     * others, within the budget. */
    uint64_t const cbBudget = KP_EXTRACT_BUDGET_FACTOR * Info.pFile->size();
    uint64_t cbWritten = cbTotal;
    bool fNoLinks = false;
    for (size_t i = 0; i < Info.Packages.size(); i++)
    {
        const LAUNCHER_PACKAGE &Pkg = Info.Packages[i];
        std::string const Path = Ex.Dir + "/" + Pkg.FileName;
        std::string From = Ex.Scratch[aiFirst[i]];
        bool fExists = false;
        if (!fNoLinks)
        {
            if (kpLinkNew(From, Path, fNoLinks, fExists, Err))
            {
                Ex.Done.push_back(Path);
                continue;
            }
            if (!fNoLinks)
                return kpReport(Err);
        }
        bool const fLast = std::find(aiFirst.begin() + (ptrdiff_t)i + 1, aiFirst.end(), aiFirst[i]) == aiFirst.end();
        if (!fLast)
        {
            if (Pkg.Payload.size() > cbBudget - std::min(cbBudget, cbWritten))
                return kpReport(KP_EXIT_FAILURE, "cannot extract '" + Launcher + "': '" + Ex.Dir + "' has no hard links, and"
                                " a copy of payload " + Pkg.ResourceName + " for each package that names it would write"
                                " more than " + std::to_string(KP_EXTRACT_BUDGET_FACTOR) + " times the launcher's size ("
                                + std::to_string(cbBudget) + " bytes)");
            cbWritten += Pkg.Payload.size();
            From = ScratchPrefix + "copy-" + std::to_string(i);
            Ex.Scratch.push_back(From);
            if (!copyPayload(Info, Pkg, From, nullptr, Err))
                return kpReport(Err);
        }
        if (!kpPublishNew(From, Path, fExists, Err))
            return kpReport(Err);
        Ex.Done.push_back(Path);
    }
    Progress.finish();
    Ex.fKeep = true;
    for (size_t i = 0; i < Info.Packages.size(); i++)
        std::printf("%s  %llu bytes\n", Ex.Done[i].c_str(), (unsigned long long)Info.Packages[i].Payload.size());
    return KP_EXIT_OK;
}
