// FixedPalette256, the plain nearest-colour search, the lookup table that must agree with it
// for every colour, and CxImage's FindClosestIndex and DecreaseBpp (the 24-bit to
// fixed-palette 8-bit reduction of every recorded frame).
#include "kit/gif/palette.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

// Eight entries a row, 0xRRGGBB. Inside the hue ramps full strength is 254, not 255 (entries
// 40, 76, 112, 148, 184, 220), so that pure red, green, ... map to the exact entries at the end.
constexpr std::array<uint32_t, 256> FixedPalette256 = {{
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,  // 0
    0xC0DCC0, 0xA6CAF0, 0xFFF0D4, 0xFFE2B1, 0xFFD48E, 0xFFC66B, 0xFFB848, 0xFFAA25,  // 8
    0xFFAA00, 0xDC9200, 0xB97A00, 0x966200, 0x734A00, 0x503200, 0xFFE3D4, 0xFFC7B1,  // 16
    0xFFAB8E, 0xFF8F6B, 0xFF7348, 0xFF5725, 0xFF5500, 0xDC4900, 0xB93D00, 0x963100,  // 24
    0x732500, 0x501900, 0xFFD4D4, 0xFFB1B1, 0xFF8E8E, 0xFF6B6B, 0xFF4848, 0xFF2525,  // 32
    0xFE0000, 0xDC0000, 0xB90000, 0x960000, 0x730000, 0x500000, 0xFFD4E3, 0xFFB1C7,  // 40
    0xFF8EAB, 0xFF6B8F, 0xFF4873, 0xFF2557, 0xFF0055, 0xDC0049, 0xB9003D, 0x960031,  // 48
    0x730025, 0x500019, 0xFFD4F0, 0xFFB1E2, 0xFF8ED4, 0xFF6BC6, 0xFF48B8, 0xFF25AA,  // 56
    0xFF00AA, 0xDC0092, 0xB9007A, 0x960062, 0x73004A, 0x500032, 0xFFD4FF, 0xFFB1FF,  // 64
    0xFF8EFF, 0xFF6BFF, 0xFF48FF, 0xFF25FF, 0xFE00FE, 0xDC00DC, 0xB900B9, 0x960096,  // 72
    0x730073, 0x500050, 0xF0D4FF, 0xE2B1FF, 0xD48EFF, 0xC66BFF, 0xB848FF, 0xAA25FF,  // 80
    0xAA00FF, 0x9200DC, 0x7A00B9, 0x620096, 0x4A0073, 0x320050, 0xE3D4FF, 0xC7B1FF,  // 88
    0xAB8EFF, 0x8F6BFF, 0x7348FF, 0x5725FF, 0x5500FF, 0x4900DC, 0x3D00B9, 0x310096,  // 96
    0x250073, 0x190050, 0xD4D4FF, 0xB1B1FF, 0x8E8EFF, 0x6B6BFF, 0x4848FF, 0x2525FF,  // 104
    0x0000FE, 0x0000DC, 0x0000B9, 0x000096, 0x000073, 0x000050, 0xD4E3FF, 0xB1C7FF,  // 112
    0x8EABFF, 0x6B8FFF, 0x4873FF, 0x2557FF, 0x0055FF, 0x0049DC, 0x003DB9, 0x003196,  // 120
    0x002573, 0x001950, 0xD4F0FF, 0xB1E2FF, 0x8ED4FF, 0x6BC6FF, 0x48B8FF, 0x25AAFF,  // 128
    0x00AAFF, 0x0092DC, 0x007AB9, 0x006296, 0x004A73, 0x003250, 0xD4FFFF, 0xB1FFFF,  // 136
    0x8EFFFF, 0x6BFFFF, 0x48FFFF, 0x25FFFF, 0x00FEFE, 0x00DCDC, 0x00B9B9, 0x009696,  // 144
    0x007373, 0x005050, 0xD4FFF0, 0xB1FFE2, 0x8EFFD4, 0x6BFFC6, 0x48FFB8, 0x25FFAA,  // 152
    0x00FFAA, 0x00DC92, 0x00B97A, 0x009662, 0x00734A, 0x005032, 0xD4FFE3, 0xB1FFC7,  // 160
    0x8EFFAB, 0x6BFF8F, 0x48FF73, 0x25FF57, 0x00FF55, 0x00DC49, 0x00B93D, 0x009631,  // 168
    0x007325, 0x005019, 0xD4FFD4, 0xB1FFB1, 0x8EFF8E, 0x6BFF6B, 0x48FF48, 0x25FF25,  // 176
    0x00FE00, 0x00DC00, 0x00B900, 0x009600, 0x007300, 0x005000, 0xE3FFD4, 0xC7FFB1,  // 184
    0xABFF8E, 0x8FFF6B, 0x73FF48, 0x57FF25, 0x55FF00, 0x49DC00, 0x3DB900, 0x319600,  // 192
    0x257300, 0x195000, 0xF0FFD4, 0xE2FFB1, 0xD4FF8E, 0xC6FF6B, 0xB8FF48, 0xAAFF25,  // 200
    0xAAFF00, 0x92DC00, 0x7AB900, 0x629600, 0x4A7300, 0x325000, 0xFFFFD4, 0xFFFFB1,  // 208
    0xFFFF8E, 0xFFFF6B, 0xFFFF48, 0xFFFF25, 0xFEFE00, 0xDCDC00, 0xB9B900, 0x969600,  // 216
    0x737300, 0x505000, 0xF2F2F2, 0xE6E6E6, 0xDADADA, 0xCECECE, 0xC2C2C2, 0xB6B6B6,  // 224
    0xAAAAAA, 0x9E9E9E, 0x929292, 0x868686, 0x7A7A7A, 0x6E6E6E, 0x626262, 0x565656,  // 232
    0x4A4A4A, 0x3E3E3E, 0x323232, 0x262626, 0x1A1A1A, 0x0E0E0E, 0xFFFBF0, 0xA0A0A4,  // 240
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,  // 248
}};

