// PNG writer: the chunk list and its values, the zlib stream, lossless decode
// through libpng.
#include "kit/still/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "kit/iofile.h"
#include "kit/ximage.h"
#include "test_support.h"

using namespace testsupport;

namespace {

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Walks the file chunk by chunk; fails the test on a bad signature, a chunk
// running past the end, a wrong CRC or bytes after IEND.
std::vector<Chunk> WalkChunks(const std::vector<uint8_t>& file)
{
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<Chunk> chunks;
    EXPECT_GE(file.size(), 8u);
    if (file.size() < 8 || !std::equal(SIGNATURE, SIGNATURE + 8, file.begin())) {
        ADD_FAILURE() << "no PNG signature";
        return chunks;
    }
    size_t pos = 8;
    while (pos < file.size()) {
        if (file.size() - pos < 12) {
            ADD_FAILURE() << "truncated chunk at " << pos;
            break;
        }
        uint32_t length = BE32(&file[pos]);
        if (file.size() - pos - 12 < length) {
            ADD_FAILURE() << "chunk runs past the end at " << pos;
            break;
        }
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        c.data.assign(file.begin() + static_cast<long>(pos + 8), file.begin() + static_cast<long>(pos + 8 + length));
        uLong crc = crc32(0, &file[pos + 4], 4 + length);
        EXPECT_EQ(crc, BE32(&file[pos + 8 + length])) << "CRC of " << c.type;
        chunks.push_back(c);
        pos += 12 + length;
        if (c.type == "IEND")
            break;
    }
    EXPECT_EQ(pos, file.size()) << "bytes after IEND";
    return chunks;
}

// "IHDR bKGD pHYs IDAT IEND" with runs of IDAT collapsed.
std::string ChunkOrder(const std::vector<Chunk>& chunks)
{
    std::string order;
    for (const Chunk& c : chunks) {
        if (c.type == "IDAT" && order.size() >= 4 && order.compare(order.size() - 4, 4, "IDAT") == 0)
            continue;
        order += (order.empty() ? "" : " ") + c.type;
    }
    return order;
}

TEST(PngWriter, ChunksAreExactlyIhdrBkgdPhysIdatIend)
{
    CxImage image = MakeRedFOnBlue();
    CxMemFile mem;
    ASSERT_TRUE(still::EncodePng(image, &mem));
    std::vector<Chunk> chunks = WalkChunks(mem.Data());
    ASSERT_EQ(ChunkOrder(chunks), "IHDR bKGD pHYs IDAT IEND");

    // width 6, height 5, depth 8, truecolour, deflate, adaptive filters, no interlace
    EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 6, 0, 0, 0, 5, 8, 2, 0, 0, 0}));
    // white as three 16-bit samples
    EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{0, 255, 0, 255, 0, 255}));
    // 3780 (0x0EC4) per unit on both axes, unit metre
    EXPECT_EQ(chunks[2].data, (std::vector<uint8_t>{0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1}));
    EXPECT_TRUE(chunks.back().data.empty());
}

// A large incompressible image needs several IDAT chunks; they must stay
// together, and the zlib stream must say "default level".
TEST(PngWriter, ManyIdatChunksInOneRunAtDefaultLevel)
{
    CxImage image = MakeNoise(300, 200, 7);
    CxMemFile mem;
    ASSERT_TRUE(still::EncodePng(image, &mem));
    std::vector<Chunk> chunks = WalkChunks(mem.Data());
    EXPECT_EQ(ChunkOrder(chunks), "IHDR bKGD pHYs IDAT IEND");
    size_t idats = 0;
    std::vector<uint8_t> zstream;
    for (const Chunk& c : chunks)
        if (c.type == "IDAT") {
            ++idats;
            zstream.insert(zstream.end(), c.data.begin(), c.data.end());
        }
    EXPECT_GT(idats, 1u);
    ASSERT_GE(zstream.size(), 2u);
    EXPECT_EQ(zstream[0] & 0x0F, 8) << "deflate";
    EXPECT_EQ(zstream[1] >> 6, 2) << "FLEVEL 2 is what zlib writes for level 6 (default)";
}

struct PngCase {
    const char* name;
    CxImage (*make)();
};

const PngCase PNG_CASES[] = {
    {"RedFOnBlue", [] { return MakeRedFOnBlue(); }},
    {"OnePixel", [] { return MakeImage({"Y"}); }},
    {"Width801", [] { return MakeNoise(801, 3, 1); }},
    {"Quadrants", [] { return MakeQuadrants(64, 48); }},
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

class PngDecodeTest : public ::testing::TestWithParam<PngCase> {};

// Lossless: libpng must give back the picture exactly, top row first, RGB.
TEST_P(PngDecodeTest, LibpngReadsThePictureBackExactly)
{
    CxImage image = GetParam().make();
    CxMemFile mem;
    ASSERT_TRUE(still::EncodePng(image, &mem));
    Decoded d = DecodePng(mem.Data());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, image.GetWidth());
    EXPECT_EQ(d.height, image.GetHeight());
    EXPECT_EQ(d.rgb, TopDownRgb(image));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngDecodeTest, ::testing::ValuesIn(PNG_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
