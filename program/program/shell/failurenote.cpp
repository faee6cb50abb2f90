// The note that a save failed: one window, reused, shown without a modal loop.
#include "program/shell/failurenote.h"

#include <wx/app.h>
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
        CentreOnScreen();
        Show(true);
        Raise();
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
    const wxString text = WriteFailureText(path, reason);
    std::fprintf(stderr, "tarnwick: %s\n", static_cast<const char*>(text.utf8_str()));
    if (g_stderrOnly)
        return;
    if (!g_failureNote)
        g_failureNote = new failurenote;
    g_failureNote->Tell(text);
}

void ReportFailuresOnStderrOnly()
{
    g_stderrOnly = true;
}
