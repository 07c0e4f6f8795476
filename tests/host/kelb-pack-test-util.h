/*
 * What the tests of kelb-pack's commands share: running a program with its
 * output captured, files and byte patterns, the package records spelt out
 * byte by byte, and the resources of an image as wrestool (an independent
 * reader) sees them.
 */
#ifndef KELB_PACK_TEST_UTIL_H
#define KELB_PACK_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kptest {

using BYTES = std::vector<uint8_t>;

struct RUN_RESULT
{
    int         rcExit = -1;
    std::string Out;
    std::string Err;
    long        cKiBMaxRss = 0;
    double      cSecCpu = 0;        /**< user and system time */
    uint64_t    cbRead = 0;         /**< bytes the program read (rchar), its loader's included */
    uint64_t    cbWritten = 0;      /**< bytes it wrote (wchar) */
};

/** How a program is run: limits, and faults a test puts it under. */
struct RUN_OPTIONS
{
    rlim_t                   cbFileLimit = RLIM_INFINITY;   /**< largest file it may write: a full disk */
    rlim_t                   cSecCpuLimit = RLIM_INFINITY;  /**< killed (SIGXCPU) past this much CPU time */
    int                      iLinkErrno = 0;                /**< link() and linkat() fail with this, as on a
                                                                 file system without hard links */
    std::vector<std::string> Env;                           /**< NAME=VALUE added to its environment */
};

/** Makes link() and linkat() fail with iErrno in this process and the
 * programs it starts (a seccomp filter); false if the kernel refuses. */
inline bool denyLinks(int iErrno)
{
    struct sock_filter aFilter[] =
    {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ((unsigned)iErrno & SECCOMP_RET_DATA)),
    };
    struct sock_fprog Prog = { (unsigned short)std::size(aFilter), aFilter };
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &Prog) == 0;
}

inline std::string readText(const fs::path &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Str;
    Str << In.rdbuf();
    return Str.str();
}

/** Runs a program with its output in files, under the limits and faults
 * given; the counts of what it read and wrote are taken from /proc before
 * it is reaped. */
inline RUN_RESULT runWith(const std::vector<std::string> &Args, const RUN_OPTIONS &Opts)
{
    char szDir[] = "/tmp/kelb-pack-run-XXXXXX";
    if (!mkdtemp(szDir))
        return {};
    fs::path const OutPath = fs::path(szDir) / "out", ErrPath = fs::path(szDir) / "err";
    pid_t const pid = fork();
    if (pid == 0)
    {
        int const fdOut = open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int const fdErr = open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        if (Opts.cbFileLimit != RLIM_INFINITY)
        {
            signal(SIGXFSZ, SIG_IGN);   /* a write past the limit fails with EFBIG instead */
            struct rlimit Limit = { Opts.cbFileLimit, Opts.cbFileLimit };
            setrlimit(RLIMIT_FSIZE, &Limit);
        }
        if (Opts.cSecCpuLimit != RLIM_INFINITY)
        {
            struct rlimit Limit = { Opts.cSecCpuLimit, Opts.cSecCpuLimit };
            setrlimit(RLIMIT_CPU, &Limit);
        }
        for (const std::string &Var : Opts.Env)
            putenv(const_cast<char *>(Var.c_str()));
        if (Opts.iLinkErrno && !denyLinks(Opts.iLinkErrno))
            _exit(126);
        std::vector<char *> Argv;
        for (const std::string &Arg : Args)
            Argv.push_back(const_cast<char *>(Arg.c_str()));
        Argv.push_back(nullptr);
        execv(Argv[0], Argv.data());
        _exit(127);
    }
    RUN_RESULT Result;
    int iStatus = 0;
    struct rusage Usage = {};
    siginfo_t Info = {};
    if (pid > 0 && waitid(P_PID, (id_t)pid, &Info, WEXITED | WNOWAIT) == 0)
    {
        std::istringstream Io(readText("/proc/" + std::to_string(pid) + "/io"));
        for (std::string Key; Io >> Key;)
        {
            uint64_t u = 0;
            Io >> u;
            if (Key == "rchar:")
                Result.cbRead = u;
            else if (Key == "wchar:")
                Result.cbWritten = u;
        }
    }
    if (pid > 0 && wait4(pid, &iStatus, 0, &Usage) == pid)
    {
        Result.rcExit     = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
        Result.cKiBMaxRss = Usage.ru_maxrss;
        Result.cSecCpu    = (double)(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec)
                          + (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
    }
    Result.Out = readText(OutPath);
    Result.Err = readText(ErrPath);
    fs::remove_all(szDir);
    return Result;
}

/** Runs a program with its output in files; optionally with a limit on the
 * size of files it writes (a full disk, as far as it can tell). */
inline RUN_RESULT run(const std::vector<std::string> &Args, rlim_t cbFileLimit = RLIM_INFINITY)
{
    RUN_OPTIONS Opts;
    Opts.cbFileLimit = cbFileLimit;
    return runWith(Args, Opts);
}

inline BYTES readFile(const fs::path &Path)
{
    std::string const Text = readText(Path);
    return BYTES(Text.begin(), Text.end());
}

inline void writeFile(const fs::path &Path, const BYTES &Bytes)
{
    fs::create_directories(Path.parent_path());
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char *>(Bytes.data()), (std::streamsize)Bytes.size());
}

