// JPEG writer: the marker sequence and its fields, quality-90 tables, and a
// decode through libjpeg.
#include "kit/still/jpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/iofile.h"
#include "kit/ximage.h"
#include "test_support.h"

using namespace testsupport;

namespace {

struct Segment {
    uint8_t marker;
    std::vector<uint8_t> data;  // after the length field
};

// Splits the file into marker segments; the entropy-coded data after SOS is
// skipped (stuffed 0xFF00 and restart markers are noted as segments).
std::vector<Segment> WalkMarkers(const std::vector<uint8_t>& f)
{
    std::vector<Segment> segments;
    if (f.size() < 4 || f[0] != 0xFF || f[1] != 0xD8) {
        ADD_FAILURE() << "no SOI";
        return segments;
    }
    segments.push_back({0xD8, {}});
    size_t pos = 2;
    while (pos + 1 < f.size()) {
        if (f[pos] != 0xFF) {
            ADD_FAILURE() << "expected a marker at " << pos;
            break;
        }
        uint8_t marker = f[pos + 1];
        pos += 2;
        if (marker == 0xD9) {
            segments.push_back({marker, {}});
            EXPECT_EQ(pos, f.size()) << "bytes after EOI";
            break;
        }
        size_t length = static_cast<size_t>(f[pos]) << 8 | f[pos + 1];
        if (length < 2 || pos + length > f.size()) {
            ADD_FAILURE() << "bad segment length at " << pos;
            break;
        }
        segments.push_back({marker, std::vector<uint8_t>(f.begin() + long(pos + 2), f.begin() + long(pos + length))});
        pos += length;
        if (marker == 0xDA) {
            // Entropy-coded data runs up to the next marker that is not 0xFF00.
            while (pos + 1 < f.size() && !(f[pos] == 0xFF && f[pos + 1] != 0x00)) {
                ++pos;
            }
            if (pos + 1 < f.size() && f[pos + 1] >= 0xD0 && f[pos + 1] <= 0xD7)
                segments.push_back({f[pos + 1], {}});  // RSTn: reported, then the walk stops
        }
    }
    return segments;
}

std::string MarkerNames(const std::vector<Segment>& segments)
{
    std::string names;
    for (const Segment& s : segments) {
        char buf[8];
        switch (s.marker) {
        case 0xD8: names += "SOI "; break;
        case 0xE0: names += "APP0 "; break;
        case 0xDB: names += "DQT "; break;
        case 0xC0: names += "SOF0 "; break;
        case 0xC4: names += "DHT "; break;
        case 0xDA: names += "SOS "; break;
        case 0xD9: names += "EOI "; break;
        default:
            std::snprintf(buf, sizeof buf, "%02X ", s.marker);
            names += buf;
        }
    }
    return names;
}

TEST(JpegWriter, MarkersAreBaselineJfif101)
{
    CxImage image = MakeQuadrants(64, 48);
    CxMemFile mem;
    ASSERT_TRUE(still::EncodeJpeg(image, &mem));
    std::vector<Segment> segments = WalkMarkers(mem.Data());
    // One table per DQT/DHT is how libjpeg writes them; what matters is that
    // nothing else appears: no APP1 (EXIF), COM, APP14 (Adobe), DRI or RSTn.
    EXPECT_EQ(MarkerNames(segments), "SOI APP0 DQT DQT SOF0 DHT DHT DHT DHT SOS EOI ");

    ASSERT_GE(segments.size(), 2u);
    // "JFIF\0", version 1.01, unit 1 (dpi), 96 x 96, no thumbnail.
    EXPECT_EQ(segments[1].data,
              (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 96, 0, 96, 0, 0}));

