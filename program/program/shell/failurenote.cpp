// The note that a save failed: one window, reused, shown without a modal loop.
#include "program/shell/failurenote.h"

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

std::function<wxPoint(const wxSize&)> g_place;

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
        PlaceOnScreen();
        Show(true);
        ActivateWindow(*this);
    }

private:
    void PlaceOnScreen()
    {
        const wxSize size = GetClientSize() * ScreenPixelsPerUnit();
        wxPoint at;
        if (g_place) {
            at = g_place(size);
        } else {
            const ScreenArea primary = PrimaryMonitorArea();
            const ScreenArea work = WorkAreaAt(primary.x + primary.width / 2, primary.y + primary.height / 2);
            at = wxPoint(work.x + (work.width - size.x) / 2, work.y + (work.height - size.y) / 2);
        }
        PlaceClientArea(*this, at.x, at.y);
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

void PlaceNotesBy(std::function<wxPoint(const wxSize& size)> place)
{
    g_place = std::move(place);
}

void ReportFailuresOnStderrOnly()
{
    g_stderrOnly = true;
}
