// TIFF writer: the directory (exact tag set, values), rows per strip, JPEG
// tables at quality 90, and decodes through libtiff.
#include "kit/still/tiff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <tiffio.h>

#include "kit/iofile.h"
#include "kit/ximage.h"
#include "test_support.h"

using namespace testsupport;

namespace {

// Encodes pictures to memory and checks the bytes from two sides: a hand walk of the header and
// first directory shows what is stored, and libtiff shows what a reader makes of it. Tests that
// need more than the directory follow its offsets back into the same bytes, to the strips or JPEG
// tables. The walk reads through bounds-checked at(), so a bad offset throws and fails the test
// instead of reading past the end.
uint16_t LE16(const std::vector<uint8_t>& f, size_t p) { return static_cast<uint16_t>(f.at(p) | f.at(p + 1) << 8); }
uint32_t LE32(const std::vector<uint8_t>& f, size_t p)
{
    return uint32_t(f.at(p)) | uint32_t(f.at(p + 1)) << 8 | uint32_t(f.at(p + 2)) << 16 | uint32_t(f.at(p + 3)) << 24;
}

struct IfdEntry {
    uint16_t type;
    uint32_t count;
    uint32_t value;  // the value field as stored (inline value or offset)
};

struct Directory {
    std::vector<uint16_t> tags;  // in file order
    std::map<uint16_t, IfdEntry> entries;
    // Starts non-zero because 0 in the file means no further directory; a walk that returned early
    // must not look like that.
    uint32_t nextIfd = 1;
};

// Reads the header and the first directory by hand, without libtiff.
Directory WalkDirectory(const std::vector<uint8_t>& f)
{
    Directory dir;
    EXPECT_GE(f.size(), 8u);
    if (f.size() < 8)
        return dir;
    EXPECT_EQ(f[0], 'I');
    EXPECT_EQ(f[1], 'I');
    EXPECT_EQ(LE16(f, 2), 42);
    uint32_t offset = LE32(f, 4);
    uint16_t count = LE16(f, offset);
    for (uint16_t i = 0; i < count; ++i) {
        // A directory is a 2-byte count, 12-byte entries, then the 4-byte offset of the next
        // directory. With the directory at 8, entry 1 starts at 8 + 2 + 12 = 22.
        size_t e = offset + 2 + 12u * i;
        uint16_t tag = LE16(f, e);
        dir.tags.push_back(tag);
        dir.entries[tag] = {LE16(f, e + 2), LE32(f, e + 4), LE32(f, e + 8)};
    }
    dir.nextIfd = LE32(f, offset + 2 + 12u * count);
    return dir;
}

std::vector<uint8_t> EncodeTiffToMemory(CxImage& image)
{
    CxMemFile mem;
    // Not ASSERT_TRUE: gtest's fatal macros return without a value, which this function can't do.
    EXPECT_TRUE(still::EncodeTiff(image, &mem)) << image.GetLastError();
    return mem.Data();
}

// Comparing the vectors also pins the ascending order and catches a tag stored twice, which the
// map alone would hide.
TEST(TiffWriter, DirectoryHoldsExactlyTheseTags)
{
    CxImage image = MakeQuadrants(64, 48);
    std::vector<uint8_t> file = EncodeTiffToMemory(image);
    Directory dir = WalkDirectory(file);
    // No Software, DateTime, PageName, PageNumber, Predictor, YCbCr or other tag.
    EXPECT_EQ(dir.tags, (std::vector<uint16_t>{254, 256, 257, 258, 259, 262, 273, 274, 277, 278, 279, 282, 283,
                                               284, 296, 347}));
    EXPECT_EQ(dir.nextIfd, 0u) << "one directory only";
}

TEST(TiffWriter, TagValuesReadBackThroughLibtiff)
{
    CxImage image = MakeQuadrants(64, 48);
    std::vector<uint8_t> file = EncodeTiffToMemory(image);
    TIFF* tif = OpenTiffInMemory(file);
    ASSERT_NE(tif, nullptr);
    // TIFFGetField is variadic, so the compiler can't check these pointers: each must have the
    // exact type libtiff stores for the tag.
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    float f = 0;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &u32));
    EXPECT_EQ(u32, 0u);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &u32);
    EXPECT_EQ(u32, 64u);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &u32);
    EXPECT_EQ(u32, 48u);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &u16);
    EXPECT_EQ(u16, 8);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &u16);
    EXPECT_EQ(u16, COMPRESSION_JPEG);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &u16);
    EXPECT_EQ(u16, PHOTOMETRIC_RGB);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &u16);
    EXPECT_EQ(u16, ORIENTATION_TOPLEFT);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &u16);
    EXPECT_EQ(u16, 3);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &u16);
    EXPECT_EQ(u16, PLANARCONFIG_CONTIG);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &u16);
    EXPECT_EQ(u16, RESUNIT_INCH);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f);
    EXPECT_EQ(f, 96.0f);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f);
    EXPECT_EQ(f, 96.0f);
    TIFFClose(tif);

    // Three 8s, stored out of line.
    Directory dir = WalkDirectory(file);
    // Three 2-byte values need 6 bytes and don't fit the 4-byte value field, so it holds an
    // offset.
    const IfdEntry& bps = dir.entries.at(258);
    EXPECT_EQ(bps.count, 3u);
    EXPECT_EQ(LE16(file, bps.value), 8);
    EXPECT_EQ(LE16(file, bps.value + 2), 8);
    EXPECT_EQ(LE16(file, bps.value + 4), 8);
}

