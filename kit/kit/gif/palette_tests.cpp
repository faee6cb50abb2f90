// Tests of FixedPalette256, the nearest-colour search with its cache, and DecreaseBpp.
#include "kit/gif/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Channels are plain ints in red, green, blue order, so they can be subtracted and compared
// without wrapping. RgbQuad lists blue first, which is why the tests build quads through Quad().
struct Rgb {
    int r, g, b;
};

Rgb Entry(int i)
{
    // Entries are packed as 0xRRGGBB: 0xA6CAF0 gives 166, 202, 240. The red shift has no mask, so
    // it relies on the top byte being zero, which NoColourTwice checks.
    const uint32_t v = FixedPalette256[static_cast<size_t>(i)];
    return {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}

// Takes red first and stores blue first. Values are cut to 8 bits, so callers must stay within 0
// to 255.
RgbQuad Quad(int r, int g, int b, int reserved = 0)
{
    return RgbQuad{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r),
                   static_cast<uint8_t>(reserved)};
}

int MaxChannel(const Rgb& c) { return std::max({c.r, c.g, c.b}); }
int MinChannel(const Rgb& c) { return std::min({c.r, c.g, c.b}); }

// A 24-bit image whose picture row y (0 = top), column x holds colour(x, y).
template <typename F>
CxImage MakeTrueColor(uint32_t w, uint32_t h, F colour)
{
    CxImage img;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions returning
    // void.
    EXPECT_NE(img.Create(w, h, 24), nullptr);
    for (uint32_t y = 0; y < h; ++y) {
        // Rows are stored bottom first, so picture row 0 goes to stored row h - 1. The bytes after
        // 3 * w are row padding and are not written here.
        uint8_t* row = img.GetBits(h - 1 - y);
        for (uint32_t x = 0; x < w; ++x) {
            const RgbQuad q = colour(x, y);
            row[3 * x + 0] = q.blue;
            row[3 * x + 1] = q.green;
            row[3 * x + 2] = q.red;
        }
    }
    return img;
}

// Reads one byte per pixel, so the image must already be at 8 bits. y counts from the top, as in
// MakeTrueColor.
uint8_t IndexAt(const CxImage& img, uint32_t x, uint32_t y)
{
    return img.GetBits(img.GetHeight() - 1 - y)[x];
}

// ---- The table ---------------------------------------------------------------

TEST(FixedPalette256, MatchesThePublishedTable)
{
    // FNV-1a of the 768 red, green, blue bytes of the published table. A change here must be
    // a deliberate, reviewed change of the table.
    uint64_t h = 0xcbf29ce484222325ull;
    // The hash depends on order, so swapping two entries or two channels changes it as surely as
    // altering a value. The multiplication is meant to wrap modulo 2^64.
    for (int i = 0; i < 256; ++i) {
        const Rgb c = Entry(i);
        for (int byte : {c.r, c.g, c.b}) {
            h ^= static_cast<uint64_t>(byte);
            h *= 0x100000001b3ull;
        }
    }
    EXPECT_EQ(h, 0xd02b5d7491bebd62ull);
}

TEST(FixedPalette256, NoColourTwice)
{
    // The set drops repeats, so a size of 256 means that an exact palette colour has just one
    // index. Tests that expect an exact colour to come back as its own entry depend on this.
    std::set<uint32_t> seen(FixedPalette256.begin(), FixedPalette256.end());
    EXPECT_EQ(seen.size(), 256u);
    for (uint32_t v : FixedPalette256)
        EXPECT_LE(v, 0xFFFFFFu);
}

TEST(FixedPalette256, QuadsAreBlueGreenRedZero)
{
    // The loop reorders channels through both Entry and Quad, so a mistake made in both could
    // cancel out. Reading the members of entry 249 directly does not depend on either helper.
    for (int i = 0; i < 256; ++i) {
        const Rgb c = Entry(i);
        EXPECT_EQ(FixedPalette256Quads[static_cast<size_t>(i)], Quad(c.r, c.g, c.b, 0)) << "entry " << i;
    }
    // Red at 249 catches a red/blue swap.
    EXPECT_EQ(FixedPalette256Quads[249].red, 255);
    EXPECT_EQ(FixedPalette256Quads[249].blue, 0);
}

// The table is laid out as 0 to 9 fixed colours, 10 to 225 eighteen ramps of twelve, 226 to 245
// greys, and 246 to 255 fixed colours again. This test pins both ends, the next three the middle.
TEST(FixedPalette256, FirstAndLastTenEntries)
{
    const struct {
        int index;
        Rgb rgb;
    } cases[] = {
        {0, {0, 0, 0}},         {1, {128, 0, 0}},       {2, {0, 128, 0}},       {3, {128, 128, 0}},
        {4, {0, 0, 128}},       {5, {128, 0, 128}},     {6, {0, 128, 128}},     {7, {192, 192, 192}},
        {8, {192, 220, 192}},   {9, {166, 202, 240}},   {246, {255, 251, 240}}, {247, {160, 160, 164}},
        {248, {128, 128, 128}}, {249, {255, 0, 0}},     {250, {0, 255, 0}},     {251, {255, 255, 0}},
        {252, {0, 0, 255}},     {253, {255, 0, 255}},   {254, {0, 255, 255}},   {255, {255, 255, 255}},
    };
    // Compared channel by channel, as Rgb has no equality operator.
    for (const auto& c : cases) {
        const Rgb e = Entry(c.index);
        EXPECT_TRUE(e.r == c.rgb.r && e.g == c.rgb.g && e.b == c.rgb.b) << "entry " << c.index;
    }
}

