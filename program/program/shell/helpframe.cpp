// The help and settings window. Closing it only hides it, or quits while no
// tray holds the icon (nothing else could show it again).
#include "program/shell/helpframe.h"

#include "platform/autostart.h"
#include "platform/desktop.h"
#include "platform/hotkey.h"
#include "program/shell/quitrequest.h"
#include "program/shell/trayicon.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <cstdio>

proaboutframe* g_helpFrame = nullptr;

// TARNWICK_WEBSITE, the maker's web site, comes from the build (CMake's TARNWICK_WEBSITE).

const char* const HELP_TEXT =
    "Press   \"Alt+Shift+A\"  to select region ,\n"
    "then click buttons\"start\" and \"done\" to  \n"
    "start/stop capture";

// Where no program may take a key for the whole desktop (Wayland).
const char* const BIND_KEY_TEXT =
    "On Wayland, bind Alt+Shift+A to \"tarnwick --select\"\n"
    "in your desktop's keyboard settings (GNOME: Settings,\n"
    "Keyboard, Custom Shortcuts); for sway, add:\n"
    "bindsym Mod1+Shift+a exec tarnwick --select";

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
    if (DesktopBindsHotKeys()) {
        auto* bindKey = new wxStaticText(m_panel, wxID_ANY, BIND_KEY_TEXT, wxDefaultPosition, wxDefaultSize, 0);
        inner->Add(bindKey, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    }

    m_checkBox = new wxCheckBox(m_panel, wxID_ANY, AUTOSTART_LABEL, wxDefaultPosition, wxDefaultSize, 0);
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
    // The 275 x 142 are the client area's (on Windows the whole window's); the
    // frame goes around them. A larger font gets the room it needs rather than
    // losing the last line.
    wxSize client = size;
    client.IncTo(outer->GetMinSize());
    SetClientSize(client);
    SetClientAreaSize(*this, client.GetWidth(), client.GetHeight(), true);
    Centre(wxBOTH);
    CentreOnPrimaryMonitor(*this);
    KeepOutOfCompositorEffects(*this);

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
    // Without a tray nothing could show the window again: quit as the menu does.
    if (!TrayHoldsIcon())
        RequestQuit();
    HideKeepingPlace();
}

void proaboutframe::HideKeepingPlace()
{
    if (!IsShown())
        return;
    const ScreenArea client = ClientAreaOnScreen(*this);
    m_place = wxPoint(client.x, client.y);
    Show(false);
}

void proaboutframe::ShowAgain()
{
    // Without this, the window manager places it anew (a few pixels off).
    const bool place = !IsShown() && m_place != wxDefaultPosition;
    if (place)
        PlaceClientArea(*this, m_place.x, m_place.y);
    Show(true);
    // Again once shown: some window managers take the first place as the frame's.
    if (place)
        PlaceClientArea(*this, m_place.x, m_place.y);
    ActivateWindow(*this);
}

void proaboutframe::OnCheckStartup(wxCommandEvent& /*event*/)
{
    const bool on = m_checkBox->GetValue();
    const AutostartResult result = on ? WriteAutostartEntry() : RemoveAutostartEntry();
    if (result.ok)
        return;
    // The box must not claim what did not happen.
    m_checkBox->SetValue(!on);
    const wxString text = wxString::Format(on ? "Tarnwick could not be set to start at login.\n%s: %s"
                                              : "Tarnwick could not be kept from starting at login.\n%s: %s",
                                           wxString::FromUTF8(result.path), wxString::FromUTF8(result.reason));
    std::fprintf(stderr, "tarnwick: %s\n", static_cast<const char*>(text.utf8_str()));
    wxMessageBox(text, "Tarnwick", wxOK | wxICON_WARNING, this);
}

void proaboutframe::OnLinkClicked(wxHyperlinkEvent& /*event*/)
{
    // Consumed here, so the control does not open the link a second time.
    wxLaunchDefaultBrowser(TARNWICK_WEBSITE);
}
