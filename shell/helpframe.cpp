// The help and settings window. Closing it only hides it.
#include "shell/helpframe.h"

#include "platform/autostart.h"
#include "platform/desktop.h"

#include <wx/sizer.h>
#include <wx/utils.h>

#ifndef TARNWICK_WEBSITE
#define TARNWICK_WEBSITE "https://tarnwick.example.org/"
#endif

const char* const HELP_TEXT =
    "Press   \"Alt+Shift+A\"  to select region ,\n"
    "then click buttons\"start\" and \"done\" to  \n"
    "start/stop capture";

aboutframe::aboutframe(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    // Fixed in size, but as the client area's size (below): hints on the
    // whole window would let a window manager's frame eat into the text.
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* inner = new wxBoxSizer(wxVERTICAL);

    m_staticText = new wxStaticText(m_panel, wxID_ANY, HELP_TEXT, wxDefaultPosition, wxDefaultSize, 0);
    m_staticText->Wrap(-1);
    inner->Add(m_staticText, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_checkBox = new wxCheckBox(m_panel, wxID_ANY, "Run on Windows startup", wxDefaultPosition, wxDefaultSize, 0);
    m_checkBox->SetValue(true);
    inner->Add(m_checkBox, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_hyperlink = new wxHyperlinkCtrl(m_panel, wxID_ANY, "Click this to buy", TARNWICK_WEBSITE, wxDefaultPosition, wxDefaultSize,
                                      wxHL_DEFAULT_STYLE);
    inner->Add(m_hyperlink, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    m_panel->SetSizer(inner);
    m_panel->Layout();
    inner->Fit(m_panel);
    outer->Add(m_panel, 1, wxEXPAND, 5);
    SetSizer(outer);
    Layout();
    // The 275 x 142 are the client area's; the frame goes around them. A
    // larger font gets the room it needs rather than losing the last line.
    wxSize client = size;
    client.IncTo(outer->GetMinSize());
    SetClientSize(client);
    SetClientAreaSize(*this, client.GetWidth(), client.GetHeight(), true);
    Centre(wxBOTH);
    CentreOnPrimaryMonitor(*this);

    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(aboutframe::OnClose));
    m_checkBox->Connect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(aboutframe::OnCheckStartup), nullptr, this);
    m_hyperlink->Connect(wxEVT_COMMAND_HYPERLINK, wxHyperlinkEventHandler(aboutframe::OnLinkClicked), nullptr, this);
}

aboutframe::~aboutframe()
{
    Disconnect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(aboutframe::OnClose));
    m_checkBox->Disconnect(wxEVT_COMMAND_CHECKBOX_CLICKED, wxCommandEventHandler(aboutframe::OnCheckStartup), nullptr, this);
    m_hyperlink->Disconnect(wxEVT_COMMAND_HYPERLINK, wxHyperlinkEventHandler(aboutframe::OnLinkClicked), nullptr, this);
}

proaboutframe::proaboutframe() : aboutframe(nullptr)
{
}

void proaboutframe::OnClose(wxCloseEvent& /*event*/)
{
    Show(false);
}

void proaboutframe::OnCheckStartup(wxCommandEvent& /*event*/)
{
    if (m_checkBox->GetValue())
        WriteAutostartEntry();
    else
        RemoveAutostartEntry();
}

void proaboutframe::OnLinkClicked(wxHyperlinkEvent& /*event*/)
{
    // Consumed here, so the control does not open the link a second time.
    wxLaunchDefaultBrowser(TARNWICK_WEBSITE);
}
