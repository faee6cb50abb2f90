// Drawn with a few primitives (flat boxes, gradients, anti-aliased glyphs, a pointer), every
// size relative to the region, every choice from a fixed seed.
#include "recordings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace recordings {

namespace {

// Draws made-up screen recordings: Generate starts a fresh Canvas for each frame, Draw paints one
// scene into it, and the 0x00RRGGBB pixels are unpacked into bytes and stored with a time. Scroll
// offsets, typed text and window places are worked out from the frame number alone, so nothing but
// the clock passes from one frame to the next. Glyph shapes, words, noise and time jitter all come
// from Hash. Grab and Frame then present a stored frame as a bitmap description or as an 8-bit
// image.
struct Canvas {
    uint32_t width, height;
    std::vector<uint32_t> px;  // 0x00RRGGBB, top row first

    Canvas(uint32_t w, uint32_t h, uint32_t fill) : width(w), height(h), px(static_cast<size_t>(w) * h, fill) {}

    void Put(int x, int y, uint32_t c)
    {
        // Pixels outside the canvas are dropped without a word, so glyphs, pointers and pictures
        // may overhang an edge.
        if (x >= 0 && y >= 0 && static_cast<uint32_t>(x) < width && static_cast<uint32_t>(y) < height)
            px[static_cast<size_t>(y) * width + static_cast<uint32_t>(x)] = c;
    }
    uint32_t Get(int x, int y) const
    {
        // Outside the canvas the answer is 0, the same as a black pixel. A blend made from it does
        // no harm, since Put drops the result at the same place.
        if (x >= 0 && y >= 0 && static_cast<uint32_t>(x) < width && static_cast<uint32_t>(y) < height)
            return px[static_cast<size_t>(y) * width + static_cast<uint32_t>(x)];
        return 0;
    }
    void Box(int x, int y, int w, int h, uint32_t c)
    {
        // The box is cut to the canvas before the loops, which is why px is indexed without a
        // further check. A width or height of zero or less draws nothing.
        for (int j = std::max(0, y); j < std::min<int>(static_cast<int>(height), y + h); ++j)
            for (int i = std::max(0, x); i < std::min<int>(static_cast<int>(width), x + w); ++i)
                px[static_cast<size_t>(j) * width + static_cast<uint32_t>(i)] = c;
    }
};

uint32_t Rgb(int r, int g, int b)
{
    // Gradients and noise may run past a byte. Without the clamp a red of 257 or a negative blue
    // would spill into the neighbouring channels.
    auto clamp = [](int v) { return static_cast<uint32_t>(std::min(255, std::max(0, v))); };
    return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

uint32_t Mix(uint32_t a, uint32_t b, int weightB)  // weightB of 256
{
    // The work is done in signed ints because b's channel may be the smaller. White towards black
    // at weight 90 gives 255 + (0 - 255) * 90 / 256 = 255 - 89 = 166. Weight 0 gives a, 256 gives
    // b.
    auto ch = [&](int s) {
        const int x = static_cast<int>((a >> s) & 0xFF), y = static_cast<int>((b >> s) & 0xFF);
        return static_cast<uint32_t>(x + (y - x) * weightB / 256) << s;
    };
    return ch(16) | ch(8) | ch(0);
}

uint32_t Hash(uint32_t v)
{
    // Each step can be undone, so different inputs give different results; the products wrap at 32
    // bits. Hash(0) is 0, which callers that chain it must allow for.
    v ^= v >> 16;
    v *= 0x7feb352d;
    v ^= v >> 15;
    v *= 0x846ca68b;
    v ^= v >> 16;
    return v;
}

// The ink box starts at column 1 and row 2 of this cell, leaving one empty column on either side
// and two empty rows above and below.
constexpr int GLYPH_W = 7, GLYPH_H = 13;

// A made-up glyph: ink in a 5 x 9 box, its edge pixels half covered (anti-aliasing).
void Glyph(Canvas& c, int x, int y, char ch, uint32_t ink)
{
    if (ch == ' ')
        return;
    // The shape depends on the character alone, so a letter looks the same wherever it stands. The
    // cast to unsigned char keeps characters above 127 from being sign-extended.
    const uint32_t seed = Hash(static_cast<uint32_t>(static_cast<unsigned char>(ch)) * 977u);
    bool on[9][5] = {};
    // The whole shape is settled before anything is drawn, because the edge test below looks at
    // the neighbour to the right. A pixel needs low hash bits other than 00, and a place in the
    // outer columns, in rows 0, 4 or 8, or under a set bit of seed. The shift is at most 8 + 4 =
    // 12.
    for (int r = 0; r < 9; ++r)
        for (int col = 0; col < 5; ++col)
            on[r][col] = (Hash(seed + static_cast<uint32_t>(r * 5 + col)) & 3) != 0 && (col == 0 || col == 4 || r % 4 == 0 || (seed >> (r + col)) & 1);
    for (int r = 0; r < 9; ++r)
        for (int col = 0; col < 5; ++col) {
            const int px = x + 1 + col, py = y + 2 + r;
            if (on[r][col]) {
                c.Put(px, py, ink);
            } else {
                // Only left and right neighbours count, so strokes soften sideways and not up or
                // down. The blend takes 90 of 256 parts ink over what the canvas already holds, so
                // the background must be painted first.
                const bool edge = (col > 0 && on[r][col - 1]) || (col < 4 && on[r][col + 1]);
                if (edge)
                    c.Put(px, py, Mix(c.Get(px, py), ink, 90));
            }
        }
}

// The same glyph as text renderers draw it: no anti-aliasing (only its ink), or its edges in
// shades of the ink by how much of each pixel the stroke would cover.
void ShadedGlyph(Canvas& c, int x, int y, char ch, uint32_t ink, bool antialiased)
{
    // Glyph draws black on a white scratch cell, which sorts the pixels into three kinds: 0 is
    // ink, 0xFFFFFF is untouched and anything between is an edge. The real ink colour comes in
    // only afterwards.
    Canvas cell(GLYPH_W, GLYPH_H, 0xFFFFFF);
    Glyph(cell, 0, 0, ch, 0);
    for (int gy = 0; gy < GLYPH_H; ++gy)
        for (int gx = 0; gx < GLYPH_W; ++gx) {
            const uint32_t v = cell.Get(gx, gy);
            if (v == 0) {
                c.Put(x + gx, y + gy, ink);
            } else if (antialiased && v != 0xFFFFFF) {
                // Coverage from the glyph's shape and place: a quarter to three quarters.
                const int cover = 64 + static_cast<int>(Hash(static_cast<uint32_t>(ch) * 31u + static_cast<uint32_t>(gy * GLYPH_W + gx)) % 4) * 40;
                // Cover is 64, 104, 144 or 184, so black ink on white gives the greys 192, 152,
                // 112 and 72.
                c.Put(x + gx, y + gy, Mix(c.Get(x + gx, y + gy), ink, cover));
            }
        }
}

void Text(Canvas& c, int x, int y, const std::string& s, uint32_t ink)
{
    for (size_t i = 0; i < s.size(); ++i)
        Glyph(c, x + static_cast<int>(i) * GLYPH_W, y, s[i], ink);
}

void ShadedText(Canvas& c, int x, int y, const std::string& s, uint32_t ink)
{
    for (size_t i = 0; i < s.size(); ++i)
        ShadedGlyph(c, x + static_cast<int>(i) * GLYPH_W, y, s[i], ink, true);
}

std::string Words(uint32_t seed, size_t length)
{
    std::string s;
    uint32_t h = seed;
    // The result has exactly the length asked for, cutting the last word or ending in a space if
    // need be. A shorter text from the same seed is a prefix of a longer one.
    while (s.size() < length) {
        // The + 1 matters for zero: Hash(0) is 0, so without it a zero h would repeat the same
        // word for ever.
        h = Hash(h + 1);
        const size_t word = 2 + h % 8;
        for (size_t i = 0; i < word && s.size() < length; ++i)
            s += static_cast<char>('a' + Hash(h + static_cast<uint32_t>(i)) % 26);
        if (s.size() < length)
            s += ' ';
    }
    return s;
}

// An arrow pointer, black with a white edge, its tip at (x, y).
void Pointer(Canvas& c, int x, int y)
{
    // Row r is r / 2 + 2 pixels wide: two in row 0, nine in row 15.
    for (int r = 0; r < 16; ++r)
        for (int col = 0; col <= r / 2 + 1 && col < 10; ++col) {
            const bool edge = col == 0 || col == r / 2 + 1 || r == 15;
            c.Put(x + col, y + r, edge ? Rgb(255, 255, 255) : Rgb(0, 0, 0));
        }
}

void Window(Canvas& c, int x, int y, int w, int h, const char* title, uint32_t seed)
{
    // The border is a box one pixel larger on each side; the title bar and body painted later
    // cover all but its rim.
    c.Box(x - 1, y - 1, w + 2, h + 2, Rgb(90, 90, 90));
    for (int j = 0; j < 22; ++j)
        c.Box(x, y + j, w, 1, Rgb(60 + j * 2, 90 + j * 3, 160 + j * 2));
    Text(c, x + 8, y + 5, title, Rgb(255, 255, 255));
    c.Box(x, y + 22, w, h - 22, Rgb(246, 245, 244));
    // The words are seeded by line and not by position, so the contents stay the same while the
    // window moves.
    for (int line = 0; 30 + line * 16 < h - 8; ++line)
        Text(c, x + 8, y + 28 + line * 16, Words(seed + static_cast<uint32_t>(line), static_cast<size_t>((w - 16) / GLYPH_W)), Rgb(30, 30, 30));
}

void Wallpaper(Canvas& c)
{
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x)
            c.px[static_cast<size_t>(y) * c.width + x] =
                Rgb(40 + static_cast<int>(x * 60 / c.width), 70 + static_cast<int>(y * 90 / c.height), 120 + static_cast<int>((x + y) * 50 / (c.width + c.height)));
    for (int i = 0; i < 5; ++i) {  // desktop icons with their names
        c.Box(20, 20 + i * 70, 40, 40, Rgb(200 - i * 20, 160, 60 + i * 30));
        Text(c, 12, 64 + i * 70, Words(50u + static_cast<uint32_t>(i), 7), Rgb(255, 255, 255));
    }
}

// Smooth colour with a soft blob and per-pixel noise, at (x, y) of a picture moved by shift.
uint32_t Photo(int x, int y, int shift, uint32_t w, uint32_t h, uint32_t noiseSeed)
{
    // Adding shift to x, here and in the noise, moves the picture to the left as shift grows. With
    // the same noiseSeed a pixel at x with shift 2 equals the one at x + 2 with shift 0.
    const double fx = (x + shift) / static_cast<double>(w), fy = y / static_cast<double>(h);
    const double blob = std::exp(-((fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4)) * 8.0);
    const uint32_t n = Hash(static_cast<uint32_t>(x + shift) * 7919u + static_cast<uint32_t>(y) * 104729u + noiseSeed);
    // Three separate groups of four bits give each channel its own noise from -8 to 7.
    const int nr = static_cast<int>(n & 15) - 8, ng = static_cast<int>((n >> 4) & 15) - 8, nb = static_cast<int>((n >> 8) & 15) - 8;
    return Rgb(static_cast<int>(90 + 100 * fx + 60 * blob) + nr, static_cast<int>(120 + 60 * std::sin(fy * 3 + fx) + 50 * blob) + ng,
               static_cast<int>(80 + 120 * fy - 40 * blob) + nb);
}

void Draw(Canvas& c, Kind kind, int frame)
{
    // Later calls cover earlier ones, so backgrounds come first and the pointer, where a scene has
    // one, comes last.
    const int w = static_cast<int>(c.width), h = static_cast<int>(c.height);
    switch (kind) {
    case Kind::TYPING: {
        c.Box(0, 0, w, h, Rgb(255, 255, 255));
        for (int j = 0; j < 24; ++j)
            c.Box(0, j, w, 1, Rgb(222 - j, 222 - j, 222 - j));
        Text(c, 10, 6, "notes.txt - Editor", Rgb(20, 20, 20));
        c.Box(0, 24, w, 20, Rgb(240, 240, 240));
        Text(c, 8, 28, "File  Edit  View  Help", Rgb(40, 40, 40));
        c.Box(0, 44, 34, h - 44, Rgb(236, 236, 236));
        const int perLine = std::max(8, (w - 50) / GLYPH_W);
        const int lines = (h - 56) / 16;
        for (int line = 0; line < lines; ++line)
            Text(c, 4, 50 + line * 16, std::to_string(line + 1), Rgb(140, 140, 140));
        for (int line = 0; line < lines / 3; ++line)  // text already there
            Text(c, 40, 50 + line * 16, Words(7u + static_cast<uint32_t>(line), static_cast<size_t>(perLine - 4)), Rgb(0, 0, 0));
        // About five characters a second, a pause between sentences.
        const int typed = frame * 5 / 11 - (frame / 40) * 6;
        // The same seed gives the same text for each frame, so characters already typed don't
        // change. typed must not exceed these 4000 characters; it grows by about 12 in 40 frames,
        // which lasts for some 13,000 frames.
        const std::string text = Words(99, 4000);
        int line = lines / 3, col = 0;
        // The canvas starts empty for each frame, so the whole typed text is set again, and line
        // and col end at the caret.
        for (int i = 0; i < std::max(0, typed); ++i) {
            Glyph(c, 40 + col * GLYPH_W, 50 + line * 16, text[static_cast<size_t>(i)], Rgb(0, 0, 0));
            if (++col == perLine - 4) {
                col = 0;
                // After the last row the typing returns to the first row below the text already
                // there. With 20 lines, rows 0 to 5 are filled beforehand and typing uses 6 to 19.
                line = line + 1 < lines ? line + 1 : lines / 3;
            }
        }
        // Shown for six frames and hidden for six, but an odd typed count shows it regardless:
        // frame 6 has typed 2 and no caret, frame 7 has typed 3 and a caret.
        if ((frame / 6) % 2 == 0 || typed % 2 == 1)  // the caret blinks while the typing rests
            c.Box(40 + col * GLYPH_W, 51 + line * 16, 1, 13, Rgb(0, 0, 0));
        Pointer(c, w * 2 / 3, h / 2);
        break;
    }
    case Kind::TYPING_PLAIN:
    case Kind::TYPING_ANTIALIASED: {
        const bool aa = kind == Kind::TYPING_ANTIALIASED;
        c.Box(0, 0, w, h, Rgb(255, 255, 255));
        c.Box(0, h - 20, w, 20, Rgb(128, 128, 128));  // the status bar
        const int perLine = std::max(8, (w - 40) / GLYPH_W);
        // At least one line, because the wrap below divides by this number.
        const int lines = std::max(1, (h - 40) / 16);
        const int typed = frame * 5 / 11 - (frame / 40) * 6;
        const std::string text = Words(77, 4000);
        int line = 0, col = 0;
        for (int i = 0; i < std::max(0, typed); ++i) {
            // Without anti-aliasing only full ink reaches the page, so no greys join the white,
            // the black and the status bar.
            ShadedGlyph(c, 20 + col * GLYPH_W, 12 + line * 16, text[static_cast<size_t>(i)], Rgb(0, 0, 0), aa);
            if (++col == perLine) {
                col = 0;
                line = (line + 1) % lines;
            }
        }
        if ((frame / 6) % 2 == 0 || typed % 2 == 1)
            c.Box(20 + col * GLYPH_W, 13 + line * 16, 1, 13, Rgb(0, 0, 0));
        break;
    }
    case Kind::SCROLLING_LINES: {
        // A line every half second while reading, now and then a pause of two seconds.
        const int steps = frame / 6 - frame / 48 * 4;
        c.Box(0, 0, w, h, Rgb(255, 255, 255));
        for (int line = 0; line * 16 < h + 16; ++line) {
            // Words and colour follow the row's number in the document, so a row keeps its look as
            // it moves up the screen.
            const int doc = line + steps;
            // Up to 29 characters are taken off for a ragged right margin. The subtraction is
            // unsigned, so the page must hold at least 29 characters, which means w of 243 or
            // more.
            ShadedText(c, 20, 8 + line * 16, Words(3000u + static_cast<uint32_t>(doc), static_cast<size_t>((w - 40) / GLYPH_W) - static_cast<size_t>(Hash(static_cast<uint32_t>(doc)) % 30)),
                       doc % 9 == 0 ? Rgb(20, 60, 140) : Rgb(0, 0, 0));
        }
        Pointer(c, w / 2, h / 2);
        break;
    }
    case Kind::SCROLLING:
    case Kind::SMOOTH: {
        // Counted in document rows, 54 being three lines of 18. The smooth kind goes 0, 13, 26,
        // 39, 52, rests there up to frame 9 and stands at 54 in frame 10.
        int scroll;
        if (kind == Kind::SCROLLING) {
            // Three notches of three lines each, a quarter second apart, then two seconds to read.
            const int rounds = frame / 30, within = frame % 30;
            // Frames 0 to 2 give 54, 3 to 5 give 108, 6 to 29 give 162, and frame 30 starts the
            // next round at 216.
            scroll = (rounds * 3 + std::min(within / 3 + 1, 3)) * 54;
        } else {
            // A notch eased over four ticks, a rest of six.
            scroll = frame / 10 * 54 + std::min(frame % 10, 4) * 13;
        }
        c.Box(0, 0, w, h, Rgb(255, 255, 255));
        for (int y = 0; y < h - 40; ++y) {
            const int doc = y + scroll;  // the document's row shown here
            const int block = doc / 396, inBlock = doc % 396;  // 22 lines of 18 rows
            if (inBlock >= 300 && inBlock < 380 && block % 3 == 2) {  // a picture now and then
                for (int x = 60; x < std::min(w - 60, 60 + 300); ++x)
                    c.Put(x, 40 + y, Photo(x, inBlock, block * 50, 300, 80, 3));
            } else if (inBlock % 18 >= 3 && inBlock % 18 < 16 && inBlock < 288) {
                const int line = doc / 18;
                const bool heading = inBlock < 18;
                const std::string s = Words(1000u + static_cast<uint32_t>(line), static_cast<size_t>((w - 80) / GLYPH_W));
                for (size_t i = 0; i < s.size(); ++i) {
                    // Rows of glyphs drawn one screen row at a time: draw the glyph's row.
                    Canvas cell(GLYPH_W, GLYPH_H, Rgb(255, 255, 255));
                    // The glyph is drawn whole and one row of it copied, so a scroll offset can
                    // cut a line of text at any height.
                    Glyph(cell, 0, 0, s[i], heading ? Rgb(20, 60, 140) : Rgb(20, 20, 20));
                    const int gy = inBlock % 18 - 3;
                    for (int gx = 0; gx < GLYPH_W; ++gx)
                        c.Put(40 + static_cast<int>(i) * GLYPH_W + gx, 40 + y, cell.Get(gx, gy));
                }
            }
        }
        for (int j = 0; j < 40; ++j)
            c.Box(0, j, w, 1, Rgb(230 - j, 232 - j, 236 - j));
        Text(c, 12, 14, "https://example.org/manual/chapter-3", Rgb(30, 30, 30));
        c.Box(w - 12, 40, 12, h - 40, Rgb(235, 235, 235));
        // The thumb moves one pixel for twelve document rows and starts again at the top when it
        // runs out of track. The max keeps the divisor above zero in a low region.
        c.Box(w - 10, 42 + (scroll / 12) % std::max(1, h - 120), 8, 60, Rgb(150, 150, 150));
        Pointer(c, w - 30, h / 2);
        break;
    }
    case Kind::DRAGGING: {
        Wallpaper(c);
        // Dragged for most of the recording, resting now and then.
        const int moving = frame - frame / 12 * 3;
        const int ww = w / 2, wh = h / 2;
        // The remainder sends the window back to its start after a full run. x stays below w - ww
        // + 20, so the window may hang a little over the right edge, where drawing is clipped.
        const int x = 80 + (moving * 6) % std::max(1, w - ww - 60), y = 30 + (moving * 2) % std::max(1, h - wh - 40);
        Window(c, x, y, ww, wh, "Files", 300);
        Pointer(c, x + ww / 2, y + 10);
        break;
    }
    case Kind::VIDEO: {
        c.Box(0, 0, w, h, Rgb(250, 250, 250));
        for (int line = 0; 60 + line * 16 < h; ++line)
            Text(c, 20, 60 + line * 16, Words(500u + static_cast<uint32_t>(line), static_cast<size_t>((w - 40) / GLYPH_W)), Rgb(20, 20, 20));
        // The picture is 16 by 9: a width of 640 gives 256 by 144. The dark box around it leaves
        // 22 rows below for the progress bar.
        const int vw = w * 2 / 5, vh = vw * 9 / 16, vx = w / 2, vy = 70;
        c.Box(vx - 4, vy - 4, vw + 8, vh + 26, Rgb(20, 20, 20));
        // The picture pans three pixels a frame and the noise is seeded by the frame, so the noise
        // is new each time and doesn't travel with the picture.
        for (int y = 0; y < vh; ++y)
            for (int x = 0; x < vw; ++x)
                c.Put(vx + x, vy + y, Photo(x, y, frame * 3, static_cast<uint32_t>(vw), static_cast<uint32_t>(vh), static_cast<uint32_t>(frame)));
        c.Box(vx, vy + vh + 8, vw * frame / 200, 4, Rgb(220, 30, 30));  // the progress bar
        Pointer(c, w / 5, h - 60);
        break;
    }
    case Kind::PHOTO: {
        // The noise seed is fixed here, so pointer aside, each frame is the one before moved two
        // columns left with two new columns at the right.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                c.Put(x, y, Photo(x, y, frame * 2, c.width, c.height, 11));
        Pointer(c, w / 3, h / 3);
        break;
    }
    }
}

}  // namespace

