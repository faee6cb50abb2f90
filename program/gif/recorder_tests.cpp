// The recording's parts that need no window: the cursor blend, the frame list
// with its limit and memory budget, the budget's sources.
#include "gif/recorder.h"

#include "capture/state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// A grab of width x height, every pixel blue 10, green 20, red 30, fourth byte 77.
struct Grab {
    // Owns the memory that pixels.data points into. A copied Grab would still point at the bytes
    // of the one it was copied from, so the tests build each Grab in place and pass only its
    // pixels on.
    std::vector<uint8_t> bytes;
    ScreenPixels pixels;
    Grab(int width, int height, size_t padding = 0)
    {
        pixels.width = width;
        pixels.height = height;
        // Padding makes the stride differ from width * 4, so code that steps by the width alone
        // lands on wrong pixels. With width 5 and padding 8 a row is 5 * 4 + 8 = 28 bytes, and its
        // bytes 20 to 27 are padding.
        pixels.stride = static_cast<size_t>(width) * 4 + padding;
        bytes.assign(pixels.stride * static_cast<size_t>(height), 0xEE);  // padding shows as 0xEE
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &bytes[static_cast<size_t>(y) * pixels.stride + static_cast<size_t>(x) * 4];
                // The four values differ from each other, so a mixed-up channel shows as a wrong
                // number and not as a lucky match.
                p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 77;
            }
        // Taken after assign, which allocates the buffer; a pointer fetched earlier would not
        // point at these bytes.
        pixels.data = bytes.data();
    }
    const uint8_t* At(int x, int y) const { return &bytes[static_cast<size_t>(y) * pixels.stride + static_cast<size_t>(x) * 4]; }
    // Compares values and not writes: a blend that happens to yield 10, 20, 30, 77 again counts as
    // untouched. With the opaque white cursor this can't happen, since the colours it covers
    // become 255.
    bool Untouched(int x, int y) const
    {
        const uint8_t* p = At(x, y);
        return p[0] == 10 && p[1] == 20 && p[2] == 30 && p[3] == 77;
    }
};

// A 3 x 2 cursor of opaque white with its hot spot at (1, 1).
CursorImage OpaqueCursor(int x, int y)
{
    CursorImage cursor;
    cursor.x = x;
    cursor.y = y;
    // A hot spot other than (0, 0) makes a blend that forgets to subtract it land one pixel too
    // far right and down, which the placement pictures show.
    cursor.hotX = 1;
    cursor.hotY = 1;
    cursor.width = 3;
    cursor.height = 2;
    cursor.argb.assign(6, 0xFFFFFFFF);
    return cursor;
}

// Which pixels of a grab the cursor changed, as a picture: '#' changed, '.' untouched.
std::vector<std::string> Touched(const Grab& grab)
{
    // The rows run in the grab's own row order, one character a pixel, so a failed comparison
    // prints both pictures in a form that can be read at a glance.
    std::vector<std::string> rows;
    for (int y = 0; y < grab.pixels.height; ++y) {
        std::string row;
        for (int x = 0; x < grab.pixels.width; ++x)
            row += grab.Untouched(x, y) ? '.' : '#';
        rows.push_back(row);
    }
    return rows;
}

struct PlacementCase {
    const char* name;
    int cursorX, cursorY;  // pointer position on the screen
    int originX, originY;  // the region's corner on the screen
    // One string for each of the 4 rows of the grab, each 5 characters wide, in the form Touched
    // returns.
    std::vector<std::string> expected;
};

class CursorPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(CursorPlacement, LandsAtPositionMinusHotSpotMinusOriginClippedToTheGrab)
{
    const PlacementCase& c = GetParam();
    Grab grab(5, 4, 8);
    // The picture's corner is pointer - hot spot - origin. "Inside" gives 102 - 1 - 100 = 1 and
    // 202 - 1 - 200 = 1, so columns 1 to 3 and rows 1 to 2 change. "LeftEdge" gives 100 - 1 - 100
    // = -1: the first picture column falls off and two remain, in columns 0 and 1.
    BlendCursor(grab.pixels, OpaqueCursor(c.cursorX, c.cursorY), c.originX, c.originY);
    EXPECT_EQ(Touched(grab), c.expected);
    // Five pixels of 4 bytes end at byte 20, so the inner loop covers just the padding. A picture
    // clipped wrongly at the right edge would show up here even if the visible pixels were right.
    for (int y = 0; y < 4; ++y)  // the row padding is never written
        for (size_t i = 20; i < grab.pixels.stride; ++i)
            EXPECT_EQ(grab.bytes[static_cast<size_t>(y) * grab.pixels.stride + i], 0xEE);
}

// The region's corner sits at (100, 200) on the screen; the picture covers
// pointer - (1, 1) .. pointer + (1, 0).
INSTANTIATE_TEST_SUITE_P(
    Edges, CursorPlacement,
    ::testing::Values(
        PlacementCase{"Inside", 102, 202, 100, 200, {".....", ".###.", ".###.", "....."}},
        PlacementCase{"LeftEdge", 100, 202, 100, 200, {".....", "##...", "##...", "....."}},
        PlacementCase{"RightEdge", 104, 202, 100, 200, {".....", "...##", "...##", "....."}},
        PlacementCase{"TopEdge", 102, 200, 100, 200, {".###.", ".....", ".....", "....."}},
        PlacementCase{"BottomEdge", 102, 204, 100, 200, {".....", ".....", ".....", ".###."}},
        PlacementCase{"TopLeftCorner", 100, 200, 100, 200, {"##...", ".....", ".....", "....."}},
        PlacementCase{"BottomRightCorner", 105, 204, 100, 200, {".....", ".....", ".....", "....#"}},
        PlacementCase{"WhollyLeft", 98, 202, 100, 200, {".....", ".....", ".....", "....."}},
        PlacementCase{"WhollyRight", 106, 202, 100, 200, {".....", ".....", ".....", "....."}},
        PlacementCase{"WhollyAbove", 102, 199, 100, 200, {".....", ".....", ".....", "....."}},
        PlacementCase{"WhollyBelow", 102, 205, 100, 200, {".....", ".....", ".....", "....."}},
        PlacementCase{"FarAway", -2000000000, 2000000000, 100, 200, {".....", ".....", ".....", "....."}},
        PlacementCase{"RegionAtOrigin", 2, 2, 0, 0, {".....", ".###.", ".###.", "....."}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(BlendCursor, MixesPremultipliedColourOverTheGrab)
{
    Grab grab(4, 1);
    // Position and hot spot are left at their defaults; the expected values below rely on these
    // putting the picture's first pixel at (0, 0) of the grab.
    CursorImage cursor;
    cursor.width = 4;
    cursor.height = 1;
    cursor.argb = {
        0x00000000,  // fully transparent: the grab shows
        0x80402010,  // half alpha, premultiplied: red 0x40, green 0x20, blue 0x10
        0xFF000000,  // opaque black
        0x00FFFFFF,  // no alpha but colour (additive): the sum is capped at 255
    };
    // The picture's words hold alpha, red, green, blue from the top byte down, while the grab
    // holds blue first. For the second pixel a is 0x80 = 128, so 255 - a = 127: blue 16 + 4 = 20,
    // green 32 + 9 = 41, red 64 + 14 = 78.
    BlendCursor(grab.pixels, cursor, 0, 0);
    // blue, green, red of each pixel; out = src + dst * (255 - a) / 255, rounded down
    const uint8_t expected[4][3] = {
        {10, 20, 30},
        {0x10 + 10 * 127 / 255, 0x20 + 20 * 127 / 255, 0x40 + 30 * 127 / 255},
        {0, 0, 0},
        {255, 255, 255},
    };
    for (int x = 0; x < 4; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(grab.At(x, 0)[0], expected[x][0]);
        EXPECT_EQ(grab.At(x, 0)[1], expected[x][1]);
        EXPECT_EQ(grab.At(x, 0)[2], expected[x][2]);
        EXPECT_EQ(grab.At(x, 0)[3], 77) << "the fourth byte is left alone";
    }
    // A literal beside the computed table pins the rounding: to the nearest it would be 0x10 + 5.
    EXPECT_EQ(grab.At(1, 0)[0], 0x10 + 4);  // 10 * 127 / 255 = 4.98, rounded down
}

TEST(BlendCursor, UsesThePictureRowByRow)
{
    // A 2 x 2 picture with four different colours catches swapped rows or columns.
    Grab grab(2, 2);
    CursorImage cursor;
    cursor.width = 2;
    cursor.height = 2;
    // Alpha 0xFF makes each result equal to its source, so the numbers tell which picture pixel
    // landed where. The third word belongs to column 0 of row 1; with rows and columns swapped,
    // 0x04 and 0x07 would change places.
    cursor.argb = {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C};
    BlendCursor(grab.pixels, cursor, 0, 0);
    EXPECT_EQ(grab.At(0, 0)[2], 0x01);
    EXPECT_EQ(grab.At(1, 0)[2], 0x04);
    EXPECT_EQ(grab.At(0, 1)[2], 0x07);
    EXPECT_EQ(grab.At(1, 1)[0], 0x0C);
}

TEST(BlendCursor, NoPictureOrNoGrabDrawsNothing)
{
    Grab grab(2, 2);
    CursorImage none;  // what a failed query leaves
    BlendCursor(grab.pixels, none, 0, 0);
    EXPECT_EQ(Touched(grab), (std::vector<std::string>{"..", ".."}));

    CursorImage short_ = OpaqueCursor(1, 1);
    // The size still says 3 x 2 = 6 pixels, so a blend that believed it would read one word past
    // the end of the vector.
    short_.argb.resize(5);  // fewer pixels than its size says
    BlendCursor(grab.pixels, short_, 0, 0);
    EXPECT_EQ(Touched(grab), (std::vector<std::string>{"..", ".."}));

    ScreenPixels empty;
    BlendCursor(empty, OpaqueCursor(1, 1), 0, 0);  // must not crash
}

// ---- the frame list ---------------------------------------------------------

CxImage Frame(uint32_t width, uint32_t height, uint8_t index)
{
    CxImage image;
    image.Create(width, height, 8);
    // GetBits(y) yields the start of row y. One palette index fills the whole frame, so a test can
    // tell frames apart by reading a single pixel.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.GetBits(y)[x] = index;
    image.SetFrameDelay(GIF_FRAME_DELAY);
    return image;
}

class FrameList : public ::testing::Test {
protected:
    // The frame list is global and outlives each test. Emptying it here keeps frames from leaking
    // into the next test; it also leaves a budget of 0, so a test must call ResetFrames with its
    // own budget before it can store anything.
    void TearDown() override { ResetFrames(0); }
};

TEST_F(FrameList, StoresFullCopiesInOrderAndReleasesThem)
{
    // The largest budget takes memory out of play, so a refusal could only come from the list
    // itself.
    ResetFrames(UINT64_MAX);
    // The frame passed in is a temporary that dies at the end of the statement, so what the list
    // holds must not depend on it. The index i marks the order.
    for (uint8_t i = 0; i < 3; ++i)
        ASSERT_EQ(StoreFrame(Frame(4, 3, i)), FrameStore::STORED);
    ASSERT_EQ(g_frameCount, 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(g_frames[i], nullptr);
        // Row 2, column 3 is the far corner of a 4 x 3 frame, so a copy that stopped early would
        // show here.
        EXPECT_EQ(g_frames[i]->GetBits(2)[3], i);
        EXPECT_EQ(g_frames[i]->GetFrameDelay(), GIF_FRAME_DELAY);
    }
    EXPECT_EQ(g_frames[3], nullptr);

    ReleaseFrames();
    EXPECT_EQ(g_frameCount, 3) << "Done keeps the count until the next Start";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g_frames[i], nullptr);

    ResetFrames(UINT64_MAX);
    EXPECT_EQ(g_frameCount, 0);
    EXPECT_EQ(StoreFrame(Frame(4, 3, 9)), FrameStore::STORED);
    EXPECT_EQ(g_frames[0]->GetBits(0)[0], 9);
}

TEST_F(FrameList, TheLimitStoresTheLastFrameAndRefusesMore)
{
    ResetFrames(UINT64_MAX);
    // One tiny image is stored again and again to keep the memory small. The loop starts at 1 and
    // so stores GIF_FRAME_LIMIT - 1 frames, leaving room for just one more.
    const CxImage one = Frame(1, 1, 0);
    for (int i = 1; i < GIF_FRAME_LIMIT; ++i)
        ASSERT_EQ(StoreFrame(one), FrameStore::STORED) << i;
    // LIMIT_REACHED still means stored: the count rises to the limit with this frame. The next
    // call gets LIST_FULL and changes nothing.
    EXPECT_EQ(StoreFrame(one), FrameStore::LIMIT_REACHED);
    EXPECT_EQ(g_frameCount, GIF_FRAME_LIMIT);
    EXPECT_EQ(StoreFrame(one), FrameStore::LIST_FULL);
    EXPECT_EQ(g_frameCount, GIF_FRAME_LIMIT);
    EXPECT_EQ(g_frames[GIF_FRAME_LIMIT], nullptr);
    EXPECT_LT(GIF_FRAME_LIMIT, FRAME_CAPACITY);
}

TEST_F(FrameList, AFrameThatWouldPassTheBudgetIsNotStored)
{
    const CxImage frame = Frame(16, 16, 1);
    const uint64_t bytes = FrameMemoryBytes(frame);
    // Room for three and a half frames: the fourth would bring the total to 4 * bytes and must be
    // refused, though half a frame is still free.
    ResetFrames(3 * bytes + bytes / 2);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(StoreFrame(frame), FrameStore::STORED);
    EXPECT_EQ(StoreFrame(frame), FrameStore::OVER_BUDGET);
    EXPECT_EQ(g_frameCount, 3);
    EXPECT_EQ(g_frames[3], nullptr);

    // Releasing gives the memory back to the account.
    ResetFrames(3 * bytes);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(StoreFrame(frame), FrameStore::STORED) << "exactly at the budget is allowed";
    EXPECT_EQ(StoreFrame(frame), FrameStore::OVER_BUDGET);

    // With no budget at all even the first frame is refused.
    ResetFrames(0);
    EXPECT_EQ(StoreFrame(frame), FrameStore::OVER_BUDGET);
}

TEST_F(FrameList, AFrameOfAnotherSizeIsNotStored)
{
    ResetFrames(UINT64_MAX);
    ASSERT_EQ(StoreFrame(Frame(4, 3, 0)), FrameStore::STORED);
    // 3 x 4 has as many pixels as 4 x 3, so comparing pixel counts would not notice the change.
    // The matching frame after it shows that a refusal leaves the list usable.
    EXPECT_EQ(StoreFrame(Frame(3, 4, 0)), FrameStore::SIZE_CHANGED);
    EXPECT_EQ(StoreFrame(Frame(4, 3, 0)), FrameStore::STORED);
    EXPECT_EQ(g_frameCount, 2);
}

TEST_F(FrameList, AFrameIsReducedToTheFixedPaletteWithTheRecordersSettings)
{
    ResetFrames(UINT64_MAX);
    CxImage work;
    work.Create(3, 2, 24);
    uint8_t* bottom = work.GetBits(1);
    bottom[0] = 0, bottom[1] = 0, bottom[2] = 0xFE;  // blue, green, red: entry 40 of the palette
    // Values unlike the recorder's own, so the checks below prove that they are replaced and not
    // carried over from the work image.
    work.SetFrameDelay(7);
    work.SetDisposalMethod(3);
    ASSERT_EQ(StoreReducedFrame(work), FrameStore::STORED);
    ASSERT_EQ(g_frameCount, 1);
    const CxImage& frame = *g_frames[0];
    EXPECT_EQ(frame.GetBpp(), 8u);
    EXPECT_EQ(frame.GetBits(1)[0], 40);
    EXPECT_EQ(frame.GetFrameDelay(), GIF_FRAME_DELAY);
    EXPECT_EQ(frame.GetDisposalMethod(), 0);
    EXPECT_EQ(frame.GetTransIndex(), -1);
}

TEST_F(FrameList, AFrameThatCannotBeReducedIsNotStored)
{
    ResetFrames(UINT64_MAX);
    CxImage fourBit;  // below 8 bits: the reduction refuses it
    fourBit.Create(4, 4, 4);
    EXPECT_EQ(StoreReducedFrame(fourBit), FrameStore::NOT_REDUCED);
    CxImage empty;
    EXPECT_EQ(StoreReducedFrame(empty), FrameStore::NOT_REDUCED);
    EXPECT_EQ(g_frameCount, 0);
    EXPECT_EQ(g_frames[0], nullptr);
}

TEST(FrameMemory, CountsPixelsPaletteAndHeader)
{
    // Rows are padded to 4 bytes, so the single pixel takes 4. Palette and header are the same
    // size in both images and cancel out in the difference.
    const CxImage small = Frame(1, 1, 0), large = Frame(100, 10, 0);
    // 100 x 10 at one byte a pixel: 1000 bytes more than 1 x 1 (a row of 4 bytes).
    EXPECT_EQ(FrameMemoryBytes(large) - FrameMemoryBytes(small), 1000u - 4u);
    // A 40-byte bitmap header, 256 palette entries of 4 bytes and one padded row; a lower bound,
    // since the count may include more.
    EXPECT_GE(FrameMemoryBytes(small), 40u + 1024u + 4u);
}

TEST(MemAvailable, ReadsTheKibibytesOfTheLine)
{
    EXPECT_EQ(ParseMemAvailable("MemTotal:       16314752 kB\nMemFree:         1234 kB\nMemAvailable:    8000000 kB\n"),
              8000000ull * 1024);
    // The line needs no line feed at its end. In the cases below 0 stands for "not found or not a
    // number", and the name must start its line.
    EXPECT_EQ(ParseMemAvailable("MemAvailable: 1 kB"), 1024u);
    EXPECT_EQ(ParseMemAvailable("MemTotal: 5 kB\n"), 0u);
    EXPECT_EQ(ParseMemAvailable("XMemAvailable: 5 kB\n"), 0u);
    EXPECT_EQ(ParseMemAvailable("MemAvailable: lots\n"), 0u);
    EXPECT_EQ(ParseMemAvailable(""), 0u);
}

TEST(MemoryBudget, IsHalfOfWhatIsAvailableAndTheEnvironmentCanOnlyLowerIt)
{
    // An inherited value would otherwise pass for the automatic budget that the checks below
    // compare with.
    unsetenv("TARNWICK_GIF_MEMORY_BUDGET");
    const uint64_t automatic = FrameMemoryBudget();
    EXPECT_GT(automatic, 0u);
    EXPECT_LT(automatic, UINT64_MAX);

    setenv("TARNWICK_GIF_MEMORY_BUDGET", "12345", 1);
    EXPECT_EQ(FrameMemoryBudget(), 12345u);
    setenv("TARNWICK_GIF_MEMORY_BUDGET", "18446744073709551615", 1);
    // Available memory moves between two calls, so an exact comparison would fail at random; a
    // quarter more is allowed for.
    EXPECT_LE(FrameMemoryBudget(), automatic + automatic / 4) << "never raised above what the system has";
    // Text that is not wholly a plain number counts as unset: "12x" must not be read as 12.
    for (const char* ignored : {"", "12x", "-5", "lots"}) {
        setenv("TARNWICK_GIF_MEMORY_BUDGET", ignored, 1);
        EXPECT_GT(FrameMemoryBudget(), 12345u) << '"' << ignored << '"';
    }
    unsetenv("TARNWICK_GIF_MEMORY_BUDGET");
}

}  // namespace
