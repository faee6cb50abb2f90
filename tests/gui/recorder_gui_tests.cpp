// The GIF recording driven in process on a private X server (tests/run-under-xvfb):
// the real control window, its timer handler called tick by tick, the file read
// back with giflib.
#include "capture/controlframe.h"
#include "capture/state.h"
#include "gif/recorder.h"
#include "platform/session.h"
#include "test_support.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/testing.h>

// Xlib's macros (None, Bool...) clash with gtest's names: last.
#include "platform/x11/display_x11.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Reaches into the control window the way its own events do.
class proframeprobe {
public:
    explicit proframeprobe(proframe& frame) : m_frame(frame) {}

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

// A decoded GIF: its frames as RGB, and the details the recorder fixes.
struct DecodedGif {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;  // RGB, top row first
    std::vector<int> delays;
    bool loopBlock = false;
};

DecodedGif Decode(const std::string& path)
{
    DecodedGif result;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return result;
    if (DGifSlurp(gif) == GIF_OK && gif->SColorMap) {
        result.ok = true;
        result.width = gif->SWidth;
        result.height = gif->SHeight;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
            std::vector<uint8_t> rgb;
            const int count = image.ImageDesc.Width * image.ImageDesc.Height;
            for (int p = 0; p < count; ++p) {
                const GifColorType& c = map->Colors[image.RasterBits[p]];
                rgb.insert(rgb.end(), {c.Red, c.Green, c.Blue});
            }
            result.frames.push_back(rgb);
            GraphicsControlBlock gcb = {};
            DGifSavedExtensionToGCB(gif, i, &gcb);
            result.delays.push_back(gcb.DelayTime);
            for (int e = 0; e < image.ExtensionBlockCount; ++e)
                if (image.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE)
                    result.loopBlock = true;
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

// Paints the root window one colour (0xRRGGBB on the 24-bit Xvfb) and waits for the server.
void PaintScreen(unsigned long rgb)
{
    Display* display = XDisplayOfToolkit();
    Window root = DefaultRootWindow(display);
    XSetWindowBackground(display, root, rgb);
    XClearWindow(display, root);
    XSync(display, False);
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
    const uint8_t* p = &gif.frames[static_cast<size_t>(frame)][static_cast<size_t>((y * gif.width + x) * 3)];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("TARNWICK_GIF_MEMORY_BUDGET");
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
        m_probe = std::make_unique<proframeprobe>(*m_frame);
        m_probe->ChooseMode(2);
        ASSERT_EQ(g_captureMode, MODE_GIF);
    }

    void TearDown() override
    {
        m_probe.reset();
        // Leave no recording behind for the next test.
        g_gifStream.Close();
        ResetFrames(0);
        g_controlFrame = nullptr;
        delete m_frame;
        wxTheApp->ProcessPendingEvents();
    }

    std::string Path(const char* name) const { return m_dir.File(name); }

    testsupport::TempDir m_dir;
    proframe* m_frame = nullptr;
    std::unique_ptr<proframeprobe> m_probe;
};

TEST_F(Recording, TheFrameLimitStopsTheTimerAndDoneWritesEveryFrame)
{
    g_region = {40, 600, 1, 1};
    m_probe->Start(Path("limit"));  // no extension typed: the filter's is added
    const std::string path = Path("limit.gif");
    ASSERT_EQ(FileSize(path), 0) << "Start creates the file";
    ASSERT_TRUE(m_probe->TimerRunning());
    EXPECT_EQ(m_probe->TimerInterval(), GIF_FRAME_INTERVAL);
    EXPECT_FALSE(m_probe->TimerOneShot());
    EXPECT_EQ(m_probe->ClockStart(), g_startTime.Format("%X"));

    for (int i = 1; i < GIF_FRAME_LIMIT; ++i)
        m_probe->Tick();
    ASSERT_EQ(g_frameCount, GIF_FRAME_LIMIT - 1);
    EXPECT_TRUE(m_probe->TimerRunning());
    EXPECT_EQ(m_probe->ClockNow(), g_tickTime.Format("%X"));

    m_probe->Tick();
    EXPECT_EQ(g_frameCount, GIF_FRAME_LIMIT);
    EXPECT_FALSE(m_probe->TimerRunning()) << "the last frame stops the timer";
    EXPECT_EQ(FileSize(path), 0) << "Done is queued, not run inside the tick";
    EXPECT_TRUE(m_frame->IsShown());

    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(m_frame->IsShown()) << "the queued Done click ran";
    EXPECT_FALSE(g_gifStream.IsOpen());
    EXPECT_EQ(g_frames[0], nullptr) << "the frames are released";
    const DecodedGif gif = Decode(path);
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), static_cast<size_t>(GIF_FRAME_LIMIT));
    EXPECT_EQ(gif.width, 1);
    EXPECT_EQ(gif.delays.front(), 22);
    EXPECT_EQ(gif.delays.back(), 22);
    EXPECT_FALSE(gif.loopBlock);
}

