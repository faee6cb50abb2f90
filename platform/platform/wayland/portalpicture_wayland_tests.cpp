// Cropping the portals' pictures: every pixel format they hand over, regions
// partly off the picture, and pictures of another scale than the screen.
#include "platform/wayland/portalpicture_wayland.h"

#include <gtest/gtest.h>

#include <array>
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

}  // namespace
