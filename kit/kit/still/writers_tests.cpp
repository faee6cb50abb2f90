// What every still writer shares: exact bytes for fixed pictures (BMP and TGA,
// whose bytes are fixed), and refusing palette images (the formats that write
// true colour only).
#include "kit/still/bmp.h"
#include "kit/still/jpeg.h"
#include "kit/still/png.h"
#include "kit/still/tga.h"
#include "kit/still/tiff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/iofile.h"
#include "kit/ximage.h"
#include "test_support.h"

using namespace testsupport;

namespace {

using Encoder = bool (*)(CxImage& image, CxFile* stream);

// Widths 1, 2 and 3 give 3, 2 and 3 padding bytes per row; two rows each, so a
// top-down file shows as swapped rows, and red next to blue shows an R/B swap.
const Golden BMP_GOLDENS[] = {
    {"w1", {"R", "B"},
     {
         0x42, 0x4D, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,  // file header
         0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,  // 40, w, h, planes
         0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,                          // 24 bpp, BI_RGB, size
         0xC4, 0x0E, 0x00, 0x00, 0xC4, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
         0xFF, 0x00, 0x00, 0x00,  // bottom row: blue, pad
         0x00, 0x00, 0xFF, 0x00,  // top row: red, pad
     }},
    {"w2", {"RG", "BW"},
     {
         0x42, 0x4D, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,
         0x28, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,
         0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
         0xC4, 0x0E, 0x00, 0x00, 0xC4, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
         0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00,  // bottom: blue, white, pad
         0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00,  // top: red, green, pad
     }},
    {"w3", {"RGB", "KYW"},
     {
         0x42, 0x4D, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,
         0x28, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,
         0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00,
         0xC4, 0x0E, 0x00, 0x00, 0xC4, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
         0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00,  // bottom: black, yellow, white, pad
         0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,  // top: red, green, blue, pad
     }},
};

// Same pictures as the BMP goldens: no padding here, rows bottom first.
const Golden TGA_GOLDENS[] = {
    {"w1", {"R", "B"},
     {
         0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,  // no id, no map, type 2, empty colour map fields
         0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,  // origin 0,0; 1 x 2
         0x18, 0x00,                                      // 24 bpp, lower-left origin
         0xFF, 0x00, 0x00,                                // bottom: blue
         0x00, 0x00, 0xFF,                                // top: red
     }},
    {"w2", {"RG", "BW"},
     {
         0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x18, 0x00,
         0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF,  // bottom: blue, white
         0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00,  // top: red, green
     }},
    {"w3", {"RGB", "KYW"},
     {
         0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x18, 0x00,
         0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // bottom: black, yellow, white
         0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00,  // top: red, green, blue
     }},
};

struct GoldenCase {
    std::string name;
    Encoder encode;
    const Golden* golden;
};

std::vector<GoldenCase> GoldenCases()
{
    std::vector<GoldenCase> cases;
    for (const Golden& g : BMP_GOLDENS)
        cases.push_back({std::string("bmp_") + g.name, still::EncodeBmp, &g});
    for (const Golden& g : TGA_GOLDENS)
        cases.push_back({std::string("tga_") + g.name, still::EncodeTga, &g});
    return cases;
}

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class StillGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(StillGoldenTest, BytesAreExact)
{
    CxImage image = MakeImage(GetParam().golden->picture);
    CxMemFile mem;
    ASSERT_TRUE(GetParam().encode(image, &mem));
    EXPECT_TRUE(MatchesGolden(mem.Data(), GetParam().golden->file));
}

INSTANTIATE_TEST_SUITE_P(Widths, StillGoldenTest, ::testing::ValuesIn(GoldenCases()),
                         [](const auto& info) { return info.param.name; });

// The 40 bytes in front of the pixels can hold anything the platform left; the
// file must still carry the image's own header.
TEST(BmpWriter, RefreshesAStaleHeaderBlock)
{
    CxImage image = MakeImage(BMP_GOLDENS[1].picture);
    for (int i = 0; i < 40; ++i)
        image.GetDIB()[i] = 0xAB;
    CxMemFile mem;
    ASSERT_TRUE(still::EncodeBmp(image, &mem));
    EXPECT_EQ(mem.Data(), BMP_GOLDENS[1].file);
}

struct RefusalCase {
    const char* name;
    Encoder encode;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PaletteRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PaletteRefusalTest, RefusesPaletteImagesWithoutWriting)
{
    CxImage image;
    ASSERT_NE(image.Create(4, 4, 8), nullptr);
    image.SetLastError("");
    CxMemFile mem;
    EXPECT_FALSE(GetParam().encode(image, &mem));
    EXPECT_TRUE(mem.Data().empty());
    EXPECT_STRNE(image.GetLastError(), "");
}

const RefusalCase REFUSAL_CASES[] = {
    {"tga", still::EncodeTga},
    {"png", still::EncodePng},
    {"jpeg", still::EncodeJpeg},
    {"tiff", still::EncodeTiff},
};

INSTANTIATE_TEST_SUITE_P(Writers, PaletteRefusalTest, ::testing::ValuesIn(REFUSAL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
