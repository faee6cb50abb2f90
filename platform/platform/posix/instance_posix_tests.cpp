#include "platform/instance.h"
#include "platform/posix/instance_posix.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

TEST(DisplayKey, OneDisplayWhateverTheSpelling)
{
    struct Case {
        const char* display;
        const char* key;
    } cases[] = {
        {":0", ":0"},
        {":0.0", ":0"},
        {":0.1", ":0"},  // another screen of the same server
        {":07.0", ":7"},
        {"unix:3", ":3"},
        {"unix/:3.0", ":3"},
        // This machine's server reached through TCP is the same server.
        {"localhost:10.0", ":10"},
        {"LocalHost:10", ":10"},
        {"tcp/localhost:2", ":2"},
        {"127.0.0.1:5.0", ":5"},
        {"[::1]:4.0", ":4"},
        {"tcp/example.org:2.0", "example.org:2"},
        {"10.1.2.3:1", "10.1.2.3:1"},
        {"node::1", "node::1"},  // DECnet keeps its double colon
        // Not display names: kept as they are, so they still name one lock.
        {"", ""},
        {"garbage", "garbage"},
        {":x", ":x"},
        {":1.x", ":1.x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayKey(c.display), c.key) << c.display;
    EXPECT_EQ(DisplayKey(nullptr), "");

    // The machine's own name, as gethostname gives it and in capitals.
    char own[256] = {};
    ASSERT_EQ(gethostname(own, sizeof own - 1), 0);
    std::string upper = own;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_FALSE(std::string(own).empty());
    EXPECT_EQ(DisplayKey((std::string(own) + ":6.0").c_str()), ":6");
    EXPECT_EQ(DisplayKey((upper + ":6").c_str()), ":6");
    EXPECT_EQ(DisplayKey((std::string(own) + "x:6").c_str()), std::string(own) + "x:6") << "another machine";
}

TEST(InstanceLockName, KeepsPlainCharactersAndEscapesTheRest)
{
    EXPECT_EQ(InstanceLockName("capture", ":0"), "capture-:0.lock");
    EXPECT_EQ(InstanceLockName("capture", "[::1]:4"), "capture-[::1]:4.lock");
    EXPECT_EQ(InstanceLockName("capture", ""), "capture-nodisplay.lock");
    // A slash could leave the folder; spaces and the rest are escaped too.
    EXPECT_EQ(InstanceLockName("capture", "../x y:1"), "capture-..%2Fx%20y:1.lock");
    // In a folder that other machines may share, each machine has its own lock.
    EXPECT_EQ(InstanceLockName("capture", ":0", "vm"), "capture-:0@vm.lock");
    EXPECT_EQ(InstanceLockName("capture", ":0", "a/b"), "capture-:0@a%2Fb.lock");
}

class InstanceFolder : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_dir.File(name); }
    std::string MakeFolder(const std::string& name, mode_t mode)
    {
        std::string path = Path(name);
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
    static ino_t Inode(int fd)
    {
        struct stat st {};
        return fstat(fd, &st) == 0 ? st.st_ino : 0;
    }
    static ino_t Inode(const std::string& path)
    {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    testsupport::TempDir m_dir;
    // The tests set these freely; each is put back after the test.
    testsupport::ScopedEnv m_runtime{"XDG_RUNTIME_DIR", std::getenv("XDG_RUNTIME_DIR")};
    testsupport::ScopedEnv m_cache{"XDG_CACHE_HOME", std::getenv("XDG_CACHE_HOME")};
    testsupport::ScopedEnv m_home{"HOME", std::getenv("HOME")};
};

TEST_F(InstanceFolder, OnlyAFolderOfTheUsersAloneIsPrivate)
{
    const std::string good = MakeFolder("good", 0700);
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {good, true},
        {MakeFolder("shared", 0755), false},
        {MakeFolder("open", 0777), false},
        {MakeFolder("group", 0710), false},
        {Path("missing"), false},
        {"relative", false},
    };
    ASSERT_EQ(symlink(good.c_str(), Path("link").c_str()), 0);
    int file = open(Path("file").c_str(), O_CREAT | O_WRONLY, 0700);
    ASSERT_GE(file, 0);
    close(file);
    for (const Case& c : cases) {
        int fd = OpenPrivateFolder(c.path);
        EXPECT_EQ(fd >= 0, c.ok) << c.path;
        if (fd >= 0)
            close(fd);
    }
    EXPECT_LT(OpenPrivateFolder(Path("link")), 0) << "a link, even to a good folder";
    EXPECT_LT(OpenPrivateFolder(Path("file")), 0);

    if (geteuid() == 0) {
        const std::string others = MakeFolder("others", 0700);
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
        EXPECT_LT(OpenPrivateFolder(others), 0) << "another user's folder";
    }
}

TEST_F(InstanceFolder, RuntimeFolderFirstThenThePrivateCacheFolder)
{
    const std::string runtime = MakeFolder("run", 0700);
    const std::string home = MakeFolder("home", 0755);
    m_runtime.Set(runtime.c_str());
    m_home.Set(home.c_str());
    m_cache.Set(nullptr);

    bool shared = true;
    int fd = OpenInstanceFolder(&shared);
    EXPECT_EQ(Inode(fd), Inode(runtime));
    EXPECT_FALSE(shared) << "the runtime folder is this machine's";
    close(fd);

    // A runtime folder that others can enter is not used; the cache folder is
    // made for the user alone, and may be shared with other machines.
    ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
    fd = OpenInstanceFolder(&shared);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(shared);
    EXPECT_EQ(Inode(fd), Inode(home + "/.cache/tarnwick"));
    close(fd);
    struct stat st {};
    ASSERT_EQ(stat((home + "/.cache/tarnwick").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((home + "/.cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    m_runtime.Set(nullptr);
    fd = OpenInstanceFolder();
    EXPECT_EQ(Inode(fd), Inode(home + "/.cache/tarnwick"));
    close(fd);
}

TEST_F(InstanceFolder, APlantedOrOpenedUpCacheFolderIsNotUsed)
{
    m_runtime.Set(nullptr);
    const std::string home = MakeFolder("home", 0755);
    m_home.Set(home.c_str());
    m_cache.Set(nullptr);
    ASSERT_EQ(mkdir((home + "/.cache").c_str(), 0700), 0);

    // Someone else's folder, reached through a link where ours would be.
    const std::string planted = MakeFolder("planted", 0700);
    ASSERT_EQ(symlink(planted.c_str(), (home + "/.cache/tarnwick").c_str()), 0);
    EXPECT_LT(OpenInstanceFolder(), 0);
    ASSERT_EQ(unlink((home + "/.cache/tarnwick").c_str()), 0);

    // Our folder, but opened to everyone: not used, and not quietly mended either.
    ASSERT_EQ(mkdir((home + "/.cache/tarnwick").c_str(), 0700), 0);
    ASSERT_EQ(chmod((home + "/.cache/tarnwick").c_str(), 0777), 0);
    EXPECT_LT(OpenInstanceFolder(), 0);

    // A cache folder that others can write to: they could swap ours inside it.
    ASSERT_EQ(chmod((home + "/.cache/tarnwick").c_str(), 0700), 0);
    ASSERT_EQ(chmod((home + "/.cache").c_str(), 0777), 0);
    EXPECT_LT(OpenInstanceFolder(), 0);

    // XDG_CACHE_HOME is followed, even through a link to a folder of the user's.
    const std::string cache = MakeFolder("elsewhere", 0700);
    ASSERT_EQ(symlink(cache.c_str(), Path("cachelink").c_str()), 0);
    m_cache.Set(Path("cachelink").c_str());
    int fd = OpenInstanceFolder();
    EXPECT_EQ(Inode(fd), Inode(cache + "/tarnwick"));
    close(fd);
}

TEST_F(InstanceFolder, TheLockIsHeldUntilItsHolderGoes)
{
    const std::string folder = MakeFolder("run", 0700);
    int dir = OpenPrivateFolder(folder);
    ASSERT_GE(dir, 0);

    int first = LockFileInFolder(dir, "capture-:0.lock");
    ASSERT_GE(first, 0);
    EXPECT_EQ(LockFileInFolder(dir, "capture-:0.lock"), -2) << "held by another open file";
    int other = LockFileInFolder(dir, "capture-:1.lock");
    EXPECT_GE(other, 0) << "another display has its own";

    // A killed holder: its descriptors close, the file stays, the lock goes.
    close(first);
    EXPECT_EQ(access((folder + "/capture-:0.lock").c_str(), F_OK), 0);
    int second = LockFileInFolder(dir, "capture-:0.lock");
    EXPECT_GE(second, 0);

    // A link at the lock's place is never followed, nor is a FIFO opened for long.
    const std::string target = Path("target");
    ASSERT_EQ(symlink(target.c_str(), (folder + "/capture-:2.lock").c_str()), 0);
    EXPECT_EQ(LockFileInFolder(dir, "capture-:2.lock"), -1);
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "nothing created through the link";
    ASSERT_EQ(mkfifo((folder + "/capture-:3.lock").c_str(), 0600), 0);
    EXPECT_EQ(LockFileInFolder(dir, "capture-:3.lock"), -1);

    close(second);
    close(other);
    close(dir);
}

TEST_F(InstanceFolder, ANormalExitRemovesOnlyItsOwnFiles)
{
    const std::string folder = MakeFolder("run", 0700);
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.c_str());
    // In a child: takes the lock, marks it and another file of its own for
    // removal, and ends as told: exit (normal), _exit (as a crash does), or
    // exit after the second name was taken by a file not its own.
    auto run = [&](const char* how) {
        const pid_t child = fork();
        if (child == 0) {
            const int dir = OpenPrivateFolder(folder);
            const int fd = LockFileInFolder(dir, "t.lock");
            const int other = openat(dir, "t.sock", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            struct stat held {}, made {};
            if (dir < 0 || fd < 0 || other < 0 || fstat(fd, &held) != 0 || fstat(other, &made) != 0)
                _exit(3);
            RemoveAtExit("t.lock", held);
            RemoveAtExit("t.sock", made);
            if (std::string(how) == "replaced") {
                unlinkat(dir, "t.sock", 0);
                close(openat(dir, "t.sock", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
            }
            if (std::string(how) == "crash")
                _exit(0);
            std::exit(0);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << how;
    };
    auto exists = [&](const char* name) { return access((folder + "/" + name).c_str(), F_OK) == 0; };

    run("crash");
    EXPECT_TRUE(exists("t.lock")) << "a crash leaves them (the control)";
    EXPECT_TRUE(exists("t.sock"));
    run("exit");
    EXPECT_FALSE(exists("t.lock"));
    EXPECT_FALSE(exists("t.sock"));
    run("replaced");
    EXPECT_FALSE(exists("t.lock"));
    EXPECT_TRUE(exists("t.sock")) << "a file that is not its own stays";
}

}  // namespace
