// Tests of the settings file: kept across "starts" (each read goes to the file), placed by
// XDG_CONFIG_HOME or HOME, replaced whole, and read tolerantly: whatever the file holds, a
// setting is its value or its default.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "test_support.h"

namespace {

// Drives the settings functions against a real file under a temporary folder, with XDG_CONFIG_HOME
// pointed there before a test body runs. Put plants raw bytes for the readers to parse, and Text
// fetches what a write left, so reading and writing can be checked apart from each other. The
// parameterised fixture runs one check over a table of file contents. Expected texts are in name
// order, because a write rebuilds the file from a sorted map.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_config = m_dir.File("config");
        m_configHome.Set(m_config.c_str());
    }
    std::string File() const { return m_config + "/tarnwick/settings"; }
    // The mkdir results are ignored, so a test may call this again when the folders already exist.
    // mkdir makes one level at a time, hence the parent first.
    void Put(const std::string& text)
    {
        mkdir(m_config.c_str(), 0700);
        mkdir((m_config + "/tarnwick").c_str(), 0700);
        testsupport::WriteFileBytes(File(), std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string Text() const
    {
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(File());
        return std::string(bytes.begin(), bytes.end());
    }

    testsupport::TempDir m_dir;
    std::string m_config;
    testsupport::ScopedEnv m_configHome{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(SettingsFile, AMissingFileGivesTheDefaultsAndAWriteMakesItForTheUserAlone)
{
    // Asking with both fallbacks tells a missing value from a stored one: the result has to follow
    // the fallback.
    EXPECT_FALSE(ReadSetting(SETTING_SMALLER_GIF, false));
    EXPECT_TRUE(ReadSetting(SETTING_SMALLER_GIF, true));
    ASSERT_EQ(WriteSetting(SETTING_SMALLER_GIF, true), 0);
    EXPECT_EQ(Text(), "smaller-gif=yes\n");
    EXPECT_TRUE(ReadSetting(SETTING_SMALLER_GIF, false));
    struct stat folder {}, file {};
    ASSERT_EQ(stat((m_config + "/tarnwick").c_str(), &folder), 0);
    ASSERT_EQ(stat(File().c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    ASSERT_EQ(WriteSetting(SETTING_SMALLER_GIF, false), 0);
    EXPECT_FALSE(ReadSetting(SETTING_SMALLER_GIF, true));
    // "smaller-gif=no" and its line feed are 11 + 1 + 2 + 1 = 15 bytes, one fewer than with "yes";
    // a 16th would be left over from the longer text.
    EXPECT_EQ(testsupport::FileSize(File()), 15);
}

TEST_F(SettingsFile, AWriteKeepsTheOtherSettingsAndLeavesNoTemporaryFile)
{
    Put("other-thing=no\nsmaller-gif=no\n");
    ASSERT_EQ(WriteSetting(SETTING_SMALLER_GIF, true), 0);
    EXPECT_EQ(Text(), "other-thing=no\nsmaller-gif=yes\n");
    // ls -A lists hidden names but not "." and "..", so a count of 1 means the settings file
    // alone, with no dot-named temporary beside it.
    EXPECT_EQ(std::system(("test $(ls -A '" + m_config + "/tarnwick' | wc -l) -eq 1").c_str()), 0);
}

struct TolerantCase {
    const char* name;
    std::string text;
    int expected;  // 1 yes, 0 no, -1 the default
};

class SettingsRead : public SettingsFile, public ::testing::WithParamInterface<TolerantCase> {};

TEST_P(SettingsRead, TakesOnlyAWellFormedValue)
{
    Put(GetParam().text);
    // Read once with each fallback: a stored value gives the same result twice, while -1 in the
    // table must give 0 and then 1.
    const int asRead = ReadSetting(SETTING_SMALLER_GIF, false) ? 1 : 0;
    const int withOtherDefault = ReadSetting(SETTING_SMALLER_GIF, true) ? 1 : 0;
    if (GetParam().expected < 0) {
        EXPECT_EQ(asRead, 0);
        EXPECT_EQ(withOtherDefault, 1);
    } else {
        EXPECT_EQ(asRead, GetParam().expected);
        EXPECT_EQ(withOtherDefault, GetParam().expected);
    }
}

// Garbage needs its explicit length of 16, since its zero byte would otherwise end the string; its
// "==" line is skipped for having no name. TooLargeToBeOurs passes the limit of 65536 bytes on its
// first line of 70000, so the valid line after it is never reached. UnknownValue is parsed, but it
// is neither yes nor no.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRead,
    ::testing::Values(TolerantCase{"Yes", "smaller-gif=yes\n", 1}, TolerantCase{"No", "smaller-gif=no\n", 0},
                      TolerantCase{"WindowsLineEnds", "smaller-gif=yes\r\n", 1},
                      TolerantCase{"NoLastLineFeed", "x=1\nsmaller-gif=yes", 1},
                      TolerantCase{"Garbage", std::string("\x01\xFF\xFE garbage\0\n==\n", 16), -1},
                      TolerantCase{"UnknownValue", "smaller-gif=maybe\n", -1},
                      TolerantCase{"Empty", "", -1},
                      TolerantCase{"SpacesAreNotTheName", "smaller-gif =yes\n", -1},
                      TolerantCase{"TooLargeToBeOurs", std::string(70000, '#') + "\nsmaller-gif=yes\n", -1}),
    [](const ::testing::TestParamInfo<TolerantCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, AFolderInTheFilesPlaceIsReadAsDefaultsAndRefusesTheWrite)
{
    mkdir(m_config.c_str(), 0700);
    mkdir((m_config + "/tarnwick").c_str(), 0700);
    mkdir(File().c_str(), 0700);
    EXPECT_TRUE(ReadSetting(SETTING_SMALLER_GIF, true));
    EXPECT_NE(WriteSetting(SETTING_SMALLER_GIF, true), 0);
    // The one entry counted here is the folder named settings itself.
    EXPECT_EQ(std::system(("test $(ls -A '" + m_config + "/tarnwick' | wc -l) -eq 1").c_str()), 0) << "no temporary left";
}

TEST_F(SettingsFile, ARelativeConfigHomeIsIgnoredForHomesConfigFolder)
{
    const std::string home = m_dir.File("home");
    mkdir(home.c_str(), 0700);
    testsupport::ScopedEnv homeEnv("HOME", home.c_str());
    // Only a leading slash makes the variable count, so this value falls through to HOME, where
    // .config and tarnwick do not exist until the write makes them.
    m_configHome.Set("relative/config");
    const int written = WriteSetting(SETTING_SMALLER_GIF, true);
    const bool read = ReadSetting(SETTING_SMALLER_GIF, false);
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(read);
    EXPECT_TRUE(testsupport::FileExists(home + "/.config/tarnwick/settings"));
}

TEST_F(SettingsFile, ANameThatIsNotOursIsRefused)
{
    // Lines are split at the first "=", so "a=b=yes" would come back as the name "a" with the
    // value "b=yes".
    EXPECT_EQ(WriteSetting("a=b", true), EINVAL);
    EXPECT_EQ(WriteSetting("", true), EINVAL);
    EXPECT_TRUE(ReadSetting("a\nb", true));
    // The name is checked before any folder or file is touched, so a refused write leaves nothing
    // behind.
    EXPECT_FALSE(testsupport::FileExists(File()));
}

}  // namespace

namespace {

// A portal's restore token, kept beside the yes/no settings.
TEST_F(SettingsFile, ATextSettingIsKeptBesideTheOthers)
{
    EXPECT_EQ(ReadTextSetting(SETTING_SCREENCAST_TOKEN), "");
    ASSERT_EQ(WriteSetting(SETTING_SMALLER_GIF, true), 0);
    ASSERT_EQ(WriteTextSetting(SETTING_SCREENCAST_TOKEN, "3f2c-aa_01.b:9"), 0);
    // The token was written last but stands first: "sc" sorts before "sm".
    EXPECT_EQ(Text(), "screencast-restore-token=3f2c-aa_01.b:9\nsmaller-gif=yes\n");
    EXPECT_EQ(ReadTextSetting(SETTING_SCREENCAST_TOKEN), "3f2c-aa_01.b:9");
    EXPECT_TRUE(ReadSetting(SETTING_SMALLER_GIF, false));
}

// Nothing that could break a line of the file, or be more than a token.
TEST_F(SettingsFile, ATextThatIsNoTokenIsRefusedAndNotRead)
{
    // Stored as it is, the first text would add a line of its own that sets smaller-gif. The one
    // with a zero byte needs its length of 3 to keep what follows that byte, and 257 is one more
    // than the longest text accepted below.
    const std::string refused[] = {"a\nsmaller-gif=no", "a b", "a=b", std::string("a\0b", 3), std::string(257, 'a'), "é"};
    for (const std::string& text : refused) {
        EXPECT_EQ(WriteTextSetting(SETTING_SCREENCAST_TOKEN, text), EINVAL) << text;
        EXPECT_EQ(ReadTextSetting(SETTING_SCREENCAST_TOKEN), "");
    }
    EXPECT_EQ(WriteTextSetting(SETTING_SCREENCAST_TOKEN, std::string(256, 'a')), 0);
    // Written by another hand, a value with a space is read as missing.
    Put("screencast-restore-token=a b\n");
    // Reading the file checks names only, so the value has to pass the text check again when it is
    // asked for.
    EXPECT_EQ(ReadTextSetting(SETTING_SCREENCAST_TOKEN), "");
    Put("screencast-restore-token=ab\n");
    EXPECT_EQ(ReadTextSetting(SETTING_SCREENCAST_TOKEN), "ab");
}

}  // namespace
