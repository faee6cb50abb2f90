// The verbs of the command line. --grab and --record go the same way as the
// control window's modes (grab, cursor, conversion, reduction, writers,
// recorder, safe save), only without the windows.
#include "program/app/commands.h"

#include "program/app/mapp.h"
#include "program/capture/controlframe.h"
#include "program/capture/state.h"
#include "program/gif/recorder.h"
#include "program/shell/failurenote.h"
#include "program/shell/helpframe.h"
#include "program/shell/trayicon.h"
#include "program/still/imagecapture.h"
#include "kit/gif/palette.h"
#include "platform/background.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/hotkey.h"
#include "platform/instancechannel.h"
#include "platform/termination.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/evtloop.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// How long --select waits for an instance it started to listen.
constexpr int START_SECONDS = 15;
// A recording's last frames are written at --quit: a few seconds at most.
constexpr int QUIT_SECONDS = 60;

std::string RegionText(const RegionArg& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// Sets g_region to the part of region on the screen. 0, or the exit status
// of a region that is not on the screen at all.
int TakeRegion(const RegionArg& region)
{
    const ScreenArea root = RootArea();
    const RegionArg screen{root.x, root.y, root.width, root.height};
    bool clipped = false;
    const std::optional<RegionArg> onScreen = ClipRegion(region, screen, &clipped);
    if (!onScreen) {
        std::fprintf(stderr, "tarnwick: the region %s is not on the screen (%s)\n%s", RegionText(region).c_str(),
                     RegionText(screen).c_str(), UsageText().c_str());
        return 2;
    }
    if (clipped)
        std::fprintf(stderr, "tarnwick: the region %s is partly off the screen; capturing %s\n",
                     RegionText(region).c_str(), RegionText(*onScreen).c_str());
    g_region = {onScreen->x, onScreen->y, onScreen->width, onScreen->height};
    delete g_captureBitmap;
    g_captureBitmap = new wxBitmap(g_region.width, g_region.height, -1);
    return 0;
}

// Runs the toolkit's loop until Exit.
class CommandLoop : public wxEvtHandler {
public:
    int Run()
    {
        m_loop.Run();
        return m_status;
    }
    void Exit(int status)
    {
        m_status = status;
        if (m_loop.IsRunning())
            m_loop.Exit();
    }

protected:
    wxEventLoop m_loop;
    int m_status = 0;
};

CommandLoop* g_commandLoop = nullptr;

// Serves the clipboard in the background until another program copies.
class ClipboardHolder : public CommandLoop {
public:
    ClipboardHolder() : m_timer(this)
    {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!ClipboardHeldHere())
                Exit(0);
        });
        m_timer.Start(250);
    }

private:
    wxTimer m_timer;
};

// Ticks every 80 ms, as Gif mode does, until the time is up, a signal or the frame limit.
class CommandRecording : public CommandLoop {
public:
    explicit CommandRecording(int seconds) : m_seconds(seconds), m_timer(this)
    {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
    }
    void Start()
    {
        m_clock.Start();
        OnTick();
        m_timer.Start(GIF_FRAME_INTERVAL, wxTIMER_CONTINUOUS);
    }
    void Stop()
    {
        m_timer.Stop();
        Exit(0);
    }

private:
    void OnTick()
    {
        if (m_seconds > 0 && m_clock.Time() >= m_seconds * 1000L) {
            Stop();
            return;
        }
        g_tickTime = wxDateTime::Now();
        const std::optional<FrameStore> store = RecordTick(RecordingTimeMs());
        // The file's folder was deleted: nothing could keep the recording.
        if (RecordingFileLost()) {
            EndRecording(RecordingEnd::FILE_LOST);
            Stop();
            return;
        }
        if (!RecordingMustEnd(store))
            return;
        if (store == FrameStore::LIMIT_REACHED)
            std::fprintf(stderr, "tarnwick: the recording reached its limit of %d frames\n", GIF_FRAME_LIMIT);
        Stop();
    }

    int m_seconds;
    wxTimer m_timer;
    wxStopWatch m_clock;
};

void StopCommandLoop()
{
    if (auto* recording = dynamic_cast<CommandRecording*>(g_commandLoop))
        recording->Stop();
    else if (g_commandLoop)
        g_commandLoop->Exit(1);
}

// Runs loop until it is told to end; Ctrl+C and SIGTERM end it too (a
// recording with a whole file, as Done would), from before first runs.
void RunCommandLoop(CommandLoop& loop, const std::function<void()>& first = {})
{
    g_commandLoop = &loop;
    WatchTerminationRequests(StopCommandLoop);
    if (first)
        first();
    loop.Run();
    g_commandLoop = nullptr;
}

}  // namespace