const std::vector<Kind>& AllKinds()
{
    // Built on the first call and kept, so the reference stays valid. A new kind must be added
    // here by hand, and to Name and Draw.
    static const std::vector<Kind> kinds = {Kind::TYPING, Kind::SCROLLING, Kind::SMOOTH, Kind::DRAGGING, Kind::VIDEO, Kind::PHOTO,
                                            Kind::TYPING_PLAIN, Kind::TYPING_ANTIALIASED, Kind::SCROLLING_LINES};
    return kinds;
}

const char* Name(Kind kind)
{
    switch (kind) {
    case Kind::TYPING: return "typing";
    case Kind::SCROLLING: return "scrolling";
    case Kind::SMOOTH: return "smooth-scrolling";
    case Kind::DRAGGING: return "dragging";
    case Kind::VIDEO: return "video";
    case Kind::PHOTO: return "photo";
    case Kind::TYPING_PLAIN: return "typing-plain";
    case Kind::TYPING_ANTIALIASED: return "typing-antialiased";
    case Kind::SCROLLING_LINES: return "scrolling-lines";
    }
    // Reached only by a value outside the enum. With no default case above, a compiler can warn
    // when a kind has no name.
    return "?";
}

BitmapPixels Recording::Grab(size_t i) const
{
    BitmapPixels b;
    b.width = static_cast<int>(width);
    b.height = static_cast<int>(height);
    b.bitsPerPixel = 32;
    // Points into grabs without copying, so the result is good only while this recording lives and
    // its grabs stay unchanged. The index isn't checked.
    b.rows = grabs[i].data();
    b.stride = static_cast<size_t>(width) * 4;
    return b;
}

