// The GIF recording driven in process on a private X server (tests/run-under-xvfb):
// the real control window, its timer handler called tick by tick, the file read
// back with giflib, a disk that fills on a small tmpfs mounted here (as root).
#include "program/capture/controlframe.h"
#include "program/capture/state.h"
#include "program/gif/recorder.h"
#include "program/gif/recording.h"
#include "kit/gif/gifsequencer.h"
#include "platform/session.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/stattext.h>
#include <wx/testing.h>

// Xlib's macros (None, Bool...) clash with gtest's names: last.
#include "platform/x11/display_x11.h"
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Reaches into the control window the way its own events do.
class proframeprobe {
public:
    // clockMs, when given, is the recording's clock (see SetSteadyClock): each
    // tick moves it on by the timer's interval, as a real timer's tick comes.
    proframeprobe(proframe& frame, int64_t* clockMs) : m_frame(frame), m_clockMs(clockMs) {}

    // Start, with the save dialog answered by path (or cancelled when path is empty).
    void Start(const wxString& path)
    {
        wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, m_frame.m_buttonStart->GetId());
        click.SetEventObject(m_frame.m_buttonStart);
        if (path.empty()) {
            wxTEST_DIALOG(m_frame.m_buttonStart->GetEventHandler()->ProcessEvent(click),
                          wxExpectModal<wxFileDialog>(wxString(), wxID_CANCEL));
        } else {
            wxTEST_DIALOG(m_frame.m_buttonStart->GetEventHandler()->ProcessEvent(click),
                          wxExpectModal<wxFileDialog>(path));
        }
    }
    void Done()
    {
        wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, m_frame.m_buttonDone->GetId());
        click.SetEventObject(m_frame.m_buttonDone);
        m_frame.m_buttonDone->GetEventHandler()->ProcessEvent(click);
    }
    // Picks item 0, 1 or 2 of the mode choice, as a click on it does.
    void ChooseMode(int item)
    {
        m_frame.m_choice->SetSelection(item);
        wxCommandEvent chosen(wxEVT_COMMAND_CHOICE_SELECTED, m_frame.m_choice->GetId());
        chosen.SetEventObject(m_frame.m_choice);
        chosen.SetInt(item);
        m_frame.m_choice->GetEventHandler()->ProcessEvent(chosen);
    }
    // One timer tick, delivered through the frame's event table.
    void Tick()
    {
        if (m_clockMs)
            *m_clockMs += GIF_FRAME_INTERVAL;
        wxTimerEvent tick(m_frame.m_timer);
        m_frame.ProcessWindowEvent(tick);
    }
    bool TimerRunning() const { return m_frame.m_timer.IsRunning(); }
    int TimerInterval() const { return m_frame.m_timer.GetInterval(); }
    bool TimerOneShot() const { return m_frame.m_timer.IsOneShot(); }
    wxString ClockStart() const { return m_frame.m_clockStart->GetLabel(); }
    wxString ClockNow() const { return m_frame.m_clockNow->GetLabel(); }

private:
    proframe& m_frame;
    int64_t* m_clockMs;
};

namespace {

// wx's asserts (and wxTEST_DIALOG's complaints) become test failures, not message boxes.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << func << ": " << cond << " " << msg;
}

long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

using DecodedGif = testsupport::GifRead;

DecodedGif Decode(const std::string& path) { return testsupport::ReadGifFile(path); }

// Paints the root window one colour (0xRRGGBB on the 24-bit Xvfb) and waits for the server.
void PaintScreen(unsigned long rgb)
{
    Display* display = XDisplayOfToolkit();
    Window root = DefaultRootWindow(display);
    XSetWindowBackground(display, root, rgb);
    XClearWindow(display, root);
    XSync(display, False);
}

