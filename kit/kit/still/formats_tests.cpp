// The formats table: the save dialog's exact filter list, the extensions a
// path is known by, and each row's code and writer agreeing with what an
// independent reader finds in the file.
#include "kit/still/formats.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;

namespace {

TEST(StillFormats, FilterListIsTheDialogsInOrder)
{
    EXPECT_EQ(StillFormatFilters(),
              "BMP files (*.bmp)|*.bmp|JPEG files (*.jpeg)|*.jpeg|PNG files (*.png)|*.png|TIF files (*.tif)|*.tif|"
              "TGA files (*.tga)|*.tga");
}

TEST(StillFormats, PathsAreKnownByTheirExtension)
{
    // Only the last dot counts, so "archive.png.gz" is looked up as "gz" and finds nothing, while
    // ".png" has its dot at 0 and still counts as PNG.
    const struct {
        const char* path;
        uint32_t type;  // 0: no format
    } cases[] = {
        {"a.bmp", FORMAT_BMP},          {"/x/y/shot.JPG", FORMAT_JPEG}, {"shot.jpeg", FORMAT_JPEG},
        {"s.Png", FORMAT_PNG},          {"s.tif", FORMAT_TIFF},         {"s.TIFF", FORMAT_TIFF},
        {"s.tga", FORMAT_TGA},          {"s.gif", 0},                   {"noextension", 0},
        {"folder.png/file", 0},         {"s.", 0},                      {".png", FORMAT_PNG},
        {"archive.png.gz", 0},          {"", 0},
    };
    for (const auto& c : cases) {
        const StillFormat* format = StillFormatOfPath(c.path);
        // A null result is turned into 0, so one comparison covers both the known and the unknown
        // names.
        EXPECT_EQ(format ? format->type : 0u, c.type) << c.path;
    }
}

TEST(StillFormats, EveryRowWritesTheFormatItNames)
{
    // What each format's file starts with (TGA: no id, no colour map, type 2).
    const std::vector<uint8_t> starts[] = {
        {'B', 'M'}, {0xFF, 0xD8, 0xFF}, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, {'I', 'I', 42, 0}, {0, 0, 2},
    };
    // The start bytes are matched to the table by index, so a new or moved row needs the same
    // change in the list above. This check keeps the loop from running past its end.
    ASSERT_EQ(STILL_FORMAT_COUNT, 5u);
    if (!HavePillow())
        GTEST_FAIL() << "Pillow (python3-pil) is needed to read the files back";
    TempDir dir;
    // Three wide and two high, so swapped dimensions would show when the files are read back.
    CxImage image = MakeImage({"RGB", "GBR"});
    std::vector<std::string> paths;
    for (size_t i = 0; i < STILL_FORMAT_COUNT; ++i) {
        const StillFormat& format = STILL_FORMATS[i];
        // The lookup returns the first row with that type, so a code used twice would fail here at
        // the later row.
        EXPECT_EQ(StillFormatOfType(format.type), &format);
        const std::string path = dir.File(std::string("shot.") + format.extension);
        ASSERT_TRUE(image.SaveToFile(path.c_str(), format.type)) << format.label;
        EXPECT_EQ(StillFormatOfPath(path), &format);
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        // std::equal takes its length from the expected bytes, so a shorter file has to stop the
        // test first.
        ASSERT_GE(bytes.size(), starts[i].size());
        EXPECT_TRUE(std::equal(starts[i].begin(), starts[i].end(), bytes.begin())) << format.label;
        paths.push_back(path);
    }
    const std::vector<PillowImage> read = ReadWithPillow(paths, nullptr);
    // Results are paired with paths by index below, so the counts must agree first.
    ASSERT_EQ(read.size(), paths.size());
    for (size_t i = 0; i < read.size(); ++i) {
        ASSERT_TRUE(read[i].ok) << paths[i] << ": " << read[i].error;
        EXPECT_EQ(read[i].width, 3u) << paths[i];
        EXPECT_EQ(read[i].height, 2u) << paths[i];
    }
    // 2 is the type of no row, so the lookup has to end in null.
    EXPECT_EQ(StillFormatOfType(2), nullptr);
}

}  // namespace
