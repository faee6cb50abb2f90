#include "platform/autostart.h"
#include "platform/posix/autostart_xdg.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Self()
{
    char self[4096] = {};
    return readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : "";
}

// A child run as a replaced program (see ReplacedProgramNamesItsRealPath):
// renames a fresh copy over its own file, as an update does, then prints what
// the entry would name.
const int REPLACE_SELF = [] {
    const char* mode = std::getenv("AUTOSTART_TEST_REPLACE_SELF");
    if (!mode)
        return 0;
    const std::string self = Self();
    const std::string copy = self + ".new";
    std::string command = "cp '" + self + "' '" + copy + "'";
    if (std::system(command.c_str()) != 0 || std::rename(copy.c_str(), self.c_str()) != 0)
        _exit(3);
    std::printf("%s\n%s", Self().c_str(), ExecutablePath().c_str());
    std::fflush(stdout);
    _exit(0);
}();

TEST(DesktopExecValue, QuotesEveryPathSoNothingInItIsInterpreted)
{
    struct Case {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/tarnwick", "\"/usr/bin/tarnwick\""},
        {"/opt/My Apps/tarnwick", "\"/opt/My Apps/tarnwick\""},
        // Inside the quotes ", `, $ and \ take a backslash; the value then doubles every backslash.
        {"/tmp/a\"b", "\"/tmp/a\\\\\"b\""},
        {"/tmp/$(reboot)`x`", "\"/tmp/\\\\$(reboot)\\\\`x\\\\`\""},
        {"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
        // % would start a field code.
        {"/tmp/100%f", "\"/tmp/100%%f\""},
        {"/tmp/semi;colon&amp|pipe", "\"/tmp/semi;colon&amp|pipe\""},
        // UTF-8 is what desktop entries are written in.
        {"/opt/Pr\xC3\xBC" "fung/\xE2\x82\xAC/\xF0\x9F\x93\xB7", "\"/opt/Pr\xC3\xBC" "fung/\xE2\x82\xAC/\xF0\x9F\x93\xB7\""},
    };
    for (const Case& c : cases) {
        std::optional<std::string> exec = DesktopExecValue(c.path);
        ASSERT_TRUE(exec.has_value()) << c.path;
        EXPECT_EQ(*exec, c.exec) << c.path;
    }
}

// No Exec value can carry these: the entry would start another program, or
// none, or be skipped by the desktop as broken.
TEST(DesktopExecValue, RefusesControlCharactersAndWhatIsNotUtf8)
{
    const char* refused[] = {
        "/tmp/new\nline", "/tmp/tab\there", "/tmp/cr\rhere", "/tmp/bell\x07", "/tmp/esc\x1b[31m", "/tmp/del\x7f",
        "/tmp/latin1-\xFC",          // a lone high byte
        "/tmp/cut-\xC3",             // a sequence cut short at the end
        "/tmp/overlong-\xC0\xAF",    // "/" spelled in two bytes
        "/tmp/surrogate-\xED\xA0\x80",
        "/tmp/beyond-\xF4\x90\x80\x80",
        "/tmp/c1-\xC2\x85",          // NEXT LINE, a control character
    };
    for (const char* path : refused) {
        EXPECT_FALSE(DesktopExecValue(path).has_value()) << path;
        EXPECT_FALSE(AutostartEntryText(path).has_value()) << path;
    }
}

TEST(AutostartEntryText, IsACompleteApplicationEntry)
{
    EXPECT_EQ(AutostartEntryText("/usr/bin/tarnwick"),
              "[Desktop Entry]\nType=Application\nName=Tarnwick\nIcon=tarnwick\nExec=\"/usr/bin/tarnwick\"\n");
}

TEST(AutostartFolder, FollowsTheOverrideThenXdgConfigDirs)
{
    testsupport::ScopedEnv override("TARNWICK_AUTOSTART_DIR", nullptr);
    testsupport::ScopedEnv dirs("XDG_CONFIG_DIRS", "/etc/xdg/custom:/etc/xdg");
    EXPECT_EQ(AutostartFolder(), "/etc/xdg/custom/autostart");
    dirs.Set(nullptr);
    EXPECT_EQ(AutostartFolder(), "/etc/xdg/autostart");
    override.Set("/tmp/somewhere");
    EXPECT_EQ(AutostartFolder(), "/tmp/somewhere");
}

TEST(UserAutostartFolder, FollowsXdgConfigHomeThenHome)
{
    testsupport::ScopedEnv configHome("XDG_CONFIG_HOME", "/home/u/conf");
    EXPECT_EQ(UserAutostartFolder(), "/home/u/conf/autostart");
    configHome.Set("relative/is/ignored");
    testsupport::ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(UserAutostartFolder(), "/home/u/.config/autostart");
    configHome.Set(nullptr);
    EXPECT_EQ(UserAutostartFolder(), "/home/u/.config/autostart");
}

class AutostartEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_dir.Path();
        m_machine = m_root + "/machine";
        m_config = m_root + "/config";
        ASSERT_EQ(mkdir(m_machine.c_str(), 0755), 0);
        m_machineEnv.Set(m_machine.c_str());
        m_configEnv.Set(m_config.c_str());
        m_umask = umask(022);
    }
    void TearDown() override { umask(m_umask); }
    static mode_t Mode(const std::string& path)
    {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    }

    testsupport::TempDir m_dir;
    std::string m_root, m_machine, m_config;
    mode_t m_umask = 022;
    testsupport::ScopedEnv m_machineEnv{"TARNWICK_AUTOSTART_DIR", nullptr};
    testsupport::ScopedEnv m_configEnv{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(AutostartEntry, WriteThenRemoveInTheMachineWideFolder)
{
    umask(077);  // the entry is for every user's session all the same
    AutostartResult written = WriteAutostartEntry();
    ASSERT_TRUE(written.ok) << written.reason;
    const std::string entry = m_machine + "/Tarnwick.desktop";
    EXPECT_EQ(written.path, entry);
    EXPECT_EQ(ReadText(entry), AutostartEntryText(Self()).value());
    EXPECT_EQ(Mode(entry), S_IFREG | 0644u);
    EXPECT_EQ(Entries(m_machine), std::vector<std::string>{"Tarnwick.desktop"}) << "no temporary file left";
    EXPECT_EQ(access(m_config.c_str(), F_OK), -1) << "the user's folder is not touched";

    EXPECT_TRUE(RemoveAutostartEntry().ok);
    EXPECT_EQ(Entries(m_machine), std::vector<std::string>{});
    EXPECT_TRUE(RemoveAutostartEntry().ok) << "nothing left to remove is no error";
}

// The name the old writer used for its temporary file: a link planted there
// (or at the entry itself) must never be written through.
TEST_F(AutostartEntry, PlantedLinksAreNeverWrittenThrough)
{
    const std::string victim = m_root + "/victim";
    { std::ofstream(victim) << "keep me\n"; }
    ASSERT_EQ(symlink(victim.c_str(), (m_machine + "/Tarnwick.desktop.new").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (m_machine + "/Tarnwick.desktop").c_str()), 0);

    ASSERT_TRUE(WriteAutostartEntry().ok);
    EXPECT_EQ(ReadText(victim), "keep me\n");
    EXPECT_TRUE(S_ISREG(Mode(m_machine + "/Tarnwick.desktop"))) << "the link is replaced, not followed";
    EXPECT_EQ(ReadText(m_machine + "/Tarnwick.desktop"), AutostartEntryText(Self()).value());
}

// Without the right to write the machine-wide folder the entry goes to the
// user's own list, whose folders are made when missing; unchecking removes it
// from there.
TEST_F(AutostartEntry, WithoutTheMachineWideFolderTheUsersOwnListIsUsed)
{
    // Below a regular file: no one can write there, root included.
    const std::string blocker = m_root + "/file";
    { std::ofstream(blocker) << ""; }
    m_machineEnv.Set((blocker + "/autostart").c_str());

    AutostartResult written = WriteAutostartEntry();
    ASSERT_TRUE(written.ok) << written.reason;
    const std::string entry = m_config + "/autostart/Tarnwick.desktop";
    EXPECT_EQ(written.path, entry);
    EXPECT_EQ(ReadText(entry), AutostartEntryText(Self()).value());
    EXPECT_EQ(Mode(entry), S_IFREG | 0644u);
    EXPECT_EQ(Mode(m_config), S_IFDIR | 0700u);

    AutostartResult removed = RemoveAutostartEntry();
    EXPECT_TRUE(removed.ok) << removed.reason;
    EXPECT_EQ(Entries(m_config + "/autostart"), std::vector<std::string>{});

    // Neither place can be written: a failure with a reason, nothing made.
    m_configEnv.Set((blocker + "/config").c_str());
    AutostartResult failed = WriteAutostartEntry();
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.reason.empty());
}

// As a normal user, the machine-wide folder (root's, 0755) is not writable:
// the entry lands in the user's folder, and a machine-wide entry the user
// cannot remove keeps the box from claiming it was removed.
TEST_F(AutostartEntry, ANormalUserWritesAndRemovesItsOwnEntry)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    ASSERT_EQ(chmod(m_root.c_str(), 0755), 0);
    const std::string userConfig = m_root + "/nobody-config";
    ASSERT_EQ(mkdir(userConfig.c_str(), 0700), 0);
    ASSERT_EQ(chown(userConfig.c_str(), 65534, 65534), 0);
    m_configEnv.Set(userConfig.c_str());

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        AutostartResult written = WriteAutostartEntry();
        if (!written.ok || written.path != userConfig + "/autostart/Tarnwick.desktop")
            _exit(11);
        if (!Entries(m_machine).empty())
            _exit(12);
        if (!RemoveAutostartEntry().ok || !Entries(userConfig + "/autostart").empty())
            _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 write, 12 machine folder touched, 13 remove";

    // An entry the administrator wrote: the user cannot remove it, and is told.
    ASSERT_TRUE(WriteAutostartEntry().ok);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        AutostartResult removed = RemoveAutostartEntry();
        _exit(!removed.ok && removed.path == m_machine + "/Tarnwick.desktop" && !removed.reason.empty() ? 0 : 14);
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(S_ISREG(Mode(m_machine + "/Tarnwick.desktop")));
}

// After an update renamed a new file over the running program, /proc/self/exe
// reads "<path> (deleted)"; the entry names the path the program was started as.
TEST(ExecutablePath, ReplacedProgramNamesItsRealPath)
{
    testsupport::TempDir dir;
    const std::string folder = dir.Path();
    const std::string program = dir.File("program");
    std::error_code copied;
    ASSERT_TRUE(std::filesystem::copy_file(Self(), program, copied)) << copied.message();

    const std::string command = "cd '" + folder + "' && AUTOSTART_TEST_REPLACE_SELF=1 ./program";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char buffer[8192] = {};
    size_t n = fread(buffer, 1, sizeof buffer - 1, out);
    EXPECT_EQ(pclose(out), 0);
    const std::string text(buffer, n);
    const std::string::size_type newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, newline), program + " (deleted)") << "the child did replace itself";
    EXPECT_EQ(text.substr(newline + 1), program);
}

}  // namespace
