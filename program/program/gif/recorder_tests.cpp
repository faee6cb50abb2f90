// The recording's parts that need no window: the cursor blend, and the frames'
// way to the coding thread and into the file, with its limit and its bound.
#include "program/gif/recorder.h"

#include "program/capture/state.h"
#include "kit/gif/palette.h"
#include "test_support.h"
#include "kit/gif/gifrecover.h"
#include "platform/none/backend_none.h"
#include "platform/recordingjournal.h"
#include "platform/recordingnotetext.h"
#include "program/gif/recovery.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// A grab of width x height, every pixel blue 10, green 20, red 30, fourth byte 77.
struct Grab {
    std::vector<uint8_t> bytes;
    ScreenPixels pixels;
    Grab(int width, int height, size_t padding = 0)
    {
        pixels.width = width;
        pixels.height = height;
        pixels.stride = static_cast<size_t>(width) * 4 + padding;
        bytes.assign(pixels.stride * static_cast<size_t>(height), 0xEE);  // padding shows as 0xEE
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &bytes[static_cast<size_t>(y) * pixels.stride + static_cast<size_t>(x) * 4];
                p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 77;
            }
        pixels.data = bytes.data();
    }
    const uint8_t* At(int x, int y) const { return &bytes[static_cast<size_t>(y) * pixels.stride + static_cast<size_t>(x) * 4]; }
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
    std::vector<std::string> expected;
};

class CursorPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(CursorPlacement, LandsAtPositionMinusHotSpotMinusOriginClippedToTheGrab)
{
    const PlacementCase& c = GetParam();
    Grab grab(5, 4, 8);
    BlendCursor(grab.pixels, OpaqueCursor(c.cursorX, c.cursorY), c.originX, c.originY);
    EXPECT_EQ(Touched(grab), c.expected);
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
    CursorImage cursor;
    cursor.width = 4;
    cursor.height = 1;
    cursor.argb = {
        0x00000000,  // fully transparent: the grab shows
        0x80402010,  // half alpha, premultiplied: red 0x40, green 0x20, blue 0x10
        0xFF000000,  // opaque black
        0x00FFFFFF,  // no alpha but colour (additive): the sum is capped at 255
    };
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
    EXPECT_EQ(grab.At(1, 0)[0], 0x10 + 4);  // 10 * 127 / 255 = 4.98, rounded down
}

TEST(BlendCursor, UsesThePictureRowByRow)
{
    // A 2 x 2 picture with four different colours catches swapped rows or columns.
    Grab grab(2, 2);
    CursorImage cursor;
    cursor.width = 2;
    cursor.height = 2;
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
    short_.argb.resize(5);  // fewer pixels than its size says
    BlendCursor(grab.pixels, short_, 0, 0);
    EXPECT_EQ(Touched(grab), (std::vector<std::string>{"..", ".."}));

    ScreenPixels empty;
    BlendCursor(empty, OpaqueCursor(1, 1), 0, 0);  // must not crash
}

// ---- the frames' way to the file ---------------------------------------------

CxImage Frame(uint32_t width, uint32_t height, uint8_t index)
{
    CxImage image;
    image.Create(width, height, 8);
    image.SetPalette(FixedPalette256Quads.data(), 256);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.GetBits(y)[x] = static_cast<uint8_t>(index + x % 3);
    image.SetFrameDelay(GIF_FRAME_DELAY);
    return image;
}

// Hands a frame over, waiting while the coding thread is behind.
FrameStore StorePatiently(const CxImage& frame)
{
    FrameStore result;
    while ((result = StoreFrame(frame)) == FrameStore::QUEUE_FULL)
        std::this_thread::yield();
    return result;
}

class FrameWay : public ::testing::Test {
protected:
    // The recordings' notes go to a folder of the test's, never the user's.
    void TearDown() override { CompleteRecording(false); }
    std::vector<std::string> Notes() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_state.Path() + "/tarnwick", ec))
            names.push_back(entry.path().filename().string());
        return names;
    }
    testsupport::TempDir m_state;
    // The recordings' notes go to a folder of the test's, never the user's.
    testsupport::ScopedEnv m_stateHome{"XDG_STATE_HOME", m_state.Path().c_str()};
    std::string Path(const char* name) const { return m_dir.File(name); }
    // The names in the folder: no temporary file may be left behind.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir m_dir;
};