/** The bytes in lower-case hex, two digits each. */
inline std::string hex(const BYTES &Bytes)
{
    std::string Out;
    for (uint8_t b : Bytes)
    {
        char sz[3];
        std::snprintf(sz, sizeof(sz), "%02x", b);
        Out += sz;
    }
    return Out;
}

/** Bytes that differ from one seed to the next and from every offset to the next. */
inline BYTES pattern(size_t cb, uint32_t uSeed)
{
    BYTES Bytes(cb);
    uint32_t u = uSeed * 2654435761u + 1;
    for (uint8_t &b : Bytes)
    {
        u = u * 1103515245 + 12345;
        b = (uint8_t)(u >> 16);
    }
    return Bytes;
}

/* The records as the launcher reads them, spelt out byte by byte. */
inline BYTES manifestBytes(uint8_t cPackages)
{
    BYTES Bytes(16, 0);
    std::memcpy(Bytes.data(), "KelbInstV1", 10);
    Bytes[15] = cPackages;
    return Bytes;
}

inline BYTES headerBytes(uint32_t enmArch, const std::string &ResName, const std::string &FileName)
{
    BYTES Bytes(256, 0);
    for (int i = 0; i < 4; i++)
        Bytes[i] = (uint8_t)(enmArch >> (8 * i));
    std::memcpy(&Bytes[4], ResName.data(), ResName.size());
    std::memcpy(&Bytes[32], FileName.data(), FileName.size());
    return Bytes;
}

inline std::string stubPath(const std::string &Name)
{
    return std::string(KELB_PACK_STUBS) + "/" + Name + ".exe";
}

/** wrestool's list: "type/name/language" to size. */
inline std::map<std::string, uint64_t> listResources(const fs::path &Exe)
{
    RUN_RESULT const Result = run({ KELB_WRESTOOL, "-l", Exe });
    EXPECT_EQ(Result.rcExit, 0) << Result.Err;
    std::map<std::string, uint64_t> List;
    std::istringstream Lines(Result.Out);
    std::string Line;
    while (std::getline(Lines, Line))
    {
        /* --type=10 --name='BIN_00' --language=0 [type=rcdata offset=0xc7c8 size=100000] */
        std::string Type, Name, Lang;
        std::istringstream Words(Line);
        Words >> Type >> Name >> Lang;
        size_t const offSize = Line.rfind("size=");
        EXPECT_EQ(Type.rfind("--type=", 0), 0u) << Line;
        EXPECT_NE(offSize, std::string::npos) << Line;
        if (offSize == std::string::npos)
            continue;
        std::string Key = Type.substr(7) + "/" + Name.substr(7) + "/" + Lang.substr(11);
        Key.erase(std::remove(Key.begin(), Key.end(), '\''), Key.end());
        List[Key] = std::stoull(Line.substr(offSize + 5));
    }
    return List;
}

/** The bytes of one resource, "type/name/language", as wrestool extracts them. */
inline BYTES extractResource(const fs::path &Exe, const std::string &Key)
{
    size_t const off1 = Key.find('/'), off2 = Key.rfind('/');
    std::string const Dir = (fs::path(Exe).parent_path() / "extracted").string();
    RUN_RESULT const Result = run({ KELB_WRESTOOL, "-x", "-R", "--type=" + Key.substr(0, off1),
                                    "--name=" + Key.substr(off1 + 1, off2 - off1 - 1),
                                    "--language=" + Key.substr(off2 + 1), Exe });
    EXPECT_EQ(Result.rcExit, 0) << Key << ": " << Result.Err;
    return BYTES(Result.Out.begin(), Result.Out.end());
}