// These indices are the hue position, base + 6, of every third ramp: ramp 2 starts at 34 and gives
// 40, ramp 17 starts at 214 and gives 220. With 255 in place of 254 they would duplicate entries
// 249 to 254, and the higher index of each pair could not win a search.
TEST(FixedPalette256, PrimariesInsideTheRampsAre254)
{
    const struct {
        int index;
        Rgb rgb;
    } cases[] = {
        {40, {254, 0, 0}}, {76, {254, 0, 254}}, {112, {0, 0, 254}},
        {148, {0, 254, 254}}, {184, {0, 254, 0}}, {220, {254, 254, 0}},
    };
    for (const auto& c : cases) {
        const Rgb e = Entry(c.index);
        EXPECT_TRUE(e.r == c.rgb.r && e.g == c.rgb.g && e.b == c.rgb.b) << "entry " << c.index;
    }
    // And no other entry holds a 254.
    for (int i = 0; i < 256; ++i) {
        if (i == 40 || i == 76 || i == 112 || i == 148 || i == 184 || i == 220)
            continue;
        const Rgb e = Entry(i);
        EXPECT_TRUE(e.r != 254 && e.g != 254 && e.b != 254) << "entry " << i;
    }
}

TEST(FixedPalette256, TwentyGreysFrom242DownBy12)
{
    for (int i = 0; i < 20; ++i) {
        const Rgb e = Entry(226 + i);
        // Entry 226 is 242 and entry 245 is 242 - 12 * 19 = 14. The even step of 12 puts the
        // midpoint 6 away from both neighbours, which is where the grey ties in kMappings come
        // from.
        const int level = 242 - 12 * i;
        EXPECT_TRUE(e.r == level && e.g == level && e.b == level) << "entry " << 226 + i;
    }
    EXPECT_EQ(Entry(245).r, 14);
}

TEST(FixedPalette256, EighteenRampsOfSixTintsHueAndFiveShades)
{
    // Both lists fall by 35 a step. Tints go from 212 down to 37 in their weakest channel, shades
    // from 220 down to 80 in their strongest.
    const int tintFloor[6] = {0xD4, 0xB1, 0x8E, 0x6B, 0x48, 0x25};
    const int shadeTop[5] = {220, 185, 150, 115, 80};
    for (int k = 0; k < 18; ++k) {
        // A ramp fills base to base + 11: tints at +0 to +5, the hue at +6, shades at +7 to +11.
        // Ramp 0 covers 10 to 21, ramp 17 covers 214 to 225.
        const int base = 10 + 12 * k;
        const Rgb hue = Entry(base + 6);
        // The bound is 254 and not 255 because of the six primaries checked above.
        EXPECT_GE(MaxChannel(hue), 254) << "ramp " << k;
        EXPECT_EQ(MinChannel(hue), 0) << "ramp " << k;
        for (int t = 0; t < 6; ++t) {
            const Rgb tint = Entry(base + t);
            // The strongest channel of a tint is 255 even in the ramps whose hue stops at 254, so
            // it is not compared with the hue's own maximum.
            EXPECT_EQ(MaxChannel(tint), 255) << "tint " << base + t;
            EXPECT_EQ(MinChannel(tint), tintFloor[t]) << "tint " << base + t;
        }
        for (int s = 0; s < 5; ++s) {
            const Rgb shade = Entry(base + 7 + s);
            EXPECT_EQ(MaxChannel(shade), shadeTop[s]) << "shade " << base + 7 + s;
            // A shade keeps the hue's zero channels and its strongest channel.
            EXPECT_EQ(shade.r == 0, hue.r == 0) << "shade " << base + 7 + s;
            EXPECT_EQ(shade.g == 0, hue.g == 0) << "shade " << base + 7 + s;
            EXPECT_EQ(shade.b == 0, hue.b == 0) << "shade " << base + 7 + s;
            // The check works in both directions, so a hue with two channels at its maximum, such
            // as (254,254,0), must have shades with the same two channels on top.
            EXPECT_EQ(shade.r == shadeTop[s], hue.r == MaxChannel(hue)) << "shade " << base + 7 + s;
        }
    }
}

// ---- The search ----------------------------------------------------------------

struct Mapping {
    Rgb colour;
    // The lowest index at the smallest distance, where distance is the sum of the squared channel
    // differences.
    int index;
    const char* why;
};

