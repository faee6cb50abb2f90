// The mouse cursor as the screen shows it: its picture, where it is and its
// hot spot. Screen grabs never contain the pointer, so a recording draws it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CursorImage {
    int x = 0;     // pointer position on the screen
    int y = 0;
    int hotX = 0;  // the pixel of the picture that sits at the pointer position
    int hotY = 0;
    int width = 0;
    int height = 0;
    // width * height pixels, rows top first, each 0xAARRGGBB with the colour
    // already multiplied by its alpha.
    std::vector<uint32_t> argb;

    bool IsEmpty() const { return width <= 0 || height <= 0 || argb.size() < static_cast<size_t>(width) * static_cast<size_t>(height); }
};

// Fills cursor with the current cursor. On failure (no display, no cursor
// extension) it leaves cursor with no picture, hot spot (0, 0), and returns false.
// The pixel buffer is reused from call to call.
bool QueryCursorImage(CursorImage& cursor);