// Puts noise on the screen over region (a root window background of 64 x 64
// tiles), different for every seed.
void ShowNoise(const CaptureRect& region, int seed = 0)
{
    Display* display = XDisplayOfToolkit();
    const int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    std::vector<uint32_t> pixels(64 * 64);
    uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (uint32_t& p : pixels)
        p = (state = state * 1664525u + 1013904223u) >> 8;
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                 ZPixmap, 0, reinterpret_cast<char*>(pixels.data()), 64, 64, 32, 0);
    Pixmap tile = XCreatePixmap(display, root, 64, 64, static_cast<unsigned>(DefaultDepth(display, screen)));
    GC gc = XCreateGC(display, tile, 0, nullptr);
    XPutImage(display, tile, gc, image, 0, 0, 0, 0, 64, 64);
    XSetWindowBackgroundPixmap(display, root, tile);
    XClearArea(display, root, region.x, region.y, static_cast<unsigned>(region.width), static_cast<unsigned>(region.height), False);
    XFreeGC(display, gc);
    XFreePixmap(display, tile);
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
    XSync(display, False);
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text of the shown failure note ("Tarnwick" window with a label) on one line, or "".
wxString FindNoteText()
{
    for (wxWindow* top : wxTopLevelWindows) {
        if (!top->IsShown() || top->GetLabel() != "Tarnwick" || top == g_controlFrame)
            continue;
        wxWindowList pending(top->GetChildren());
        while (!pending.empty()) {
            wxWindow* w = pending.front();
            pending.pop_front();
            if (auto* label = dynamic_cast<wxStaticText*>(w)) {
                wxString text = label->GetLabel();
                text.Replace("\n", " ");  // wrapped to the window's width
                return text;
            }
            for (wxWindow* child : w->GetChildren())
                pending.push_back(child);
        }
    }
    return wxString();
}

void HideNote()
{
    for (wxWindow* top : wxTopLevelWindows)
        if (top->IsShown() && top->GetLabel() == "Tarnwick" && top != g_controlFrame)
            top->Show(false);
}

void MovePointer(int x, int y)
{
    Display* display = XDisplayOfToolkit();
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
}

// The colour of a decoded frame's pixel.
uint32_t Pixel(const DecodedGif& gif, int frame, int x, int y)
{
    const std::vector<uint8_t> rgb = gif.Rgb(static_cast<size_t>(frame));
    const uint8_t* p = &rgb.at(static_cast<size_t>((y * gif.width + x) * 3));
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Away from the control window (centred) and from the pointer.
        g_region = {40, 600, 8, 8};
        PaintScreen(0x000000);
        MovePointer(1000, 100);
        m_frame = new proframe;
        g_controlFrame = m_frame;
        // Start waits up to a second for the border ring to paint, which needs a
        // running event loop; the border is not what these tests look at.
        delete g_borderFrame;
        g_borderFrame = nullptr;
        m_frame->Show(true);
        // Ticks here come back to back; a clock of the test's own says 80 ms
        // passed between them, so each frame lasts as long as with the real timer.
        SetSteadyClock([this] { return m_clockMs; });
        m_probe = std::make_unique<proframeprobe>(*m_frame, &m_clockMs);
        m_probe->ChooseMode(2);
        ASSERT_EQ(g_captureMode, MODE_GIF);
    }

    void TearDown() override
    {
        m_probe.reset();
        // Leave no recording behind for the next test.
        CompleteRecording(false);
        g_controlFrame = nullptr;
        delete m_frame;
        wxTheApp->ProcessPendingEvents();
        SetSteadyClock({});
    }

    std::string Path(const char* name) const { return m_dir.File(name); }
    // Done, then what the GUI thread does once the coding thread is through.
    void DoneAndWait()
    {
        m_probe->Done();
        CompleteRecording();
    }
    // The folder's entries: a temporary file left behind would show here.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir m_dir;
    testsupport::TempDir m_state;
    // The recordings' notes go to the test's folder, never the user's.
    testsupport::ScopedEnv m_stateHome{"XDG_STATE_HOME", m_state.Path().c_str()};
    proframe* m_frame = nullptr;
    std::unique_ptr<proframeprobe> m_probe;
    int64_t m_clockMs = 1000000;  // the recording's clock while the test's own is in place
};