// Shared by the PlainClosestIndex and FindClosestIndex tests, so both must agree on the ties. Grey
// 7 is 3 * 49 = 147 from black and also from entry 245 (grey 14). Grey 20 is 3 * 36 = 108 from
// entry 244 (grey 26) and from 245.
const Mapping kMappings[] = {
    {{255, 0, 0}, 249, "pure red is the entry near the end, not the 254 ramp primary"},
    {{254, 0, 0}, 40, "exact match inside the ramp"},
    {{0, 0, 255}, 252, "pure blue: catches red/blue swaps"},
    {{0, 0, 254}, 112, "ramp blue"},
    {{0, 0, 0}, 0, "black"},
    {{255, 255, 255}, 255, "white"},
    {{128, 128, 128}, 248, "grey exact"},
    {{127, 127, 127}, 248, "distance 3"},
    {{7, 7, 7}, 0, "tie at 147 between 0 and 245 goes to the lower index"},
    {{20, 20, 20}, 244, "tie at 108 between 244 and 245 goes to the lower index"},
};

TEST(PlainClosestIndex, WorkedMappings)
{
    for (const auto& m : kMappings)
        EXPECT_EQ(PlainClosestIndex(FixedPalette256Quads.data(), 256, Quad(m.colour.r, m.colour.g, m.colour.b)), m.index)
            << m.why;
}

// DecreaseBpp puts a pixel's alpha in the reserved byte, so a value there must leave the answer as
// it is for zero.
TEST(PlainClosestIndex, ReservedByteIsNotADistance)
{
    EXPECT_EQ(PlainClosestIndex(FixedPalette256Quads.data(), 256, Quad(255, 0, 0, 200)), 249);
    EXPECT_EQ(PlainClosestIndex(FixedPalette256Quads.data(), 256, Quad(0, 0, 0, 255)), 0);
}

TEST(PlainClosestIndex, CountLimitsTheSearch)
{
    // Only entries 0..9: pure red falls to dark red (128,0,0).
    EXPECT_EQ(PlainClosestIndex(FixedPalette256Quads.data(), 10, Quad(255, 0, 0)), 1);
    // With nothing to search the answer is 0, so a result of 0 does not by itself mean that black
    // matched.
    EXPECT_EQ(PlainClosestIndex(FixedPalette256Quads.data(), 0, Quad(255, 0, 0)), 0);
}

TEST(PlainClosestIndex, IsTheLowestIndexAtTheSmallestDistance)
{
    // Checked as a verifier over a coarse grid of all colours, not as a second search.
    auto dist = [](const RgbQuad& p, int r, int g, int b) {
        // uint8_t operands promote to int, so negative differences are kept. The largest sum, 3 *
        // 255 * 255 = 195075, fits easily.
        return (p.red - r) * (p.red - r) + (p.green - g) * (p.green - g) + (p.blue - b) * (p.blue - b);
    };
    // A step of 5 lands on both 0 and 255, giving 52 levels a channel and 140608 colours.
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) {
                const int found = PlainClosestIndex(FixedPalette256Quads.data(), 256, Quad(r, g, b));
                const int best = dist(FixedPalette256Quads[static_cast<size_t>(found)], r, g, b);
                for (int i = 0; i < 256; ++i) {
                    const int d = dist(FixedPalette256Quads[static_cast<size_t>(i)], r, g, b);
                    // Entries below the found one must be strictly farther away, later ones may be
                    // equally far. Together the two conditions pin the lowest index among ties.
                    ASSERT_TRUE(i < found ? d > best : d >= best) << r << "," << g << "," << b << " -> " << found;
                }
            }
}

// One pixel is enough, but there must be one: an image without pixels answers 0. Create leaves a
// grey ramp at 8 bits, so the fixed palette has to be set afterwards.
CxImage FixedPaletteImage()
{
    CxImage img;
    img.Create(1, 1, 8);
    img.SetPalette(FixedPalette256Quads.data(), 256);
    return img;
}

TEST(FindClosestIndex, WorkedMappings)
{
    CxImage img = FixedPaletteImage();
    for (const auto& m : kMappings)
        EXPECT_EQ(img.FindClosestIndex(Quad(m.colour.r, m.colour.g, m.colour.b)), m.index) << m.why;
}

// White is asked for because a real search of the fixed palette would answer 255, so 0 can only be
// the fallback.
TEST(FindClosestIndex, NoPixelsOrNoPaletteGiveZero)
{
    CxImage empty;
    EXPECT_EQ(empty.FindClosestIndex(Quad(255, 255, 255)), 0);
    CxImage trueColor;
    trueColor.Create(2, 2, 24);
    EXPECT_EQ(trueColor.FindClosestIndex(Quad(255, 255, 255)), 0);
}

