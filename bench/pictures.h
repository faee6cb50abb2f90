// The benchmarks' two kinds of screen content, generated in code (no files).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

enum Content { SCREEN_LIKE = 0, PHOTO_LIKE = 1 };

// Linear congruential step modulo 2^32, advancing the caller's state. The low bit of such a state
// merely alternates, so the low eight bits are dropped and 24 are returned.
inline uint32_t Random(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// 0xRRGGBB pixels: a flat desktop with windows and text-like strokes whose edges
// are grey, or smooth gradients with a soft blob and +-8 noise per channel.
inline std::vector<uint32_t> Picture(Content content, int width, int height)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    // A fixed seed gives the same picture on every run, so timings stay comparable.
    uint32_t seed = 12345;
    // Writes without a bounds check: the windows below reach x 1859 and y 999, so a screen-like
    // picture must be at least 1860 by 1000.
    auto put = [&](int x, int y, uint32_t rgb) { pixels[static_cast<size_t>(y) * width + x] = rgb; };
    if (content == SCREEN_LIKE) {
        std::fill(pixels.begin(), pixels.end(), 0x3A6EA5);
        const int windows[][4] = {{100, 80, 900, 620}, {700, 300, 1100, 700}, {1300, 120, 560, 860}};
        for (const auto& w : windows) {
            for (int y = w[1]; y < w[1] + w[3]; ++y)
                for (int x = w[0]; x < w[0] + w[2]; ++x)
                    put(x, y, y < w[1] + 28 ? 0xD6D6D6 : 0xFFFFFF);
            for (int line = w[1] + 40; line + 12 < w[1] + w[3]; line += 18)
                for (int x = w[0] + 12; x < w[0] + w[2] - 12;) {
                    // Word widths run from 3 to 43 pixels in steps of 5; a draw of 4 gives 23.
                    const int word = 3 + static_cast<int>(Random(seed) % 9) * 5;
                    for (int i = 0; i < word && x + i < w[0] + w[2] - 12; ++i)
                        for (int j = 0; j < 10; ++j)
                            if (Random(seed) % 3 == 0)
                                put(x + i, line + j, (Random(seed) & 1) ? 0x202020 : 0x9A9A9A);
                    x += word + 6;
                }
        }
    } else {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int dx = x - 900, dy = y - 500;
                // Adds 120 at (900, 500) and fades to nothing about 490 pixels away, where the
                // squared distance reaches 240,000.
                const int blob = std::max(0, 120 - (dx * dx + dy * dy) / 2000);
                int c[3] = {x * 255 / width, y * 255 / height, (x + y) * 255 / (width + height)};
                uint32_t rgb = 0;
                for (int& v : c) {
                    // The clamp also keeps a channel within its eight bits, so it cannot spill
                    // into its neighbour when packed.
                    v = std::clamp(v + blob + static_cast<int>(Random(seed) % 17) - 8, 0, 255);
                    rgb = rgb << 8 | static_cast<uint32_t>(v);
                }
                put(x, y, rgb);
            }
    }
    return pixels;
}