/** Where a resource's bytes are in the file, "type/name/language": wrestool
 * gives their address, pefile the file offset of that address. */
inline uint64_t resourceOffset(const fs::path &Exe, const std::string &Key)
{
    RUN_RESULT const Result = run({ KELB_WRESTOOL, "-l", Exe });
    std::istringstream Lines(Result.Out);
    std::string Line;
    while (std::getline(Lines, Line))
    {
        std::string Type, Name, Lang;
        std::istringstream Words(Line);
        Words >> Type >> Name >> Lang;
        std::string Found = Type.substr(7) + "/" + Name.substr(7) + "/" + Lang.substr(11);
        Found.erase(std::remove(Found.begin(), Found.end(), '\''), Found.end());
        size_t const offOffset = Line.find("offset=");
        if (Found == Key && offOffset != std::string::npos)
        {
            std::string const Rva = std::to_string(std::stoull(Line.substr(offOffset + 7), nullptr, 16));
            RUN_RESULT const Py = run({ KELB_DEBIAN_PYTHON, "-c", "import pefile, sys; "
                                        "print(pefile.PE(sys.argv[1]).get_offset_from_rva(int(sys.argv[2])))",
                                        Exe.string(), Rva });
            EXPECT_EQ(Py.rcExit, 0) << Py.Err;
            return std::stoull(Py.Out);
        }
    }
    ADD_FAILURE() << "wrestool does not list " << Key << " in " << Exe;
    return 0;
}

/** What a test package is: the variables of the fixture product.wxs. */
struct MSI_FACTS
{
    std::string Arch = "x64";           /**< wixl's -a: x64, or x86 for an Intel package */
    std::string Name = "Kelb Test Product";
    std::string Version = "1.2.3";
    std::string Manufacturer = "Corvane";
    std::string UpgradeCode = "{6D1E7F1C-5B0A-4C51-9A5F-2F4B1C8E0A05}";
    std::string Scope = "perMachine";   /**< or perUser */
};

/** A Windows Installer package built by wixl from the fixture, with a new
 * ProductCode each time. Padded with pattern bytes up to cbPadTo when that
 * is larger, for tests that need a payload of a given size: a compound file
 * is read by its sectors, and libmsi looks at nothing after the last one. */
inline BYTES msiPackage(const MSI_FACTS &Facts, size_t cbPadTo = 0, uint32_t uSeed = 0)
{
    char szDir[] = "/tmp/kelb-pack-msi-XXXXXX";
    if (!mkdtemp(szDir))
        return {};
    std::string const Out = std::string(szDir) + "/p.msi";
    bool const f64 = Facts.Arch != "x86";
    RUN_RESULT const Result = run({ KELB_WIXL, "-a", Facts.Arch, "-D", std::string("ProgramFiles=") + (f64 ? "ProgramFiles64Folder" : "ProgramFilesFolder"),
                                    "-D", std::string("Win64=") + (f64 ? "yes" : "no"), "-D", "Name=" + Facts.Name,
                                    "-D", "Version=" + Facts.Version, "-D", "Manufacturer=" + Facts.Manufacturer,
                                    "-D", "UpgradeCode=" + Facts.UpgradeCode, "-D", "Scope=" + Facts.Scope,
                                    "-o", Out, std::string(KELB_MSI_FIXTURES) + "/product.wxs" });
    EXPECT_EQ(Result.rcExit, 0) << Result.Out << Result.Err;
    BYTES Bytes = readFile(Out);
    fs::remove_all(szDir);
    EXPECT_GT(Bytes.size(), 512u);
    if (Bytes.size() < cbPadTo)
    {
        BYTES const Pad = pattern(cbPadTo - Bytes.size(), uSeed);
        Bytes.insert(Bytes.end(), Pad.begin(), Pad.end());
    }
    return Bytes;
}

inline BYTES msiPackage(const std::string &Arch = "x64", size_t cbPadTo = 0, uint32_t uSeed = 0)
{
    MSI_FACTS Facts;
    Facts.Arch = Arch;
    return msiPackage(Facts, cbPadTo, uSeed);
}

