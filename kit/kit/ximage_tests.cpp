/*
 * Checks how CxImage lays out, refuses, copies and imports pixels. The Create tests compare row
 * lengths, header fields and block size with worked values and pin the exact error texts. The copy
 * test changes the source afterwards to show that the two images share no pixels. The bitmap tests
 * feed small hand-written pixel arrays through CreateFromBitmap and look at the stored rows
 * directly. Each test builds its own images, so their order does not matter.
 */
#include "kit/ximage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(CxImageCreate, RowsArePaddedToFourBytesAndHeaderMatches)
{
    // Widths are picked around the padding: 9 pixels at 1 bit need 2 bytes and get 4, while at 4
    // bits they need 5 and get 8.
    struct Case {
        uint32_t width, bpp, stride;
    } cases[] = {{1, 24, 4}, {2, 24, 8}, {3, 24, 12}, {801, 24, 2404}, {1, 8, 4}, {5, 8, 8}, {9, 1, 4}, {9, 4, 8}};
    for (const Case& c : cases) {
        CxImage image;
        ASSERT_NE(image.Create(c.width, 3, c.bpp), nullptr) << c.width;
        EXPECT_EQ(image.GetEffWidth(), c.stride) << c.width << "x" << c.bpp;
        EXPECT_EQ(image.GetHeader().sizeImage, c.stride * 3);
        EXPECT_EQ(image.GetNumColors(), c.bpp == 24 ? 0u : 1u << c.bpp);
        // 40 header bytes, 4 bytes per palette entry and three padded rows; for width 5 at 8 bits
        // that is 40 + 1024 + 24 = 1088.
        EXPECT_EQ(image.GetDIBSize(), 40 + image.GetNumColors() * 4 + c.stride * 3);
    }
}

TEST(CxImageCreate, WorkImageAttributes)
{
    CxImage image;
    ASSERT_TRUE(image.Create(4, 4, 24));
    EXPECT_EQ(image.GetXDPI(), 96);
    EXPECT_EQ(image.GetHeader().xPelsPerMeter, 3780);
    EXPECT_EQ(image.GetHeader().yPelsPerMeter, 3780);
    EXPECT_EQ(image.GetJpegQualityInt(), 90);
    EXPECT_EQ(image.GetCodecOption(FORMAT_JPEG), 0u);
    EXPECT_EQ(image.GetTransIndex(), -1);
    // The header block in front of the pixels says the same, little-endian.
    const uint8_t* dib = image.GetDIB();
    EXPECT_EQ(dib[0], 40);
    EXPECT_EQ(dib[4], 4);
    EXPECT_EQ(dib[14], 24);
    // Bytes 24 and 25 are the low half of the horizontal resolution: 196 + 14 * 256 = 3780.
    EXPECT_EQ(dib[24] | dib[25] << 8, 3780);
}

TEST(CxImageCreate, FailuresKeepTheirTexts)
{
    struct Case {
        uint32_t width, height, bpp;
        const char* error;
    } cases[] = {
        {0, 10, 24, "CxImage::Create : width and height must be greater than zero"},
        {10, 0, 24, "CxImage::Create : width and height must be greater than zero"},
        // 268435457 bytes: one byte over the limit.
        {268435457, 1, 8, "CXIMAGE_MAX_MEMORY exceeded"},
        {65536, 65536, 24, "CXIMAGE_MAX_MEMORY exceeded"},
    };
    // The oversized cases are turned down by arithmetic alone, before any memory is requested.
    for (const Case& c : cases) {
        CxImage image;
        EXPECT_EQ(image.Create(c.width, c.height, c.bpp), nullptr);
        EXPECT_FALSE(image.IsValid());
        EXPECT_STREQ(image.GetLastError(), c.error);
    }
    // This one really allocates 256 MiB of pixels, plus 1064 bytes of header and palette.
    CxImage exact;
    EXPECT_NE(exact.Create(268435456, 1, 8), nullptr) << "exactly the limit is allowed";
}

TEST(CxImageCreate, LastErrorKeepsAtMost255Characters)
{
    CxImage image;
    std::string longText(400, 'x');
    image.SetLastError(longText.c_str());
    EXPECT_EQ(std::strlen(image.GetLastError()), 255u);
}

TEST(CxImageCopy, FullCopyIsDeepAndCarriesSettings)
{
    CxImage image;
    ASSERT_TRUE(image.Create(3, 2, 8));
    // Row 1 is the top row of this two-row image, so this is its top right pixel.
    image.GetBits(1)[2] = 77;
    image.SetFrameDelay(22);
    image.SetDisposalMethod(2);
    image.SetTransIndex(5);
    image.SetOffset(7, 9);
    image.AlphaCreate();
    image.SelectionCreate();
    RgbQuad red = {0, 0, 255, 0};
    // Replaces entry 0 only; the other 255 stay on the grey ramp.
    image.SetPalette(&red, 1);

    CxImage copy(image);
    // Writing to the source after the copy would show up in the copy if they shared memory.
    image.GetBits(1)[2] = 1;
    EXPECT_EQ(copy.GetBits(1)[2], 77);
    EXPECT_EQ(copy.GetFrameDelay(), 22u);
    EXPECT_EQ(copy.GetDisposalMethod(), 2);
    EXPECT_EQ(copy.GetTransIndex(), 5);
    EXPECT_EQ(copy.GetXOffset(), 7);
    EXPECT_EQ(copy.GetYOffset(), 9);
    EXPECT_TRUE(copy.HasAlpha());
    EXPECT_TRUE(copy.HasSelection());
    EXPECT_EQ(copy.GetPaletteColor(0), red);
}

TEST(CxImageFromBitmap, DropsFourthByteAndStoresBottomUp)
{
    // 2 x 2, top row blue-ish then red-ish; 32-bit BGRX with junk in X.
    const uint8_t pixels[] = {
        1, 2, 3, 0xAA, 4, 5, 6, 0xBB,  // top row
        7, 8, 9, 0xCC, 10, 11, 12, 0xDD,  // bottom row
    };
    // The stride is 8 bytes: two pixels of four bytes each, with no gap between rows.
    BitmapPixels bitmap{2, 2, 32, pixels, 8};
    CxImage image;
    ASSERT_TRUE(image.CreateFromBitmap(&bitmap));
    EXPECT_EQ(image.GetBpp(), 24u);
    const uint8_t bottom[] = {7, 8, 9, 10, 11, 12};
    const uint8_t top[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0, std::memcmp(image.GetBits(0), bottom, 6));
    EXPECT_EQ(0, std::memcmp(image.GetBits(1), top, 6));
    // Two pixels fill 6 of the row's 8 bytes, so byte 6 is the first padding byte.
    EXPECT_EQ(image.GetBits(0)[6], 0) << "padding stays zero";
}

TEST(CxImageFromBitmap, RefusesNullAndEmptyBitmapsAndFreesOldPixels)
{
    CxImage image;
    // Gives the image pixels first, so that the refusal below has something to free.
    ASSERT_TRUE(image.Create(2, 2, 24));
    EXPECT_FALSE(image.CreateFromBitmap(nullptr));
    EXPECT_FALSE(image.IsValid());

    const uint8_t pixel[4] = {};
    // The row pointer is valid and the depth supported, so only the zero height can cause the
    // refusal. Its text also replaces the one left by the null bitmap.
    BitmapPixels empty{5, 0, 32, pixel, 20};
    EXPECT_FALSE(image.CreateFromBitmap(&empty));
    EXPECT_STREQ(image.GetLastError(), "CxImage::Create : width and height must be greater than zero");
}
