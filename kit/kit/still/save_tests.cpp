// SaveToFile and Encode: dispatch, files on disk, failures, and every format
// read by decoders that share no code with the writers (Pillow, ImageMagick).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kit/iofile.h"
#include "kit/ximage.h"
#include "test_support.h"

using namespace testsupport;

namespace {

struct FormatCase {
    const char* name;
    uint32_t format;
    const char* extension;
    bool lossless;
};

const FormatCase FORMATS[] = {
    {"BMP", FORMAT_BMP, "bmp", true},   {"JPEG", FORMAT_JPEG, "jpeg", false}, {"PNG", FORMAT_PNG, "png", true},
    {"TIFF", FORMAT_TIFF, "tif", false}, {"TGA", FORMAT_TGA, "tga", true},
};

std::string CaseName(const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; }

// Reads a file back through the library made for the format.
Decoded DecodeByFormat(uint32_t format, const std::vector<uint8_t>& file, const std::string& path)
{
    switch (format) {
    case FORMAT_PNG: return DecodePng(file);
    case FORMAT_JPEG: return DecodeJpeg(file);
    case FORMAT_TIFF: return DecodeTiff(file);
    default: return DecodeWithPillow(path);  // BMP and TGA: no library here reads them
    }
}

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class SaveFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SaveFormatTest, OnePixelFileIsValid)
{
    TempDir dir;
    const std::string path = dir.File(std::string("one.") + GetParam().extension);
    CxImage image = MakeImage({"G"});
    ASSERT_TRUE(image.SaveToFile(path.c_str(), GetParam().format)) << image.GetLastError();
    Decoded d = DecodeByFormat(GetParam().format, ReadFileBytes(path), path);
    if (!d.ok && d.error == "missing")
        GTEST_SKIP() << "Pillow (/usr/bin/python3 with python3-pil) not installed";
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, 1u);
    EXPECT_EQ(d.height, 1u);
    EXPECT_LE(MaxDifference(d.rgb, {0, 255, 0}, 1, nullptr, 1), GetParam().lossless ? 0 : 6);
}

// Pillow decodes all five; lossless formats must match exactly (the F shows
// flips and R/B swaps), lossy ones within a tolerance on flat quadrants.
TEST_P(SaveFormatTest, PillowReadsItUpright)
{
    if (!HavePillow())
        GTEST_SKIP() << "Pillow (/usr/bin/python3 with python3-pil) not installed";
    TempDir dir;
    const std::string path = dir.File(std::string("picture.") + GetParam().extension);
    CxImage image = GetParam().lossless ? MakeRedFOnBlue() : MakeQuadrants(64, 48);
    ASSERT_TRUE(image.SaveToFile(path.c_str(), GetParam().format)) << image.GetLastError();
    Decoded d = DecodeWithPillow(path);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.width, image.GetWidth());
    ASSERT_EQ(d.height, image.GetHeight());
    if (GetParam().lossless) {
        EXPECT_EQ(d.rgb, TopDownRgb(image));
    } else {
        EXPECT_LE(MaxDifference(d.rgb, TopDownRgb(image), 64, AwayFromQuadrantEdges, 48), 6);
    }
}

// An image without pixel memory: nothing to write, so the old file stays as it
// was, and nothing is left beside it.
TEST_P(SaveFormatTest, ImageWithoutPixelsLeavesTheOldFile)
{
    TempDir dir;
    const std::string path = dir.File(std::string("empty.") + GetParam().extension);
    WriteFileBytes(path, std::vector<uint8_t>(100, 0xEE));
    CxImage image;
    EXPECT_FALSE(image.SaveToFile(path.c_str(), GetParam().format));
    EXPECT_EQ(ReadFileBytes(path), std::vector<uint8_t>(100, 0xEE));
    EXPECT_STRNE(image.GetLastError(), "");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{std::string("empty.") + GetParam().extension});
}

TEST_P(SaveFormatTest, NoStreamFailsWithAReason)
{
    CxImage image = MakeRedFOnBlue();
    EXPECT_FALSE(image.Encode(nullptr, GetParam().format));
    EXPECT_STRNE(image.GetLastError(), "");
}

// An existing longer file is truncated, not overwritten in place.
TEST_P(SaveFormatTest, ReplacesAnExistingFile)
{
    TempDir dir;
    const std::string path = dir.File(std::string("old.") + GetParam().extension);
    WriteFileBytes(path, std::vector<uint8_t>(1 << 20, 0xEE));
    CxImage image = MakeRedFOnBlue();
    ASSERT_TRUE(image.SaveToFile(path.c_str(), GetParam().format)) << image.GetLastError();
    EXPECT_EQ(ReadFileBytes(path), EncodeToMemory(image, GetParam().format));
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveFormatTest, ::testing::ValuesIn(FORMATS), CaseName);