// The steps must stay in this order, as each depends on the one colour the previous call left in
// the cache.
TEST(FindClosestIndex, CacheAnswersTheSameColourUntilThePaletteIsSet)
{
    CxImage img = FixedPaletteImage();
    const RgbQuad red = Quad(255, 0, 0);
    // This first search puts red with answer 249 into the cache, which the next step relies on.
    ASSERT_EQ(img.FindClosestIndex(red), 249);

    // Behind the cache's back: entry 249 no longer holds red, but the cached answer stands.
    img.GetPalette()[249] = Quad(10, 10, 10);
    EXPECT_EQ(img.FindClosestIndex(red), 249);

    // The reserved byte is part of the cache key: this one searches, and finds (254,0,0).
    EXPECT_EQ(img.FindClosestIndex(Quad(255, 0, 0, 7)), 40);
    // The cache holds one colour only: plain red is searched again now.
    EXPECT_EQ(img.FindClosestIndex(red), 40);

    // Setting the palette forgets the cache: red is searched in the restored table.
    img.SetPalette(FixedPalette256Quads.data(), 256);
    // The cache last held this same red with answer 40, so getting 249 shows that SetPalette
    // cleared it.
    EXPECT_EQ(img.FindClosestIndex(red), 249);
}

// ---- DecreaseBpp ------------------------------------------------------------------

TEST(DecreaseBpp, OnePixelBecomesOnePaddedIndex)
{
    CxImage img = MakeTrueColor(1, 1, [](uint32_t, uint32_t) { return Quad(255, 0, 0); });
    ASSERT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_EQ(img.GetWidth(), 1u);
    EXPECT_EQ(img.GetHeight(), 1u);
    // One index byte is padded to the 4-byte row boundary.
    EXPECT_EQ(img.GetEffWidth(), 4u);
    EXPECT_EQ(img.GetNumColors(), 256u);
    // 40 bytes of header, 256 palette entries of 4 bytes, and one padded row.
    EXPECT_EQ(img.GetDIBSize(), 40u + 1024u + 4u);
    EXPECT_EQ(img.GetBits()[0], 249);
    EXPECT_EQ(std::memcmp(img.GetPalette(), FixedPalette256Quads.data(), 1024), 0);
    // The header block inside the DIB says 8 bits too.
    EXPECT_EQ(img.GetDIB()[14], 8);
}

TEST(DecreaseBpp, EveryPixelLandsAtItsPlace)
{
    // 5 x 3 of exact palette colours, a different entry everywhere: catches row flips, row
    // padding (24-bit stride 16, 8-bit stride 8) and channel order.
    auto indexAt = [](uint32_t x, uint32_t y) { return static_cast<int>(10 + 37 * y + 7 * x); };
    // The indices run from 10 at the first pixel to 10 + 74 + 28 = 112 at the last. A row adds 37
    // while x adds at most 28, so no two pixels share an index, and a pixel that moved would show.
    CxImage img = MakeTrueColor(5, 3, [&](uint32_t x, uint32_t y) {
        const Rgb c = Entry(indexAt(x, y));
        return Quad(c.r, c.g, c.b);
    });
    ASSERT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
    EXPECT_EQ(img.GetEffWidth(), 8u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(IndexAt(img, x, y), indexAt(x, y)) << x << "," << y;
}

TEST(DecreaseBpp, EqualsThePlainSearchWithRunsAndNoise)
{
    // Runs exercise the cache, noise the search; the result must not depend on the cache.
    std::mt19937 rng(12345);
    // 61 is odd on purpose: rows take 183 bytes padded to 184 at 24 bits, and 61 padded to 64 at 8
    // bits. The fixed seed makes a failure repeatable.
    std::vector<RgbQuad> colours(61 * 37);
    RgbQuad run = Quad(0, 0, 0);
    for (auto& c : colours) {
        // One pixel in four draws a new colour, so runs are about four pixels long on average.
        if (rng() % 4 == 0)
            run = Quad(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
        c = run;
    }
    CxImage img = MakeTrueColor(61, 37, [&](uint32_t x, uint32_t y) { return colours[y * 61 + x]; });
    ASSERT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
    for (uint32_t y = 0; y < 37; ++y)
        for (uint32_t x = 0; x < 61; ++x)
            ASSERT_EQ(IndexAt(img, x, y), PlainClosestIndex(FixedPalette256Quads.data(), 256, colours[y * 61 + x]))
                << x << "," << y;
}

TEST(DecreaseBpp, EightBitImageIsLeftAsItIs)
{
    CxImage img;
    img.Create(3, 2, 8);  // grey-ramp palette, not the fixed one
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t x = 0; x < 3; ++x)
            img.GetBits(r)[x] = static_cast<uint8_t>(r * 3 + x + 100);
    // A copy of the header, palette and pixels together. Holding only the pointer would compare
    // the image with itself.
    const std::vector<uint8_t> before(img.GetDIB(), img.GetDIB() + img.GetDIBSize());

    EXPECT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
    EXPECT_EQ(std::vector<uint8_t>(img.GetDIB(), img.GetDIB() + img.GetDIBSize()), before);
    EXPECT_EQ(img.GetPaletteColor(100), Quad(100, 100, 100));
}

TEST(DecreaseBpp, SettingsSurvive)
{
    CxImage img(5);
    img.Create(4, 3, 24, 5);
    img.SetTransIndex(17);
    img.SetFrameDelay(22);
    img.SetDisposalMethod(3);
    img.SetOffset(7, -9);
    img.SetXDPI(300);
    img.SetYDPI(150);
    img.SetJpegQuality(75.0f);
    // The value comes first and the format second: 42 is stored for format 4, and
    // GetCodecOption(4) reads it back below.
    img.SetCodecOption(42, 4);
    ASSERT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
    EXPECT_EQ(img.GetTransIndex(), 17);
    EXPECT_EQ(img.GetFrameDelay(), 22u);
    EXPECT_EQ(img.GetDisposalMethod(), 3);
    EXPECT_EQ(img.GetXOffset(), 7);
    EXPECT_EQ(img.GetYOffset(), -9);
    EXPECT_EQ(img.GetType(), 5u);
    EXPECT_EQ(img.GetXDPI(), 300);
    EXPECT_EQ(img.GetYDPI(), 150);
    // The header keeps resolution in pixels per metre: 300 / 0.0254 is about 11811.02, stored as
    // 11811. Checking it shows that the rebuilt 8-bit header received the setting too.
    EXPECT_EQ(img.GetHeader().xPelsPerMeter, 11811);
    EXPECT_EQ(img.GetJpegQuality(), 75.0f);
    EXPECT_EQ(img.GetCodecOption(4), 42u);
}

TEST(DecreaseBpp, AlphaAndSelectionAreCopiedAndAlphaIsTheReservedByte)
{
    CxImage img = MakeTrueColor(3, 2, [](uint32_t, uint32_t) { return Quad(255, 0, 0); });
    img.AlphaCreate();
    img.SelectionCreate();
    for (int i = 0; i < 6; ++i) {
        // Alpha is the same everywhere, so the reserved byte left in the cache is 77 whichever
        // pixel was mapped last. The selection varies, so a shifted copy would show.
        img.AlphaGetPointer()[i] = static_cast<uint8_t>(77);
        img.SelectionGetPointer()[i] = static_cast<uint8_t>(i * 40);
    }
    ASSERT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
    ASSERT_TRUE(img.HasAlpha());
    ASSERT_TRUE(img.HasSelection());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(img.AlphaGetPointer()[i], 77);
        EXPECT_EQ(img.SelectionGetPointer()[i], i * 40);
        // The planes are packed at width 3 while index rows are padded to 4, so the offsets differ
        // after the first row: i = 4 is column 1 of row 1, byte 5 of the pixels.
        EXPECT_EQ(img.GetBits()[i % 3 + (i / 3) * img.GetEffWidth()], 249);
    }
    // The cache came along and holds red with alpha 77 as its reserved byte.
    img.GetPalette()[249] = Quad(1, 2, 3);
    EXPECT_EQ(img.FindClosestIndex(Quad(255, 0, 0, 77)), 249);
    // Reserved 0 misses the cached key, so the altered palette is searched and the nearest red
    // left is entry 40.
    EXPECT_EQ(img.FindClosestIndex(Quad(255, 0, 0, 0)), 40);
}

