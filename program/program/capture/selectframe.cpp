// The selection overlay: every mouse event over the screen moves the rubber
// band (drawn with XOR on the screen itself) and updates the region.
#include "program/capture/selectframe.h"

#include "program/capture/controlframe.h"
#include "program/shell/failurenote.h"
#include "platform/desktop.h"
#include "platform/screengrab.h"
#include "platform/overlay.h"

#include <wx/brush.h>
#include <wx/dcclient.h>
#include <wx/pen.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

CaptureRect g_bandRect;
CaptureRect g_prevBandRect;

namespace {

const wxEventType MOUSE_EVENTS[] = {
    wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_DOWN,
    wxEVT_RIGHT_UP, wxEVT_MOTION, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DCLICK,
    wxEVT_LEAVE_WINDOW, wxEVT_ENTER_WINDOW, wxEVT_MOUSEWHEEL,
};

}  // namespace

selectf::selectf(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    m_panel->SetSizer(inner);
    m_panel->Layout();
    inner->Fit(m_panel);
    outer->Add(m_panel, 1, wxEXPAND, 5);
    SetSizer(outer);
    Layout();
    Centre(wxBOTH);

    Connect(wxEVT_ACTIVATE, wxActivateEventHandler(selectf::OnActivate));
    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(selectf::OnClose));
    for (wxEventType type : MOUSE_EVENTS)
        m_panel->Connect(type, wxMouseEventHandler(selectf::OnMouseEvents), nullptr, this);
    m_panel->Connect(wxEVT_PAINT, wxPaintEventHandler(selectf::OnPaint), nullptr, this);
}

selectf::~selectf()
{
    Disconnect(wxEVT_ACTIVATE, wxActivateEventHandler(selectf::OnActivate));
    Disconnect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(selectf::OnClose));
    for (wxEventType type : MOUSE_EVENTS)
        m_panel->Disconnect(type, wxMouseEventHandler(selectf::OnMouseEvents), nullptr, this);
    m_panel->Disconnect(wxEVT_PAINT, wxPaintEventHandler(selectf::OnPaint), nullptr, this);
}

proselectf::proselectf() : selectf(nullptr)
{
    SetIcon(g_appIcon);
    SetTitle("Tarnwick");
    // The snapshot is painted whole; the default background would flash first.
    m_panel->SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Managed, the overlay was tiled, shrunk to one monitor, or raised over
    // the control window by a click: as a mark it covers exactly the root.
    MakeScreenMark(*this, false);
}

proselectf::~proselectf() = default;

void proselectf::ShowOverScreen()
{
    const ScreenArea root = RootArea();
    const int scale = ScreenPixelsPerUnit();
    if (CanSetTransparent() && !OverlayShowsStillPicture()) {
        m_snapshot = wxNullBitmap;
        SetScreenMarkOpacity(*this, 10);
    } else if (!IsShown()) {
        if (m_snapshotPending)
            return;
        // Nothing can shine through: show the screen as it is now.
        if (!m_grabber)
            m_grabber = CreateScreenGrabber();
        // Windows hidden just before (the help window) must be gone from the snapshot.
        WaitForScreenToSettle();
        // A desktop portal answers later, and may ask the user first.
        m_snapshotPending = true;
        m_grabber->GrabThen(0, 0, root.width, root.height, [this, root, scale](const ScreenPixels& pixels) {
            m_snapshotPending = false;
            if (pixels.IsEmpty() && !m_grabber->ReadsScreenDirectly()) {
                // Refused: no overlay over a picture that is not the screen.
                ReportNote("No selection: " + wxString::FromUTF8(m_grabber->Failure()));
                return;
            }
            m_snapshot = wxBitmap(root.width, root.height, 24);
            CopyPixelsToBitmap(pixels, m_snapshot);
            // One snapshot pixel to one screen pixel, whatever the toolkit's unit.
            m_snapshot.SetScaleFactor(scale);
            ShowPlaced();
        });
        return;
    }
    ShowPlaced();
}

void proselectf::ShowPlaced()
{
    const ScreenArea root = RootArea();
    const int scale = ScreenPixelsPerUnit();
    // The root's origin: 0,0 on X; on Windows negative when a monitor lies
    // left of or above the primary one.
    SetSize(root.x / scale, root.y / scale, (root.width + scale - 1) / scale, (root.height + scale - 1) / scale,
            wxSIZE_ALLOW_MINUS_ONE);
    m_bandTakenOff = false;
    ShowScreenMark(*this);
    m_panel->Refresh(false);
    KeepControlWindowAbove();
}

namespace {

std::vector<uint8_t> CopyOf(const ScreenPixels& pixels)
{
    std::vector<uint8_t> copy;
    for (int y = 0; y < pixels.height; ++y) {
        const uint8_t* row = pixels.data + static_cast<size_t>(y) * pixels.stride;
        copy.insert(copy.end(), row, row + static_cast<size_t>(pixels.width) * 4);
    }
    return copy;
}

}  // namespace