struct StripCase {
    uint32_t width;
    uint32_t rows;
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << "width " << c.width; }

class TiffStripTest : public ::testing::TestWithParam<StripCase> {};

// libtiff's default for a 3w-byte row (8192 / 3w, at least 1), then rounded
// up to a multiple of 8.
TEST_P(TiffStripTest, RowsPerStripInTheFile)
{
    const uint32_t height = 20;
    CxImage image = MakeQuadrants(GetParam().width, height);
    std::vector<uint8_t> file = EncodeTiffToMemory(image);
    Directory dir = WalkDirectory(file);
    ASSERT_EQ(dir.entries.count(278), 1u);
    EXPECT_EQ(dir.entries.at(278).value, GetParam().rows);
    EXPECT_EQ(still::TiffRowsPerStrip(GetParam().width), GetParam().rows);
    // Rounds up: 20 rows at 8 per strip give (20 + 7) / 8 = 3 strips, the last holding 4 rows.
    EXPECT_EQ(dir.entries.at(273).count, (height + GetParam().rows - 1) / GetParam().rows) << "strip count";
}

// Width 100 gives 8192 / 300 = 27, rounded up to 32. At 2731 a row takes 8193 bytes, so the
// division gives 0, which is raised to 1 and then rounded up to 8.
INSTANTIATE_TEST_SUITE_P(Widths, TiffStripTest,
                         ::testing::Values(StripCase{800, 8}, StripCase{100, 32}, StripCase{10, 280},
                                           StripCase{1366, 8}, StripCase{1, 2736}, StripCase{2731, 8}),
                         [](const auto& info) { return "w" + std::to_string(info.param.width); });

// The JPEGTables tag is an abbreviated JPEG stream; its quantisation tables
// show the quality.
TEST(TiffWriter, JpegTablesAreQuality90)
{
    CxImage image = MakeQuadrants(64, 48);
    std::vector<uint8_t> file = EncodeTiffToMemory(image);
    Directory dir = WalkDirectory(file);
    ASSERT_EQ(dir.entries.count(347), 1u);
    const IfdEntry& tables = dir.entries.at(347);
    ASSERT_LE(size_t(tables.value) + tables.count, file.size());
    JpegInfo jpegTables = ReadJpeg(file.data() + tables.value, tables.count, JpegReadDepth::TABLES);
    ASSERT_TRUE(jpegTables.ok && jpegTables.tablesOnly && jpegTables.hasQuant[0]) << jpegTables.error;
    // Quality 90 scales by 200 - 2 x 90 = 20 percent: (16 x 20 + 50) / 100 = 3 and (99 x 20 + 50)
    // / 100 = 20. Entries 0 and 63 hold the same place in zigzag and natural order.
    int first = jpegTables.quant[0][0], last = jpegTables.quant[0][63];
    // Example luminance table entries 16 and 99 scaled to 20%.
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 20);
}

// For RGB, libtiff's JPEG codec keeps the components unsubsampled.
TEST(TiffWriter, StripsAreUnsubsampledJpeg)
{
    CxImage image = MakeQuadrants(64, 48);
    std::vector<uint8_t> file = EncodeTiffToMemory(image);
    Directory dir = WalkDirectory(file);
    // Width 64 gives 8192 / 192 = 42, rounded up to 48 rows per strip, which is the whole height.
    uint32_t offset = dir.entries.at(273).value;  // one strip: the value is the offset itself
    ASSERT_EQ(dir.entries.at(273).count, 1u);
    ASSERT_EQ(file.at(offset), 0xFF);
    ASSERT_EQ(file.at(offset + 1), 0xD8);
    size_t sof = 0;
    for (size_t p = offset; p + 1 < file.size(); ++p)
        if (file[p] == 0xFF && file[p + 1] == 0xC0) {
            sof = p;
            break;
        }
    ASSERT_NE(sof, 0u) << "no SOF0 in the strip";
    // Marker, length, precision, height and width take 9 bytes, so the component count is at +9.
    // Three bytes per component follow, the middle one holding the sampling factors; 0x11 means 1
    // x 1.
    EXPECT_EQ(file.at(sof + 9), 3);
    EXPECT_EQ(file.at(sof + 11), 0x11);
    EXPECT_EQ(file.at(sof + 14), 0x11);
    EXPECT_EQ(file.at(sof + 17), 0x11);
}

// Width 800 gives 8 rows per strip, so 44 rows make five full strips and one of 4. JPEG is lossy,
// hence a tolerance instead of equality.
TEST(TiffWriter, DecodesUprightWithinTolerance)
{
    // Several strips, the last one short.
    CxImage image = MakeQuadrants(800, 44);
    std::vector<uint8_t> file = EncodeTiffToMemory(image);
    Decoded d = DecodeTiff(file);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.width, 800u);
    ASSERT_EQ(d.height, 44u);
    EXPECT_LE(MaxDifference(d.rgb, TopDownRgb(image), 800, AwayFromQuadrantEdges, 44), 6);
}

// The picture is smaller than one 8 x 8 JPEG block and far shorter than its 2736-row strip.
// Swapped red and blue would differ by 255.
TEST(TiffWriter, OnePixelDecodes)
{
    CxImage image = MakeImage({"B"});
    std::vector<uint8_t> file = EncodeTiffToMemory(image);
    Decoded d = DecodeTiff(file);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.width, 1u);
    ASSERT_EQ(d.height, 1u);
    EXPECT_LE(MaxDifference(d.rgb, {0, 0, 255}, 1, nullptr, 1), 6);
}

}  // namespace
