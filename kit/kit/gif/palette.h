// The fixed 256-colour palette of every recorded frame, and the plain nearest-colour search
// that CxImage::FindClosestIndex and CxImage::DecreaseBpp rest on (declared with their
// contracts in kit/ximage.h, defined in palette.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kit/ximage.h"

// The 256 colours as 0xRRGGBB, in table order.
extern const std::array<uint32_t, 256> FixedPalette256;
// The same colours as an image's palette stores them: blue, green, red, 0.
extern const std::array<RgbQuad, 256> FixedPalette256Quads;

// Largest possible squared distance is 3 * 255^2 = 195075; the search starts above it.
constexpr uint32_t PALETTE_SEARCH_START_DISTANCE = 200000;

// The reference search: the first of palette[0..count-1] at the smallest squared RGB distance
// from color (integer arithmetic, reserved bytes ignored, an exact match ends the search, ties
// go to the lowest index). Returns 0 when count is 0. Any faster search must return exactly
// what this one returns, for every colour.
uint8_t PlainClosestIndex(const RgbQuad* palette, uint32_t count, RgbQuad color);

// ---- The lookup table behind DecreaseBpp --------------------------------------------------
// One byte per 24-bit colour: the index PlainClosestIndex(FixedPalette256Quads, 256, colour)
// gives, ties and exact matches included. Colours are laid out in bit-interleaved order, so
// the colours of a photo's neighbouring pixels share cache lines and pages.
constexpr size_t FIXED_PALETTE_TABLE_SIZE = size_t{1} << 24;

// Where the colour (blue, green, red) sits in the table.
uint32_t FixedPaletteTableKey(uint8_t blue, uint8_t green, uint8_t red);

// Fills table[0..FIXED_PALETTE_TABLE_SIZE-1]. Splits the colour cube into octants and keeps,
// per octant, only the entries that can be nearest to some colour in it; an octant left with
// one entry is filled in one go. Pure: any buffer, any thread.
void BuildFixedPaletteTable(uint8_t* table);

// The process's own table, built once. WarmUpFixedPaletteTable() starts the build on a
// background thread and returns at once (later calls do nothing); DecreaseBpp calls it too,
// and uses the plain search until the table is complete, so no tick waits for the build.
void WarmUpFixedPaletteTable();
// True once the process's table is complete (never true for a half-built table).
bool FixedPaletteTableReady();
// The complete table, built on this thread if no build has started, else waited for. Null
// only when its 16 MiB could not be allocated.
const uint8_t* FixedPaletteTable();

// Which search DecreaseBpp uses. Both give the same bytes; Plain exists so that the
// benchmark and the tests can run the reference in the same process.
enum class FixedPaletteSearch {
    Table,  // the table once it is ready, the plain search with its cache until then
    Plain,  // FindClosestIndex for every pixel
};
void SetFixedPaletteSearch(FixedPaletteSearch search);
