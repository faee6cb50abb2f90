// The control window and its handlers: the hot key, the mode choice, Start
// (with the clipboard capture) and Done.
#include "program/capture/controlframe.h"

#include "program/capture/border.h"
#include "program/capture/clipboardimage.h"
#include "program/capture/ownwindows.h"
#include "program/capture/selectframe.h"
#include "program/capture/state.h"
#include "program/shell/failurenote.h"
#include "platform/clipboard.h"
#include "platform/clipboardformats.h"
#include "platform/desktop.h"
#include "platform/hotkey.h"
#include "program/shell/helpframe.h"

#include <wx/clipbrd.h>
#include <wx/sizer.h>

#include <memory>
#include <string>
#include <vector>

frame::frame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style)
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    m_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);

    const wxString modes[] = {"Bitmap to clipboard", "Image", "Gif"};
    m_choice = new wxChoice(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, WXSIZEOF(modes), modes, 0);
    m_choice->SetSelection(0);
    row->Add(m_choice, 0, wxALIGN_CENTER_VERTICAL, 5);

    m_buttonStart = new wxButton(m_panel, wxID_ANY, "Start", wxDefaultPosition, wxDefaultSize, 0);
    row->Add(m_buttonStart, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_buttonDone = new wxButton(m_panel, wxID_ANY, "Done", wxDefaultPosition, wxDefaultSize, 0);
    row->Add(m_buttonDone, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* clocks = new wxBoxSizer(wxVERTICAL);
    m_clockStart = new wxStaticText(m_panel, wxID_ANY, "00:00:00", wxDefaultPosition, wxDefaultSize, 0);
    m_clockStart->Wrap(-1);
    // Vertical alignment means nothing in a vertical sizer (wx asserts on it).
    clocks->Add(m_clockStart, 0, wxALL, 5);
    m_clockNow = new wxStaticText(m_panel, wxID_ANY, "00:00:00", wxDefaultPosition, wxDefaultSize, 0);
    m_clockNow->Wrap(-1);
    clocks->Add(m_clockNow, 0, wxALL, 5);
    row->Add(clocks, 0, wxALIGN_CENTER_VERTICAL, 5);

    m_panel->SetSizer(row);
    m_panel->Layout();
    row->Fit(m_panel);
    frameSizer->Add(m_panel, 1, wxEXPAND, 5);

    SetSizer(frameSizer);
    Layout();
    // The 380 x 73 are the client area's (on Windows the whole window's): the
    // window manager's frame goes around it. GTK's widgets may need more: grow
    // rather than cut the clocks off.
    wxSize client = size;
    client.IncTo(frameSizer->GetMinSize());
    SetClientSize(client);
    SetClientAreaSize(*this, client.GetWidth(), client.GetHeight(), true);
    // Above the overlay, which covers everything else.
    KeepAboveMarks(*this);
    Centre(wxBOTH);
    CentreOnPrimaryMonitor(*this);
    KeepOutOfCompositorEffects(*this);

    Connect(wxEVT_ACTIVATE, wxActivateEventHandler(frame::OnActivate));
    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(frame::OnClose));
    Connect(wxEVT_PAINT, wxPaintEventHandler(frame::OnPaint));
    m_choice->Connect(wxEVT_COMMAND_CHOICE_SELECTED, wxCommandEventHandler(frame::OnChoice), nullptr, this);
    m_buttonStart->Connect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(frame::OnStart), nullptr, this);
    m_buttonDone->Connect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(frame::OnDone), nullptr, this);
}

frame::~frame()
{
    Disconnect(wxEVT_ACTIVATE, wxActivateEventHandler(frame::OnActivate));
    Disconnect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(frame::OnClose));
    Disconnect(wxEVT_PAINT, wxPaintEventHandler(frame::OnPaint));
    m_choice->Disconnect(wxEVT_COMMAND_CHOICE_SELECTED, wxCommandEventHandler(frame::OnChoice), nullptr, this);
    m_buttonStart->Disconnect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(frame::OnStart), nullptr, this);
    m_buttonDone->Disconnect(wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(frame::OnDone), nullptr, this);
}

wxBEGIN_EVENT_TABLE(proframe, frame)
    EVT_TIMER(wxID_ANY, proframe::OnTimer)
wxEND_EVENT_TABLE()

namespace {

// See-through enough to show what lies under it, out of 255.
const wxByte CONTROL_OPACITY = 170;

}  // namespace

proframe::proframe()
    : frame(nullptr),
      m_timer(this, wxID_ANY),
      m_fileDialog(new wxFileDialog(this, "Choise a file", wxEmptyString, wxEmptyString, "*.*", wxFD_SAVE))
{
    // The toolkit takes the opacity only before the window is first shown.
    // Without a compositing manager SetTransparent turns a window nearly black.
    if (CanSetTransparent())
        SetOpacityBeforeShow(*this, CONTROL_OPACITY);
    KeepOutOfCompositorEffects(*m_fileDialog);
    g_borderFrame = CreateBorderFrame();
    // wxGTK allows one clipboard object; a second one breaks what other programs read.
    g_clipboard = wxTheClipboard;
    RegisterGlobalHotKey(this, HOTKEY_SELECT, 'A');
    // The overlay leaves this window's place free; moved, it must follow.
    Bind(wxEVT_MOVE, [](wxMoveEvent& event) {
        if (g_selectFrame && g_selectFrame->IsShown())
            g_selectFrame->KeepControlWindowAbove();
        event.Skip();
    });
    Connect(HOTKEY_SELECT, wxEVT_HOTKEY, wxKeyEventHandler(proframe::OnHotKey));
}

