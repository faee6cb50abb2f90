// Start-up, once per user and display, and shutdown.
#include "program/app/mapp.h"

#include "program/app/commands.h"
#include "program/capture/controlframe.h"
#include "program/capture/ownwindows.h"
#include "program/capture/selectframe.h"
#include "program/capture/state.h"
#include "program/gif/recorder.h"
#include "program/gif/recovery.h"
#include "program/shell/failurenote.h"
#include "platform/notification.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/instancechannel.h"
#include "platform/session.h"
#include "platform/termination.h"
#include "program/shell/helpframe.h"
#include "program/shell/quitrequest.h"
#include "program/shell/trayicon.h"

#include <wx/clipbrd.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The tray icon on the session bus; the XEmbed one is g_trayIcon.
std::unique_ptr<statusnotifier> g_statusIcon;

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

// cap.ico from the working directory (where it always was), then the installed
// data folder, then beside the executable: started from a launcher or at
// login the working directory is the home folder.
wxIcon LoadAppIcon()
{
    const wxString beside = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    const wxString places[] = {"cap.ico", wxString(TARNWICK_DATADIR) + "/cap.ico", beside + "/cap.ico"};
    for (const wxString& place : places) {
        std::vector<unsigned char> bytes;
        if (!ReadRegularFile(place.utf8_string(), bytes))
            continue;
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        wxImage image;
        wxLogNull quiet;  // a broken file is reported once, below, like a missing one
        if (image.LoadFile(stream, wxBITMAP_TYPE_ICO, -1) && image.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(wxBitmap(image));
            return icon;
        }
    }
    wxLogError("No usable icon file cap.ico in %s, %s or %s", wxGetCwd(), TARNWICK_DATADIR, beside);
    return wxIcon();
}

}  // namespace

bool Mapp::OnInit()
{
    // The log goes to stderr: a missing icon must not put a message box up.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();

    if (!AcquireInstanceLock(INSTANCE_NAME)) {
        // Where no tray shows its icon, this brings the running one's help window back.
        std::string answer;
        SendToInstance(INSTANCE_NAME, "started", false, 2, &answer);
        std::fputs("tarnwick: already running on this display\n", stderr);
        return false;
    }
    // tarnwick --select and --quit reach this instance here.
    ListenForMessages(INSTANCE_NAME, AnswerMessage);
    // A logout, a closed terminal or Ctrl+C ends the program as Quit does, a
    // recording's file finished; so does the loss of the display, as far as it can.
    WatchTerminationRequests(ShutDownOnSignal);
    WatchDisplayLoss(FinishOnDisplayLoss);
    Bind(EVT_QUIT_REQUEST, &OnQuit);

    g_controlFrame = new proframe;
    PlaceNotesBy(NotePlaceBesideControlWindow);

    g_appIcon = LoadAppIcon();

    // The D-Bus tray always (it registers whenever a panel's watcher comes);
    // the XEmbed one only where no such panel runs, lest the icon show twice.
    const trayoption smallerGif = {SmallerGifChosen, ChooseSmallerGif};
    g_statusIcon = CreateStatusNotifierIcon(g_appIcon.IsOk() ? g_appIcon : EmptyIcon(), smallerGif);
    if (!StatusNotifierWatcherPresent() && ToolkitTrayIconShows()) {
        g_trayIcon = new mtbar(smallerGif);
        g_trayIcon->SetIcon(g_appIcon.IsOk() ? g_appIcon : EmptyIcon(), "Tarnwick");
    }
    TrayHoldsIcon();  // says so on stderr when there is no tray
    g_controlFrame->SetIcon(g_appIcon);

    g_helpFrame = new proaboutframe;
    g_helpFrame->Show(true);

    SetTopWindow(g_controlFrame);

    g_selectFrame = new proselectf;

    // What an earlier start's recording left when it died.
    const wxString recovered = RecoverLeftRecordings();
    if (!recovered.empty())
        ReportNote(recovered);
    return true;
}

void OnQuit(wxCommandEvent& /*event*/)
{
    ShutDown();
}

namespace {

// The user hears of a recording's failure outside the program too: stderr has
// the line already, and the desktop shows it where the note cannot.
void NotifyAboutRecording(bool written)
{
    if (!written || !LastRecordingNote().empty())
        NotifyDesktop(written ? "Tarnwick: recording ended" : "Tarnwick: recording not saved",
                      LastRecordingNote().utf8_string());
}

}  // namespace

void ShutDownOnSignal()
{
    NotifyAboutRecording(CompleteRecording(false));
    ShutDown();
}

void FinishOnDisplayLoss()
{
    // No window can be touched now: the file, stderr and the desktop's notice only.
    NotifyAboutRecording(CompleteRecording(false));
}

void ShutDown()
{
    // Asked inside the tray menu's own loop, which runs on the icon's window:
    // the menu closes first, and the quit comes again from the main loop.
    if (mtbar::QuitAfterMenu())
        return;
    // A recording still going ends as Done would: its frames are on disk already,
    // the rest and the trailer follow, and the file takes the chosen one's place.
    // Whatever went wrong is shown, and read, before the program goes.
    if (RecordingPending()) {
        CompleteRecording(true);
        WaitForNoteClosed();
    }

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
    g_statusIcon.reset();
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
