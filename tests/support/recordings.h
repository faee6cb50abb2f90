// Recordings as people make them, generated in code so that they are the same on every run:
// what the smaller GIF mode is measured and proven on (tests and benchmarks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/ximage.h"

namespace recordings {

enum class Kind {
    TYPING,     // text typed into an editor, the caret blinking
    SCROLLING,  // a page of text read and scrolled: three lines a wheel notch, a few notches, a rest
    SMOOTH,     // the same page scrolled smoothly and often: every pixel moves in most frames
    DRAGGING,   // a window dragged across a desktop, the pointer on its title bar
    VIDEO,      // a video-like area playing in part of a still page
    PHOTO,      // a photo-like picture panned: every pixel changes every frame
    TYPING_PLAIN,       // black text typed into a white page, no anti-aliasing: three colours
    TYPING_ANTIALIASED, // the same with text anti-aliased in several shades of grey
    SCROLLING_LINES,    // a page of anti-aliased text scrolled a line at a time
};

const std::vector<Kind>& AllKinds();
const char* Name(Kind kind);

// One recording: the grabs as the screen gave them (32 bits, blue green red and a fourth
// byte, rows top first, width * 4 apart) and when each was taken (80 ms ticks, a little
// jitter, a late tick and a dropped one).
struct Recording {
    Kind kind;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::vector<uint8_t>> grabs;
    std::vector<int64_t> timesMs;

    BitmapPixels Grab(size_t i) const;
    // Frame i as the recorder makes it: reduced to the fixed palette, 8 bits.
    CxImage Frame(size_t i) const;
};

Recording Generate(Kind kind, uint32_t width, uint32_t height, int frames);

}  // namespace recordings
