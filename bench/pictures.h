// The pictures every benchmark works on, made here deterministically: a
// screen-like desktop and a photo-like image, 1920 x 1080.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/ximage.h"

constexpr int BENCH_WIDTH = 1920, BENCH_HEIGHT = 1080;

enum BenchContent { SCREEN_LIKE = 0, PHOTO_LIKE = 1 };

// 0xRRGGBB pixels, rows top first: a flat desktop with windows and text-like
// strokes whose edges are grey, or smooth gradients with a soft blob and +-8
// noise per channel (most pixels differ from their neighbour).
std::vector<uint32_t> BenchPicture(BenchContent content);

// The same picture as a 24-bit image (bottom-up BGR rows).
CxImage BenchImage(BenchContent content);