int RunSelect()
{
    std::string answer;
    Delivery delivery = SendToInstance(INSTANCE_NAME, "select", false, START_SECONDS, &answer);
    if (delivery == Delivery::NO_INSTANCE) {
        std::string reason;
        if (!StartInstance(&reason)) {
            std::fprintf(stderr, "tarnwick: %s\n", reason.c_str());
            return 1;
        }
        // The new instance listens once it is up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(START_SECONDS);
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            delivery = SendToInstance(INSTANCE_NAME, "select", false, START_SECONDS, &answer);
        } while (delivery == Delivery::NO_INSTANCE && std::chrono::steady_clock::now() < deadline);
        if (delivery == Delivery::NO_INSTANCE) {
            std::fputs("tarnwick: the instance started for --select did not come up\n", stderr);
            return 1;
        }
    }
    if (delivery != Delivery::ANSWERED || answer != "ok") {
        std::fprintf(stderr, "tarnwick: the running instance did not take --select: %s\n", answer.c_str());
        return 1;
    }
    return 0;
}

int RunQuit()
{
    std::string answer;
    switch (SendToInstance(INSTANCE_NAME, "quit", true, QUIT_SECONDS, &answer)) {
    case Delivery::ANSWERED:
        return answer == "ok" ? 0 : 1;
    case Delivery::NO_INSTANCE:
        std::fputs("tarnwick: no instance runs on this display\n", stderr);
        return 1;
    case Delivery::FAILED:
        break;
    }
    std::fprintf(stderr, "tarnwick: the running instance did not quit: %s\n", answer.c_str());
    return 1;
}

int RunGrab(const CommandLine& command)
{
    ReportFailuresOnStderrOnly();
    if (const int status = TakeRegion(command.region))
        return status;
    // The grab sees the screen as it is: nothing of ours is on it. A desktop
    // portal answers in its own time, perhaps after asking the user.
    CommandLoop waiting;
    bool answered = false;
    GrabRegionThen(g_region, [&] {
        answered = true;
        waiting.Exit(0);
    });
    if (!answered)
        RunCommandLoop(waiting);
    if (g_capturePixels.IsEmpty()) {
        std::fprintf(stderr, "tarnwick: %s\n", (answered ? GrabFailureText() : wxString("Nothing was captured: stopped")).utf8_str().data());
        return 1;
    }
    if (!command.clipboard) {
        const wxString path = wxString::FromUTF8(command.output.c_str());
        wxString reason;
        if (!SaveCapturedImage(path, command.stillFormat, &reason)) {
            ReportWriteFailure(path, reason);
            return 1;
        }
        return 0;
    }
    g_clipboard = wxTheClipboard;
    wxString failure;
    if (!PutCaptureOnClipboard(&failure)) {
        std::fprintf(stderr, "tarnwick: %s\n", failure.utf8_str().data());
        return 1;
    }
    wxTheClipboard->Flush();
    // The picture is on the clipboard: the caller may go on, and this copy
    // serves it to other programs until one of them copies something else.
    AnswerForeground(0);
    ClipboardHolder holder;
    RunCommandLoop(holder);
    return 0;
}

int RunRecord(const CommandLine& command)
{
    ReportFailuresOnStderrOnly();
    if (const int status = TakeRegion(command.region))
        return status;
    g_captureMode = MODE_GIF;
    WarmUpFixedPaletteTable();
    // A desktop portal may first ask the user which screen to share.
    bool streaming = false;
    {
        CommandLoop waiting;
        bool answered = false;
        StartGrabStream([&](bool running) {
            answered = true;
            streaming = running;
            waiting.Exit(0);
        });
        if (!answered)
            RunCommandLoop(waiting);
    }
    if (!streaming) {
        std::fprintf(stderr, "tarnwick: %s\n", GrabFailureText("Nothing was recorded").utf8_str().data());
        return 1;
    }
    g_outputPath = wxString::FromUTF8(command.output.c_str());
    RecordingOptions options;
    options.smaller = command.small;
    options.format = RecordingFormatOfPath(command.output);
    if (const int error = OpenRecording(command.output.c_str(), options)) {
        ReportWriteFailure(g_outputPath, wxString::FromUTF8(RecordingOpenFailureText(error).c_str()));
        return 1;
    }
    g_startTime = wxDateTime::Now();
    CommandRecording recording(command.seconds);
    RunCommandLoop(recording, [&] { recording.Start(); });
    EndGrabStream();
    const bool written = CompleteRecording(false);
    if (written && g_frameCount == 0) {
        std::fprintf(stderr, "tarnwick: nothing was recorded into %s\n", command.output.c_str());
        return 1;
    }
    return written ? 0 : 1;
}

std::string AnswerMessage(const std::string& message, bool* keepOpen)
{
    if (message == "select") {
        // Exactly what Alt+Shift+A does.
        if (g_controlFrame) {
            wxKeyEvent press(wxEVT_HOTKEY);
            press.SetId(HOTKEY_SELECT);
            press.SetEventObject(g_controlFrame);
            g_controlFrame->GetEventHandler()->AddPendingEvent(press);
        }
        return "ok";
    }
    if (message == "quit") {
        // The sender hears the channel close when the process has ended.
        *keepOpen = true;
        if (wxTheApp)
            wxTheApp->CallAfter([] { ShutDown(); });
        return "ok";
    }
    if (message == "started") {
        // Without a tray a second start is the only way back to the program.
        if (g_helpFrame && !TrayHoldsIcon()) {
            g_helpFrame->ShowAgain();
        }
        return "ok";
    }
    std::fprintf(stderr, "tarnwick: ignored an unknown message from another start: '%.40s'\n", message.c_str());
    return "unknown";
}
