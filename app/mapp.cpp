// Start-up, once per user and display, and shutdown.
#include "app/mapp.h"

#include "capture/controlframe.h"
#include "capture/selectframe.h"
#include "capture/state.h"
#include "gif/recorder.h"
#include "platform/instance.h"
#include "platform/session.h"
#include "platform/termination.h"
#include "shell/helpframe.h"
#include "shell/trayicon.h"

#include <wx/clipbrd.h>
#include <wx/image.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The tray cannot show "no picture": without cap.ico it gets a clear one.
wxIcon EmptyIcon()
{
    wxImage clear(16, 16);
    clear.InitAlpha();
    std::fill_n(clear.GetAlpha(), 16 * 16, 0);
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(clear));
    return icon;
}

}  // namespace

bool Mapp::OnInit()
{
    // The log goes to stderr: a missing icon must not put a message box up.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();

    if (!AcquireInstanceLock("capture"))
        return false;
    // A logout or Ctrl+C ends the program as Quit does, a recording's file finished.
    WatchTerminationRequests(ShutDown);

    g_controlFrame = new proframe;

    g_appIcon.LoadFile("cap.ico", wxBITMAP_TYPE_ICO, -1, -1);

    g_trayIcon = new mtbar;
    g_trayIcon->SetIcon(g_appIcon.IsOk() ? g_appIcon : EmptyIcon(), "Tarnwick");
    g_controlFrame->SetIcon(g_appIcon);

    g_helpFrame = new proaboutframe;
    g_helpFrame->Show(true);

    SetTopWindow(g_controlFrame);

    g_selectFrame = new proselectf;
    return true;
}

void OnQuit(wxCommandEvent& /*event*/)
{
    ShutDown();
}

void ShutDown()
{
    // A recording still going ends as Done would: its frames are on disk already,
    // the rest and the trailer follow, and the file takes the chosen one's place.
    CompleteRecording(false);

    if (g_trayIcon)
        g_trayIcon->RemoveIcon();

    // wxGTK has one clipboard object: withdraw our data instead of deleting it.
    // Another program's data is left alone.
    if (g_clipboard)
        g_clipboard->Clear();
    g_clipboard = nullptr;
    delete g_borderFrame;
    g_borderFrame = nullptr;
    delete g_trayIcon;
    g_trayIcon = nullptr;
    delete g_controlFrame;
    g_controlFrame = nullptr;
    delete g_helpFrame;
    g_helpFrame = nullptr;
    delete g_selectFrame;
    g_selectFrame = nullptr;
    delete g_captureBitmap;
    g_captureBitmap = nullptr;

    ReleaseScreenGrabber();
    FlushWindowingSystem();
    std::exit(0);
}
