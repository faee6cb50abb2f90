// Cropping the portals' pictures: every pixel format they hand over, regions
// partly off the picture, and pictures of another scale than the screen.
#include "platform/wayland/portalpicture_wayland.h"

#include <gtest/gtest.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// A 6 x 5 picture whose pixel (c, r) has red c*40+1, green r*50+2, blue 200+c+r,
// written in the given layout with two bytes of padding at each row's end.
std::vector<uint8_t> MakePicture(const portal_pixel_layout& l, portal_picture& picture)
{
    picture.width = 6;
    picture.height = 5;
    picture.layout = l;
    picture.stride = static_cast<size_t>(picture.width) * l.bytesPerPixel + 2;
    std::vector<uint8_t> bytes(picture.stride * picture.height, 0xEE);
    for (int r = 0; r < picture.height; ++r)
        for (int c = 0; c < picture.width; ++c) {
            uint8_t* p = bytes.data() + r * picture.stride + c * l.bytesPerPixel;
            p[l.red] = static_cast<uint8_t>(c * 40 + 1);
            p[l.green] = static_cast<uint8_t>(r * 50 + 2);
            p[l.blue] = static_cast<uint8_t>(200 + c + r);
        }
    return bytes;
}

std::array<int, 3> At(const ScreenPixels& pixels, int c, int r)
{
    const uint8_t* p = pixels.data + r * pixels.stride + c * 4;
    return {p[2], p[1], p[0]};
}

std::array<int, 3> Expected(int c, int r)
{
    return {c * 40 + 1, r * 50 + 2, 200 + c + r};
}

struct LayoutCase {
    const char* name;
    portal_pixel_layout layout;
};

// RGB from a PNG, RGBA with alpha, and PipeWire's BGRx, RGBx, xRGB.
const LayoutCase LAYOUTS[] = {
    {"rgb", {3, 0, 1, 2}}, {"rgba", {4, 0, 1, 2}}, {"bgrx", {4, 2, 1, 0}}, {"rgbx", {4, 0, 1, 2}}, {"xrgb", {4, 1, 2, 3}},
};

class CropLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CropLayouts, EveryPixelOfTheRegionInPlace)
{
    portal_picture picture;
    const std::vector<uint8_t> bytes = MakePicture(GetParam().layout, picture);
    picture.data = bytes.data();
    std::vector<uint8_t> out;
    // The picture shows the screen from (10, 20); the region (11, 21) 4 x 3.
    const ScreenPixels pixels = CropPicture(picture, {10, 20, 6, 5}, 11, 21, 4, 3, out);
    ASSERT_EQ(pixels.width, 4);
    ASSERT_EQ(pixels.height, 3);
    EXPECT_EQ(pixels.stride, 16u);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(At(pixels, c, r), Expected(c + 1, r + 1)) << c << "," << r;
}

INSTANTIATE_TEST_SUITE_P(Formats, CropLayouts, ::testing::ValuesIn(LAYOUTS),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(CropPicture, PartsOffThePictureAreBlack)
{
    portal_picture picture;
    const std::vector<uint8_t> bytes = MakePicture({3, 0, 1, 2}, picture);
    picture.data = bytes.data();
    std::vector<uint8_t> out;
    const ScreenPixels pixels = CropPicture(picture, {0, 0, 6, 5}, -2, 3, 5, 4, out);
    ASSERT_EQ(pixels.width, 5);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            const std::array<int, 3> black = {0, 0, 0};
            const bool on = c >= 2 && r < 2;
            EXPECT_EQ(At(pixels, c, r), on ? Expected(c - 2, r + 3) : black) << c << "," << r;
        }
}

TEST(CropPicture, APictureOfHalfTheScreensPixelsIsStretched)
{
    // A desktop that hands over logical pixels of a scale-2 screen.
    portal_picture picture;
    const std::vector<uint8_t> bytes = MakePicture({4, 0, 1, 2}, picture);
    picture.data = bytes.data();
    std::vector<uint8_t> out;
    const ScreenPixels pixels = CropPicture(picture, {0, 0, 12, 10}, 2, 2, 6, 4, out);
    ASSERT_EQ(pixels.width, 6);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(At(pixels, c, r), Expected((c + 2) / 2, (r + 2) / 2)) << c << "," << r;
}