TEST_F(Recording, AMemoryBudgetEndsTheRecordingWithTheFramesSoFar)
{
    CxImage frame;
    frame.Create(8, 8, 8);
    setenv("TARNWICK_GIF_MEMORY_BUDGET", std::to_string(3 * FrameMemoryBytes(frame) + 100).c_str(), 1);
    m_probe->Start(Path("budget.gif"));
    unsetenv("TARNWICK_GIF_MEMORY_BUDGET");

    int ticks = 0;
    while (m_probe->TimerRunning() && ticks < 10) {
        m_probe->Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 4) << "the fourth frame would pass the budget";
    EXPECT_EQ(g_frameCount, 3);
    wxTheApp->ProcessPendingEvents();
    EXPECT_FALSE(m_frame->IsShown());
    const DecodedGif gif = Decode(Path("budget.gif"));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), 3u);
}

TEST_F(Recording, ACancelledDialogStartsNothing)
{
    m_probe->Start(wxString());
    EXPECT_FALSE(m_probe->TimerRunning());
    EXPECT_FALSE(g_gifStream.IsOpen());
    EXPECT_EQ(m_probe->ClockStart(), "00:00:00");
    EXPECT_TRUE(m_frame->IsShown());
    m_probe->Tick();  // a stray tick stores into no file
    m_probe->Done();
    EXPECT_FALSE(g_gifStream.IsOpen());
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
    m_probe->Done();
    const DecodedGif gif = Decode(Path("first.gif"));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), 3u);
}

TEST_F(Recording, StartAgainRecordsIntoTheNewFileAndLeavesTheFirstEmpty)
{
    m_probe->Start(Path("first.gif"));
    m_probe->Tick();
    m_probe->Tick();
    m_probe->Start(Path("second.gif"));
    EXPECT_EQ(FileSize(Path("first.gif")), 0);
    EXPECT_EQ(g_frameCount, 0) << "the first recording's frames are released";
    EXPECT_TRUE(m_probe->TimerRunning());
    for (int i = 0; i < 3; ++i)
        m_probe->Tick();
    m_probe->Done();
    EXPECT_EQ(FileSize(Path("first.gif")), 0);
    const DecodedGif gif = Decode(Path("second.gif"));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.frames.size(), 3u);

    // Another recording after a finished one opens its own file.
    m_probe->Start(Path("third.gif"));
    m_probe->Tick();
    m_probe->Done();
    EXPECT_EQ(Decode(Path("third.gif")).frames.size(), 1u);
    EXPECT_EQ(Decode(Path("second.gif")).frames.size(), 3u);
}

TEST_F(Recording, DoneBeforeTheFirstTickLeavesTheFileEmpty)
{
    m_probe->Start(Path("empty.gif"));
    m_probe->Done();
    EXPECT_FALSE(m_probe->TimerRunning());
    EXPECT_FALSE(g_gifStream.IsOpen());
    EXPECT_EQ(FileSize(Path("empty.gif")), 0);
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
    EXPECT_EQ(FileSize(Path("paused.gif")), 0) << "Done in another mode writes nothing";
    EXPECT_EQ(g_frameCount, 2);

    m_probe->ChooseMode(2);
    PaintScreen(0x0000FF);
    m_probe->Tick();
    m_probe->Tick();
    m_probe->Done();
    const DecodedGif gif = Decode(Path("paused.gif"));
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames.size(), 4u);
    const uint32_t expected[] = {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Pixel(gif, i, 4, 4), expected[i]) << "frame " << i;
}

TEST_F(Recording, ThePointerIsDrawnWhereItIsInTheRegion)
{
    g_region = {300, 500, 64, 48};
    PaintScreen(0x808080);
    m_probe->Start(Path("pointer.gif"));
    MovePointer(300 + 20, 500 + 10);
    m_probe->Tick();
    MovePointer(900, 100);  // outside the region
    m_probe->Tick();
    m_probe->Done();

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
    PrepareWindowingSystem();
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 2;
    wxSetAssertHandler(FailOnAssert);
    const int status = RUN_ALL_TESTS();
    wxEntryCleanup();
    return status;
}