// An image without pixels is refused silently, while the other refusals set an error text. In each
// case the depth and DIB size must come out unchanged.
TEST(DecreaseBpp, RefusalsLeaveTheImageAsItWas)
{
    const RgbQuad someColour = Quad(1, 2, 3);
    const struct {
        uint32_t sourceBpp;  // 0: no pixels
        uint32_t bpp;
        bool diffusion;
        const RgbQuad* palette;
        uint32_t important;
        const char* text;  // expected last error; "" = untouched
    } cases[] = {
        {0, 8, false, nullptr, 0, ""},
        {1, 8, false, nullptr, 0, "DecreaseBpp: target BPP greater than source BPP"},
        {4, 8, false, nullptr, 0, "DecreaseBpp: target BPP greater than source BPP"},
        {24, 4, false, nullptr, 0, "DecreaseBpp: only 8 bpp, no dithering, no palette, no important colours"},
        {24, 8, true, nullptr, 0, "DecreaseBpp: only 8 bpp, no dithering, no palette, no important colours"},
        {24, 8, false, &someColour, 0, "DecreaseBpp: only 8 bpp, no dithering, no palette, no important colours"},
        {24, 8, false, nullptr, 16, "DecreaseBpp: only 8 bpp, no dithering, no palette, no important colours"},
    };
    for (const auto& c : cases) {
        CxImage img;
        if (c.sourceBpp != 0)
            img.Create(3, 3, c.sourceBpp);
        const size_t size = img.GetDIBSize();
        EXPECT_FALSE(img.DecreaseBpp(c.bpp, c.diffusion, c.palette, c.important)) << c.sourceBpp << "/" << c.bpp;
        EXPECT_STREQ(img.GetLastError(), c.text);
        EXPECT_EQ(img.GetBpp(), c.sourceBpp);
        EXPECT_EQ(img.GetDIBSize(), size);
    }
}

// ---- DecreaseBpp through the lookup table and through the plain search ---------------------

std::vector<uint8_t> DibBytes(const CxImage& img)
{
    return std::vector<uint8_t>(img.GetDIB(), img.GetDIB() + img.GetDIBSize());
}

