// The GIF recording: Start opens the file and starts the timer, every tick
// hands a frame to the coding thread, which writes it at once; Done writes the
// trailer and puts the file in place.
#include "program/gif/recorder.h"

#include "program/capture/border.h"
#include "program/capture/controlframe.h"
#include "program/capture/filedialog.h"
#include "program/capture/ownwindows.h"
#include "program/capture/state.h"
#include "kit/gif/gifcoder.h"
#include "kit/gif/palette.h"
#include "program/shell/failurenote.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/recordingjournal.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

const char* const GIF_WILDCARD = "GIF files (*.gif)|*.gif";

CxImageGIF g_gifWriter;
CxReplacingFile g_gifStream;
int32_t g_frameCount = 0;
wxDateTime g_startTime;
wxDateTime g_tickTime;
CursorImage g_cursorInfo;

namespace {

// The recording's coding thread; null between recordings. Never deleted at exit
// with the other statics: the stream it writes to may be gone by then.
CxGifCoder* g_coder = nullptr;
bool g_takingFrames = false;  // between OpenRecording and EndRecording
unsigned g_recordingSerial = 0;
std::string g_recordingPath;  // as chosen, for the user's note
uint32_t g_firstWidth = 0, g_firstHeight = 0;
int g_droppedFrames = 0;
size_t g_mostHeld = 0;
RecordingOptions g_options;
int64_t g_pausedAt = -1;    // when the recording's clock stopped; -1 while it runs
int64_t g_pausedTotal = 0;  // how long it has stood still, all pauses together

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

CaptureRect g_recordingRegion;  // the region at Start: a later drag is for the next Start
std::string g_journalNote;      // the recording's note for the next start, if it dies first
std::string g_keptPath;         // where a whole recording went that could not take its name
std::vector<std::string> g_keepPlaces;  // where one may go: beside the target, the home folder
RecordingEnd g_endReason = RecordingEnd::DONE;
wxString g_lastRecordingNote;

// Names "<stem> (<what>).gif", "<stem> (<what> 2).gif"... in folder, for KeepAs
// and the recovery, which never write over a file.
std::vector<std::string> VisibleNames(const wxString& folder, const wxString& stem, const char* what)
{
    std::vector<std::string> names;
    for (int n = 1; n <= 20; ++n) {
        const wxString suffix = n == 1 ? wxString::Format(" (%s)", what) : wxString::Format(" (%s %d)", what, n);
        names.push_back(wxFileName(folder, stem + suffix, "gif").GetFullPath().utf8_string());
    }
    return names;
}

// Beside the target first, then in the user's own folder (the target's may not take a file).
std::vector<std::string> PlacesFor(const std::string& target, const char* what)
{
    const wxFileName chosen(wxString::FromUTF8(target.c_str()));
    std::vector<std::string> places = VisibleNames(chosen.GetPath(), chosen.GetName(), what);
    const std::vector<std::string> home = VisibleNames(wxGetHomeDir(), chosen.GetName(), what);
    places.insert(places.end(), home.begin(), home.end());
    return places;
}

// Runs on the coding thread after the trailer: the file takes the chosen one's
// place only when every write succeeded. A whole recording that cannot take its
// name is kept under a visible one.
int CloseRecordingFile(bool written)
{
    if (!written) {
        g_gifStream.Discard();
        return 0;
    }
    if (g_gifStream.Commit())
        return 0;
    const int err = g_gifStream.ErrorNumber() != 0 ? g_gifStream.ErrorNumber() : EIO;
    if (!g_gifStream.TemporaryPath().empty()) {
        for (const std::string& place : g_keepPlaces) {
            if (g_gifStream.KeepAs(place.c_str())) {
                g_keptPath = place;
                break;
            }
        }
    }
    g_gifStream.Discard();
    return err;
}

// Starts writing to the disk what the coding thread has written since the last
// start, a few megabytes at a time, so that the sync at Done finds little left
// to wait for. Runs on the coding thread; asks the kernel, never waits for it.
constexpr int64_t WRITE_BACK_STEP = 8 << 20;
int64_t g_writtenBack = 0;

void WriteBackNewBytes()
{
    const int64_t end = g_gifStream.Tell();
    if (end < 0 || end - g_writtenBack < WRITE_BACK_STEP)
        return;
    StartWriteBack(g_gifStream.GetFile(), g_writtenBack, end);
    g_writtenBack = end;
}

uint8_t Over(uint32_t cursor, uint8_t pixel, uint32_t keep)
{
    return static_cast<uint8_t>(std::min<uint32_t>(255, cursor + pixel * keep / 255));
}

}  // namespace