namespace {

constexpr std::array<RgbQuad, 256> MakeQuads()
{
    std::array<RgbQuad, 256> quads{};
    for (size_t i = 0; i < quads.size(); ++i) {
        const uint32_t rgb = FixedPalette256[i];
        quads[i] = RgbQuad{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                           static_cast<uint8_t>(rgb >> 16), 0};
    }
    return quads;
}

}  // namespace

constexpr std::array<RgbQuad, 256> FixedPalette256Quads = MakeQuads();

namespace {

// Bit k of a channel goes to bit 3k + shift of the key, so every aligned cube of 2^n colours
// per side is one contiguous run of 2^3n keys.
constexpr std::array<uint32_t, 256> MakeSpread(int shift)
{
    std::array<uint32_t, 256> spread{};
    for (uint32_t v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit)
            if (v & (1u << bit))
                spread[v] |= 1u << (3 * bit + shift);
    return spread;
}

// A word read from memory, as the little-endian bytes it holds (blue in the low byte).
inline uint32_t LittleEndian(uint32_t word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap32(word);
#else
    return word;
#endif
}

constexpr std::array<uint32_t, 256> kSpreadBlue = MakeSpread(0);
constexpr std::array<uint32_t, 256> kSpreadGreen = MakeSpread(1);
constexpr std::array<uint32_t, 256> kSpreadRed = MakeSpread(2);

inline uint32_t Key(uint32_t blue, uint32_t green, uint32_t red)
{
    return kSpreadBlue[blue] | kSpreadGreen[green] | kSpreadRed[red];
}

// Squared distances from a palette channel value to the nearest and farthest point of
// [lo, lo + size - 1] along one axis.
inline void AxisRange(int value, int lo, int size, uint32_t* nearSq, uint32_t* farSq)
{
    const int hi = lo + size - 1;
    const int nearest = value < lo ? lo - value : value > hi ? value - hi : 0;
    const int farthest = value - lo > hi - value ? value - lo : hi - value;
    *nearSq += static_cast<uint32_t>(nearest * nearest);
    *farSq += static_cast<uint32_t>(farthest * farthest);
}

// Below this side a cube's colours are searched one by one: cheaper than eight more octants.
constexpr int SMALL_CUBE = 4;

// Fills the cube of side size at (blue, green, red). candidates, in index order, hold every
// entry that can be nearest to a colour of the cube. An entry whose nearest point is farther
// than some entry's farthest point cannot win anywhere in the cube, and dropping it keeps the
// index order, so the strict comparison still gives ties to the lowest index (and an exact
// match, distance 0, is the only entry at its distance).
void FillCube(uint8_t* table, int blue, int green, int red, int size, const uint8_t* candidates, int count)
{
    uint32_t nearSq[256];
    uint32_t bestFar = UINT32_MAX;
    for (int k = 0; k < count; ++k) {
        const RgbQuad& e = FixedPalette256Quads[candidates[k]];
        uint32_t nearest = 0;
        uint32_t farthest = 0;
        AxisRange(e.blue, blue, size, &nearest, &farthest);
        AxisRange(e.green, green, size, &nearest, &farthest);
        AxisRange(e.red, red, size, &nearest, &farthest);
        nearSq[k] = nearest;
        if (farthest < bestFar)
            bestFar = farthest;
    }
    uint8_t kept[256];
    int keptCount = 0;
    for (int k = 0; k < count; ++k)
        if (nearSq[k] <= bestFar)
            kept[keptCount++] = candidates[k];

    if (keptCount == 1) {
        std::memset(table + Key(static_cast<uint32_t>(blue), static_cast<uint32_t>(green), static_cast<uint32_t>(red)),
                    kept[0], static_cast<size_t>(size) * size * size);
        return;
    }
    if (size <= SMALL_CUBE) {
        for (int r = red; r < red + size; ++r)
            for (int g = green; g < green + size; ++g)
                for (int b = blue; b < blue + size; ++b) {
                    uint32_t best = UINT32_MAX;
                    uint8_t result = kept[0];
                    for (int k = 0; k < keptCount; ++k) {
                        const RgbQuad& e = FixedPalette256Quads[kept[k]];
                        const int db = e.blue - b;
                        const int dg = e.green - g;
                        const int dr = e.red - r;
                        const auto d = static_cast<uint32_t>(db * db + dg * dg + dr * dr);
                        if (d < best) {
                            best = d;
                            result = kept[k];
                        }
                    }
                    table[Key(static_cast<uint32_t>(b), static_cast<uint32_t>(g), static_cast<uint32_t>(r))] = result;
                }
        return;
    }
    const int half = size / 2;
    for (int octant = 0; octant < 8; ++octant)
        FillCube(table, blue + (octant & 1 ? half : 0), green + (octant & 2 ? half : 0),
                 red + (octant & 4 ? half : 0), half, kept, keptCount);
}

// The process's table: published once complete, never freed (a detached builder may still
// be writing it while the process exits).
std::once_flag g_tableBuilt;
std::once_flag g_warmUpStarted;
std::atomic<const uint8_t*> g_table{nullptr};
std::atomic<bool> g_usePlainSearch{false};

void BuildProcessTable()
{
    auto* table = new (std::nothrow) uint8_t[FIXED_PALETTE_TABLE_SIZE];
    if (!table)
        return;
    BuildFixedPaletteTable(table);
    g_table.store(table, std::memory_order_release);
}

// One row of blue, green, red pixels (STEP 3 or 4 bytes apart) into table indices. A pixel
// that repeats the one before (a flat screen area) takes its index without a lookup.
template <size_t STEP>
void ReduceRowOf(const uint8_t* table, const uint8_t* src, uint8_t* dst, uint32_t width)
{
    uint32_t previous = UINT32_MAX;  // no colour: its fourth byte is never set below
    uint8_t index = 0;
    for (uint32_t x = 0; x < width; ++x, src += STEP) {
        uint32_t colour;
        if constexpr (STEP == 4) {
            std::memcpy(&colour, src, 4);  // one load; the fourth byte is not a colour
            colour = LittleEndian(colour) & 0xFFFFFF;
        } else {
            colour = uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16;
        }
        if (colour != previous) {
            index = table[kSpreadBlue[colour & 0xFF] | kSpreadGreen[(colour >> 8) & 0xFF] | kSpreadRed[colour >> 16]];
            previous = colour;
        }
        dst[x] = index;
    }
}

inline void ReduceRow(const uint8_t* table, const uint8_t* src, size_t step, uint8_t* dst, uint32_t width)
{
    if (step == 4)
        ReduceRowOf<4>(table, src, dst, width);
    else
        ReduceRowOf<3>(table, src, dst, width);
}

}  // namespace

