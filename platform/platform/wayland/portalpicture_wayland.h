// Pictures that the desktop portals hand over (a screenshot file, a screen
// cast's buffers) turned into the grab's pixels. No display or D-Bus code:
// the cropping and the pixel formats on their own. Private to the Wayland backend.
#pragma once

#include "platform/desktop.h"
#include "platform/screengrab.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the colours sit in one pixel of a picture, as byte offsets.
struct portal_pixel_layout {
    int bytesPerPixel = 4;
    int red = 2;
    int green = 1;
    int blue = 0;
};

// Rows top first, stride bytes apart.
struct portal_picture {
    int width = 0;
    int height = 0;
    size_t stride = 0;
    const uint8_t* data = nullptr;
    portal_pixel_layout layout;
};

// Copies the screen rectangle (x, y, width, height) out of picture, which
// shows the screen area shows (screen pixels), into out as the grab's pixels
// (blue, green, red, unused; parts the picture does not show black). Where
// the picture's size differs from the area's (a desktop that hands over
// logical pixels), each pixel takes the nearest of the picture's. Returns an
// empty result for an empty rectangle or picture; out owns the pixels.
ScreenPixels CropPicture(const portal_picture& picture, const ScreenArea& shows, int x, int y, int width, int height,
                         std::vector<uint8_t>& out);

// What the stream's video format means for CropPicture: false for a format
// the program does not read (the stream never offers one: only these are asked for).
bool LayoutOfVideoFormat(uint32_t spaFormat, portal_pixel_layout& layout);

// The pointer as the stream's cursor metadata gives it: its picture (RGBA
// bytes as the format says) and where its hot spot is on the stream's picture.
struct cast_cursor {
    bool visible = false;
    int x = 0;
    int y = 0;
    int hotX = 0;
    int hotY = 0;
    int width = 0;
    int height = 0;
    portal_pixel_layout layout;  // bytesPerPixel 4; alpha at the byte none of red, green, blue takes
    std::vector<uint8_t> pixels;  // rows of width * 4 bytes
};

// Reads the stream's cursor metadata (size bytes at meta, memory the desktop
// shares and may change meanwhile: each field is read once, every offset checked
// in 64 bits) into cursor. A hidden pointer sets visible false; a bitmap that is
// absent, over most pixels a side or not inside the metadata leaves the picture
// as it was (the desktop sends one only when it changed).
void ReadCastCursor(const void* meta, size_t size, int most, cast_cursor& cursor);

// Draws cursor (straight alpha) into pixels, which show the stream's picture
// from (originX, originY) on at scale 1:1.
void BlendCastCursor(ScreenPixels& pixels, const cast_cursor& cursor, int originX, int originY);