TEST_F(Recording, TheFrameLimitStopsTheTimerAndDoneWritesEveryFrame)
{
    g_region = {40, 600, 1, 1};
    m_probe->Start(Path("limit"));  // no extension typed: the filter's is added
    const std::string path = Path("limit.gif");
    ASSERT_EQ(FileSize(path), -1) << "the file appears whole at Done, not before";
    ASSERT_EQ(Listing().size(), 1u) << "Start makes the temporary file beside it";
    ASSERT_TRUE(m_probe->TimerRunning());
    EXPECT_EQ(m_probe->TimerInterval(), GIF_FRAME_INTERVAL);
    EXPECT_FALSE(m_probe->TimerOneShot());
    EXPECT_EQ(m_probe->ClockStart(), g_startTime.Format("%X"));

    // Ticks come faster here than the coding thread takes frames: wait as 80 ms would.
    for (int i = 1; i < GIF_FRAME_LIMIT; ++i) {
        while (CanStoreFrame() == FrameStore::QUEUE_FULL)
            std::this_thread::yield();
        m_probe->Tick();
    }
    ASSERT_EQ(g_frameCount, GIF_FRAME_LIMIT - 1);
    while (CanStoreFrame() == FrameStore::QUEUE_FULL)
        std::this_thread::yield();
    EXPECT_TRUE(m_probe->TimerRunning());
    EXPECT_EQ(m_probe->ClockNow(), g_tickTime.Format("%X"));

    m_probe->Tick();
    EXPECT_EQ(g_frameCount, GIF_FRAME_LIMIT);
    EXPECT_FALSE(m_probe->TimerRunning()) << "the last frame stops the timer";
    EXPECT_EQ(FileSize(path), -1) << "Done is queued, not run inside the tick";
    EXPECT_TRUE(m_frame->IsShown());

    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(m_frame->IsShown()) << "the queued Done click ran";
    CompleteRecording();
    EXPECT_FALSE(g_gifStream.IsOpen());
    EXPECT_EQ(Listing(), std::vector<std::string>{"limit.gif"});
    // The user did not end it: the note says why.
    EXPECT_NE(LastRecordingNote().find("reached the limit of 19999 frames"), wxString::npos) << LastRecordingNote();
    const DecodedGif gif = Decode(path);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), static_cast<size_t>(GIF_FRAME_LIMIT));
    EXPECT_EQ(gif.width, 1);
    // Each frame lasts until the next tick, 80 ms on the recording's clock, the last one
    // tick: the file plays as long as the ticking took.
    long long total = 0;
    int otherDelays = 0;
    for (const auto& frame : gif.frames) {
        total += frame.delay;
        otherDelays += frame.delay != static_cast<int>(GIF_FRAME_DELAY);
    }
    EXPECT_EQ(otherDelays, 0);
    EXPECT_EQ(total, static_cast<long long>(GIF_FRAME_LIMIT) * GIF_FRAME_INTERVAL / 10);
    EXPECT_EQ(gif.loopCount, -1) << "no loop block";
}