void proselectf::HideForGrab(const CaptureRect& region)
{
    // Only a see-through overlay lingers: without a compositor it is gone
    // from the screen as soon as the X server has unmapped it.
    bool tinted = IsShown() && !m_snapshot.IsOk() && CanSetTransparent() && region.width > 0 && region.height > 0;
    if (tinted && !m_grabber)
        m_grabber = CreateScreenGrabber();
    // A grab through a desktop portal is no way to poll the screen.
    tinted = tinted && m_grabber->ReadsScreenDirectly();
    std::vector<uint8_t> withOverlay;
    if (tinted) {
        withOverlay = CopyOf(m_grabber->Grab(region.x, region.y, region.width, region.height));
    }
    HideWithoutBand();
    LetScreenSettle();
    if (!tinted || withOverlay.empty())
        return;
    // Done when the region has changed from the tinted picture and then stayed
    // the same for 100 ms (a fade-out passes through several pictures). A
    // region of the overlay's own colour never changes: it waits the second.
    std::vector<uint8_t> previous = withOverlay;
    bool changed = false;
    int unchanged = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        wxMilliSleep(20);
        std::vector<uint8_t> now = CopyOf(m_grabber->Grab(region.x, region.y, region.width, region.height));
        unchanged = now == previous ? unchanged + 1 : 0;
        changed = changed || now != withOverlay;
        if (changed && unchanged >= 5)
            return;
        previous.swap(now);
    }
}

void proselectf::HideWithoutBand()
{
    // Where the overlay is a window of its own picture (GNOME), the
    // compositor shrinks and fades it as it closes: it shows nothing first.
    if (IsShown() && OverlayPaintsBand()) {
        m_bandTakenOff = true;
        WaitUntilMarkPresented(*this);
    }
    Show(false);
}

void proselectf::KeepControlWindowAbove()
{
    if (g_controlFrame)
        StackMarkBelow(*this, *g_controlFrame);
}

void proselectf::OnActivate(wxActivateEvent& /*event*/)
{
}

void proselectf::OnClose(wxCloseEvent& /*event*/)
{
    Show(false);
}

void proselectf::OnPaint(wxPaintEvent& /*event*/)
{
    wxPaintDC dc(m_panel);
    if (m_snapshot.IsOk())
        dc.DrawBitmap(m_snapshot, 0, 0);
    if (!OverlayPaintsBand() || m_bandTakenOff || g_bandRect.width == 0 || g_bandRect.height == 0)
        return;
    // Where no client may draw on the screen, the band is part of the overlay.
    const int scale = ScreenPixelsPerUnit();
    const wxPoint origin = m_panel->ClientToScreen(wxPoint(0, 0)) * scale;
    const wxRect band = wxRect(wxPoint(g_bandRect.x, g_bandRect.y),
                               wxPoint(g_bandRect.x + g_bandRect.width, g_bandRect.y + g_bandRect.height));
    dc.SetPen(wxPen(*wxWHITE, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetLogicalFunction(wxINVERT);
    dc.DrawRectangle((band.x - origin.x) / scale, (band.y - origin.y) / scale, band.width / scale, band.height / scale);
}

void proselectf::OnMouseEvents(wxMouseEvent& event)
{
    // Screen pixels: the panel's place on the root, times the toolkit's unit.
    const int scale = ScreenPixelsPerUnit();
    const wxPoint position = m_panel->ClientToScreen(event.GetPosition()) * scale;
    if (event.LeftDown()) {
        KeepControlWindowAbove();
        // The press's own place: after a fast jump no motion may have told it.
        m_anchor = position;
    }
    // The release's place too: the last motion before it may not have come.
    if (event.LeftIsDown() || event.LeftUp()) {
        m_current = position;
        g_prevBandRect = g_bandRect;
        g_bandRect = {m_current.x, m_current.y, m_anchor.x - m_current.x, m_anchor.y - m_current.y};
        if (OverlayPaintsBand()) {
            m_panel->Refresh(false);
        } else {
            // New band first, then the previous one again: XOR wipes it exactly.
            ToggleScreenBand(g_bandRect.x, g_bandRect.y, g_bandRect.width, g_bandRect.height);
            ToggleScreenBand(g_prevBandRect.x, g_prevBandRect.y, g_prevBandRect.width, g_prevBandRect.height);
        }

        if (m_anchor != m_current) {
            g_region = {std::min(m_anchor.x, m_current.x), std::min(m_anchor.y, m_current.y), std::abs(m_anchor.x - m_current.x),
                        std::abs(m_anchor.y - m_current.y)};
            if (g_controlFrame)
                g_controlFrame->SetTitle(
                    wxString::Format("X:%i,Y:%i,Width:%i,Height:%i", g_region.x, g_region.y, g_region.width, g_region.height));
        }
    }
    // Until a button goes down the anchor follows the pointer, so the press point starts the drag.
    if (event.Moving())
        m_anchor = position;
}