TEST_F(FrameWay, TheFileHoldsTheFramesInOrderAsEncodeWouldWriteThem)
{
    const std::string path = Path("three.gif");
    ASSERT_EQ(OpenRecording(path.c_str()), 0);
    EXPECT_TRUE(RecordingPending());
    std::vector<CxImage> frames = {Frame(5, 4, 10), Frame(5, 4, 20), Frame(5, 4, 30)};
    for (const CxImage& f : frames)
        ASSERT_EQ(StorePatiently(f), FrameStore::STORED);
    EXPECT_EQ(g_frameCount, 3);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the chosen file appears whole, at the end";

    EndRecording();
    EXPECT_EQ(StoreFrame(frames[0]), FrameStore::NOT_RECORDING) << "nothing is taken after Done";
    CompleteRecording(false);
    EXPECT_FALSE(RecordingPending());

    std::vector<CxImage*> list = {&frames[0], &frames[1], &frames[2]};
    CxImageGIF gif;
    gif.SetLoops(1);
    gif.SetDisposalMethod(2);
    CxMemFile expected;
    ASSERT_TRUE(gif.Encode(&expected, list.data(), 3, false, false));
    EXPECT_TRUE(testsupport::ReadFileBytes(path) == expected.Data());
    EXPECT_EQ(Listing(), std::vector<std::string>{"three.gif"});
}

TEST_F(FrameWay, EachFrameLastsUntilTheNextOnesTimeAndTheSmallerOptionWritesOnlyChanges)
{
    // Ticks at 0, 80 and, after a late one, 250 ms: the late tick lengthens the frame before it.
    const std::vector<CxImage> frames = {Frame(6, 4, 10), Frame(6, 4, 10), Frame(6, 4, 20)};
    const std::vector<int64_t> times = {1000, 1080, 1250};
    for (const bool smaller : {false, true}) {
        const std::string path = Path(smaller ? "small.gif" : "full.gif");
        RecordingOptions options;
        options.smaller = smaller;
        ASSERT_EQ(OpenRecording(path.c_str(), options), 0);
        EXPECT_EQ(CurrentRecordingOptions().smaller, smaller);
        for (size_t i = 0; i < frames.size(); ++i) {
            FrameStore result;
            while ((result = StoreFrame(frames[i], times[i])) == FrameStore::QUEUE_FULL)
                std::this_thread::yield();
            ASSERT_EQ(result, FrameStore::STORED);
        }
        CompleteRecording(false);
        const testsupport::GifRead gif = testsupport::ReadGifFile(path);
        std::vector<int> delays;
        for (const auto& frame : gif.frames)
            delays.push_back(frame.delay);
        ASSERT_TRUE(gif.ok);
        if (smaller)  // the unchanged second frame lengthens the first
            EXPECT_EQ(delays, (std::vector<int>{25, 8}));
        else
            EXPECT_EQ(delays, (std::vector<int>{8, 17, 8}));
    }
}

TEST_F(FrameWay, TheOldFileStaysUntilTheNewOneIsWholeAndIsThenReplaced)
{
    const std::string path = Path("old.gif");
    std::ofstream(path) << "old picture";
    ASSERT_EQ(OpenRecording(path.c_str()), 0);
    ASSERT_EQ(StorePatiently(Frame(3, 3, 1)), FrameStore::STORED);
    EXPECT_EQ(testsupport::ReadFileBytes(path), std::vector<uint8_t>({'o', 'l', 'd', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}));
    CompleteRecording(false);
    const testsupport::GifRead gif = testsupport::ReadGifFile(path);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), 1u);
    EXPECT_EQ(Listing(), std::vector<std::string>{"old.gif"});
}

TEST_F(FrameWay, ARecordingWithoutFramesLeavesTheOldFileAlone)
{
    const std::string path = Path("kept.gif");
    std::ofstream(path) << "kept";
    ASSERT_EQ(OpenRecording(path.c_str()), 0);
    CompleteRecording(false);
    EXPECT_EQ(testsupport::ReadFileBytes(path).size(), 4u);
    EXPECT_EQ(Listing(), std::vector<std::string>{"kept.gif"});
}

TEST_F(FrameWay, AFolderThatCannotTakeTheFileStartsNothing)
{
    EXPECT_EQ(OpenRecording(Path("missing/x.gif").c_str()), ENOENT);
    EXPECT_FALSE(RecordingPending());
    EXPECT_EQ(StoreFrame(Frame(2, 2, 0)), FrameStore::NOT_RECORDING);
}