proframe::~proframe()
{
    UnregisterGlobalHotKey(this);
    delete m_fileDialog;
}

void proframe::OnActivate(wxActivateEvent& /*event*/)
{
}

void proframe::OnClose(wxCloseEvent& /*event*/)
{
    Show(false);
    if (g_selectFrame)
        g_selectFrame->Show(false);
}

void proframe::OnChoice(wxCommandEvent& /*event*/)
{
    switch (m_choice->GetSelection()) {
    case 0:
        g_captureMode = MODE_CLIPBOARD;
        break;
    case 1:
        g_captureMode = MODE_IMAGE;
        break;
    case 2:
        g_captureMode = MODE_GIF;
        break;
    default:
        break;
    }
    // The choice's list may have made the window manager restack.
    if (g_selectFrame)
        g_selectFrame->KeepControlWindowAbove();
}

void proframe::OnHotKey(wxKeyEvent& /*event*/)
{
    // A compositing manager started after this window was made, before it
    // was first shown.
    if (!m_shownBefore && CanSetTransparent())
        SetOpacityBeforeShow(*this, CONTROL_OPACITY);
    m_shownBefore = true;
    g_bandRect = {};
    g_prevBandRect = {};
    if (g_helpFrame)
        g_helpFrame->HideKeepingPlace();
    if (g_selectFrame)
        g_selectFrame->ShowOverScreen();
    Show(true);
    Raise();
    // Above the overlay, which covers everything else.
    if (g_selectFrame)
        g_selectFrame->KeepControlWindowAbove();
}

void proframe::OnStart(wxCommandEvent& /*event*/)
{
    // The last still grab is still waiting for the desktop's answer.
    if (GrabPending())
        return;
    ShowRegionBorder();
    g_outputPath.clear();
    if (g_region.width == 0)
        g_region = DEFAULT_REGION;

    delete g_captureBitmap;
    g_captureBitmap = nullptr;
    // A region without height holds no picture: every capture path then skips.
    if (g_region.width > 0 && g_region.height > 0)
        g_captureBitmap = new wxBitmap(g_region.width, g_region.height, -1);

    switch (g_captureMode) {
    case MODE_CLIPBOARD:
        CaptureToClipboard();
        break;
    case MODE_IMAGE:
        CaptureToImageFile();
        break;
    case MODE_GIF:
        // Out of the first frames too, also where a compositor fades it out.
        if (g_selectFrame)
            g_selectFrame->HideForGrab(g_region);
        BeginRecording();
        break;
    }
}

void proframe::CaptureToClipboard()
{
    // The overlay goes for good in this mode; this window and any other of
    // ours come back once the region is grabbed.
    const HiddenWindows hidden = HideOwnWindows(g_region);
    if (!g_captureBitmap || !g_captureBitmap->IsOk()) {
        ShowOwnWindowsAgain(hidden, false);
        return;
    }
    // A desktop portal may ask the user first: our windows stay out of its way
    // until it has answered.
    GrabRegionThen(g_region, [hidden] {
        // A refused or failed grab leaves the clipboard as it was.
        if (g_capturePixels.IsEmpty()) {
            ReportNote(GrabFailureText());
            ShowOwnWindowsAgain(hidden, false);
            return;
        }
        // Our windows first: where only the focused client may take the
        // clipboard (GNOME), it is taken from one of them.
        ShowOwnWindowsAgain(hidden, false);
        wxString failure;
        if (!PutCaptureOnClipboard(&failure))
            ReportNote(failure);
    });
}

bool PutCaptureOnClipboard(wxString* failure)
{
    *failure = "the clipboard could not be opened";
    if (!g_captureBitmap || !g_captureBitmap->IsOk() || !g_clipboard)
        return false;
    CopyPixelsToBitmap(g_capturePixels, *g_captureBitmap);
    // One offer of every format where the toolkit would make one per format.
    auto image = std::make_shared<clipboardimage>(*g_captureBitmap);
    std::vector<std::string> types;
    for (const ClipboardImageFormat& format : ClipboardImageFormats())
        types.push_back(format.name);
    std::string refusal;
    switch (OfferOnClipboard(types, [image](const std::string& type) { return image->Bytes(wxDataFormat(type)); }, &refusal)) {
    case ClipboardOffer::MADE:
        return true;
    case ClipboardOffer::REFUSED:
        *failure = wxString::FromUTF8(refusal.c_str());
        return false;
    case ClipboardOffer::USE_TOOLKIT:
        break;
    }
    if (!g_clipboard->Open())
        return false;
    // PNG and BMP, as other programs ask for either.
    const bool ok = g_clipboard->SetData(new clipboardimage(*g_captureBitmap));
    g_clipboard->Close();
    return ok;
}

void proframe::OnDone(wxCommandEvent& /*event*/)
{
    Show(false);
    if (g_borderFrame)
        g_borderFrame->Show(false);
    if (g_selectFrame)
        g_selectFrame->Show(false);
    if (g_captureMode == MODE_GIF)
        FinishRecording();
}