uint32_t FixedPaletteTableKey(uint8_t blue, uint8_t green, uint8_t red)
{
    return Key(blue, green, red);
}

void BuildFixedPaletteTable(uint8_t* table)
{
    uint8_t all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    FillCube(table, 0, 0, 0, 256, all, 256);
}

void WarmUpFixedPaletteTable()
{
    try {
        std::call_once(g_warmUpStarted, [] {
            std::thread([] { std::call_once(g_tableBuilt, BuildProcessTable); }).detach();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the plain search goes on, and a later call tries again.
    }
}

bool FixedPaletteTableReady()
{
    return g_table.load(std::memory_order_acquire) != nullptr;
}

const uint8_t* FixedPaletteTable()
{
    std::call_once(g_tableBuilt, BuildProcessTable);
    return g_table.load(std::memory_order_acquire);
}

void SetFixedPaletteSearch(FixedPaletteSearch search)
{
    g_usePlainSearch.store(search == FixedPaletteSearch::Plain, std::memory_order_relaxed);
}

uint8_t PlainClosestIndex(const RgbQuad* palette, uint32_t count, RgbQuad color)
{
    uint32_t best = PALETTE_SEARCH_START_DISTANCE;
    uint8_t result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int db = int{palette[i].blue} - color.blue;
        const int dg = int{palette[i].green} - color.green;
        const int dr = int{palette[i].red} - color.red;
        const auto d = static_cast<uint32_t>(db * db + dg * dg + dr * dr);
        if (d == 0)
            return static_cast<uint8_t>(i);
        if (d < best) {  // strict: ties stay with the lower index
            best = d;
            result = static_cast<uint8_t>(i);
        }
    }
    return result;
}

uint8_t CxImage::FindClosestIndex(RgbQuad color)
{
    const RgbQuad* palette = GetPalette();
    if (!palette)
        return 0;
    // A flat screen area asks for one colour many times in a row.
    if (m_lastColorValid && m_lastColor == color)
        return m_lastIndex;
    m_lastColor = color;
    m_lastColorValid = true;

    uint32_t count = m_head.clrImportant != 0 ? m_head.clrImportant : m_head.clrUsed;
    if (count > m_head.clrUsed)  // a stray header value must not read past the palette
        count = m_head.clrUsed;
    m_lastIndex = PlainClosestIndex(palette, count, color);
    return m_lastIndex;
}

bool CxImage::DecreaseBpp(uint32_t bpp, bool errorDiffusion, const RgbQuad* palette, uint32_t importantColors)
{
    if (!IsValid())
        return false;
    if (bpp != 8 || errorDiffusion || palette || importantColors != 0) {
        SetLastError("DecreaseBpp: only 8 bpp, no dithering, no palette, no important colours");
        return false;
    }
    if (GetBpp() < 8) {
        SetLastError("DecreaseBpp: target BPP greater than source BPP");
        return false;
    }
    if (GetBpp() == 8)
        return true;

    CxImage reduced(m_type);
    reduced.m_xDpi = m_xDpi;  // Create() re-derives the header's pixels per metre from these
    reduced.m_yDpi = m_yDpi;
    if (!reduced.Create(GetWidth(), GetHeight(), 8, m_type)) {
        SetLastError(reduced.GetLastError());
        return false;
    }
    reduced.m_jpegQuality = m_jpegQuality;
    for (size_t i = 0; i < 32; ++i)
        reduced.m_codecOptions[i] = m_codecOptions[i];
    reduced.m_transIndex = m_transIndex;
    reduced.m_frameDelay = m_frameDelay;
    reduced.m_disposal = m_disposal;
    reduced.m_xOffset = m_xOffset;
    reduced.m_yOffset = m_yOffset;
    reduced.m_alpha = m_alpha;
    reduced.m_selection = m_selection;
    reduced.SetPalette(FixedPalette256Quads.data(), 256);

    const uint32_t width = GetWidth();
    const uint32_t height = GetHeight();
    const uint8_t* alpha = m_alpha.empty() ? nullptr : m_alpha.data();
    const uint8_t* table = nullptr;
    if (!g_usePlainSearch.load(std::memory_order_relaxed)) {
        WarmUpFixedPaletteTable();
        table = g_table.load(std::memory_order_acquire);
    }
    if (table) {
        for (uint32_t y = 0; y < height; ++y)
            ReduceRow(table, GetBits(y), 3, reduced.GetBits(y), width);
        // Leave the cache as the plain loop would: holding the last pixel, alpha included.
        const uint32_t top = height - 1;
        const uint8_t* last = GetBits(top) + 3 * static_cast<size_t>(width - 1);
        reduced.m_lastColor = RgbQuad{last[0], last[1], last[2],
                                      alpha ? alpha[static_cast<size_t>(top) * width + width - 1] : uint8_t{0}};
        reduced.m_lastIndex = reduced.GetBits(top)[width - 1];
        reduced.m_lastColorValid = true;
    } else {
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* src = GetBits(y);
            uint8_t* dst = reduced.GetBits(y);
            const uint8_t* alphaRow = alpha ? alpha + static_cast<size_t>(y) * width : nullptr;
            for (uint32_t x = 0; x < width; ++x, src += 3) {
                const RgbQuad color{src[0], src[1], src[2], alphaRow ? alphaRow[x] : uint8_t{0}};
                dst[x] = reduced.FindClosestIndex(color);
            }
        }
    }

    // The reduced image takes this object's place; the old pixels go with the temporary.
    std::swap(m_head, reduced.m_head);
    std::swap(m_dib, reduced.m_dib);
    std::swap(m_effWidth, reduced.m_effWidth);
    std::swap(m_alpha, reduced.m_alpha);
    std::swap(m_selection, reduced.m_selection);
    m_lastColor = reduced.m_lastColor;
    m_lastIndex = reduced.m_lastIndex;
    m_lastColorValid = reduced.m_lastColorValid;
    return true;
}

