// The none backend: every display call works on memory.
#include "platform/none/backend_none.h"

#include "platform/display_backend.h"

#include <wx/event.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstring>

#if !wxUSE_HOTKEY
// Answers the display calls from process memory, so the program's logic can run with no display
// server. SetScreen stores a picture; grabs copy from it and the area queries take their size from
// it. RegisterGlobalHotKey remembers a target, and PressHotKey queues an event to it. The calls
// that have no meaning here do nothing or give a fixed answer, while the window calls use plain wx
// methods. The state is global to the process and has no lock, so what one test sets stays until
// it is set again.
wxDECLARE_EVENT(wxEVT_HOTKEY, wxKeyEvent);
#endif

namespace none {

namespace {

// bgrx holds exactly width * height * 4 bytes with no padding between rows. SetScreen keeps it so,
// and Grab relies on it when it computes offsets.
struct Screen {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgrx;
};

Screen& TheScreen()
{
    static Screen screen;
    return screen;
}

// A null target means that nothing is registered.
struct HotKey {
    wxEvtHandler* target = nullptr;
    int id = 0;
};
HotKey g_hotKey;

bool g_trayPresent = false;
int g_trayQueries = 0;

class MemoryGrabber : public ScreenGrabber {
public:
    // Copies row by row the part of the rectangle that lies on the screen. With a screen 4 pixels
    // wide, x = -1 and width = 3 give from = 0 and to = 2: two pixels land at column 1 and column
    // 0 stays black.
    ScreenPixels Grab(int x, int y, int width, int height) override
    {
        if (width <= 0 || height <= 0)
            return {};
        const Screen& screen = TheScreen();
        // Zeroing first makes whatever lies off the screen black. The buffer is reused, so a new
        // grab overwrites the pixels of the one before.
        m_pixels.assign(static_cast<size_t>(width) * height * 4, 0);
        for (int row = 0; row < height; ++row) {
            const int sy = y + row;
            if (sy < 0 || sy >= screen.height)
                continue;
            const int from = std::max(x, 0);
            const int to = std::min(x + width, screen.width);
            // True when the rectangle lies wholly left or right of the screen. Without this check
            // a negative to - from would become a huge memcpy length.
            if (from >= to)
                continue;
            std::memcpy(&m_pixels[(static_cast<size_t>(row) * width + (from - x)) * 4],
                        &screen.bgrx[(static_cast<size_t>(sy) * screen.width + from) * 4],
                        static_cast<size_t>(to - from) * 4);
        }
        return {width, height, static_cast<size_t>(width) * 4, m_pixels.data()};
    }

private:
    std::vector<uint8_t> m_pixels;
};

}  // namespace

std::string SessionDisplayKey() { return "none"; }
void FlushWindowingSystem() {}
void WatchDisplayLoss(void (*)()) {}
std::unique_ptr<ScreenGrabber> CreateScreenGrabber() { return std::make_unique<MemoryGrabber>(); }
void WaitForScreenToSettle() {}
bool GrabsWaitForNewFrame() { return false; }

bool QueryCursorImage(CursorImage& cursor)
{
    cursor = CursorImage();
    return false;
}

bool RegisterGlobalHotKey(wxEvtHandler* target, int id, char /*letter*/)
{
    // There is one slot: a second registration replaces the first and still succeeds.
    g_hotKey = {target, id};
    return true;
}

void UnregisterGlobalHotKey(wxEvtHandler* target)
{
    // A target whose registration was replaced must not clear its successor's.
    if (g_hotKey.target == target)
        g_hotKey = {};
}

bool DesktopBindsHotKeys() { return false; }

bool SystemTrayPresent()
{
    ++g_trayQueries;
    return g_trayPresent;
}

bool ToolkitTrayIconShows() { return true; }
bool ClipboardHeldHere() { return false; }
ClipboardOffer OfferOnClipboard(const std::vector<std::string>&, ClipboardBytes, std::string*)
{
    return ClipboardOffer::USE_TOOLKIT;
}
void ToggleScreenBand(int, int, int, int) {}
bool OverlayPaintsBand() { return true; }
bool OverlayShowsStillPicture() { return false; }
int ScreenPixelsPerUnit() { return 1; }
// The screen is a single monitor at the origin with no panels, so the monitor and work area
// queries return this same area.
ScreenArea RootArea() { return {0, 0, TheScreen().width, TheScreen().height}; }
ScreenArea PrimaryMonitorArea() { return RootArea(); }
void MakeScreenMark(wxTopLevelWindow&, bool) {}
void SetScreenMarkOpacity(wxTopLevelWindow&, unsigned char) {}
void ShowScreenMark(wxTopLevelWindow& window) { window.Show(); }
void WaitUntilMarkPresented(wxTopLevelWindow&) {}
void SetOpacityBeforeShow(wxTopLevelWindow& window, unsigned char alpha) { window.SetTransparent(alpha); }
void StackMarkBelow(wxTopLevelWindow&, wxTopLevelWindow&) {}
void KeepAboveMarks(wxTopLevelWindow&) {}
void SetClientAreaSize(wxTopLevelWindow& window, int width, int height, bool) { window.SetClientSize(width, height); }
void CentreOnPrimaryMonitor(wxTopLevelWindow& window) { window.Centre(); }
void KeepOutOfCompositorEffects(wxTopLevelWindow&) {}
ScreenArea MonitorAreaAt(int, int) { return RootArea(); }
ScreenArea WorkAreaAt(int, int) { return RootArea(); }

void FitWithinArea(wxTopLevelWindow& window, ScreenArea area)
{
    // Shrinks the window where it exceeds the area, never enlarges it, and centres it. A 1000x400
    // window in an 800x600 area at 0,0 becomes 800x400 at 0,100.
    const wxSize size = window.GetSize();
    const int width = std::min(size.GetWidth(), area.width), height = std::min(size.GetHeight(), area.height);
    window.SetSize(area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height);
}

void PlaceClientArea(wxTopLevelWindow& window, int x, int y) { window.Move(x, y); }

ScreenArea ClientAreaOnScreen(wxTopLevelWindow& window)
{
    const wxPoint origin = window.GetScreenPosition() + window.GetClientAreaOrigin();
    const wxSize size = window.GetClientSize();
    return {origin.x, origin.y, size.GetWidth(), size.GetHeight()};
}

void ActivateWindow(wxTopLevelWindow& window) { window.Raise(); }
void LowerMarkBelow(wxTopLevelWindow&, wxTopLevelWindow&) {}
void DismissPopupMenu(wxMenu&) {}

bool Connect(DisplayBackend& backend, std::string* /*reason*/)
{
    FillDisplayBackend(backend, "none");
    return true;
}

void SetScreen(int width, int height, std::vector<uint8_t> bgrx)
{
    // Makes the buffer fit the size: missing pixels become black, surplus ones are dropped, and a
    // negative side counts as 0.
    bgrx.resize(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 4);
    TheScreen() = {std::max(width, 0), std::max(height, 0), std::move(bgrx)};
}

bool PressHotKey()
{
    if (!g_hotKey.target)
        return false;
    wxKeyEvent event(wxEVT_HOTKEY);
    event.SetId(g_hotKey.id);
    event.SetEventObject(g_hotKey.target);
    // Queues a copy of the event, so the handler runs when pending events are processed and not
    // inside this call.
    g_hotKey.target->AddPendingEvent(event);
    return true;
}

void SetTrayPresent(bool present) { g_trayPresent = present; }
int TrayQueries() { return g_trayQueries; }

}  // namespace none
