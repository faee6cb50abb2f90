// The help and settings window: the hot key, the autostart box and the link
// to the maker's web site.
#pragma once

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/stattext.h>

// The text of the window, line feeds and spacing included.
extern const char* const HELP_TEXT;

class aboutframe : public wxFrame {
public:
    aboutframe(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(275, 142),
               long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxTAB_TRAVERSAL);
    ~aboutframe() override;

protected:
    wxPanel* m_panel;
    wxStaticText* m_staticText;
    wxCheckBox* m_checkBox;
    wxHyperlinkCtrl* m_hyperlink;

    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnCheckStartup(wxCommandEvent& event) { event.Skip(); }
    virtual void OnLinkClicked(wxHyperlinkEvent& event) { event.Skip(); }
};

class proaboutframe : public aboutframe {
public:
    proaboutframe();

    // Hides the window, keeping its place for ShowAgain.
    void HideKeepingPlace();
    // Shows it where it was when hidden, raised and focused.
    void ShowAgain();

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnCheckStartup(wxCommandEvent& event) override;
    void OnLinkClicked(wxHyperlinkEvent& event) override;

private:
    wxPoint m_place = wxDefaultPosition;  // its client area, screen pixels, while hidden
};

// The help window: made at start-up, deleted by OnQuit; null otherwise.
extern proaboutframe* g_helpFrame;
