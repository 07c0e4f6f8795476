/* kelb-pack: the launcher and its ".custom" tree, as Intune's content. */
#include "intune-content.h"
#include "text.h"

#include "KelbStubPkgName.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

/** The name the launcher looks for beside itself. */
const char g_szCustomDir[] = ".custom";

/** Whether Windows creates a file or directory of that name as it is. */
const char *checkName(const std::string &Name)
{
    return StubCheckPackageFileName(Name.c_str(), Name.size() + 1);
}

/** Adds the tree below Dir, named Prefix in the content, in name order so
 * that the same tree gives the same archive. */
bool addTree(const std::string &Dir, const std::string &Prefix, KP_INTUNE_CONTENT &Content, KP_ERROR &Err)
{
    std::error_code Ec;
    std::vector<std::string> Names;
    for (fs::directory_iterator it(Dir, Ec), itEnd; !Ec && it != itEnd; it.increment(Ec))
        Names.push_back(it->path().filename().string());
    if (Ec)
        return kpFail(Err, KP_EXIT_FAILURE, "cannot read the directory '" + Dir + "': " + Ec.message());
    std::sort(Names.begin(), Names.end());
    for (const std::string &Name : Names)
    {
        std::string const Path = Dir + "/" + Name;
        if (const char *pszWhy = checkName(Name))
            return kpFail(Err, KP_EXIT_REFUSED, "'" + Path + "' cannot be created on Windows: the name " + pszWhy);
        struct stat St;
        if (::lstat(Path.c_str(), &St) != 0)
            return kpFail(Err, KP_EXIT_FAILURE, "cannot read '" + Path + "': " + kpErrnoText(errno));
        if (S_ISDIR(St.st_mode))
        {
            Content.Entries.push_back({ Prefix + Name, std::string(), 0 });
            if (!addTree(Path, Prefix + Name + "/", Content, Err))
                return false;
        }
        else if (S_ISREG(St.st_mode))
            Content.Entries.push_back({ Prefix + Name, Path, (uint64_t)St.st_size });
        else
            return kpFail(Err, KP_EXIT_REFUSED, "'" + Path + "' is neither a file nor a directory (a symbolic link?):"
                          " the launcher's content holds files and directories only");
    }
    return true;
}

} /* anonymous namespace */

bool kpIntuneContent(const LAUNCHER_INFO &Info, KP_INTUNE_CONTENT &Content, KP_ERROR &Err)
{
    Content = KP_INTUNE_CONTENT();
    size_t const offSlash = Info.Path.rfind('/');
    std::string const Name = offSlash == std::string::npos ? Info.Path : Info.Path.substr(offSlash + 1);
    std::string const Dir = offSlash == std::string::npos ? "." : offSlash == 0 ? "/" : Info.Path.substr(0, offSlash);
    std::string const Suffix = kpAsciiLower(Name.size() >= 4 ? Name.substr(Name.size() - 4) : std::string());
    const char *pszWhy = checkName(Name);
    if (pszWhy || Suffix != ".exe")
        return kpFail(Err, KP_EXIT_REFUSED, "launcher '" + Info.Path + "': Intune runs it by its file name, which "
                      + (pszWhy ? pszWhy : "does not end in .exe"));
    Content.SetupFile = Name;
    Content.Entries.push_back({ Name, Info.Path, Info.pFile->size() });

    /* As the launcher sees it: a directory of that name, a link to one
       included; a file of that name is not one. */
    std::string const Custom = Dir + "/" + g_szCustomDir;
    struct stat St;
    if (::stat(Custom.c_str(), &St) != 0 || !S_ISDIR(St.st_mode))
        return true;
    Content.CustomDir = Custom;
    Content.Entries.push_back({ g_szCustomDir, std::string(), 0 });
    return addTree(Custom, std::string(g_szCustomDir) + "/", Content, Err);
}