CxImage Recording::Frame(size_t i) const
{
    CxImage image;
    // The conversion is done anew on each call, so keep the image if it is needed more than once.
    const BitmapPixels b = Grab(i);
    image.CreateFromBitmap(&b);
    image.DecreaseBpp(8, false, nullptr, 0);
    return image;
}

Recording Generate(Kind kind, uint32_t width, uint32_t height, int frames)
{
    Recording r;
    r.kind = kind;
    r.width = width;
    r.height = height;
    int64_t time = 0;
    for (int f = 0; f < frames; ++f) {
        Canvas c(width, height, 0);
        Draw(c, kind, f);
        std::vector<uint8_t> grab(static_cast<size_t>(width) * height * 4);
        // Shifting the bytes out gives blue, green, red, 0xFF in memory whatever the byte order of
        // the machine.
        for (size_t i = 0; i < c.px.size(); ++i) {
            grab[4 * i + 0] = static_cast<uint8_t>(c.px[i]);
            grab[4 * i + 1] = static_cast<uint8_t>(c.px[i] >> 8);
            grab[4 * i + 2] = static_cast<uint8_t>(c.px[i] >> 16);
            grab[4 * i + 3] = 0xFF;
        }
        r.grabs.push_back(std::move(grab));
        // Stored before the step is added, so the first frame is at 0 and a step of 77 to 83 ms
        // shows up in the next frame's time.
        r.timesMs.push_back(time);
        // 80 ms ticks a few ms off, a late one now and then, and one dropped.
        time += 80 + static_cast<int64_t>(Hash(static_cast<uint32_t>(f)) % 7) - 3;
        // After frames 36, 73, 110 and so on the step becomes 122 to 128 ms.
        if (f % 37 == 36)
            time += 45;
        // Happens once, halfway: the frame after it comes two ticks later, as if one between them
        // had been lost.
        if (f == frames / 2)
            time += 80;
    }
    return r;
}

}  // namespace recordings