TEST_F(Recording, ADiskThatFillsEndsTheRecordingTellsTheUserAndLeavesTheOldFileAsItWas)
{
    // A 256 KiB disk of its own, holding an old picture under the chosen name.
    const std::string disk = Path("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
    ASSERT_EQ(mount("tarnwick-test", disk.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    const std::string path = disk + "/clip.gif";
    const std::string old = "the old picture\n";
    std::ofstream(path) << old;

    // Noise at 200 x 200 codes to some 40 KB a frame: the disk is full within a few.
    g_region = {40, 500, 200, 200};
    ShowNoise(g_region);
    m_probe->Start(path);
    ASSERT_TRUE(m_probe->TimerRunning());
    int ticks = 0;
    while (m_probe->TimerRunning() && ticks < 200) {
        ShowNoise(g_region, ticks + 1);
        m_probe->Tick();
        ++ticks;
        // The coding thread gets its turn, as it would in 80 ms.
        for (int i = 0; i < 100 && CanStoreFrame() == FrameStore::QUEUE_FULL; ++i)
            wxMilliSleep(2);
    }
    EXPECT_FALSE(m_probe->TimerRunning()) << "the failed write ends the recording";
    EXPECT_LT(ticks, 200);
    EXPECT_GT(g_frameCount, 1) << "some frames fitted before the disk was full";

    wxTheApp->ProcessPendingEvents();  // the queued Done click
    EXPECT_FALSE(m_frame->IsShown());
    CompleteRecording();
    EXPECT_EQ(ReadText(path), old) << "no truncated file replaces the old one";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"clip.gif"}) << "the temporary file is removed";

    const wxString note = FindNoteText();
    EXPECT_NE(note.Find(wxString::FromUTF8(path.c_str())), wxNOT_FOUND) << note;
    EXPECT_NE(note.Find(std::strerror(ENOSPC)), wxNOT_FOUND) << note;
    HideNote();

    // The program goes on: another recording elsewhere works.
    g_region = {40, 600, 8, 8};
    m_probe->Start(Path("after.gif"));
    m_probe->Tick();
    DoneAndWait();
    EXPECT_EQ(Decode(Path("after.gif")).frames.size(), 1u);
}

TEST_F(Recording, ACancelledDialogStartsNothing)
{
    m_probe->Start(wxString());
    EXPECT_FALSE(m_probe->TimerRunning());
    EXPECT_FALSE(g_gifStream.IsOpen());
    EXPECT_EQ(m_probe->ClockStart(), "00:00:00");
    EXPECT_TRUE(m_frame->IsShown());
    m_probe->Tick();  // a stray tick stores into no file
    DoneAndWait();
    EXPECT_FALSE(g_gifStream.IsOpen());
    EXPECT_TRUE(Listing().empty());
}

TEST_F(Recording, ACancelledDialogLeavesARunningRecordingGoingOn)
{
    m_probe->Start(Path("first.gif"));
    m_probe->Tick();
    m_probe->Tick();
    const wxString started = m_probe->ClockStart();
    m_probe->Start(wxString());
    EXPECT_TRUE(m_probe->TimerRunning());
    EXPECT_EQ(g_frameCount, 2) << "the frames so far are kept";
    EXPECT_EQ(m_probe->ClockStart(), started);
    m_probe->Tick();
    DoneAndWait();
    const DecodedGif gif = Decode(Path("first.gif"));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), 3u);
}

TEST_F(Recording, StartAgainFinishesTheFirstFileAndRecordsIntoTheNewOne)
{
    m_probe->Start(Path("first.gif"));
    m_probe->Tick();
    m_probe->Tick();
    m_probe->Start(Path("second.gif"));
    EXPECT_EQ(Decode(Path("first.gif")).frames.size(), 2u) << "the first recording is kept, whole";
    EXPECT_EQ(g_frameCount, 0) << "the new recording starts empty";
    EXPECT_TRUE(m_probe->TimerRunning());
    for (int i = 0; i < 3; ++i)
        m_probe->Tick();
    DoneAndWait();
    EXPECT_EQ(Decode(Path("first.gif")).frames.size(), 2u);
    const DecodedGif gif = Decode(Path("second.gif"));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), 3u);

    // Another recording after a finished one opens its own file.
    m_probe->Start(Path("third.gif"));
    m_probe->Tick();
    DoneAndWait();
    EXPECT_EQ(Decode(Path("third.gif")).frames.size(), 1u);
    EXPECT_EQ(Decode(Path("second.gif")).frames.size(), 3u);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"first.gif", "second.gif", "third.gif"}));
}

TEST_F(Recording, DoneBeforeTheFirstTickLeavesTheOldFileAndSaysNothingWasRecorded)
{
    std::ofstream(Path("empty.gif")) << "old";
    m_probe->Start(Path("empty.gif"));
    DoneAndWait();
    EXPECT_FALSE(m_probe->TimerRunning());
    EXPECT_FALSE(g_gifStream.IsOpen());
    EXPECT_EQ(ReadText(Path("empty.gif")), "old");
    EXPECT_EQ(Listing(), std::vector<std::string>{"empty.gif"});
    EXPECT_NE(FindNoteText().Find("multipage GIF, no images!"), wxNOT_FOUND);
    HideNote();
}

TEST_F(Recording, AFolderThatCannotTakeTheFileIsToldAndNothingRuns)
{
    m_probe->Start(Path("gone/clip.gif"));
    EXPECT_FALSE(m_probe->TimerRunning());
    EXPECT_FALSE(RecordingPending());
    const wxString note = FindNoteText();
    EXPECT_NE(note.Find("gone/clip.gif"), wxNOT_FOUND) << note;
    EXPECT_NE(note.Find(std::strerror(ENOENT)), wxNOT_FOUND) << note;
    HideNote();
    EXPECT_TRUE(m_frame->IsShown()) << "the control window stays for another try";
}