bool CxImage::ReduceFromBitmap(const BitmapPixels* bitmap)
{
    const uint8_t* table = nullptr;
    if (!g_usePlainSearch.load(std::memory_order_relaxed)) {
        WarmUpFixedPaletteTable();
        table = g_table.load(std::memory_order_acquire);
    }
    // The two steps as they are: until the table is ready, and for every refusal's texts.
    if (!table || !bitmap || !bitmap->rows || (bitmap->bitsPerPixel != 24 && bitmap->bitsPerPixel != 32) ||
        bitmap->width <= 0 || bitmap->height <= 0) {
        if (!CreateFromBitmap(bitmap))
            return false;
        return DecreaseBpp(8, false, nullptr, 0);
    }
    const auto width = static_cast<uint32_t>(bitmap->width);
    const auto height = static_cast<uint32_t>(bitmap->height);
    if (IsValid() && GetBpp() == 8 && GetWidth() == width && GetHeight() == height && GetNumColors() == 256) {
        // What Create would make, in the memory already held: its header, no planes.
        m_alpha.clear();
        m_selection.clear();
        m_type = 0;
        m_head.clrImportant = 0;
        SetXDPI(m_xDpi);
        SetYDPI(m_yDpi);
        RefreshDIBHeader();
    } else if (!Create(width, height, 8)) {
        // As CreateFromBitmap would have made the 24-bit image, else the reduction's failure.
        if (!CreateFromBitmap(bitmap))
            return false;
        return DecreaseBpp(8, false, nullptr, 0);
    }
    SetPalette(FixedPalette256Quads.data(), 256);

    const size_t step = static_cast<size_t>(bitmap->bitsPerPixel / 8);
    for (uint32_t y = 0; y < height; ++y)
        ReduceRow(table, bitmap->rows + static_cast<size_t>(y) * bitmap->stride, step, GetBits(height - 1 - y), width);
    // The cache as DecreaseBpp leaves it: the last pixel it read, the picture's top-right one.
    const uint8_t* last = bitmap->rows + step * (width - 1);
    m_lastColor = RgbQuad{last[0], last[1], last[2], 0};
    m_lastIndex = GetBits(height - 1)[width - 1];
    m_lastColorValid = true;
    return true;
}