TEST_F(FrameWay, TheLimitTakesTheLastFrameAndRefusesMore)
{
    ASSERT_EQ(OpenRecording(Path("limit.gif").c_str()), 0);
    const CxImage one = Frame(1, 1, 0);
    for (int i = 1; i < GIF_FRAME_LIMIT; ++i)
        ASSERT_EQ(StorePatiently(one), FrameStore::STORED) << i;
    EXPECT_EQ(StorePatiently(one), FrameStore::LIMIT_REACHED);
    EXPECT_EQ(g_frameCount, GIF_FRAME_LIMIT);
    EXPECT_EQ(StoreFrame(one), FrameStore::LIST_FULL);
    EXPECT_EQ(g_frameCount, GIF_FRAME_LIMIT);
    EndRecording(RecordingEnd::FRAME_LIMIT);
    EXPECT_TRUE(CompleteRecording(false));
    EXPECT_EQ(testsupport::ReadGifFile(Path("limit.gif")).frames.size(), static_cast<size_t>(GIF_FRAME_LIMIT));
    // Ended without a word from the user: the note says why, and where the file is.
    EXPECT_NE(LastRecordingNote().find("limit of 19999 frames"), wxString::npos) << LastRecordingNote();
    EXPECT_NE(LastRecordingNote().find(wxString::FromUTF8(Path("limit.gif").c_str())), wxString::npos);
}

TEST_F(FrameWay, AFrameOfAnotherSizeIsNotStored)
{
    ASSERT_EQ(OpenRecording(Path("size.gif").c_str()), 0);
    ASSERT_EQ(StorePatiently(Frame(4, 3, 0)), FrameStore::STORED);
    EXPECT_EQ(StoreFrame(Frame(3, 4, 0)), FrameStore::SIZE_CHANGED);
    EXPECT_EQ(StorePatiently(Frame(4, 3, 0)), FrameStore::STORED);
    EXPECT_EQ(g_frameCount, 2);
}

TEST_F(FrameWay, FramesBeyondWhatTheCoderHoldsAreDroppedNotKept)
{
    // Large noisy frames handed over as fast as they can be copied: coding is slower.
    CxImage big;
    big.Create(1200, 900, 8);
    big.SetPalette(FixedPalette256Quads.data(), 256);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < 900; ++y)
        for (uint32_t x = 0; x < 1200; ++x)
            big.GetBits(y)[x] = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    ASSERT_EQ(OpenRecording(Path("fast.gif").c_str()), 0);
    int stored = 0, dropped = 0;
    for (int i = 0; i < 60; ++i) {
        const FrameStore result = StoreFrame(big);
        ASSERT_TRUE(result == FrameStore::STORED || result == FrameStore::QUEUE_FULL);
        (result == FrameStore::STORED ? stored : dropped)++;
        ASSERT_LE(MostFramesHeld(), GIF_QUEUE_DEPTH);
    }
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(DroppedFrames(), dropped);
    EXPECT_EQ(g_frameCount, stored);
    CompleteRecording(false);
    EXPECT_EQ(testsupport::ReadGifFile(Path("fast.gif")).frames.size(), static_cast<size_t>(stored));
    EXPECT_LE(MostFramesHeld(), GIF_QUEUE_DEPTH);
}

TEST_F(FrameWay, AFrameIsReducedToTheFixedPaletteWithTheRecordersSettings)
{
    ASSERT_EQ(OpenRecording(Path("reduced.gif").c_str()), 0);
    CxImage work;
    work.Create(3, 2, 24);
    uint8_t* bottom = work.GetBits(1);
    bottom[0] = 0, bottom[1] = 0, bottom[2] = 0xFE;  // blue, green, red: entry 40 of the palette
    work.SetFrameDelay(7);
    work.SetDisposalMethod(3);
    ASSERT_EQ(StoreReducedFrame(work), FrameStore::STORED);
    EXPECT_EQ(work.GetBpp(), 8u);
    EXPECT_EQ(work.GetFrameDelay(), GIF_FRAME_DELAY);
    EXPECT_EQ(work.GetDisposalMethod(), 0);
    EXPECT_EQ(work.GetTransIndex(), -1);
    CompleteRecording(false);
    const testsupport::GifRead gif = testsupport::ReadGifFile(Path("reduced.gif"));
    ASSERT_TRUE(gif.ok);
    ASSERT_FALSE(gif.frames.empty());
    ASSERT_EQ(gif.frames[0].indices.size(), 6u);
    EXPECT_EQ(gif.frames[0].indices[0], 40) << "top-left pixel: the image's top row is its last stored row";
}