TEST(CropPicture, NothingForAnEmptyRegionOrPicture)
{
    portal_picture picture;
    const std::vector<uint8_t> bytes = MakePicture({3, 0, 1, 2}, picture);
    picture.data = bytes.data();
    std::vector<uint8_t> out;
    EXPECT_TRUE(CropPicture(picture, {0, 0, 6, 5}, 0, 0, 0, 3, out).IsEmpty());
    EXPECT_TRUE(CropPicture(picture, {0, 0, 0, 5}, 0, 0, 2, 2, out).IsEmpty());
    portal_picture narrow = picture;
    narrow.stride = 6;  // shorter than a row: refused, never read past
    EXPECT_TRUE(CropPicture(narrow, {0, 0, 6, 5}, 0, 0, 2, 2, out).IsEmpty());
    // Positive control: the same call with the real stride has pixels.
    EXPECT_FALSE(CropPicture(picture, {0, 0, 6, 5}, 0, 0, 2, 2, out).IsEmpty());
}

// A stream's video formats: in memory, one pixel of each is the bytes its
// name lists in order (PipeWire's formats are byte orders).
struct FormatCase {
    const char* name;
    uint32_t format;
    std::vector<uint8_t> pixel;  // red 10, green 20, blue 30, unused or alpha 99
};

const FormatCase FORMATS[] = {
    {"BGRx", SPA_VIDEO_FORMAT_BGRx, {30, 20, 10, 99}}, {"BGRA", SPA_VIDEO_FORMAT_BGRA, {30, 20, 10, 99}},
    {"RGBx", SPA_VIDEO_FORMAT_RGBx, {10, 20, 30, 99}}, {"RGBA", SPA_VIDEO_FORMAT_RGBA, {10, 20, 30, 99}},
    {"xRGB", SPA_VIDEO_FORMAT_xRGB, {99, 10, 20, 30}}, {"ARGB", SPA_VIDEO_FORMAT_ARGB, {99, 10, 20, 30}},
    {"xBGR", SPA_VIDEO_FORMAT_xBGR, {99, 30, 20, 10}}, {"ABGR", SPA_VIDEO_FORMAT_ABGR, {99, 30, 20, 10}},
    {"RGB", SPA_VIDEO_FORMAT_RGB, {10, 20, 30}},       {"BGR", SPA_VIDEO_FORMAT_BGR, {30, 20, 10}},
};

class VideoFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(VideoFormats, OnePixelComesOutAsItsColours)
{
    const FormatCase& c = GetParam();
    portal_picture picture;
    ASSERT_TRUE(LayoutOfVideoFormat(c.format, picture.layout));
    ASSERT_EQ(static_cast<size_t>(picture.layout.bytesPerPixel), c.pixel.size());
    picture.width = picture.height = 1;
    picture.stride = c.pixel.size();
    picture.data = c.pixel.data();
    std::vector<uint8_t> out;
    const ScreenPixels pixels = CropPicture(picture, {0, 0, 1, 1}, 0, 0, 1, 1, out);
    ASSERT_FALSE(pixels.IsEmpty());
    EXPECT_EQ(At(pixels, 0, 0), (std::array<int, 3>{10, 20, 30}));
}

