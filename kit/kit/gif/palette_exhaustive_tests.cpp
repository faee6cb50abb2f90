// Every one of the 2^24 colours through the lookup table and through DecreaseBpp, against the
// plain search. Seconds of work: labelled `exhaustive`, apart from the unit tests.
#include "kit/gif/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t COLOURS = 1u << 24;

// Runs check(red) for every red level, spread over the machine's cores. check(red) returns
// the first colour (0xRRGGBB) of that level that failed, or NONE. Returns the lowest failure.
constexpr uint32_t NONE = UINT32_MAX;

uint32_t FirstFailure(const std::function<uint32_t(uint32_t)>& check)
{
    const uint32_t threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<uint32_t> first(256, NONE);
    std::vector<std::thread> pool;
    for (uint32_t t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (uint32_t red = t; red < 256; red += threads)
                first[red] = check(red);
        });
    for (auto& thread : pool)
        thread.join();
    return *std::min_element(first.begin(), first.end());
}

RgbQuad Colour(uint32_t rgb)
{
    return RgbQuad{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16), 0};
}

uint8_t Plain(RgbQuad colour)
{
    return PlainClosestIndex(FixedPalette256Quads.data(), 256, colour);
}

TEST(FixedPaletteTableExhaustive, EveryColourHasItsOwnKey)
{
    std::vector<bool> seen(COLOURS, false);
    for (uint32_t rgb = 0; rgb < COLOURS; ++rgb) {
        const RgbQuad c = Colour(rgb);
        const uint32_t key = FixedPaletteTableKey(c.blue, c.green, c.red);
        ASSERT_LT(key, COLOURS) << std::hex << rgb;
        ASSERT_FALSE(seen[key]) << std::hex << rgb;
        seen[key] = true;
    }
}

TEST(FixedPaletteTableExhaustive, EveryColourMapsWhereThePlainSearchDoes)
{
    std::unique_ptr<uint8_t[]> table(new uint8_t[FIXED_PALETTE_TABLE_SIZE]);
    BuildFixedPaletteTable(table.get());
    const uint32_t failure = FirstFailure([&](uint32_t red) {
        for (uint32_t rgb = red << 16; rgb < (red + 1) << 16; ++rgb) {
            const RgbQuad c = Colour(rgb);
            if (table[FixedPaletteTableKey(c.blue, c.green, c.red)] != Plain(c))
                return rgb;
        }
        return NONE;
    });
    EXPECT_EQ(failure, NONE) << "first wrong colour 0x" << std::hex << failure;
}

// The process's table through DecreaseBpp's own pixel loop: a 4096 x 4096 picture holding
// every colour once, red and green from the position, blue varying along each row.
TEST(FixedPaletteTableExhaustive, DecreaseBppMapsEveryColourAsThePlainSearchDoes)
{
    ASSERT_NE(FixedPaletteTable(), nullptr);
    SetFixedPaletteSearch(FixedPaletteSearch::Table);
    constexpr uint32_t SIDE = 4096;
    auto colourAt = [](uint32_t x, uint32_t row) { return (row << 12) | x; };  // 0xRRGGBB
    CxImage img;
    ASSERT_NE(img.Create(SIDE, SIDE, 24), nullptr);
    for (uint32_t row = 0; row < SIDE; ++row) {
        uint8_t* p = img.GetBits(row);
        for (uint32_t x = 0; x < SIDE; ++x, p += 3) {
            const RgbQuad c = Colour(colourAt(x, row));
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
        }
    }
    ASSERT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
    ASSERT_EQ(img.GetBpp(), 8u);

    // 4096 rows are 16 levels of red each.
    const uint32_t failure = FirstFailure([&](uint32_t red) {
        for (uint32_t row = red * 16; row < (red + 1) * 16; ++row) {
            const uint8_t* indices = img.GetBits(row);
            for (uint32_t x = 0; x < SIDE; ++x)
                if (indices[x] != Plain(Colour(colourAt(x, row))))
                    return colourAt(x, row);
        }
        return NONE;
    });
    EXPECT_EQ(failure, NONE) << "first wrong colour 0x" << std::hex << failure;
}

// The same picture as a 32-bit grab through ReduceFromBitmap's one pass.
TEST(FixedPaletteTableExhaustive, ReduceFromBitmapMapsEveryColourAsThePlainSearchDoes)
{
    ASSERT_NE(FixedPaletteTable(), nullptr);
    SetFixedPaletteSearch(FixedPaletteSearch::Table);
    constexpr uint32_t SIDE = 4096;
    std::vector<uint8_t> grab(static_cast<size_t>(SIDE) * SIDE * 4);
    for (uint32_t rgb = 0; rgb < COLOURS; ++rgb) {  // row = rgb >> 12, top row first
        const RgbQuad c = Colour(rgb);
        uint8_t* p = &grab[static_cast<size_t>(rgb) * 4];
        p[0] = c.blue;
        p[1] = c.green;
        p[2] = c.red;
        p[3] = static_cast<uint8_t>(rgb * 31);  // the fourth byte is not a colour
    }
    BitmapPixels bitmap;
    bitmap.width = static_cast<int>(SIDE);
    bitmap.height = static_cast<int>(SIDE);
    bitmap.bitsPerPixel = 32;
    bitmap.rows = grab.data();
    bitmap.stride = static_cast<size_t>(SIDE) * 4;
    CxImage img;
    ASSERT_TRUE(img.ReduceFromBitmap(&bitmap));
    ASSERT_EQ(img.GetBpp(), 8u);

    const uint32_t failure = FirstFailure([&](uint32_t red) {
        for (uint32_t row = red * 16; row < (red + 1) * 16; ++row) {
            const uint8_t* indices = img.GetBits(SIDE - 1 - row);  // stored bottom row first
            for (uint32_t x = 0; x < SIDE; ++x)
                if (indices[x] != Plain(Colour((row << 12) | x)))
                    return (row << 12) | x;
        }
        return NONE;
    });
    EXPECT_EQ(failure, NONE) << "first wrong colour 0x" << std::hex << failure;
}

}  // namespace