TEST_F(FrameWay, AFrameThatCannotBeReducedIsNotStored)
{
    ASSERT_EQ(OpenRecording(Path("none.gif").c_str()), 0);
    CxImage fourBit;  // below 8 bits: the reduction refuses it
    fourBit.Create(4, 4, 4);
    EXPECT_EQ(StoreReducedFrame(fourBit), FrameStore::NOT_REDUCED);
    CxImage empty;
    EXPECT_EQ(StoreReducedFrame(empty), FrameStore::NOT_REDUCED);
    EXPECT_EQ(g_frameCount, 0);
}

}  // namespace

// ---- a recording that outlives what happens to it ----------------------------

TEST_F(FrameWay, ARunningRecordingIsNotedAndNotTakenForALeftOne)
{
    ASSERT_EQ(OpenRecording(Path("noted.gif").c_str()), 0);
    ASSERT_EQ(Notes().size(), 1u) << "a note for the next start, should this one die";
    EXPECT_TRUE(FindLeftRecordings().empty()) << "held by this process";
    ASSERT_EQ(StorePatiently(Frame(3, 3, 0)), FrameStore::STORED);
    EXPECT_TRUE(CompleteRecording(false));
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(RecoverLeftRecordings(), "");
}

// The process dies mid-recording (SIGKILL: nothing of it runs any more); the next
// start finds the note and completes the file from the frames written whole.
TEST_F(FrameWay, AKilledRecordingIsRecoveredAtTheNextStart)
{
    const std::string path = Path("killed.gif");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (OpenRecording(path.c_str()) != 0)
            _exit(2);
        for (int i = 0; i < 3; ++i)
            StorePatiently(Frame(5, 4, static_cast<uint8_t>(10 * i)));
        // Until the coding thread has written the three frames.
        for (int wait = 0; wait < 5000; ++wait) {
            const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(g_gifStream.TemporaryPath());
            int frames = 0;
            CompleteGifLength(bytes.data(), bytes.size(), &frames);
            if (frames == 3)
                raise(SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    EXPECT_FALSE(testsupport::FileExists(path)) << "the recording never took its name";

    const std::vector<LeftRecording> left = FindLeftRecordings();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].target, path);
    EXPECT_TRUE(testsupport::FileExists(left[0].temporary));

    const wxString told = RecoverLeftRecordings();
    const std::string recovered = Path("killed (recovered).gif");
    EXPECT_NE(told.find("recovered: 3 frames"), wxString::npos) << told;
    EXPECT_NE(told.find(wxString::FromUTF8(recovered.c_str())), wxString::npos) << told;
    const testsupport::GifRead gif = testsupport::ReadGifFile(recovered);
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_EQ(gif.frames[2].indices[0], 20) << "the frames in order";
    EXPECT_EQ(Listing(), std::vector<std::string>{"killed (recovered).gif"}) << "the temporary file is gone";
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(RecoverLeftRecordings(), "") << "once";
}

