// SaveToFile's failures and names as Windows shows them: GetLastError values
// in errno, wide names.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <windows.h>

#include "kit/ximage.h"
#include "test_support.h"

using namespace testsupport;

TEST(SaveToFile, PathInAMissingFolderCreatesNothing)
{
    TempDir dir;
    const std::string folder = dir.File("missing");
    const std::string path = folder + "\\out.png";
    CxImage image = MakeRedFOnBlue();
    image.SetLastError("");
    errno = 0;
    EXPECT_FALSE(image.SaveToFile(path.c_str(), FORMAT_PNG));
    EXPECT_EQ(errno, ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(FileExists(folder));
    EXPECT_STRNE(image.GetLastError(), "");
}

// A name no single code page holds; read back by libpng.
TEST(SaveToFile, WritesUnderAWideName)
{
    TempDir dir;
    const std::string path = dir.File("\xE5\xB1\x8F\xE5\xB9\x95 \xC3\xA9t\xC3\xA9.png");
    CxImage image = MakeRedFOnBlue();
    ASSERT_TRUE(image.SaveToFile(path.c_str(), FORMAT_PNG)) << image.GetLastError();
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"\xE5\xB1\x8F\xE5\xB9\x95 \xC3\xA9t\xC3\xA9.png"});
    const Decoded d = DecodePng(ReadFileBytes(path));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.rgb, TopDownRgb(image));
}