void BlendCursor(ScreenPixels& pixels, const CursorImage& cursor, int originX, int originY)
{
    if (pixels.IsEmpty() || cursor.IsEmpty())
        return;
    // The picture's top-left corner, in the grab's coordinates (64-bit: no overflow at the edges).
    const int64_t left = int64_t{cursor.x} - cursor.hotX - originX;
    const int64_t top = int64_t{cursor.y} - cursor.hotY - originY;
    const int64_t firstRow = std::max<int64_t>(0, -top);
    const int64_t lastRow = std::min<int64_t>(cursor.height, pixels.height - top);
    const int64_t firstColumn = std::max<int64_t>(0, -left);
    const int64_t lastColumn = std::min<int64_t>(cursor.width, pixels.width - left);
    for (int64_t j = firstRow; j < lastRow; ++j) {
        const uint32_t* src = &cursor.argb[static_cast<size_t>(j * cursor.width)];
        uint8_t* row = pixels.data + static_cast<size_t>(top + j) * pixels.stride;
        for (int64_t i = firstColumn; i < lastColumn; ++i) {
            const uint32_t argb = src[i];
            const uint32_t keep = 255 - (argb >> 24);
            uint8_t* out = row + static_cast<size_t>(left + i) * 4;  // blue, green, red, unused
            out[0] = Over(argb & 0xFF, out[0], keep);
            out[1] = Over((argb >> 8) & 0xFF, out[1], keep);
            out[2] = Over((argb >> 16) & 0xFF, out[2], keep);
        }
    }
}

std::string RecordingOpenFailureText(int error)
{
    return g_gifStream.ErrorText().empty() ? std::string(std::strerror(error)) : g_gifStream.ErrorText();
}

int OpenRecording(const char* path, const RecordingOptions& options)
{
    CompleteRecording();
    g_options = options;
    g_pausedAt = -1;
    g_frameCount = 0;
    g_droppedFrames = 0;
    g_mostHeld = 0;
    g_recordingPath = path;
    g_recordingRegion = g_region;
    g_keptPath.clear();
    g_endReason = RecordingEnd::DONE;
    if (!g_gifStream.OpenReplacing(path))
        return g_gifStream.ErrorNumber() != 0 ? g_gifStream.ErrorNumber() : EIO;
    g_keepPlaces = PlacesFor(g_gifStream.TargetPath(), "kept");
    g_journalNote = NoteRecordingStarted(g_gifStream.TemporaryPath(), g_gifStream.TargetPath());
    g_gifWriter.SetLoops(1);
    g_gifWriter.SetDisposalMethod(2);
    g_coder = new CxGifCoder(&g_gifWriter, &g_gifStream, GIF_QUEUE_DEPTH, options.smaller, GIF_FRAME_INTERVAL);
    const unsigned serial = ++g_recordingSerial;
    // The end is handled on the GUI thread; a later recording's is not this one's.
    auto finished = [serial] {
        if (wxTheApp)
            wxTheApp->CallAfter([serial] {
                if (g_coder && serial == g_recordingSerial)
                    CompleteRecording();
            });
    };
    g_writtenBack = 0;
    if (!g_coder->Start(CloseRecordingFile, finished, WriteBackNewBytes)) {
        delete g_coder;
        g_coder = nullptr;
        g_gifStream.Discard();
        NoteRecordingEnded(g_journalNote);
        g_journalNote.clear();
        return EIO;
    }
    g_takingFrames = true;
    return 0;
}

namespace {
int g_smallerChosen = -1;  // -1 until read from the settings
}  // namespace

bool SmallerGifChosen()
{
    if (g_smallerChosen < 0)
        g_smallerChosen = ReadSetting(SETTING_SMALLER_GIF, false) ? 1 : 0;
    return g_smallerChosen == 1;
}

int ChooseSmallerGif(bool smaller)
{
    g_smallerChosen = smaller ? 1 : 0;
    return WriteSetting(SETTING_SMALLER_GIF, smaller);
}

RecordingOptions CurrentRecordingOptions()
{
    return g_options;
}

int64_t RecordingTimeMs()
{
    const int64_t now = SteadyMs();
    if (g_pausedAt >= 0) {
        g_pausedTotal += now - g_pausedAt;
        g_pausedAt = -1;
    }
    return now - g_pausedTotal;
}

void PauseRecordingTime()
{
    if (g_takingFrames && g_pausedAt < 0)
        g_pausedAt = SteadyMs();
}