// A note is a file on disk: what it names is read and removed only when it is a
// temporary file of the recorder's own naming beside the target, a regular file
// of the user's reached without a link. Anything else is left alone, the note set
// aside and told once; the start goes on.
TEST_F(FrameWay, RecoveryTouchesOnlyTheRecordersOwnTemporaryFiles)
{
    // A 1 x 1 GIF cut off before its trailer: one whole frame.
    static const unsigned char cutOff[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // header, screen
                                           0, 0, 0, 0xFF, 0xFF, 0xFF,                            // colour table
                                           0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0};   // the frame
    const std::vector<uint8_t> gif(std::begin(cutOff), std::end(cutOff));
    const std::string folder = m_state.Path() + "/tarnwick";
    mkdir(folder.c_str(), 0700);
    auto note = [&](const std::string& temporary, const std::string& target) {
        std::ofstream(folder + "/recording-999999-1") << RecordingNoteText(temporary, target);
    };
    struct Case {
        const char* what;
        std::string temporary;  // what the note names
        const char* link;       // the temporary name is a link to this file, when given
        const char* told;
    } cases[] = {
        {"an ordinary file", Path("notes.txt"), nullptr, "no temporary file of Tarnwick's"},
        {"a picture of the user's", Path("keep.gif"), nullptr, "no temporary file of Tarnwick's"},
        {"a temporary name that is a link", Path(".shot.gif.AbC123"), "keep.gif", "not a file of yours"},
        {"a temporary name beside another target", Path("sub/.shot.gif.AbC123"), nullptr,
         "no temporary file of Tarnwick's"},
    };
    std::ofstream(Path("notes.txt")) << "my notes";
    testsupport::WriteFileBytes(Path("keep.gif"), gif);
    mkdir(Path("sub").c_str(), 0755);
    testsupport::WriteFileBytes(Path("sub/.shot.gif.AbC123"), gif);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.link) {
            ASSERT_EQ(symlink(Path(c.link).c_str(), c.temporary.c_str()), 0);
        }
        note(c.temporary, Path("shot.gif"));
        const wxString told = RecoverLeftRecordings();
        EXPECT_NE(told.find(c.told), wxString::npos) << told;
        EXPECT_EQ(RecoverLeftRecordings(), "") << "told once";
        EXPECT_EQ(Notes(), std::vector<std::string>{"set-aside-recording-999999-1"});
        EXPECT_FALSE(testsupport::FileExists(Path("shot (recovered).gif")));
        EXPECT_EQ(testsupport::ReadFileBytes(Path("notes.txt")), std::vector<uint8_t>({'m', 'y', ' ', 'n', 'o', 't',
                                                                                        'e', 's'}));
        EXPECT_EQ(testsupport::ReadFileBytes(Path("keep.gif")), gif);
        EXPECT_TRUE(testsupport::FileExists(Path("sub/.shot.gif.AbC123")));
        if (c.link)
            unlink(c.temporary.c_str());
        unlink((folder + "/set-aside-recording-999999-1").c_str());
    }
    // The positive control: the recorder's own temporary file is recovered and removed.
    testsupport::WriteFileBytes(Path(".shot.gif.AbC123"), gif);
    note(Path(".shot.gif.AbC123"), Path("shot.gif"));
    const wxString told = RecoverLeftRecordings();
    EXPECT_NE(told.find("recovered: 1 frames"), wxString::npos) << told;
    const testsupport::GifRead read = testsupport::ReadGifFile(Path("shot (recovered).gif"));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.frames.size(), 1u);
    EXPECT_FALSE(testsupport::FileExists(Path(".shot.gif.AbC123")));
    EXPECT_TRUE(Notes().empty());
}

// A new drag while recording is for the next Start: the recording keeps its region.
TEST_F(FrameWay, ARecordingKeepsItsRegionWhenANewOneIsDragged)
{
    none::SetScreen(64, 64, std::vector<uint8_t>(64 * 64 * 4, 0x80));
    g_region = {2, 2, 8, 6};
    ASSERT_EQ(OpenRecording(Path("region.gif").c_str()), 0);
    EXPECT_EQ(RecordTick(0), FrameStore::STORED);
    g_region = {20, 20, 30, 10};
    EXPECT_EQ(RecordTick(GIF_FRAME_INTERVAL), FrameStore::STORED);
    EXPECT_TRUE(CompleteRecording(false));
    const testsupport::GifRead gif = testsupport::ReadGifFile(Path("region.gif"));
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_EQ(gif.frames[1].width, 8);
    EXPECT_EQ(gif.frames[1].height, 6);
}

// The chosen name cannot be taken at the end (here a folder took it): the whole
// recording stays under a visible name beside it, and the note says where.
TEST_F(FrameWay, ARecordingThatCannotTakeItsNameIsKeptWholeAndTheNoteSaysWhere)
{
    const std::string path = Path("taken.gif");
    ASSERT_EQ(OpenRecording(path.c_str()), 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(StorePatiently(Frame(3, 2, static_cast<uint8_t>(i))), FrameStore::STORED);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    EXPECT_FALSE(CompleteRecording(false));
    const std::string kept = Path("taken (kept).gif");
    const testsupport::GifRead gif = testsupport::ReadGifFile(kept);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), 4u);
    EXPECT_NE(LastRecordingNote().find("Could not save"), wxString::npos) << LastRecordingNote();
    EXPECT_NE(LastRecordingNote().find(wxString::FromUTF8(kept.c_str())), wxString::npos) << LastRecordingNote();
    EXPECT_EQ(Listing(), (std::vector<std::string>{"taken (kept).gif", "taken.gif"}));
    EXPECT_TRUE(Notes().empty());
}

