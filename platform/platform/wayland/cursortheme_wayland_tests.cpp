// The theme cursor a recording draws where the compositor does not: Xcursor
// files written here byte by byte, read back through the loader, then drawn
// into a grab as the recording's tick draws them.
#include "platform/wayland/cursortheme_wayland.h"
#include "program/gif/recorder.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct ThemeImage {
    uint32_t nominal;
    uint32_t width, height, hotX, hotY;
    std::vector<uint32_t> argb;
};

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An Xcursor file: "Xcur", its header, a table of contents, one image chunk
// per size (the layout libXcursor's reader expects, little-endian).
std::vector<uint8_t> XcursorFile(const std::vector<ThemeImage>& images)
{
    const uint32_t IMAGE_TYPE = 0xfffd0002;
    std::vector<uint8_t> out = {'X', 'c', 'u', 'r'};
    Put32(out, 16);
    Put32(out, 0x10000);
    Put32(out, static_cast<uint32_t>(images.size()));
    uint32_t position = 16 + 12 * static_cast<uint32_t>(images.size());
    for (const ThemeImage& image : images) {
        Put32(out, IMAGE_TYPE);
        Put32(out, image.nominal);
        Put32(out, position);
        position += 36 + 4 * image.width * image.height;
    }
    for (const ThemeImage& image : images) {
        for (uint32_t v : {36u, IMAGE_TYPE, image.nominal, 1u, image.width, image.height, image.hotX, image.hotY, 0u})
            Put32(out, v);
        for (uint32_t pixel : image.argb)
            Put32(out, pixel);
    }
    return out;
}

