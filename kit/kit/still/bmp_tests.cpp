// BMP writer: exact bytes, the header block refresh, the write pattern and an
// independent decode.
#include "kit/still/bmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/iofile.h"
#include "kit/ximage.h"
#include "test_support.h"

using namespace testsupport;

namespace {

// 801 x 2: rows of 2403 pixel bytes plus one padding byte.
TEST(BmpWriter, Width801RowsArePaddedTo2404)
{
    std::vector<std::string> picture = {std::string(801, 'B'), std::string(801, 'W')};
    picture[0].front() = 'R';
    picture[0].back() = 'G';
    picture[1].front() = 'K';
    CxImage image = MakeImage(picture);

    const std::vector<uint8_t> header = {
        0x42, 0x4D, 0xFE, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,  // 4862 bytes
        0x28, 0x00, 0x00, 0x00, 0x21, 0x03, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,  // 801 x 2
        0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x12, 0x00, 0x00,                          // 4808 pixel bytes
        0xC4, 0x0E, 0x00, 0x00, 0xC4, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    std::vector<uint8_t> expected = header;
    // Bottom row: black, then white; one zero pad byte.
    expected.insert(expected.end(), {0x00, 0x00, 0x00});
    expected.insert(expected.end(), 800 * 3, 0xFF);
    expected.push_back(0x00);
    // Top row: red, blue..., green; one zero pad byte.
    expected.insert(expected.end(), {0x00, 0x00, 0xFF});
    for (int i = 0; i < 799; ++i)
        expected.insert(expected.end(), {0xFF, 0x00, 0x00});
    expected.insert(expected.end(), {0x00, 0xFF, 0x00});
    expected.push_back(0x00);
    ASSERT_EQ(expected.size(), 4862u);

    CxMemFile mem;
    ASSERT_TRUE(still::EncodeBmp(image, &mem));
    EXPECT_EQ(mem.Data(), expected);
}

TEST(BmpWriter, WritesFileHeaderThenTheWholeDibInOneWrite)
{
    CxImage image = MakeQuadrants(801, 5);
    RecordingFile file;
    ASSERT_TRUE(still::EncodeBmp(image, &file));
    EXPECT_EQ(file.writes, (std::vector<size_t>{14, 40 + 2404 * 5}));
}

// Palette images cost nothing extra: the DIB block already holds the palette.
TEST(BmpWriter, EightBitImageCarriesItsPalette)
{
    CxImage image;
    ASSERT_NE(image.Create(3, 2, 8), nullptr);
    image.GetBits(0)[0] = 0;    // bottom-left black
    image.GetBits(1)[2] = 255;  // top-right white
    image.GetBits(1)[1] = 128;
    CxMemFile mem;
    ASSERT_TRUE(still::EncodeBmp(image, &mem));
    const std::vector<uint8_t>& d = mem.Data();
    ASSERT_EQ(d.size(), 14u + 40 + 256 * 4 + 4 * 2);
    EXPECT_EQ(d[10] | d[11] << 8, 1078);  // pixels after the 256-entry palette
    EXPECT_EQ(d[28], 8);
    EXPECT_EQ(d[46] | d[47] << 8, 256);  // colours used

    if (!HavePillow())
        GTEST_SKIP() << "Pillow (/usr/bin/python3 with python3-pil) not installed";
    TempDir dir;
    WriteFileBytes(dir.File("grey.bmp"), d);
    Decoded pil = DecodeWithPillow(dir.File("grey.bmp"));
    ASSERT_TRUE(pil.ok) << pil.error;
    EXPECT_EQ(pil.rgb, (std::vector<uint8_t>{0, 0, 0, 128, 128, 128, 255, 255, 255,  //
                                             0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
