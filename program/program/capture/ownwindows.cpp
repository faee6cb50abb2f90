// Hiding, moving and waiting for our own windows around a grab.
#include "program/capture/ownwindows.h"

#include "program/capture/controlframe.h"
#include "program/capture/selectframe.h"
#include "program/shell/failurenote.h"
#include "program/shell/helpframe.h"
#include "platform/desktop.h"
#include "platform/overlay.h"
#include "platform/screengrab.h"

#include <wx/evtloop.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Room left around a window for its frame and a compositor's shadow.
const int FRAME_MARGIN = 40;

wxRect ToRect(const CaptureRect& r)
{
    return wxRect(r.x, r.y, r.width, r.height);
}

// The window's client area in screen pixels.
wxRect ClientArea(wxTopLevelWindow& window)
{
    const ScreenArea client = ClientAreaOnScreen(window);
    return wxRect(client.x, client.y, client.width, client.height);
}

// A compositing manager may fade our windows out over several frames. Where
// a grab waits for the compositor's next frame (Wayland), which a still
// screen never brings, or the overlay paints its own band: no polling there.
bool Composited()
{
    return g_controlFrame && g_controlFrame->CanSetTransparent() && !OverlayPaintsBand() && !GrabsWaitForNewFrame();
}

std::vector<uint8_t> Picture(ScreenGrabber& grabber, const CaptureRect& region)
{
    const ScreenPixels pixels = grabber.Grab(region.x, region.y, region.width, region.height);
    std::vector<uint8_t> copy;
    for (int y = 0; y < pixels.height; ++y) {
        const uint8_t* row = pixels.data + static_cast<size_t>(y) * pixels.stride;
        copy.insert(copy.end(), row, row + static_cast<size_t>(pixels.width) * 4);
    }
    return copy;
}

// Done when the region has changed from before (when given) and then stayed
// the same for 100 ms: a fade-out passes through several pictures. A region
// that never changes (our window was of its colour) waits the second out.
void WaitForStillPicture(ScreenGrabber& grabber, const CaptureRect& region, const std::vector<uint8_t>* before)
{
    std::vector<uint8_t> previous = before ? *before : Picture(grabber, region);
    bool changed = before == nullptr;
    int unchanged = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        wxMilliSleep(20);
        std::vector<uint8_t> now = Picture(grabber, region);
        unchanged = now == previous ? unchanged + 1 : 0;
        changed = changed || (before && now != *before);
        if (changed && unchanged >= 5)
            return;
        previous.swap(now);
    }
}

bool UsableRegion(const CaptureRect& region)
{
    return region.width > 0 && region.height > 0;
}

}  // namespace

HiddenWindows HideOwnWindows(const CaptureRect& region)
{
    HiddenWindows hidden;
    const wxRect area = ToRect(region);
    bool covered = false;
    for (wxTopLevelWindow* window : {static_cast<wxTopLevelWindow*>(g_controlFrame),
                                     static_cast<wxTopLevelWindow*>(g_helpFrame), FailureNoteWindow()}) {
        if (!window || !window->IsShown())
            continue;
        const wxRect client = ClientArea(*window);
        hidden.windows.emplace_back(window, client.GetTopLeft());
        covered = covered || wxRect(client).Inflate(FRAME_MARGIN).Intersects(area);
    }
    hidden.overlay = g_selectFrame && g_selectFrame->IsShown();
    // Without a compositor a window is off the screen once the server has
    // unmapped it; with one it may fade, and the overlay tints everything.
    const bool wait = Composited() && UsableRegion(region) && (covered || hidden.overlay);
    std::unique_ptr<ScreenGrabber> grabber = wait ? CreateScreenGrabber() : nullptr;
    std::vector<uint8_t> before;
    if (grabber)
        before = Picture(*grabber, region);

    if (hidden.overlay)
        g_selectFrame->HideWithoutBand();
    for (const auto& entry : hidden.windows)
        entry.first->Show(false);
    LetScreenSettle();
    if (grabber && !before.empty())
        WaitForStillPicture(*grabber, region, &before);
    return hidden;
}

void ShowOwnWindowsAgain(const HiddenWindows& hidden, bool overlayToo)
{
    if (overlayToo && hidden.overlay && g_selectFrame)
        g_selectFrame->ShowOverScreen();
    for (const auto& entry : hidden.windows) {
        // Shown again where it was, not where the window manager would put it.
        PlaceClientArea(*entry.first, entry.second.x, entry.second.y);
        entry.first->Show(true);
        PlaceClientArea(*entry.first, entry.second.x, entry.second.y);
    }
    if (overlayToo && hidden.overlay && g_selectFrame)
        g_selectFrame->KeepControlWindowAbove();
}

