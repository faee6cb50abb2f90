// TGA writer: header fields, one write per row (exact bytes and palette refusal: writers_tests.cpp).
#include "kit/still/tga.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/iofile.h"
#include "kit/ximage.h"
#include "test_support.h"

using namespace testsupport;

namespace {

// 801 x 2: rows of 2403 bytes, the image's padding byte left out.
TEST(TgaWriter, Width801RowsAreUnpadded)
{
    std::vector<std::string> picture = {std::string(801, 'B'), std::string(801, 'W')};
    picture[0].front() = 'R';
    picture[0].back() = 'G';
    picture[1].front() = 'K';
    CxImage image = MakeImage(picture);
    // A stray padding byte must not leak into the file.
    image.GetBits(0)[2403] = 0x5A;
    image.GetBits(1)[2403] = 0x5A;

    std::vector<uint8_t> expected = {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x21, 0x03, 0x02, 0x00, 0x18, 0x00};
    expected.insert(expected.end(), {0x00, 0x00, 0x00});
    expected.insert(expected.end(), 800 * 3, 0xFF);
    expected.insert(expected.end(), {0x00, 0x00, 0xFF});
    for (int i = 0; i < 799; ++i)
        expected.insert(expected.end(), {0xFF, 0x00, 0x00});
    expected.insert(expected.end(), {0x00, 0xFF, 0x00});
    ASSERT_EQ(expected.size(), 18u + 2403 * 2);

    CxMemFile mem;
    ASSERT_TRUE(still::EncodeTga(image, &mem));
    EXPECT_EQ(mem.Data(), expected);
}

// Width and height fields keep only their low 16 bits.
TEST(TgaWriter, SizeFieldsAreLow16Bits)
{
    CxImage image;
    ASSERT_NE(image.Create(65537, 1, 24), nullptr);
    CxMemFile mem;
    ASSERT_TRUE(still::EncodeTga(image, &mem));
    const std::vector<uint8_t>& d = mem.Data();
    ASSERT_EQ(d.size(), 18u + 65537 * 3);
    EXPECT_EQ(d[12], 1);
    EXPECT_EQ(d[13], 0);
    EXPECT_EQ(d[14], 1);
    EXPECT_EQ(d[15], 0);
}

TEST(TgaWriter, WritesHeaderThenOneWritePerRow)
{
    CxImage image = MakeQuadrants(801, 3);
    RecordingFile file;
    ASSERT_TRUE(still::EncodeTga(image, &file));
    EXPECT_EQ(file.writes, (std::vector<size_t>{18, 2403, 2403, 2403}));
}

}  // namespace