FrameStore CanStoreFrame()
{
    if (!g_coder || !g_takingFrames)
        return FrameStore::NOT_RECORDING;
    if (g_frameCount < 0 || g_frameCount >= GIF_FRAME_LIMIT)
        return FrameStore::LIST_FULL;
    if (g_coder->Failed())
        return FrameStore::WRITE_FAILED;
    if (!g_coder->HasRoom()) {
        ++g_droppedFrames;
        return FrameStore::QUEUE_FULL;
    }
    return FrameStore::STORED;
}

FrameStore StoreFrame(const CxImage& frame, int64_t timeMs)
{
    const FrameStore ready = CanStoreFrame();
    if (ready != FrameStore::STORED)
        return ready;
    if (g_frameCount > 0 && (frame.GetWidth() != g_firstWidth || frame.GetHeight() != g_firstHeight))
        return FrameStore::SIZE_CHANGED;
    // Into a frame the coding thread is through with, when there is one: the same size
    // reuses its memory.
    std::unique_ptr<CxImage> copy = g_coder->TakeSpare();
    try {
        if (copy)
            *copy = frame;
        else
            copy = std::make_unique<CxImage>(frame);
    } catch (const std::bad_alloc&) {
        return FrameStore::OUT_OF_MEMORY;
    }
    if (!g_coder->Add(std::move(copy), timeMs))
        return g_coder->Failed() ? FrameStore::WRITE_FAILED : FrameStore::QUEUE_FULL;
    if (g_frameCount == 0) {
        g_firstWidth = frame.GetWidth();
        g_firstHeight = frame.GetHeight();
    }
    ++g_frameCount;
    return g_frameCount == GIF_FRAME_LIMIT ? FrameStore::LIMIT_REACHED : FrameStore::STORED;
}

FrameStore StoreReducedFrame(CxImage& work, int64_t timeMs)
{
    if (!work.DecreaseBpp(8, false, nullptr, 0) || work.GetBpp() != 8)
        return FrameStore::NOT_REDUCED;
    work.SetFrameDelay(GIF_FRAME_DELAY);
    work.SetDisposalMethod(0);
    return StoreFrame(work, timeMs);
}

void EndRecording()
{
    g_takingFrames = false;
    if (g_coder)
        g_coder->Finish();
}

void EndRecording(RecordingEnd why)
{
    if (g_coder && g_takingFrames)
        g_endReason = why;
    EndRecording();
}

bool CompleteRecording(bool tellUser)
{
    if (!g_coder)
        return true;
    EndRecording();
    const CxGifCoder::Result result = g_coder->Wait();
    g_mostHeld = g_coder->MostHeld();
    delete g_coder;
    g_coder = nullptr;
    // Whatever came of it, nothing is left for a later start to recover.
    NoteRecordingEnded(g_journalNote);
    g_journalNote.clear();
    g_lastRecordingNote.clear();

    const wxString path = wxString::FromUTF8(g_recordingPath.c_str());
    wxString text;
    if (!result.written) {
        wxString reason = wxString::FromUTF8(result.reason.c_str());
        if (g_endReason == RecordingEnd::FILE_LOST)
            reason = "its folder was deleted during the recording, which was ended there";
        text = WriteFailureText(path, reason);
        if (!g_keptPath.empty())
            text += wxString::Format(". The whole recording (%d frames) was kept as \"%s\".", result.frames,
                                     wxString::FromUTF8(g_keptPath.c_str()));
    } else if (g_endReason == RecordingEnd::FRAME_LIMIT) {
        const wxTimeSpan length = g_tickTime - g_startTime;
        text = wxString::Format("The recording reached the limit of %d frames after %s and was ended. It is saved "
                                "in \"%s\".",
                                GIF_FRAME_LIMIT, length.Format("%H:%M:%S"), path);
    } else {
        return true;
    }
    g_lastRecordingNote = text;
    if (tellUser)
        ReportNote(text);
    else
        std::fprintf(stderr, "tarnwick: %s\n", static_cast<const char*>(text.utf8_str()));
    return result.written;
}

const wxString& LastRecordingNote()
{
    return g_lastRecordingNote;
}

bool RecordingFileLost()
{
    return g_coder && g_takingFrames && g_gifStream.TemporaryUnlinked();
}

bool RecordingPending()
{
    return g_coder != nullptr;
}

int DroppedFrames()
{
    return g_droppedFrames;
}

size_t MostFramesHeld()
{
    return g_coder ? g_coder->MostHeld() : g_mostHeld;
}