void WriteCursor(const std::string& themes, const std::string& theme, const std::string& name,
                 const std::vector<ThemeImage>& images)
{
    mkdir((themes + "/" + theme).c_str(), 0700);
    mkdir((themes + "/" + theme + "/cursors").c_str(), 0700);
    const std::vector<uint8_t> bytes = XcursorFile(images);
    FILE* f = std::fopen((themes + "/" + theme + "/cursors/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// 24: 3 x 2, hot spot (1, 0); 48: 6 x 4, hot spot (2, 1). Every pixel its own
// value, so a swapped row or column shows.
const ThemeImage SMALL = {24, 3, 2, 1, 0, {0xff112233, 0x80402010, 0x00000000, 0xffa0b0c0, 0x40102030, 0xff010203}};
ThemeImage Large()
{
    ThemeImage image = {48, 6, 4, 2, 1, {}};
    for (uint32_t i = 0; i < 24; ++i)
        image.argb.push_back(0xff000000 | (i * 0x0a0b0c));
    return image;
}

class ThemeCursor : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new testsupport::TempDir();
        // libXcursor reads the path once per process: set before the first load.
        s_path = new testsupport::ScopedEnv("XCURSOR_PATH", s_dir->Path().c_str());
        WriteCursor(s_dir->Path(), "two-sizes", "default", {SMALL, Large()});
        WriteCursor(s_dir->Path(), "arrow-only", "left_ptr", {SMALL});
        WriteCursor(s_dir->Path(), "no-arrow", "watch", {SMALL});
    }
    static void TearDownTestSuite()
    {
        delete s_path;
        s_path = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }
    static testsupport::TempDir* s_dir;
    static testsupport::ScopedEnv* s_path;
};

testsupport::TempDir* ThemeCursor::s_dir = nullptr;
testsupport::ScopedEnv* ThemeCursor::s_path = nullptr;

TEST_F(ThemeCursor, LoadsTheNearestSizeWithItsHotSpot)
{
    struct Case {
        const char* theme;
        int size;
        const ThemeImage expected;
    } const cases[] = {
        {"two-sizes", 24, SMALL},
        {"two-sizes", 48, Large()},  // scale 2: the size times two
        {"two-sizes", 30, SMALL},
        {"two-sizes", 40, Large()},
        {"arrow-only", 48, SMALL},  // "left_ptr" where "default" is missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + " " + std::to_string(c.size));
        CursorImage cursor;
        cursor.x = 77;
        ASSERT_TRUE(wayland::LoadThemeCursor(c.theme, c.size, cursor));
        EXPECT_EQ(cursor.width, static_cast<int>(c.expected.width));
        EXPECT_EQ(cursor.height, static_cast<int>(c.expected.height));
        EXPECT_EQ(cursor.hotX, static_cast<int>(c.expected.hotX));
        EXPECT_EQ(cursor.hotY, static_cast<int>(c.expected.hotY));
        EXPECT_EQ(cursor.argb, c.expected.argb);
        EXPECT_EQ(cursor.x, 77);  // the position is the caller's
    }
}

TEST_F(ThemeCursor, ThemeWithoutArrowGivesNoPicture)
{
    CursorImage cursor;
    ASSERT_TRUE(wayland::LoadThemeCursor("two-sizes", 24, cursor));  // positive control
    EXPECT_FALSE(wayland::LoadThemeCursor("no-arrow", 24, cursor));
    EXPECT_TRUE(cursor.IsEmpty());
    EXPECT_FALSE(wayland::LoadThemeCursor("no-such-theme", 24, cursor));
    EXPECT_TRUE(cursor.IsEmpty());
}

// The picture lands with its hot spot on the pointer, blended over the grab.
TEST_F(ThemeCursor, DrawnIntoTheGrabAtThePointer)
{
    CursorImage cursor;
    ASSERT_TRUE(wayland::LoadThemeCursor("two-sizes", 24, cursor));
    cursor.x = 105;  // screen pixels; the grab starts at (100, 50)
    cursor.y = 52;
    std::vector<uint8_t> data(8 * 4 * 4, 0x80);
    ScreenPixels grab;
    grab.width = 8;
    grab.height = 4;
    grab.stride = 32;
    grab.data = data.data();
    BlendCursor(grab, cursor, 100, 50);
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = data.data() + y * 32 + x * 4;
        return std::vector<int>{p[2], p[1], p[0]};  // red, green, blue
    };
    // Hot spot (1, 0) at (5, 2): the picture's top-left at (4, 2).
    EXPECT_EQ(pixel(4, 2), (std::vector<int>{0x11, 0x22, 0x33}));  // opaque
    EXPECT_EQ(pixel(5, 2), (std::vector<int>{0x40 + 0x80 * 127 / 255, 0x20 + 0x80 * 127 / 255, 0x10 + 0x80 * 127 / 255}));
    EXPECT_EQ(pixel(6, 2), (std::vector<int>{0x80, 0x80, 0x80}));  // transparent
    EXPECT_EQ(pixel(4, 3), (std::vector<int>{0xa0, 0xb0, 0xc0}));
    EXPECT_EQ(pixel(6, 3), (std::vector<int>{0x01, 0x02, 0x03}));
    EXPECT_EQ(pixel(3, 2), (std::vector<int>{0x80, 0x80, 0x80}));  // outside the picture
    EXPECT_EQ(pixel(4, 1), (std::vector<int>{0x80, 0x80, 0x80}));
}

struct SizeCase {
    const char* theme;
    const char* size;
    const char* expectedTheme;
    int expectedSize;
};

TEST(CompositorCursorTheme, FromTheEnvironmentOrDefaults)
{
    const SizeCase cases[] = {
        {nullptr, nullptr, "default", 24}, {"Adwaita", "32", "Adwaita", 32}, {"", "48", "default", 48},
        {"x", "abc", "x", 24},             {"x", "0", "x", 24},              {"x", "100000", "x", 24},
        {"x", "32px", "x", 24},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::string(c.theme ? c.theme : "(unset)") + " " + (c.size ? c.size : "(unset)"));
        testsupport::ScopedEnv themeEnv("XCURSOR_THEME", c.theme);
        testsupport::ScopedEnv sizeEnv("XCURSOR_SIZE", c.size);
        std::string theme;
        int size = 0;
        wayland::CompositorCursorTheme(theme, size);
        EXPECT_EQ(theme, c.expectedTheme);
        EXPECT_EQ(size, c.expectedSize);
    }
}

}  // namespace
