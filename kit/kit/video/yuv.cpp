// Integer arithmetic only: libswscale's general path (filters for any scale)
// took a third of a 1080p frame's coding time. Chroma first, each sample the
// mean of its 2x2 pixels; then each pixel's luma is the one that brings the
// pixel back closest in red, green and blue once a player has spread the
// chroma samples over the pixels again (bilinear, from the samples' centres).
// Plain BT.709 luma ignores what 4:2:0 loses: through ffmpeg's decoder this
// keeps about 1 dB more of a grainy photo and 3 to 5 dB more of text.
#include "kit/video/yuv.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int SHIFT = 16;
constexpr int Fix(double v)
{
    return static_cast<int>(v * (1 << SHIFT) + (v < 0 ? -0.5 : 0.5));
}

// BT.709 luma weights, and the studio range's scales (219 and 224 steps of 255).
constexpr double KR = 0.2126, KB = 0.0722, KG = 1 - KR - KB;
constexpr double YS = 219.0 / 255, CS = 224.0 / 255;
constexpr int UR = Fix(-KR / (2 * (1 - KB)) * CS), UG = Fix(-KG / (2 * (1 - KB)) * CS), UB = Fix(0.5 * CS);
constexpr int VR = Fix(0.5 * CS), VG = Fix(-KG / (2 * (1 - KR)) * CS), VB = Fix(-KB / (2 * (1 - KR)) * CS);
constexpr int Y_OFFSET = (16 << SHIFT) + (1 << (SHIFT - 1));
// Chroma from the sum of four pixels: two more bits to shift off.
constexpr int C_OFFSET = (128 << (SHIFT + 2)) + (1 << (SHIFT + 1));

// The fitted luma: with the pixel's chroma as decoded, red, green and blue each
// move one for one with luma, so the best luma is the mean of the three less
// what chroma adds to them: (Cr - 128) and (Cb - 128) times these (studio scale).
constexpr int Y_MEAN = Fix(YS / 3);
constexpr int Y_CR = Fix(YS / 3 * 2 * (1 - KR) * (1 - KR / KG) / CS);
constexpr int Y_CB = Fix(YS / 3 * 2 * (1 - KB) * (1 - KB / KG) / CS);

inline uint8_t Clamp(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

void BgrxToI420(const uint8_t* bgrx, size_t stride, int width, int height, uint8_t* const planes[3],
                const int lines[3], int codedWidth, int codedHeight)
{
    if (width <= 0 || height <= 0)
        return;
    const int chromaWidth = (codedWidth + 1) / 2, chromaHeight = (codedHeight + 1) / 2;
    // Pixel pairs whole within the picture; the rest repeat its last column.
    const int pairs = width / 2;
    for (int cy = 0; cy < chromaHeight; ++cy) {
        const uint8_t* top = bgrx + stride * static_cast<size_t>(std::min(2 * cy, height - 1));
        const uint8_t* bottom = bgrx + stride * static_cast<size_t>(std::min(2 * cy + 1, height - 1));
        uint8_t* cb = planes[1] + static_cast<ptrdiff_t>(lines[1]) * cy;
        uint8_t* cr = planes[2] + static_cast<ptrdiff_t>(lines[2]) * cy;
        for (int cx = 0; cx < chromaWidth; ++cx) {
            const int x0 = cx < pairs ? 2 * cx : std::min(2 * cx, width - 1);
            const int x1 = cx < pairs ? 2 * cx + 1 : std::min(2 * cx + 1, width - 1);
            const uint8_t *a = top + 4 * x0, *b = top + 4 * x1, *c = bottom + 4 * x0, *d = bottom + 4 * x1;
            const int blue = a[0] + b[0] + c[0] + d[0];
            const int green = a[1] + b[1] + c[1] + d[1];
            const int red = a[2] + b[2] + c[2] + d[2];
            cb[cx] = Clamp((UR * red + UG * green + UB * blue + C_OFFSET) >> (SHIFT + 2));
            cr[cx] = Clamp((VR * red + VG * green + VB * blue + C_OFFSET) >> (SHIFT + 2));
        }
    }
    // What chroma adds to a pixel's luma, at each chroma sample, and spread over
    // a row of pixels: the nearer sample row weighs 3, the farther 1 (then the
    // same across), 16 in all.
    auto added = [&](int cy, int cx) {
        return Y_CR * (planes[2][static_cast<ptrdiff_t>(lines[2]) * cy + cx] - 128) +
               Y_CB * (planes[1][static_cast<ptrdiff_t>(lines[1]) * cy + cx] - 128);
    };
    std::vector<int> across(static_cast<size_t>(chromaWidth));
    for (int y = 0; y < codedHeight; ++y) {
        const int near = y / 2, far = std::clamp(y % 2 ? near + 1 : near - 1, 0, chromaHeight - 1);
        for (int cx = 0; cx < chromaWidth; ++cx)
            across[static_cast<size_t>(cx)] = 3 * added(near, cx) + added(far, cx);
        const uint8_t* row = bgrx + stride * static_cast<size_t>(std::min(y, height - 1));
        uint8_t* out = planes[0] + static_cast<ptrdiff_t>(lines[0]) * y;
        for (int x = 0; x < width; ++x) {
            const int cx = x / 2, other = std::clamp(x % 2 ? cx + 1 : cx - 1, 0, chromaWidth - 1);
            const int chroma = (3 * across[static_cast<size_t>(cx)] + across[static_cast<size_t>(other)]) >> 4;
            const uint8_t* p = row + 4 * x;
            out[x] = Clamp((Y_MEAN * (p[0] + p[1] + p[2]) - chroma + Y_OFFSET) >> SHIFT);
        }
        std::fill(out + width, out + codedWidth, out[width - 1]);
    }
}