INSTANTIATE_TEST_SUITE_P(Stream, VideoFormats, ::testing::ValuesIn(FORMATS),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(VideoFormats, OthersAreRefused)
{
    portal_pixel_layout layout;
    EXPECT_FALSE(LayoutOfVideoFormat(SPA_VIDEO_FORMAT_I420, layout));
    EXPECT_FALSE(LayoutOfVideoFormat(SPA_VIDEO_FORMAT_UNKNOWN, layout));
    EXPECT_TRUE(LayoutOfVideoFormat(SPA_VIDEO_FORMAT_BGRx, layout));
}

// A 2 x 2 cursor in RGBA: opaque red, transparent, half-covering white, opaque blue.
cast_cursor TestCursor(int x, int y)
{
    cast_cursor cursor;
    cursor.visible = true;
    cursor.x = x;
    cursor.y = y;
    cursor.hotX = 1;
    cursor.hotY = 1;
    cursor.width = cursor.height = 2;
    LayoutOfVideoFormat(SPA_VIDEO_FORMAT_RGBA, cursor.layout);
    cursor.pixels = {255, 0, 0, 255, 9, 9, 9, 0, 255, 255, 255, 128, 0, 0, 255, 255};
    return cursor;
}

TEST(BlendCastCursor, DrawsWithItsAlphaAtTheHotSpot)
{
    std::vector<uint8_t> bytes(4 * 4 * 4, 0);  // 4 x 4 black, seen from (10, 20) on
    ScreenPixels pixels{4, 4, 16, bytes.data()};
    // Hot spot at (12, 21): the picture's top-left lands on (1, 0).
    BlendCastCursor(pixels, TestCursor(12, 21), 10, 20);
    EXPECT_EQ(At(pixels, 1, 0), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(At(pixels, 2, 0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(At(pixels, 1, 1), (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(At(pixels, 2, 1), (std::array<int, 3>{0, 0, 255}));
    int touched = 0;
    for (uint8_t b : bytes)
        touched += b != 0;
    EXPECT_EQ(touched, 1 + 3 + 1);  // red, the grey's three bytes, blue
}

TEST(BlendCastCursor, IsClippedAtTheEdgesAndHiddenWhenInvisible)
{
    std::vector<uint8_t> bytes(2 * 2 * 4, 0);
    ScreenPixels pixels{2, 2, 8, bytes.data()};
    // Hot spot at (0, 0): only the blue corner lies on the pixels.
    BlendCastCursor(pixels, TestCursor(0, 0), 0, 0);
    EXPECT_EQ(At(pixels, 0, 0), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(At(pixels, 1, 1), (std::array<int, 3>{0, 0, 0}));
    std::vector<uint8_t> clean(2 * 2 * 4, 0);
    ScreenPixels other{2, 2, 8, clean.data()};
    cast_cursor hidden = TestCursor(1, 1);
    hidden.visible = false;
    BlendCastCursor(other, hidden, 0, 0);
    EXPECT_EQ(clean, std::vector<uint8_t>(16, 0));
    // Positive control: the same cursor shown draws.
    BlendCastCursor(other, TestCursor(1, 1), 0, 0);
    EXPECT_NE(clean, std::vector<uint8_t>(16, 0));
}

}  // namespace

namespace {

// Cursor metadata as a desktop lays it out: the cursor, its bitmap right after,
// then 2 x 2 RGBA pixels; pixelsOffset is the bitmap's offset field.
std::vector<uint8_t> CursorMeta(uint32_t pixelsOffset)
{
    std::vector<uint8_t> meta(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + 16, 0);
    spa_meta_cursor c{};
    c.id = 1;
    c.position = {30, 40};
    c.hotspot = {1, 1};
    c.bitmap_offset = sizeof(spa_meta_cursor);
    spa_meta_bitmap b{};
    b.format = SPA_VIDEO_FORMAT_RGBA;
    b.size = {2, 2};
    b.stride = 8;
    b.offset = pixelsOffset;
    std::memcpy(meta.data(), &c, sizeof c);
    std::memcpy(meta.data() + sizeof c, &b, sizeof b);
    for (size_t i = 0; i < 16; ++i)
        meta[sizeof c + sizeof b + i] = static_cast<uint8_t>(i + 1);
    return meta;
}

}  // namespace

// The bitmap's offset is added to the cursor's in 64 bits: an offset that wraps
// in 32 bits to a place inside the metadata must not be read.
TEST(ReadCastCursor, APictureOutsideTheMetadataIsNotRead)
{
    const uint32_t inside = sizeof(spa_meta_bitmap);
    struct Case {
        const char* what;
        uint32_t offset;
        bool read;
    } cases[] = {
        {"right after the bitmap", inside, true},  // the positive control
        // bitmap_offset + offset is 0 or 4 in 32 bits: inside the metadata, were it not 4 GiB on.
        {"wrapping to the start", static_cast<uint32_t>(0x100000000ull - sizeof(spa_meta_cursor)), false},
        {"wrapping into the cursor", static_cast<uint32_t>(0x100000000ull - sizeof(spa_meta_cursor) + 4), false},
        {"past the end", inside + 1, false},
        {"the largest", 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> meta = CursorMeta(c.offset);
        cast_cursor cursor;
        ReadCastCursor(meta.data(), meta.size(), 256, cursor);
        EXPECT_TRUE(cursor.visible);
        EXPECT_EQ(cursor.x, 30);
        EXPECT_EQ(cursor.hotY, 1);
        if (!c.read) {
            EXPECT_EQ(cursor.width, 0);
            EXPECT_TRUE(cursor.pixels.empty());
            continue;
        }
        ASSERT_EQ(cursor.width, 2);
        ASSERT_EQ(cursor.pixels.size(), 16u);
        EXPECT_EQ(cursor.pixels[0], 1);
        EXPECT_EQ(cursor.pixels[15], 16);
    }
}