// ImageMagick as a second outside reader for the two hand-written formats.
TEST(SaveToFile, ImageMagickReadsBmpAndTgaExactly)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) not installed";
    TempDir dir;
    for (const auto& [format, magick] : {std::pair<uint32_t, std::string>{FORMAT_BMP, "bmp"}, {FORMAT_TGA, "tga"}}) {
        for (CxImage image : {MakeRedFOnBlue(), MakeNoise(801, 3, 5)}) {
            const std::string path = dir.File("im." + magick);
            ASSERT_TRUE(image.SaveToFile(path.c_str(), format));
            Decoded d = DecodeWithImageMagick(path, magick);
            ASSERT_TRUE(d.ok) << magick << ": " << d.error;
            EXPECT_EQ(d.width, image.GetWidth()) << magick;
            EXPECT_EQ(d.height, image.GetHeight()) << magick;
            EXPECT_EQ(d.rgb, TopDownRgb(image)) << magick << " " << image.GetWidth();
        }
    }
}

// GIF (2) has its own encoder; 0, 5 and the rest are not formats at all.
TEST(Encode, UnknownFormatWritesNothing)
{
    TempDir dir;
    for (uint32_t format : {0u, 2u, 5u, 8u, 99u, 0xFFFFFFFFu}) {
        CxImage image = MakeRedFOnBlue();
        image.SetLastError("");
        CxMemFile mem;
        EXPECT_FALSE(image.Encode(&mem, format)) << format;
        EXPECT_TRUE(mem.Data().empty()) << format;
        EXPECT_STRNE(image.GetLastError(), "") << format;

        // Through SaveToFile nothing is created either.
        const std::string path = dir.File("unknown" + std::to_string(format));
        EXPECT_FALSE(image.SaveToFile(path.c_str(), format)) << format;
        EXPECT_FALSE(FileExists(path)) << format;
    }
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{});
}

struct FullDiskCase {
    const char* name;
    uint32_t format;
    size_t limit;  // bytes the "disk" takes
};

// Limits inside the header and in the middle of the data.
const FullDiskCase FULL_DISK[] = {
    {"PngAt0", FORMAT_PNG, 0},        {"PngAt20", FORMAT_PNG, 20},   {"PngAt40000", FORMAT_PNG, 40000},
    {"JpegAt0", FORMAT_JPEG, 0},      {"JpegAt5000", FORMAT_JPEG, 5000}, {"JpegAt40000", FORMAT_JPEG, 40000},
    {"TiffAt0", FORMAT_TIFF, 0},      {"TiffAt5", FORMAT_TIFF, 5},   {"TiffAt40000", FORMAT_TIFF, 40000},
    {"BmpAt0", FORMAT_BMP, 0},        {"BmpAt20", FORMAT_BMP, 20},   {"BmpAt40000", FORMAT_BMP, 40000},
    {"TgaAt0", FORMAT_TGA, 0},        {"TgaAt10", FORMAT_TGA, 10},   {"TgaAt40000", FORMAT_TGA, 40000},
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

// A write that does not fit is a library error: false, a reason, and what was
// written before it stays as the full file has it.
TEST_P(FullDiskTest, FailsAndKeepsTheBytesBefore)
{
    // Noise: every file is well over the largest limit.
    CxImage image = MakeNoise(400, 300, 11);
    bool fullOk = false;
    std::vector<uint8_t> full = EncodeToMemory(image, GetParam().format, &fullOk);
    ASSERT_TRUE(fullOk);
    ASSERT_GT(full.size(), 2 * GetParam().limit + 8192);

    CxMemFile mem;
    mem.SetWriteLimit(GetParam().limit);
    image.SetLastError("");
    EXPECT_FALSE(image.Encode(&mem, GetParam().format));
    EXPECT_STRNE(image.GetLastError(), "");
    const std::vector<uint8_t>& kept = mem.Data();
    ASSERT_LE(kept.size(), GetParam().limit);
    std::vector<uint8_t> expected(full.begin(), full.begin() + static_cast<long>(kept.size()));
    if (GetParam().format == FORMAT_TIFF && kept.size() >= 8) {
        // The directory offset in the header is filled in last, and never was.
        std::fill(expected.begin() + 4, expected.begin() + 8, 0);
    }
    EXPECT_EQ(kept, expected);
    if (GetParam().limit >= 5000) {
        EXPECT_GT(kept.size(), 0u) << "bytes before the failure were lost";
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, FullDiskTest, ::testing::ValuesIn(FULL_DISK),
                         [](const auto& info) { return std::string(info.param.name); });

// A full disk stays full: TGA stops at the first row that did not fit instead
// of trying every row.
TEST(Encode, TgaStopsAtTheFirstFailedRow)
{
    CxImage image = MakeNoise(100, 50, 2);
    RecordingFile mem;
    mem.SetWriteLimit(18 + 300 * 3 + 10);
    EXPECT_FALSE(image.Encode(&mem, FORMAT_TGA));
    EXPECT_STREQ(image.GetLastError(), "TGA: write failed");
    // The header, three whole rows, the row that failed.
    EXPECT_EQ(mem.writes.size(), 5u);
}

}  // namespace