// The search choice is shared by the whole process, so it is set just for this reduction and put
// back to Table before returning. Working on a copy lets one source be reduced both ways.
CxImage ReducedWith(FixedPaletteSearch search, const CxImage& source)
{
    SetFixedPaletteSearch(search);
    CxImage img(source);
    EXPECT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
    SetFixedPaletteSearch(FixedPaletteSearch::Table);
    return img;
}

// Random runs (the cache's case) and noise (the search's case), ties and exact entries mixed in.
std::function<RgbQuad(uint32_t, uint32_t)> RunsAndNoise(uint32_t width, uint32_t height, uint32_t seed)
{
    std::mt19937 rng(seed);
    // The returned function outlives this call and std::function may copy it, so the pixels sit
    // behind a shared_ptr. The copies then read the same vector, and asking for a pixel twice
    // gives the same colour.
    auto colours = std::make_shared<std::vector<RgbQuad>>(static_cast<size_t>(width) * height);
    RgbQuad run = Quad(0, 0, 0);
    for (auto& c : *colours) {
        // Of eight draws two give a random colour, one an exact entry, one a tie, and four keep
        // the current run.
        switch (rng() % 8) {
        case 0:
        case 1:
            run = Quad(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
            break;
        case 2:
            run = FixedPalette256Quads[rng() % 256];
            break;
        case 3:
            run = rng() % 2 ? Quad(7, 7, 7) : Quad(20, 20, 20);
            break;
        default:
            break;
        }
        c = run;
    }
    return [colours, width](uint32_t x, uint32_t y) { return (*colours)[y * width + x]; };
}

TEST(DecreaseBppTable, LeavesTheSameBytesAndCacheAsThePlainSearch)
{
    ASSERT_NE(FixedPaletteTable(), nullptr);
    // Must be an exact entry with an index other than 0, so that a cached answer can be told from
    // a search of the blanked palette.
    const RgbQuad lastColour = Quad(166, 202, 240);  // entry 9: any search of a blanked palette says 0
    const struct {
        uint32_t width, height;
        bool planes;  // alpha plane and selection
        const char* what;
    } cases[] = {
        {1, 1, false, "one pixel, padded row"},
        {61, 37, false, "odd width: 24-bit and 8-bit padding differ"},
        {4, 9, false, "no padding at 24 bits"},
        {1, 40, false, "one column"},
        {97, 1, false, "one row"},
        {33, 17, true, "alpha is the cached colour's reserved byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The seed comes from the size, so each case has its own pixels and repeats them on every
        // run.
        auto colour = RunsAndNoise(c.width, c.height, c.width * 131 + c.height);
        CxImage source = MakeTrueColor(c.width, c.height, [&](uint32_t x, uint32_t y) {
            return x == c.width - 1 && y == 0 ? lastColour : colour(x, y);  // top row is stored last
        });
        uint8_t lastAlpha = 0;
        if (c.planes) {
            source.AlphaCreate();
            source.SelectionCreate();
            const size_t n = static_cast<size_t>(c.width) * c.height;
            for (size_t i = 0; i < n; ++i) {
                source.AlphaGetPointer()[i] = static_cast<uint8_t>(i * 7 + 3);
                source.SelectionGetPointer()[i] = static_cast<uint8_t>(i * 5);
            }
            // The planes follow the stored row order, so their last element belongs to the top
            // right pixel, the one given lastColour. For 33 x 17 that is 560 * 7 + 3 = 3923, which
            // is 83 in a byte.
            lastAlpha = source.AlphaGetPointer()[n - 1];
        }

        CxImage plain = ReducedWith(FixedPaletteSearch::Plain, source);
        CxImage table = ReducedWith(FixedPaletteSearch::Table, source);
        ASSERT_EQ(DibBytes(table), DibBytes(plain));
        ASSERT_EQ(table.HasAlpha(), c.planes);
        ASSERT_EQ(table.HasSelection(), c.planes);
        if (c.planes) {
            const size_t n = static_cast<size_t>(c.width) * c.height;
            EXPECT_TRUE(std::equal(table.AlphaGetPointer(), table.AlphaGetPointer() + n, plain.AlphaGetPointer()));
            EXPECT_TRUE(std::equal(table.SelectionGetPointer(), table.SelectionGetPointer() + n, plain.SelectionGetPointer()));
        }
        // Matching each other is not enough, as both reductions could share a mistake, so every
        // index is also checked against a direct search.
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const RgbQuad want = x == c.width - 1 && y == 0 ? lastColour : colour(x, y);
                ASSERT_EQ(IndexAt(table, x, y), PlainClosestIndex(FixedPalette256Quads.data(), 256, want)) << x << "," << y;
            }

        // With the palette blanked, only a cache hit still answers 9 for the last pixel.
        for (CxImage* img : {&plain, &table}) {
            // Writing through GetPalette leaves the cache alone, unlike SetPalette. All entries
            // are now equal, so any real search ends in a tie and returns 0.
            std::memset(img->GetPalette(), 0, 256 * sizeof(RgbQuad));
            RgbQuad asked = lastColour;
            asked.reserved = lastAlpha;
            EXPECT_EQ(img->FindClosestIndex(asked), 9);
            // One off in the reserved byte is enough to miss the cache, which shows that the alpha
            // of the last pixel is part of the key in both images.
            asked.reserved = static_cast<uint8_t>(lastAlpha + 1);
            EXPECT_EQ(img->FindClosestIndex(asked), 0);
        }
    }
}

TEST(DecreaseBppTable, ReductionsWhileTheTableIsBuiltAreIdentical)
{
    const CxImage source = MakeTrueColor(64, 48, RunsAndNoise(64, 48, 99));
    // Made with the plain search, so it does not depend on the table. ReducedWith leaves the
    // choice at Table for the reductions that follow.
    const std::vector<uint8_t> expected = DibBytes(ReducedWith(FixedPaletteSearch::Plain, source));

    // Whether the table is already built in this process or not, every reduction before,
    // during and after the build gives the same bytes.
    WarmUpFixedPaletteTable();
    // The limit keeps the loop finite if the table is slow to become ready. If it was ready
    // beforehand the body does not run, and the checks after the loop still cover the finished
    // table.
    for (int i = 0; i < 2000 && !FixedPaletteTableReady(); ++i) {
        CxImage img(source);
        ASSERT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
        ASSERT_EQ(DibBytes(img), expected) << "reduction " << i;
    }
    ASSERT_NE(FixedPaletteTable(), nullptr);
    EXPECT_TRUE(FixedPaletteTableReady());
    CxImage img(source);
    ASSERT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
    EXPECT_EQ(DibBytes(img), expected);
}

TEST(DecreaseBppTable, ReducedImageHoldsOnlyItsRowsPaletteAndHeader)
{
    CxImage img = MakeTrueColor(1921, 3, RunsAndNoise(1921, 3, 5));
    ASSERT_TRUE(img.DecreaseBpp(8, false, nullptr, 0));
    EXPECT_EQ(img.GetEffWidth(), 1924u);
    // 1921 indices pad to 1924 bytes a row, so the whole is 6836 bytes. The 24-bit rows took 5764
    // bytes each, so a buffer kept at its old size would show here.
    EXPECT_EQ(img.GetDIBSize(), 40u + 1024u + 1924u * 3u);
    const CxImage copy(img);
    EXPECT_EQ(copy.GetDIBSize(), img.GetDIBSize());
    EXPECT_EQ(DibBytes(copy), DibBytes(img));
}

}  // namespace