// The folder is deleted under a running recording: noticed at the next tick, and
// the note says what happened.
TEST_F(FrameWay, AFolderDeletedDuringARecordingIsNoticed)
{
    const std::string folder = Path("going");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(OpenRecording((folder + "/clip.gif").c_str()), 0);
    ASSERT_EQ(StorePatiently(Frame(3, 3, 0)), FrameStore::STORED);
    EXPECT_FALSE(RecordingFileLost());
    std::filesystem::remove_all(folder);
    EXPECT_TRUE(RecordingFileLost());
    EndRecording(RecordingEnd::FILE_LOST);
    EXPECT_FALSE(CompleteRecording(false));
    EXPECT_NE(LastRecordingNote().find("deleted during the recording"), wxString::npos) << LastRecordingNote();
}

// ---- the video formats ---------------------------------------------------------

TEST(RecordingFormats, TheDialogOffersTheVideoFormatsAfterTheGifAndTheNameOrFilterChooses)
{
    EXPECT_EQ(RecordingWildcard(), "GIF files (*.gif)|*.gif|WebM video (*.webm)|*.webm|MP4 video (*.mp4)|*.mp4|"
                                   "WebP animation (*.webp)|*.webp");
    const struct {
        const char* path;
        int filter;
        RecordingFormat format;
    } cases[] = {
        {"/t/a.gif", 1, RecordingFormat::GIF},    // the name's extension over the filter
        {"/t/a.webm", 0, RecordingFormat::WEBM},
        {"/t/a.MP4", 0, RecordingFormat::MP4},
        {"/t/a.webp", 9, RecordingFormat::WEBP},
        {"/t/a.png", 3, RecordingFormat::WEBP},   // no recording's extension: the filter
        {"/t/a.png", 2, RecordingFormat::MP4},
        {"/t/a.png", 0, RecordingFormat::GIF},
        {"/t/a.png", 9, RecordingFormat::GIF},    // no such filter
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordingFormatOfChoice(c.path, c.filter), c.format) << c.path << " " << c.filter;
}

TEST_F(FrameWay, AVideoRecordingTakesTheGrabInFullColourAndKeepsItsOwnExtension)
{
    std::vector<uint8_t> bytes(32 * 16 * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    ScreenPixels grab;
    grab.width = 32;
    grab.height = 16;
    grab.stride = 32 * 4;
    grab.data = bytes.data();
    RecordingOptions options;
    options.format = RecordingFormat::WEBM;
    const std::string path = Path("clip.webm");
    ASSERT_EQ(OpenRecording(path.c_str(), options), 0);
    EXPECT_TRUE(RecordingIsVideo());
    EXPECT_EQ(StoreFrame(Frame(32, 16, 0)), FrameStore::NOT_RECORDING) << "no reduced frames in a video";
    FrameStore result;
    while ((result = StoreScreenFrame(grab, 1000)) == FrameStore::QUEUE_FULL)
        std::this_thread::yield();
    EXPECT_EQ(result, FrameStore::STORED);
    EXPECT_EQ(g_frameCount, 1);
    EXPECT_TRUE(CompleteRecording(false));
    const std::vector<uint8_t> file = testsupport::ReadFileBytes(path);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4), (std::vector<uint8_t>{0x1A, 0x45, 0xDF, 0xA3}))
        << "an EBML (WebM) header";
    EXPECT_EQ(Listing(), std::vector<std::string>{"clip.webm"});

    // A whole recording that cannot take its name is kept under its own format's extension.
    const std::string taken = Path("taken.mp4");
    options.format = RecordingFormat::MP4;
    ASSERT_EQ(OpenRecording(taken.c_str(), options), 0);
    while ((result = StoreScreenFrame(grab, 1000)) == FrameStore::QUEUE_FULL)
        std::this_thread::yield();
    ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);
    EXPECT_FALSE(CompleteRecording(false));
    EXPECT_TRUE(testsupport::FileExists(Path("taken (kept).mp4"))) << LastRecordingNote();
}
