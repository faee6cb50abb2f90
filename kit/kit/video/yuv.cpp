// One pass over the grab, integer arithmetic only: libswscale's general path
// (filters for any scale) took a third of a 1080p frame's coding time.
#include "kit/video/yuv.h"

#include <algorithm>

namespace {

constexpr int SHIFT = 16;
constexpr int Fix(double v)
{
    return static_cast<int>(v * (1 << SHIFT) + (v < 0 ? -0.5 : 0.5));
}

// BT.709 luma weights, and the studio range's scales (219 and 224 steps of 255).
constexpr double KR = 0.2126, KB = 0.0722, KG = 1 - KR - KB;
constexpr double YS = 219.0 / 255, CS = 224.0 / 255;
constexpr int YR = Fix(KR * YS), YG = Fix(KG * YS), YB = Fix(KB * YS);
constexpr int UR = Fix(-KR / (2 * (1 - KB)) * CS), UG = Fix(-KG / (2 * (1 - KB)) * CS), UB = Fix(0.5 * CS);
constexpr int VR = Fix(0.5 * CS), VG = Fix(-KG / (2 * (1 - KR)) * CS), VB = Fix(-KB / (2 * (1 - KR)) * CS);
constexpr int Y_OFFSET = (16 << SHIFT) + (1 << (SHIFT - 1));
// Chroma from the sum of four pixels: two more bits to shift off.
constexpr int C_OFFSET = (128 << (SHIFT + 2)) + (1 << (SHIFT + 1));

inline uint8_t Luma(const uint8_t* p)
{
    return static_cast<uint8_t>((YR * p[2] + YG * p[1] + YB * p[0] + Y_OFFSET) >> SHIFT);
}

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
    for (int y = 0; y < codedHeight; ++y) {
        const uint8_t* row = bgrx + stride * static_cast<size_t>(std::min(y, height - 1));
        uint8_t* out = planes[0] + static_cast<ptrdiff_t>(lines[0]) * y;
        for (int x = 0; x < width; ++x)
            out[x] = Luma(row + 4 * x);
        std::fill(out + width, out + codedWidth, out[width - 1]);
    }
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
}