// ---- ReduceFromBitmap: the two steps in one pass ----------------------------------------

namespace {

// A bitmap of w x h, rows top first, `step` bytes a pixel and `padding` bytes after each row:
// runs of one colour broken by noise, so both the repeat shortcut and the table are used.
struct TestBitmap {
    std::vector<uint8_t> bytes;
    // view.rows points into bytes, so the view is usable only while this object lives. A copied
    // TestBitmap would still point at the buffer of the one it was copied from.
    BitmapPixels view;
    TestBitmap(int w, int h, int bits, size_t padding, uint32_t seed)
    {
        const size_t step = static_cast<size_t>(bits / 8);
        view.width = w;
        view.height = h;
        view.bitsPerPixel = bits;
        // Rows are not rounded to 4 bytes: 21 pixels at 24 bits with padding 3 give 66, so readers
        // have to follow the stride and not work it out from the width.
        view.stride = static_cast<size_t>(w) * step + padding;
        // Padding keeps the 0xEE fill, so code that ignored the stride would read it as pixels and
        // produce different indices.
        bytes.assign(view.stride * static_cast<size_t>(h), 0xEE);
        std::mt19937 rng(seed);
        uint8_t colour[3] = {};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (rng() % 4 == 0)
                    for (uint8_t& c : colour)
                        c = static_cast<uint8_t>(rng());
                uint8_t* p = &bytes[static_cast<size_t>(y) * view.stride + static_cast<size_t>(x) * step];
                std::memcpy(p, colour, 3);
                if (step == 4)
                    p[3] = static_cast<uint8_t>(rng());  // whatever the screen left there
            }
        view.rows = bytes.data();
    }
};

void ExpectSameImage(const CxImage& a, const CxImage& b, const char* what)
{
    // Sizes must match first, because the memcmp below reads that many bytes from both images.
    // ASSERT leaves only this helper, so the calling test goes on.
    ASSERT_EQ(a.GetDIBSize(), b.GetDIBSize()) << what;
    EXPECT_EQ(std::memcmp(a.GetDIB(), b.GetDIB(), a.GetDIBSize()), 0) << what << ": header, palette and pixels";
    EXPECT_EQ(a.GetType(), b.GetType()) << what;
    EXPECT_EQ(a.HasAlpha(), b.HasAlpha()) << what;
    EXPECT_EQ(a.HasSelection(), b.HasSelection()) << what;
    EXPECT_EQ(a.GetTransIndex(), b.GetTransIndex()) << what;
    EXPECT_EQ(a.GetFrameDelay(), b.GetFrameDelay()) << what;
    EXPECT_STREQ(a.GetLastError(), b.GetLastError()) << what;
}

}  // namespace

