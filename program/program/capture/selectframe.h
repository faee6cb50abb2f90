// The region selection overlay: a full-screen, nearly invisible window on
// which the user drags the region while a rubber band follows on the screen.
#pragma once

#include "program/capture/state.h"

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <memory>

class ScreenGrabber;

// The rubber band as last drawn, and the one drawn before it. Width and
// height are anchor minus current point, so negative to the left and above.
extern CaptureRect g_bandRect;
extern CaptureRect g_prevBandRect;

class selectf : public wxFrame {
public:
    // No frame and no task-bar button: the overlay is a mark on the screen
    // that the window manager never manages (see proselectf).
    selectf(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "selectf",
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(500, 300),
            long style = wxBORDER_NONE | wxFRAME_NO_TASKBAR);
    ~selectf() override;

protected:
    wxPanel* m_panel;

    virtual void OnActivate(wxActivateEvent& event) { event.Skip(); }
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnMouseEvents(wxMouseEvent& event) { event.Skip(); }
    virtual void OnPaint(wxPaintEvent& event) { event.Skip(); }
};

class proselectf : public selectf {
public:
    proselectf();
    ~proselectf() override;

    // Lays the overlay over the whole root window (every monitor) at its
    // origin: at opacity 10 under a compositing manager, else showing a
    // snapshot of the screen taken just before. Then keeps the control window
    // above it.
    void ShowOverScreen();

    // Hides the overlay before a grab of region and returns once the screen
    // there shows what lies beneath: a compositing manager may take several
    // frames (or a fade) to take the overlay's tint away. A second at most.
    void HideForGrab(const CaptureRect& region);

    // Hides the overlay, the band taken off it first where the overlay paints
    // it: a compositor that animates the closing window keeps showing the
    // overlay's last picture for a while.
    void HideWithoutBand();

    // Stacks the overlay just below the control window, so that the control
    // window stays reachable whatever the window manager raised.
    void KeepControlWindowAbove();

protected:
    // Places the overlay over the root and shows it.
    void ShowPlaced();

    void OnActivate(wxActivateEvent& event) override;
    void OnClose(wxCloseEvent& event) override;
    void OnMouseEvents(wxMouseEvent& event) override;
    void OnPaint(wxPaintEvent& event) override;

private:
    wxPoint m_current{0, 0};  // the pointer while the left button is held (screen pixels)
    wxPoint m_anchor{0, 0};   // where the drag started (screen pixels)
    std::unique_ptr<ScreenGrabber> m_grabber;
    wxBitmap m_snapshot;  // painted where the window cannot be see-through
    bool m_snapshotPending = false;  // asked of a desktop portal, not answered yet
    bool m_bandTakenOff = false;     // painted without the band until shown again
};