/** The Property table of a package as msitools' msiinfo exports it: an
 * independent reader. */
inline std::map<std::string, std::string> msiProperties(const fs::path &Msi)
{
    RUN_RESULT const Result = run({ KELB_MSIINFO, "export", Msi.string(), "Property" });
    EXPECT_EQ(Result.rcExit, 0) << Result.Err;
    std::map<std::string, std::string> Props;
    std::istringstream Lines(Result.Out);
    std::string Line;
    for (int i = 0; std::getline(Lines, Line); i++)
    {
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        size_t const offTab = Line.find('\t');
        if (i >= 3 && offTab != std::string::npos)     /* after the names, types and key rows */
            Props[Line.substr(0, offTab)] = Line.substr(offTab + 1);
    }
    return Props;
}

/** A package's ProductCode, as msiinfo exports it. */
inline std::string msiProductCode(const fs::path &Msi)
{
    return msiProperties(Msi)["ProductCode"];
}

/** The template of a package's summary information ("x64;1033"), as
 * msiinfo shows it. */
inline std::string msiTemplate(const fs::path &Msi)
{
    RUN_RESULT const Result = run({ KELB_MSIINFO, "suminfo", Msi.string() });
    EXPECT_EQ(Result.rcExit, 0) << Result.Err;
    size_t const off = Result.Out.find("Template: ");
    EXPECT_NE(off, std::string::npos) << Result.Out;
    return off == std::string::npos ? "" : Result.Out.substr(off + 10, Result.Out.find('\n', off) - off - 10);
}

/** The SHA-256 of a file as coreutils' sha256sum computes it. */
inline std::string sha256Of(const fs::path &Path)
{
    RUN_RESULT const Result = run({ "/usr/bin/sha256sum", Path.string() });
    EXPECT_EQ(Result.rcExit, 0) << Result.Err;
    return Result.Out.substr(0, 64);
}

/** Every file under a directory with its bytes. */
inline std::map<std::string, BYTES> snapshot(const fs::path &Dir)
{
    std::map<std::string, BYTES> Files;
    for (const auto &Entry : fs::recursive_directory_iterator(Dir))
        Files[Entry.path().string()] = Entry.is_regular_file() ? readFile(Entry.path()) : BYTES{ 'd' };
    return Files;
}

class KelbPackTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        char szDir[] = "/tmp/kelb-pack-test-XXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_Dir = szDir;
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    fs::path path(const std::string &Rel) const { return m_Dir / Rel; }

    /** Writes a file in the test directory and returns its path. */
    std::string file(const std::string &Rel, const BYTES &Bytes)
    {
        writeFile(path(Rel), Bytes);
        return path(Rel).string();
    }

    /** A package built by wixl from the fixture, written at Rel: its path. */
    std::string msi(const std::string &Rel, const std::string &Arch, const std::string &Scope = "perMachine",
                    const std::string &Version = "1.2.3", const std::string &Name = "Kelb Test Product")
    {
        MSI_FACTS Facts;
        Facts.Arch = Arch;
        Facts.Scope = Scope;
        Facts.Version = Version;
        Facts.Name = Name;
        return file(Rel, msiPackage(Facts));
    }

    /** Checks a run that failed: the exit code, one "kelb-pack: error:" line
     * holding the fragment, and the test directory exactly as before. */
    void expectFailure(const std::vector<std::string> &Args, int rcExit, const std::string &Fragment,
                       rlim_t cbFileLimit = RLIM_INFINITY)
    {
        auto const Before = snapshot(m_Dir);
        RUN_RESULT const Result = run(Args, cbFileLimit);
        EXPECT_EQ(Result.rcExit, rcExit) << Result.Err;
        EXPECT_EQ(Result.Err.rfind(fs::path(Args[0]).filename().string() + ": error: ", 0), 0u) << Result.Err;
        EXPECT_EQ(std::count(Result.Err.begin(), Result.Err.end(), '\n'), 1) << Result.Err;
        EXPECT_NE(Result.Err.find(Fragment), std::string::npos) << "expected \"" << Fragment << "\" in: " << Result.Err;
        EXPECT_EQ(Result.Out, "");
        EXPECT_TRUE(snapshot(m_Dir) == Before) << "the test directory changed";
    }

    fs::path m_Dir;
};

} /* namespace kptest */

#endif
