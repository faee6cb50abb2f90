// The region border: a window shaped to a one-pixel ring, so that everything
// inside the ring stays visible and takes the clicks.
#include "capture/border.h"

#include "capture/state.h"

#include "platform/screengrab.h"

#include <wx/evtloop.h>
#include <wx/region.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <memory>

namespace {

void HideOnClose(wxCloseEvent& event)
{
    // g_borderFrame must stay valid until shutdown: never let a close destroy it.
    if (auto* window = wxDynamicCast(event.GetEventObject(), wxWindow))
        window->Show(false);
}

// The ring lies on the region's outermost pixels and belongs in the grab that
// follows, so Start goes on only once it is on the screen: our own loop must
// map and paint it, and a compositor must put it on its next frame.
void WaitUntilRingShows(const CaptureRect& region)
{
    const wxColour colour = g_borderFrame->GetBackgroundColour();
    std::unique_ptr<ScreenGrabber> grabber = CreateScreenGrabber();
    const wxPoint place(region.x, region.y);
    for (int attempt = 0; attempt < 50; ++attempt) {  // a second at the most
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_UI);  // paints and maps only, no user input
        // wx skips a move to where it believes the window already is, and the
        // window manager may have placed a window never moved before elsewhere.
        if (g_borderFrame->GetPosition() != place)
            g_borderFrame->Move(place);
        ScreenPixels corner = grabber->Grab(region.x, region.y, 1, 1);
        if (!corner.IsEmpty() && corner.data[0] == colour.Blue() && corner.data[1] == colour.Green() &&
            corner.data[2] == colour.Red())
            return;
        wxMilliSleep(20);
    }
}

}  // namespace

wxFrame* CreateBorderFrame()
{
    // X draws no frame line around an undecorated window: the window is the line.
    auto* border = new wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxFRAME_SHAPED | wxBORDER_NONE);
    border->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWFRAME));
    border->Bind(wxEVT_CLOSE_WINDOW, &HideOnClose);
    return border;
}

void ShowRegionBorder()
{
    if (!g_borderFrame)
        return;
    const CaptureRect r = g_region;
    // An empty shape makes GTK fall back to the full rectangle: hide instead.
    if (r.width <= 0 || r.height <= 0) {
        g_borderFrame->Show(false);
        return;
    }
    g_borderFrame->SetSize(r.x, r.y, r.width, r.height, wxSIZE_AUTO);
    wxRegion ring(0, 0, r.width, r.height);
    if (r.width > 2 && r.height > 2)
        ring.Subtract(wxRect(1, 1, r.width - 2, r.height - 2));
    g_borderFrame->SetShape(ring);
    g_borderFrame->Show(true);
    WaitUntilRingShows(r);
}