TEST_F(Recording, DoneReturnsAtOnceAndTheFileFollowsFromTheCodingThread)
{
    g_region = {40, 500, 320, 240};
    m_probe->Start(Path("later.gif"));
    for (int i = 0; i < 5; ++i) {
        ShowNoise(g_region, i);
        m_probe->Tick();
    }
    m_probe->Done();
    EXPECT_FALSE(m_frame->IsShown());
    // The end is reported back to this thread through the event loop.
    for (int i = 0; i < 500 && RecordingPending(); ++i) {
        wxMilliSleep(10);
        wxTheApp->ProcessPendingEvents();
    }
    EXPECT_FALSE(RecordingPending()) << "the coding thread's end reached the GUI thread";
    const DecodedGif gif = Decode(Path("later.gif"));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), static_cast<size_t>(g_frameCount));
    EXPECT_GE(gif.frames.size(), 1u);
    EXPECT_EQ(Listing(), std::vector<std::string>{"later.gif"});
}

TEST_F(Recording, ModeChangedAwayPausesAndDoneThenOnlyHides)
{
    m_probe->Start(Path("paused.gif"));
    PaintScreen(0xFF0000);
    m_probe->Tick();
    m_probe->Tick();

    m_probe->ChooseMode(1);  // "Image"
    const wxString clock = m_probe->ClockNow();
    g_tickTime = wxDateTime();
    PaintScreen(0x00FF00);
    m_probe->Tick();
    m_probe->Tick();
    EXPECT_EQ(g_frameCount, 2) << "paused ticks add no frame";
    EXPECT_FALSE(g_tickTime.IsValid()) << "nor touch the clock";
    EXPECT_EQ(m_probe->ClockNow(), clock);
    EXPECT_TRUE(m_probe->TimerRunning());
    m_probe->Done();
    EXPECT_FALSE(m_frame->IsShown());
    EXPECT_EQ(FileSize(Path("paused.gif")), -1) << "Done in another mode writes nothing";
    EXPECT_TRUE(RecordingPending());
    EXPECT_EQ(g_frameCount, 2);

    m_probe->ChooseMode(2);
    PaintScreen(0x0000FF);
    m_probe->Tick();
    m_probe->Tick();
    DoneAndWait();
    const DecodedGif gif = Decode(Path("paused.gif"));
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames.size(), 4u);
    const uint32_t expected[] = {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Pixel(gif, i, 4, 4), expected[i]) << "frame " << i;
        // The clock stood still while paused: the frame before the pause lasts one tick.
        EXPECT_EQ(gif.frames[static_cast<size_t>(i)].delay, static_cast<int>(GIF_FRAME_DELAY)) << "frame " << i;
    }
}

// Ticks closer than 2 hundredths apart: browsers would play such a frame as a tenth of
// a second, so it merges into the next, and the delays still add up to the time recorded.
struct BurstCase {
    const char* name;
    int ticks;
    int stepMs;         // between ticks on the test's clock; 0: the real clock, back to back
    int expectedTotal;  // hundredths, on the test's clock
};