TEST(ReduceFromBitmap, IsCreateFromBitmapThenDecreaseBppInFreshAndReusedImages)
{
    ASSERT_NE(FixedPaletteTable(), nullptr) << "the one-pass path needs the table";
    struct Case {
        const char* name;
        int w, h, bits;
        size_t padding;
    };
    const Case cases[] = {
        {"32 bits", 37, 23, 32, 0}, {"32 bits, padded rows", 19, 11, 32, 12},
        {"24 bits, padded rows", 21, 9, 24, 3}, {"one pixel", 1, 1, 32, 0}, {"one row", 300, 1, 24, 1},
    };
    for (const Case& c : cases) {
        // Same shape, different seeds: the second frame fits the memory of the first but holds
        // other pixels.
        const TestBitmap first(c.w, c.h, c.bits, c.padding, 1), second(c.w, c.h, c.bits, c.padding, 2);
        CxImage expected;
        // The same settings go into both images before the pixels do, so the comparison also shows
        // that neither path resets them.
        expected.SetTransIndex(4);
        expected.SetFrameDelay(8);
        ASSERT_TRUE(expected.CreateFromBitmap(&first.view));
        ASSERT_TRUE(expected.DecreaseBpp(8, false, nullptr, 0));

        CxImage fresh;
        fresh.SetTransIndex(4);
        fresh.SetFrameDelay(8);
        ASSERT_TRUE(fresh.ReduceFromBitmap(&first.view)) << c.name;
        ExpectSameImage(fresh, expected, c.name);

        // The second tick reuses the memory of the first; a plane, a resolution and a palette
        // changed in between are put back as the two steps would make them.
        const uint8_t* memory = fresh.GetBits();
        // The expected image has no alpha, so the next reduction must drop this plane for HasAlpha
        // to agree.
        fresh.AlphaCreate();
        fresh.SetXDPI(300);
        // Changed in place, without SetPalette, so the reduction has to write the fixed palette
        // again even when it reuses the memory.
        fresh.GetPalette()[3] = RgbQuad{1, 2, 3, 4};
        ASSERT_TRUE(fresh.ReduceFromBitmap(&second.view));
        // Starts as a copy of the first result, so it carries the transparent index and frame
        // delay that the reused image also kept.
        CxImage expectedSecond = expected;
        expectedSecond.SetXDPI(300);  // resolution is a setting: both keep it
        ASSERT_TRUE(expectedSecond.CreateFromBitmap(&second.view));
        ASSERT_TRUE(expectedSecond.DecreaseBpp(8, false, nullptr, 0));
        ExpectSameImage(fresh, expectedSecond, c.name);
        EXPECT_EQ(fresh.GetBits(), memory) << c.name << ": no fresh pixel memory";

        // Positive control: another bitmap's frame differs.
        EXPECT_NE(std::memcmp(fresh.GetBits(), expected.GetBits(), expected.GetEffWidth() * expected.GetHeight()), 0)
            << c.name;
    }
}

TEST(ReduceFromBitmap, WithThePlainSearchAndOnRefusalIsStillTheTwoSteps)
{
    const TestBitmap bitmap(13, 7, 32, 4, 3);
    // The switch covers only the one-call reduction. The expected image is built after Table is
    // restored, so the result must be the same across the two searches as well.
    SetFixedPaletteSearch(FixedPaletteSearch::Plain);
    CxImage plain, expected;
    EXPECT_TRUE(plain.ReduceFromBitmap(&bitmap.view));
    SetFixedPaletteSearch(FixedPaletteSearch::Table);
    ASSERT_TRUE(expected.CreateFromBitmap(&bitmap.view));
    ASSERT_TRUE(expected.DecreaseBpp(8, false, nullptr, 0));
    ExpectSameImage(plain, expected, "plain search");

    BitmapPixels badDepth = bitmap.view;
    badDepth.bitsPerPixel = 16;
    BitmapPixels empty = bitmap.view;
    empty.width = 0;
    // A null bitmap, an unsupported depth of 16 and a zero width are three separate reasons to
    // refuse.
    const BitmapPixels* refused[] = {nullptr, &badDepth, &empty};
    for (const BitmapPixels* b : refused) {
        CxImage one, two;
        // Gives the image valid pixels first, so the IsValid check below shows that a refusal
        // discards the earlier frame and does not leave it in place.
        one.ReduceFromBitmap(&bitmap.view);
        EXPECT_FALSE(one.ReduceFromBitmap(b));
        EXPECT_FALSE(two.CreateFromBitmap(b));
        EXPECT_FALSE(one.IsValid());
        // The second image only went through CreateFromBitmap, so the one-call form must report a
        // refusal with the same text as the first of the two steps.
        EXPECT_STREQ(one.GetLastError(), two.GetLastError());
    }
}
