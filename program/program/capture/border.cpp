// The region border: a window shaped to a one-pixel ring around the region,
// so that everything inside the ring stays visible and takes the clicks.
#include "program/capture/border.h"

#include "program/capture/state.h"

#include "platform/desktop.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/region.h>

namespace {

void HideOnClose(wxCloseEvent& event)
{
    // g_borderFrame must stay valid until shutdown: never let a close destroy it.
    if (auto* window = wxDynamicCast(event.GetEventObject(), wxWindow))
        window->Show(false);
}

// Dashes of both tones along the ring: one of them shows on any content,
// light or dark (the theme's frame colour was invisible on light content).
void PaintTwoTones(wxPaintEvent& event)
{
    auto* border = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!border)
        return;
    wxPaintDC dc(border);
    const wxSize size = border->GetClientSize();
    // Filled one-pixel rectangles: lines would be smoothed across two pixels.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(RING_LIGHT));
    const auto dashes = [&](int x0, int y0, int dx, int dy, int length) {
        for (int i = 0; i < length; i += 2 * RING_DASH) {
            const int n = std::min(RING_DASH, length - i);
            dc.DrawRectangle(x0 + dx * i, y0 + dy * i, dx ? n : 1, dy ? n : 1);
        }
    };
    dashes(0, 0, 1, 0, size.x);
    dashes(0, size.y - 1, 1, 0, size.x);
    dashes(0, 0, 0, 1, size.y);
    dashes(size.x - 1, 0, 0, 1, size.y);
}

}  // namespace

wxFrame* CreateBorderFrame()
{
    // X draws no frame line around an undecorated window: the window is the line.
    auto* border = new wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxFRAME_SHAPED | wxBORDER_NONE);
    border->SetBackgroundColour(RING_DARK);
    border->Bind(wxEVT_CLOSE_WINDOW, &HideOnClose);
    border->Bind(wxEVT_PAINT, &PaintTwoTones);
    // A managed ring was decorated, cut down to the frame's client area, or
    // drawn whole as a translucent rectangle by a compositing window manager.
    MakeScreenMark(*border, true);
    return border;
}

void ShowRegionBorder()
{
    ShowRegionBorder(g_region);
}

void ShowRegionBorder(const CaptureRect& r)
{
    if (!g_borderFrame)
        return;
    // An empty shape makes GTK fall back to the full rectangle: hide instead.
    if (r.width <= 0 || r.height <= 0) {
        g_borderFrame->Show(false);
        return;
    }
    // The region is in screen pixels; the toolkit may count in larger units.
    // The ring takes the units around the region's first and last pixels.
    const int scale = ScreenPixelsPerUnit();
    const int x = r.x / scale, y = r.y / scale;
    const int right = (r.x + r.width + scale - 1) / scale, bottom = (r.y + r.height + scale - 1) / scale;
    const int width = right - x + 2, height = bottom - y + 2;
    // At the screen's left or top edge the ring starts at -1, which wx would
    // otherwise read as "keep the current position".
    g_borderFrame->SetSize(x - 1, y - 1, width, height, wxSIZE_ALLOW_MINUS_ONE);
    wxRegion ring(0, 0, width, height);
    ring.Subtract(wxRect(1, 1, width - 2, height - 2));
    g_borderFrame->SetShape(ring);
    ShowScreenMark(*g_borderFrame);
}