    for (const Segment& s : segments)
        if (s.marker == 0xC0) {
            // precision 8, height 48, width 64, 3 components: Y 2x2 table 0, Cb/Cr 1x1 table 1
            EXPECT_EQ(s.data, (std::vector<uint8_t>{8, 0, 48, 0, 64, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
        }
}

// The example tables of the JPEG standard (Annex K), in natural order.
const int STD_LUMINANCE[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  //
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,  //
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,  //
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};
const int STD_CHROMINANCE[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

// Quality 90 scales the example tables by 20%, rounded, at least 1.
int Q90(int v)
{
    int q = (v * 20 + 50) / 100;
    return q < 1 ? 1 : q;
}

// What libjpeg reads from the headers of a file.
JpegInfo ReadHeader(const std::vector<uint8_t>& file)
{
    return ReadJpeg(file.data(), file.size(), JpegReadDepth::HEADERS);
}

TEST(JpegWriter, LibjpegSeesQuality90BaselineWithJfifDensity)
{
    CxImage image = MakeQuadrants(64, 48);
    CxMemFile mem;
    ASSERT_TRUE(still::EncodeJpeg(image, &mem));
    JpegInfo h = ReadHeader(mem.Data());
    ASSERT_TRUE(h.ok);
    EXPECT_TRUE(h.sawJfif);
    EXPECT_EQ(h.jfifMajor, 1);
    EXPECT_EQ(h.jfifMinor, 1);
    EXPECT_EQ(h.densityUnit, 1);
    EXPECT_EQ(h.xDensity, 96);
    EXPECT_EQ(h.yDensity, 96);
    EXPECT_FALSE(h.progressive);
    EXPECT_FALSE(h.arithmetic);
    EXPECT_FALSE(h.sawAdobe);
    EXPECT_EQ(h.restartInterval, 0u);
    ASSERT_EQ(h.components, 3);
    EXPECT_EQ(h.sampling[0][0], 2);
    EXPECT_EQ(h.sampling[0][1], 2);
    EXPECT_EQ(h.sampling[1][0], 1);
    EXPECT_EQ(h.sampling[1][1], 1);
    EXPECT_EQ(h.sampling[2][0], 1);
    EXPECT_EQ(h.sampling[2][1], 1);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(h.quant[0][i], Q90(STD_LUMINANCE[i])) << "luminance " << i;
        EXPECT_EQ(h.quant[1][i], Q90(STD_CHROMINANCE[i])) << "chrominance " << i;
    }
}

// The quality comes from the image, as integer part of quality + 0.5.
TEST(JpegWriter, UsesTheImagesQuality)
{
    CxImage image = MakeQuadrants(16, 16);
    image.SetJpegQuality(49.6f);  // 50: the example tables unscaled
    CxMemFile mem;
    ASSERT_TRUE(still::EncodeJpeg(image, &mem));
    JpegInfo h = ReadHeader(mem.Data());
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.quant[0][0], 16);
    EXPECT_EQ(h.quant[1][63], 99);
}

// Flat quadrants survive JPEG almost unchanged away from their edges, so a
// flip (red and green change places) or an R/B swap stands out.
TEST(JpegWriter, DecodesUprightWithinTolerance)
{
    CxImage image = MakeQuadrants(64, 48);
    CxMemFile mem;
    ASSERT_TRUE(still::EncodeJpeg(image, &mem));
    Decoded d = DecodeJpeg(mem.Data());
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.width, 64u);
    ASSERT_EQ(d.height, 48u);
    EXPECT_LE(MaxDifference(d.rgb, TopDownRgb(image), 64, AwayFromQuadrantEdges, 48), 6);
}

struct SizeCase {
    uint32_t width, height;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class JpegSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Sizes that are not whole MCUs: the library pads the blocks.
TEST_P(JpegSizeTest, DecodesAtItsSize)
{
    CxImage image = MakeNoise(GetParam().width, GetParam().height, 3);
    CxMemFile mem;
    ASSERT_TRUE(still::EncodeJpeg(image, &mem));
    Decoded d = DecodeJpeg(mem.Data());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, GetParam().width);
    EXPECT_EQ(d.height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegSizeTest,
                         ::testing::Values(SizeCase{1, 1}, SizeCase{2, 3}, SizeCase{17, 9}, SizeCase{801, 3}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(JpegWriter, OnePixelKeepsItsColour)
{
    CxImage image = MakeImage({"R"});
    CxMemFile mem;
    ASSERT_TRUE(still::EncodeJpeg(image, &mem));
    Decoded d = DecodeJpeg(mem.Data());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_LE(MaxDifference(d.rgb, {255, 0, 0}, 1, nullptr, 1), 6);
}

}  // namespace
