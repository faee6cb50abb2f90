// The none backend: every display call works on memory.
#include "platform/none/backend_none.h"

#include "platform/display_backend.h"

#include <wx/event.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstring>

#if !wxUSE_HOTKEY
wxDECLARE_EVENT(wxEVT_HOTKEY, wxKeyEvent);
#endif

namespace none {

namespace {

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

struct HotKey {
    wxEvtHandler* target = nullptr;
    int id = 0;
};
HotKey g_hotKey;

bool g_trayPresent = false;
int g_trayQueries = 0;

class MemoryGrabber : public ScreenGrabber {
public:
    ScreenPixels Grab(int x, int y, int width, int height) override
    {
        if (width <= 0 || height <= 0)
            return {};
        const Screen& screen = TheScreen();
        m_pixels.assign(static_cast<size_t>(width) * height * 4, 0);
        for (int row = 0; row < height; ++row) {
            const int sy = y + row;
            if (sy < 0 || sy >= screen.height)
                continue;
            const int from = std::max(x, 0);
            const int to = std::min(x + width, screen.width);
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

std::string Key() { return "none"; }
void Nothing() {}
std::unique_ptr<ScreenGrabber> CreateGrabber() { return std::make_unique<MemoryGrabber>(); }

bool NoCursor(CursorImage& cursor)
{
    cursor = CursorImage();
    return false;
}

bool Register(wxEvtHandler* target, int id, char /*letter*/)
{
    g_hotKey = {target, id};
    return true;
}

void Unregister(wxEvtHandler* target)
{
    if (g_hotKey.target == target)
        g_hotKey = {};
}

bool TrayPresent()
{
    ++g_trayQueries;
    return g_trayPresent;
}

void NoBand(int, int, int, int) {}
bool NoClipboard() { return false; }
int OnePixelPerUnit() { return 1; }
ScreenArea WholeScreen() { return {0, 0, TheScreen().width, TheScreen().height}; }
void Mark(wxTopLevelWindow&, bool) {}
void Opacity(wxTopLevelWindow&, unsigned char) {}
void ShowMark(wxTopLevelWindow& window) { window.Show(); }
void StackBelow(wxTopLevelWindow&, wxTopLevelWindow&) {}
void KeepAbove(wxTopLevelWindow&) {}
void ClientSize(wxTopLevelWindow& window, int width, int height, bool) { window.SetClientSize(width, height); }
void Centre(wxTopLevelWindow& window) { window.Centre(); }
void NoEffects(wxTopLevelWindow&) {}
ScreenArea WholeScreenAt(int, int) { return WholeScreen(); }
void Fit(wxTopLevelWindow& window, ScreenArea area)
{
    const wxSize size = window.GetSize();
    const int width = std::min(size.GetWidth(), area.width), height = std::min(size.GetHeight(), area.height);
    window.SetSize(area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height);
}
void Place(wxTopLevelWindow& window, int x, int y) { window.Move(x, y); }
void Activate(wxTopLevelWindow& window) { window.Raise(); }
ScreenArea ClientArea(wxTopLevelWindow& window)
{
    const wxPoint origin = window.GetScreenPosition() + window.GetClientAreaOrigin();
    const wxSize size = window.GetClientSize();
    return {origin.x, origin.y, size.GetWidth(), size.GetHeight()};
}

}  // namespace

bool Connect(DisplayBackend& backend, std::string* /*reason*/)
{
    backend.name = "none";
    backend.displayKey = Key;
    backend.flush = Nothing;
    backend.createScreenGrabber = CreateGrabber;
    backend.waitForScreenToSettle = Nothing;
    backend.queryCursorImage = NoCursor;
    backend.registerGlobalHotKey = Register;
    backend.unregisterGlobalHotKey = Unregister;
    backend.systemTrayPresent = TrayPresent;
    backend.clipboardHeldHere = NoClipboard;
    backend.toggleScreenBand = NoBand;
    backend.overlayPaintsBand = true;
    backend.screenPixelsPerUnit = OnePixelPerUnit;
    backend.rootArea = WholeScreen;
    backend.primaryMonitorArea = WholeScreen;
    backend.makeScreenMark = Mark;
    backend.setScreenMarkOpacity = Opacity;
    backend.showScreenMark = ShowMark;
    backend.stackMarkBelow = StackBelow;
    backend.keepAboveMarks = KeepAbove;
    backend.setClientAreaSize = ClientSize;
    backend.centreOnPrimaryMonitor = Centre;
    backend.keepOutOfCompositorEffects = NoEffects;
    backend.monitorAreaAt = WholeScreenAt;
    backend.workAreaAt = WholeScreenAt;
    backend.fitWithinArea = Fit;
    backend.placeClientArea = Place;
    backend.activateWindow = Activate;
    backend.clientAreaOnScreen = ClientArea;
    backend.lowerMarkBelow = StackBelow;
    return true;
}

void SetScreen(int width, int height, std::vector<uint8_t> bgrx)
{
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
    g_hotKey.target->AddPendingEvent(event);
    return true;
}

void SetTrayPresent(bool present) { g_trayPresent = present; }
int TrayQueries() { return g_trayQueries; }

}  // namespace none
