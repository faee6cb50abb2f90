// The note that a save failed: one window, reused, shown without a modal loop.
#include "program/shell/failurenote.h"

#include "program/capture/controlframe.h"
#include "program/capture/ownwindows.h"
#include "program/capture/state.h"
#include "platform/desktop.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <cstdio>

namespace {

class failurenote : public wxFrame {
public:
    // Kept above the control window (as its transient): a full-screen overlay
    // that is still up would otherwise cover the note.
    failurenote()
        : wxFrame(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY, "Tarnwick", wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxCLOSE_BOX | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT)
    {
        auto* panel = new wxPanel(this);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        m_text = new wxStaticText(panel, wxID_ANY, wxEmptyString);
        sizer->Add(m_text, 0, wxALL, 10);
        auto* ok = new wxButton(panel, wxID_OK, "OK");
        sizer->Add(ok, 0, wxALL | wxALIGN_RIGHT, 10);
        panel->SetSizer(sizer);
        auto* outer = new wxBoxSizer(wxVERTICAL);
        outer->Add(panel, 1, wxEXPAND);
        SetSizer(outer);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Show(false); });
        ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Show(false); });
        ok->SetDefault();
        // A frame has no dialog keys of its own.
        Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
            const int key = event.GetKeyCode();
            if (key == WXK_ESCAPE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER)
                Show(false);
            else
                event.Skip();
        });
        KeepOutOfCompositorEffects(*this);
    }

    void Tell(const wxString& text)
    {
        m_text->SetLabel(text);
        m_text->Wrap(480);
        // The wrapped label's size, not the last one's: the frame fits it again.
        m_text->InvalidateBestSize();
        m_text->SetMinSize(m_text->GetBestSize());
        GetSizer()->SetSizeHints(this);
        Layout();
        PlaceBesideControlWindow();
        Show(true);
        ActivateWindow(*this);
    }

private:
    // Beside the control window, never over it or the region.
    void PlaceBesideControlWindow()
    {
        const int scale = ScreenPixelsPerUnit();
        const wxSize size = GetClientSize() * scale;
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
            if (!control.IsEmpty() && area.Contains(wxRect(note).Inflate(gap / 2)) &&
                !wxRect(note).Inflate(gap).Intersects(region)) {
                PlaceClientArea(*this, at.x, at.y);
                return;
            }
        }
        // Nothing free next to the control window: beside both, or else
        // centred on the monitor.
        wxPoint place;
        const wxRect both = control.IsEmpty() ? region : region.Union(control);
        if (!both.IsEmpty() && PlaceBeside(both, area, size.x, size.y, gap, &place)) {
            PlaceClientArea(*this, place.x, place.y);
            return;
        }
        PlaceClientArea(*this, area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2);
    }


private:
    wxStaticText* m_text;
};

// Created on first use. Weak: the note goes with its parent, the control
// window, and a later failure makes a new one.
wxWeakRef<failurenote> g_failureNote;
bool g_stderrOnly = false;

}  // namespace

wxString WriteFailureText(const wxString& path, const wxString& reason)
{
    return wxString::Format("Could not save \"%s\": %s", path, reason);
}

void ReportWriteFailure(const wxString& path, const wxString& reason)
{
    ReportNote(WriteFailureText(path, reason));
}

void ReportNote(const wxString& text)
{
    std::fprintf(stderr, "tarnwick: %s\n", static_cast<const char*>(text.utf8_str()));
    if (g_stderrOnly)
        return;
    if (!g_failureNote)
        g_failureNote = new failurenote;
    g_failureNote->Tell(text);
}

wxTopLevelWindow* FailureNoteWindow()
{
    return g_failureNote.get();
}

void WaitForNoteClosed()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (g_failureNote && g_failureNote->IsShown() && loop)
        loop->Dispatch();
}

void ReportFailuresOnStderrOnly()
{
    g_stderrOnly = true;
}