std::optional<FrameStore> RecordTick(int64_t tickMs)
{
    // Asked before the grab: a frame that would be dropped costs nothing.
    FrameStore store = CanStoreFrame();
    if (store != FrameStore::STORED)
        return store;
    QueryCursorImage(g_cursorInfo);
    GrabRegion(g_recordingRegion,
               [](ScreenPixels& pixels) { BlendCursor(pixels, g_cursorInfo, g_recordingRegion.x, g_recordingRegion.y); });
    // Straight from the grab into the frame's indices, in the work image's own memory.
    // A grab that gave nothing, or could not be reduced, is not a frame.
    if (!g_workImage.ReduceFromBitmap(CapturedBitmap()))
        return std::nullopt;
    return StoreReducedFrame(g_workImage, tickMs);
}

bool RecordingMustEnd(std::optional<FrameStore> store)
{
    if (!store)
        return false;
    switch (*store) {
    case FrameStore::STORED:
    case FrameStore::NOT_RECORDING:
    case FrameStore::QUEUE_FULL:
    case FrameStore::SIZE_CHANGED:
    case FrameStore::NOT_REDUCED:
        return false;
    case FrameStore::LIMIT_REACHED:
    case FrameStore::WRITE_FAILED:
    case FrameStore::OUT_OF_MEMORY:
    case FrameStore::LIST_FULL:
        break;
    }
    return true;
}

void proframe::BeginRecording()
{
    // The reduction's colour table takes a moment to build: start it now, off this thread.
    WarmUpFixedPaletteTable();

    // A recording already running pauses while the dialog is up, and goes on if it is cancelled.
    const bool wasRunning = m_timer.IsRunning();
    m_timer.Stop();
    SaveChoice choice;
    if (!RunSaveDialog(*m_fileDialog, GIF_WILDCARD, choice)) {
        if (wasRunning) {
            // The ring goes back around what is being recorded.
            ShowRegionBorder(g_recordingRegion);
            m_timer.Start(GIF_FRAME_INTERVAL, wxTIMER_CONTINUOUS);
        }
        return;
    }

    // A recording still going is finished as Done would: its frames are in its file.
    CompleteRecording();
    EndGrabStream();
    g_outputPath = choice.path;
    // A desktop portal may first ask the user which screen to share: our
    // windows stay out of its way until it has answered. A no ends it here,
    // before any file is touched.
    HiddenWindows hidden;
    if (GrabsAskTheDesktop())
        hidden = HideOwnWindows(g_region);
    StartGrabStream([this, hidden](bool running) {
        ShowOwnWindowsAgain(hidden, false);
        if (running)
            RecordIntoChosenFile();
        else
            ReportNote(GrabFailureText("Nothing was recorded"));
    });
}

void proframe::RecordIntoChosenFile()
{
    RecordingOptions options;
    options.smaller = SmallerGifChosen();
    if (const int error = OpenRecording(g_outputPath.utf8_str(), options)) {
        // Nothing to record into: say so, and leave the windows for another try.
        ReportWriteFailure(g_outputPath, wxString::FromUTF8(RecordingOpenFailureText(error).c_str()));
        return;
    }

    // This window out of the region it records, and the closed dialog
    // faded out of it, before the first frame.
    MoveControlWindowOutOf(g_region);
    WaitUntilRegionStill(g_region);
    g_startTime = wxDateTime::Now();
    m_clockStart->SetLabel(g_startTime.Format("%X"));
    m_timer.Start(GIF_FRAME_INTERVAL, wxTIMER_CONTINUOUS);
}

void proframe::OnTimer(wxTimerEvent& /*event*/)
{
    if (g_captureMode != MODE_GIF) {
        PauseRecordingTime();
        return;
    }
    g_tickTime = wxDateTime::Now();
    // The frame's time is the tick's, before the grab's own time is spent.
    const int64_t tickMs = RecordingTimeMs();
    m_clockNow->SetLabel(g_tickTime.Format("%X"));

    const std::optional<FrameStore> store = RecordTick(tickMs);
    // The file's folder was deleted: the recording could not be kept, so it ends now.
    const bool lost = RecordingFileLost();
    if (!lost && !RecordingMustEnd(store))
        return;
    if (lost)
        EndRecording(RecordingEnd::FILE_LOST);
    else if (store == FrameStore::LIMIT_REACHED || store == FrameStore::LIST_FULL)
        EndRecording(RecordingEnd::FRAME_LIMIT);
    // Done runs from the event loop once this tick has returned, as if pressed.
    m_timer.Stop();
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, 0);
    m_buttonDone->GetEventHandler()->AddPendingEvent(click);
}

void proframe::FinishRecording()
{
    m_timer.Stop();
    EndGrabStream();
    // Returns at once: the coding thread writes what it holds and the trailer.
    EndRecording();
}