void WaitUntilRegionStill(const CaptureRect& region)
{
    LetScreenSettle();
    if (!Composited() || !UsableRegion(region))
        return;
    if (std::unique_ptr<ScreenGrabber> grabber = CreateScreenGrabber())
        WaitForStillPicture(*grabber, region, nullptr);
}

bool PlaceBeside(const wxRect& region, const wxRect& area, int width, int height, int gap, wxPoint* place)
{
    struct Side {
        int room;      // free pixels between the region and the area's edge
        int needed;    // what the window takes there
        wxPoint at;
    };
    const auto clamp = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
    const int x = clamp(region.x, area.x + gap, area.GetRight() + 1 - gap - width);
    const int y = clamp(region.y, area.y + gap, area.GetBottom() + 1 - gap - height);
    const Side sides[] = {
        {region.x - area.x, width + 2 * gap, wxPoint(region.x - gap - width, y)},
        {area.GetRight() - region.GetRight(), width + 2 * gap, wxPoint(region.GetRight() + 1 + gap, y)},
        {region.y - area.y, height + 2 * gap, wxPoint(x, region.y - gap - height)},
        {area.GetBottom() - region.GetBottom(), height + 2 * gap, wxPoint(x, region.GetBottom() + 1 + gap)},
    };
    const Side* best = nullptr;
    for (const Side& side : sides)
        if (side.room >= side.needed && (!best || side.room > best->room))
            best = &side;
    if (!best)
        return false;
    *place = best->at;
    return true;
}

void MoveControlWindowOutOf(const CaptureRect& region)
{
    if (!g_controlFrame || !g_controlFrame->IsShown() || !UsableRegion(region))
        return;
    const wxRect area = ToRect(region);
    const wxRect client = ClientArea(*g_controlFrame);
    if (!wxRect(client).Inflate(FRAME_MARGIN).Intersects(area))
        return;
    const ScreenArea work = WorkAreaAt(region.x + region.width / 2, region.y + region.height / 2);
    wxPoint place;
    if (!PlaceBeside(area, wxRect(work.x, work.y, work.width, work.height), client.width, client.height, FRAME_MARGIN,
                     &place))
        return;
    PlaceClientArea(*g_controlFrame, place.x, place.y);
    // The window manager moves it in its own time: the first frame must not
    // catch it on its way.
    for (int attempt = 0; attempt < 50 && ClientArea(*g_controlFrame).Intersects(area); ++attempt) {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_UI);
        wxMilliSleep(20);
    }
    if (g_selectFrame && g_selectFrame->IsShown())
        g_selectFrame->KeepControlWindowAbove();
}

wxPoint NotePlaceBesideControlWindow(const wxSize& size)
{
    wxRect control;
    if (g_controlFrame && g_controlFrame->IsShown()) {
        const ScreenArea client = ClientAreaOnScreen(*g_controlFrame);
        control = wxRect(client.x, client.y, client.width, client.height);
    }
    const ScreenArea primary = PrimaryMonitorArea();
    const wxPoint centre = control.IsEmpty() ? wxPoint(primary.x + primary.width / 2, primary.y + primary.height / 2)
                                             : wxPoint(control.x + control.width / 2, control.y + control.height / 2);
    const ScreenArea work = WorkAreaAt(centre.x, centre.y);
    const wxRect area(work.x, work.y, work.width, work.height);
    const wxRect region(g_region.x, g_region.y, g_region.width, g_region.height);
    // Room for both frames (a title bar above each) between the windows.
    const int gap = 40;
    const wxPoint candidates[] = {
        wxPoint(control.x, control.GetBottom() + 1 + gap), wxPoint(control.x, control.y - gap - size.y),
        wxPoint(control.GetRight() + 1 + gap, control.y), wxPoint(control.x - gap - size.x, control.y)};
    for (const wxPoint& at : candidates) {
        const wxRect note(at, size);
        if (!control.IsEmpty() && area.Contains(wxRect(note).Inflate(gap / 2)) && !wxRect(note).Inflate(gap).Intersects(region))
            return at;
    }
    // Nothing free next to the control window: beside both, or else
    // centred on the monitor.
    wxPoint place;
    const wxRect both = control.IsEmpty() ? region : region.Union(control);
    if (!both.IsEmpty() && PlaceBeside(both, area, size.x, size.y, gap, &place))
        return place;
    return wxPoint(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2);
}
