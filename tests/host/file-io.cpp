/* Tests of kelb-pack's file layer: files held in memory (the fuzzer's and
 * the tests' seam), publishing a finished file under a name that must be
 * free, with and without hard links, and writing a file beside its name to
 * rename it over that name. */
#include "kelb-pack-test-util.h"

#include "file-io.h"

using namespace kptest;

namespace {

TEST(KpFileMemory, ReadsExtentsAndHoles)
{
    KpFile File;
    File.openMemory("mem", { { 2, { 'a', 'b', 'c' } }, { 8, { 'x', 'y' } } }, 12);
    EXPECT_EQ(File.size(), 12u);
    EXPECT_EQ(File.path(), "mem");
    KP_ERROR Err;
    BYTES Buf(12, 0xee);
    ASSERT_TRUE(File.readAt(0, Buf.data(), Buf.size(), Err)) << Err.Msg;
    EXPECT_EQ(Buf, (BYTES{ 0, 0, 'a', 'b', 'c', 0, 0, 0, 'x', 'y', 0, 0 }));
    BYTES Part(3);
    ASSERT_TRUE(File.readAt(3, Part.data(), Part.size(), Err)) << Err.Msg;
    EXPECT_EQ(Part, (BYTES{ 'b', 'c', 0 }));
    EXPECT_EQ(File.bytesRead(), 15u);

    EXPECT_FALSE(File.readAt(10, Part.data(), 3, Err));
    EXPECT_EQ(Err.Msg, "'mem' became shorter while it was read");
    EXPECT_FALSE(File.readAt(UINT64_MAX, Part.data(), 1, Err));
    EXPECT_TRUE(File.readAt(12, nullptr, 0, Err));
    EXPECT_FALSE(File.writeAt(0, "z", 1, Err));
    EXPECT_EQ(Err.Msg, "cannot write 'mem': it is read-only");
}

class PublishTest : public KelbPackTest
{
public:
    /** Runs fn in a child process whose link() and linkat() fail with
     * iErrno (0: as they are); returns its exit code. */
    static int inChild(int iErrno, const std::function<int()> &fn)
    {
        pid_t const pid = fork();
        if (pid == 0)
            _exit(iErrno && !denyLinks(iErrno) ? 99 : fn());
        int iStatus = 0;
        waitpid(pid, &iStatus, 0);
        return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 100;
    }

    /** Publishes From as To in such a child: 0 done, 1 failed, 2 failed
     * because the name was taken. The message is in path("msg"). */
    int publish(int iErrno, const std::string &From, const std::string &To)
    {
        std::string const MsgPath = path("msg").string();
        return inChild(iErrno, [&]() {
            KP_ERROR Err;
            bool fExists = false;
            bool const fOk = kpPublishNew(From, To, fExists, Err);
            writeFile(MsgPath, BYTES(Err.Msg.begin(), Err.Msg.end()));
            return fOk ? 0 : fExists ? 2 : 1;
        });
    }
};

/* With and without hard links: the file gets the name, with its bytes, and
 * a name already taken is never replaced. */
TEST_F(PublishTest, NameMustBeFree)
{
    for (int iErrno : { 0, EPERM, EOPNOTSUPP, ENOSYS })
    {
        SCOPED_TRACE(iErrno);
        std::string const From = file("scratch", pattern(1000, 1));
        EXPECT_EQ(publish(iErrno, From, path("a.msi")), 0) << readText(path("msg"));
        EXPECT_EQ(readFile(path("a.msi")), pattern(1000, 1));
        /* A link leaves the scratch name for the caller; a rename takes it. */
        EXPECT_EQ(fs::exists(From), iErrno == 0);

        std::string const Other = file("other", pattern(10, 2));
        EXPECT_EQ(publish(iErrno, Other, path("a.msi")), 2);
        EXPECT_EQ(readText(path("msg")), "cannot create '" + path("a.msi").string() + "': File exists");
        EXPECT_EQ(readFile(path("a.msi")), pattern(1000, 1));
        EXPECT_EQ(readFile(Other), pattern(10, 2));
        fs::remove(path("a.msi"));
        fs::remove(Other);
        fs::remove(From);
    }
}

/* Other failures of link() are failures, and leave no claim behind. */
TEST_F(PublishTest, OtherLinkFailuresFail)
{
    std::string const From = file("scratch", pattern(100, 3));
    EXPECT_EQ(publish(EMLINK, From, path("a.msi")), 1);
    EXPECT_EQ(readText(path("msg")), "cannot create '" + path("a.msi").string() + "': Too many links");
    EXPECT_FALSE(fs::exists(path("a.msi")));
    EXPECT_EQ(readFile(From), pattern(100, 3));
}

/* A file written beside its name takes the first free numbered name (a
 * leftover of an earlier run with the same process number stays as it
 * was), and takes the name by a rename once complete; the failures name the
 * paths. */
TEST_F(KelbPackTest, WriteBesideThenRename)
{
    std::string const Path = path("Setup.exe").string();
    std::string const Stem = Path + ".kelb-pack-" + std::to_string(getpid()) + "-";
    std::string const Leftover = file(fs::path(Stem + "0").filename().string(), pattern(7, 1));
    file("Setup.exe", pattern(20, 2));

    KpFile Out;
    std::string Temp;
    KP_ERROR Err;
    ASSERT_TRUE(kpCreateBeside(Path, Out, Temp, Err)) << Err.Msg;
    EXPECT_EQ(Temp, Stem + "1");
    ASSERT_TRUE(Out.writeAt(0, "new", 3, Err)) << Err.Msg;
    ASSERT_TRUE(Out.syncAndClose(Err)) << Err.Msg;
    ASSERT_TRUE(kpRenameOver(Temp, Path, Err)) << Err.Msg;
    EXPECT_EQ(readText(Path), "new");
    EXPECT_FALSE(fs::exists(Temp));
    EXPECT_EQ(readFile(Leftover), pattern(7, 1));

    std::string const Missing = path("no-such-dir/Setup.exe").string();
    EXPECT_FALSE(kpRenameOver(Leftover, Missing, Err));
    EXPECT_EQ(Err.Msg, "cannot rename '" + Leftover + "' to '" + Missing + "': No such file or directory");
    EXPECT_EQ(readFile(Leftover), pattern(7, 1));
    KpFile Other;
    EXPECT_FALSE(kpCreateBeside(Missing, Other, Temp, Err));
    EXPECT_EQ(Err.Msg, "cannot create '" + Missing + ".kelb-pack-" + std::to_string(getpid())
                       + "-0': No such file or directory");
}

} /* anonymous namespace */