class RecordingBurst : public Recording, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(RecordingBurst, ShortFramesMergeAndTheTotalStaysExact)
{
    const BurstCase& c = GetParam();
    if (c.stepMs == 0)
        SetSteadyClock({});
    m_probe->Start(Path("burst.gif"));
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < c.ticks; ++i) {
        PaintScreen(i % 2 ? 0xFF0000 : 0x0000FF);
        m_probe->Tick();
        if (c.stepMs > 0) {
            m_clockMs += c.stepMs - GIF_FRAME_INTERVAL;
            // Time for the coding thread on a busy machine, so that no tick finds its
            // queue full; the recording goes by the test's clock.
            wxMilliSleep(10);
        }
    }
    const double burstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    if (c.stepMs > 0) {
        EXPECT_EQ(g_frameCount, c.ticks) << "every tick stores its frame";
    } else {
        // Back to back, a busy machine's coding thread may fall a queue behind: those
        // ticks are dropped and counted, and the rest still add up.
        EXPECT_GE(g_frameCount, static_cast<int>(GIF_QUEUE_DEPTH));
        EXPECT_EQ(g_frameCount + DroppedFrames(), c.ticks) << "every tick stores its frame or counts a drop";
    }
    DoneAndWait();
    const DecodedGif gif = Decode(Path("burst.gif"));
    ASSERT_TRUE(gif.ok);
    ASSERT_GE(gif.frames.size(), 1u);
    EXPECT_LE(gif.frames.size(), static_cast<size_t>(c.ticks));
    int total = 0;
    for (size_t i = 0; i < gif.frames.size(); ++i) {
        EXPECT_GE(gif.frames[i].delay, static_cast<int>(GIF_DELAY_MIN)) << "frame " << i;
        total += gif.frames[i].delay;
    }
    // Its own tick, and any short frames merged into it.
    EXPECT_GE(gif.frames.back().delay, static_cast<int>(GIF_FRAME_DELAY)) << "the last frame lasts one tick at least";
    if (c.stepMs > 0) {
        EXPECT_EQ(total, c.expectedTotal);
        EXPECT_LT(gif.frames.size(), static_cast<size_t>(c.ticks)) << "frames shorter than 2 hundredths merged";
    } else {
        // From the first tick's time to the last one's, and one tick more.
        EXPECT_GE(total * 10, GIF_FRAME_INTERVAL - 10);
        EXPECT_LE(total * 10, burstMs + GIF_FRAME_INTERVAL + 10);
        std::printf("%d ticks in %.1f ms: %zu frames, %d dropped\n", c.ticks, burstMs, gif.frames.size(), DroppedFrames());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, RecordingBurst,
    ::testing::Values(
        // 0, 6, ... 54 ms, the last lasting 80: 134 ms.
        BurstCase{"SixMsApart", 10, 6, 13},
        // 0, 12, ... 120 ms and 80 more: 200 ms.
        BurstCase{"TwelveMsApart", 11, 12, 20},
        // As fast as this machine ticks: judged against the time that passed.
        BurstCase{"RealClockBackToBack", 40, 0, 0}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

TEST_F(Recording, ThePointerIsDrawnWhereItIsInTheRegion)
{
    g_region = {300, 500, 64, 48};
    PaintScreen(0x808080);
    m_probe->Start(Path("pointer.gif"));
    MovePointer(300 + 20, 500 + 10);
    m_probe->Tick();
    MovePointer(900, 100);  // outside the region
    m_probe->Tick();
    DoneAndWait();

    CursorImage cursor;
    ASSERT_TRUE(QueryCursorImage(cursor));
    ASSERT_FALSE(cursor.IsEmpty());
    const DecodedGif gif = Decode(Path("pointer.gif"));
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames.size(), 2u);

    // Where the cursor's picture is opaque, the first frame differs from the grey,
    // and nowhere else; the second frame is all grey.
    int drawn = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const int cx = x - (20 - cursor.hotX), cy = y - (10 - cursor.hotY);
            const bool inside = cx >= 0 && cy >= 0 && cx < cursor.width && cy < cursor.height;
            const uint32_t argb = inside ? cursor.argb[static_cast<size_t>(cy * cursor.width + cx)] : 0;
            if ((argb >> 24) == 0xFF && (argb & 0xFFFFFF) != 0x808080) {
                EXPECT_NE(Pixel(gif, 0, x, y), 0x808080u) << x << "," << y;
                ++drawn;
            } else if ((argb >> 24) == 0) {
                EXPECT_EQ(Pixel(gif, 0, x, y), 0x808080u) << x << "," << y;
            }
            EXPECT_EQ(Pixel(gif, 1, x, y), 0x808080u) << x << "," << y;
        }
    EXPECT_GT(drawn, 10) << "the cursor has opaque pixels";
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string reason;
    if (!ConnectDisplay(&reason)) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 2;
    }
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 2;
    wxSetAssertHandler(FailOnAssert);
    const int status = RUN_ALL_TESTS();
    wxEntryCleanup();
    return status;
}
