/*
 * Checks the text of the autostart entry, the choice of its folder and the writing and removing of
 * the file. The text tests call pure string functions, while the others steer AutostartFolder
 * through environment variables. Those belong to the whole process, so each test that sets
 * TARNWICK_AUTOSTART_DIR unsets it at its end.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

TEST(DesktopExecValue, QuotesEveryPathSoNothingInItIsInterpreted)
{
    // The expected strings are escaped once more for C++: one backslash in the path becomes four
    // in the value, typed here as eight.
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
        // Control characters may not appear raw in a value.
        {"/tmp/new\nline\ttab\rcr", "\"/tmp/new\\nline\\ttab\\rcr\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopExecValue(c.path), c.exec) << c.path;
}

TEST(AutostartEntryText, IsACompleteApplicationEntry)
{
    EXPECT_EQ(AutostartEntryText("/usr/bin/tarnwick"),
              "[Desktop Entry]\nType=Application\nName=Tarnwick\nExec=\"/usr/bin/tarnwick\"\n");
}

TEST(AutostartFolder, FollowsTheOverrideThenXdgConfigDirs)
{
    unsetenv("TARNWICK_AUTOSTART_DIR");
    setenv("XDG_CONFIG_DIRS", "/etc/xdg/custom:/etc/xdg", 1);
    EXPECT_EQ(AutostartFolder(), "/etc/xdg/custom/autostart");
    unsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(AutostartFolder(), "/etc/xdg/autostart");
    // The result has no "/autostart" at its end, unlike those built from XDG_CONFIG_DIRS.
    setenv("TARNWICK_AUTOSTART_DIR", "/tmp/somewhere", 1);
    EXPECT_EQ(AutostartFolder(), "/tmp/somewhere");
    unsetenv("TARNWICK_AUTOSTART_DIR");
}

TEST(AutostartEntry, WriteThenRemoveInAFolderOfOurOwn)
{
    testsupport::TempDir dir;
    std::string folder = dir.Path();
    setenv("TARNWICK_AUTOSTART_DIR", folder.c_str(), 1);
    std::string entry = folder + "/Tarnwick.desktop";

    ASSERT_TRUE(WriteAutostartEntry());
    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    // Zero-filled and read one byte short, so the path is terminated although readlink does not do
    // it.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(text.str(), AutostartEntryText(self));

    EXPECT_TRUE(RemoveAutostartEntry());
    // A non-zero result from access means that the file is gone.
    EXPECT_NE(access(entry.c_str(), F_OK), 0);
    EXPECT_FALSE(RemoveAutostartEntry()) << "nothing left to remove";

    unsetenv("TARNWICK_AUTOSTART_DIR");
}

// Opening the temporary file fails because its folder does not exist, and WriteAutostartEntry does
// not create one.
TEST(AutostartEntry, MissingFolderWritesNothing)
{
    setenv("TARNWICK_AUTOSTART_DIR", "/nonexistent-tarnwick-folder", 1);
    EXPECT_FALSE(WriteAutostartEntry());
    unsetenv("TARNWICK_AUTOSTART_DIR");
}
