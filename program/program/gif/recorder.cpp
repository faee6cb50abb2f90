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

namespace {
// The save dialog's filters after the GIF's, in order, with the format each chooses.
struct RecordingFilter {
    RecordingFormat format;
    const char* filter;
};
const RecordingFilter VIDEO_FILTERS[] = {
    {RecordingFormat::WEBM, "WebM video (*.webm)|*.webm"},
    {RecordingFormat::MP4, "MP4 video (*.mp4)|*.mp4"},
    {RecordingFormat::WEBP, "WebP animation (*.webp)|*.webp"},
};

std::vector<RecordingFormat> FilterFormats()
{
    std::vector<RecordingFormat> formats = {RecordingFormat::GIF};
    for (const RecordingFilter& f : VIDEO_FILTERS)
        if (RecordingFormatAvailable(f.format))
            formats.push_back(f.format);
    return formats;
}
}  // namespace

wxString RecordingWildcard()
{
    wxString wildcard = GIF_WILDCARD;
    for (const RecordingFilter& f : VIDEO_FILTERS)
        if (RecordingFormatAvailable(f.format))
            wildcard += wxString("|") + f.filter;
    return wildcard;
}

RecordingFormat RecordingFormatOfChoice(const wxString& path, int filterIndex)
{
    const wxString ext = wxFileName(path).GetExt().Lower();
    if (ext == "gif")
        return RecordingFormat::GIF;
    const RecordingFormat named = RecordingFormatOfPath(path.utf8_string());
    if (named != RecordingFormat::GIF)
        return named;
    const std::vector<RecordingFormat> formats = FilterFormats();
    return filterIndex >= 0 && static_cast<size_t>(filterIndex) < formats.size() ? formats[static_cast<size_t>(filterIndex)]
                                                                                  : RecordingFormat::GIF;
}

CxImageGIF g_gifWriter;
CxReplacingFile g_gifStream;
int32_t g_frameCount = 0;
wxDateTime g_startTime;
wxDateTime g_tickTime;
CursorImage g_cursorInfo;

namespace {

// The recording from OpenRecording to CompleteRecording; null between them. Never
// deleted at exit with the other statics: the stream its thread writes to may be
// gone by then.
screenrecording* g_recording = nullptr;
unsigned g_recordingSerial = 0;

// What the last recording came to, for the asks after it ended.
struct RecordingSummary {
    RecordingOptions options;
    int dropped = 0;
    size_t mostHeld = 0;
};
RecordingSummary g_lastRecording;
wxString g_lastRecordingNote;

// Names "<stem> (<what>).<ext>", "<stem> (<what> 2).<ext>"... in folder, for KeepAs
// and the recovery, which never write over a file.
std::vector<std::string> VisibleNames(const wxString& folder, const wxString& stem, const char* what, const wxString& ext)
{
    std::vector<std::string> names;
    for (int n = 1; n <= 20; ++n) {
        const wxString suffix = n == 1 ? wxString::Format(" (%s)", what) : wxString::Format(" (%s %d)", what, n);
        names.push_back(wxFileName(folder, stem + suffix, ext).GetFullPath().utf8_string());
    }
    return names;
}

// Beside the target first, then in the user's own folder (the target's may not take a file).
std::vector<std::string> PlacesFor(const std::string& target, const char* what, RecordingFormat format)
{
    const wxFileName chosen(wxString::FromUTF8(target.c_str()));
    // The recording's own format's extension, whatever the chosen name ended in.
    const wxString ext = format == RecordingFormat::GIF    ? "gif"
                         : format == RecordingFormat::WEBM ? "webm"
                         : format == RecordingFormat::MP4  ? "mp4"
                                                           : "webp";
    std::vector<std::string> places = VisibleNames(chosen.GetPath(), chosen.GetName(), what, ext);
    const std::vector<std::string> home = VisibleNames(wxGetHomeDir(), chosen.GetName(), what, ext);
    places.insert(places.end(), home.begin(), home.end());
    return places;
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
    g_lastRecording = RecordingSummary{options, 0, 0};
    screenrecording::Setup setup;
    setup.options = options;
    setup.region = RecordedRegion{g_region.x, g_region.y, g_region.width, g_region.height};
    setup.chosenPath = path;
    setup.frameLimit = GIF_FRAME_LIMIT;
    setup.queueDepth = GIF_QUEUE_DEPTH;
    setup.frameIntervalMs = GIF_FRAME_INTERVAL;
    auto recording = std::make_unique<screenrecording>(setup, g_gifWriter, g_gifStream, g_frameCount);
    const unsigned serial = ++g_recordingSerial;
    // The end is handled on the GUI thread; a later recording's is not this one's.
    auto finished = [serial] {
        if (wxTheApp)
            wxTheApp->CallAfter([serial] {
                if (g_recording && serial == g_recordingSerial)
                    CompleteRecording();
            });
    };
    if (const int error = recording->Open(
            [format = options.format](const std::string& target) { return PlacesFor(target, "kept", format); },
            finished))
        return error;
    g_recording = recording.release();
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
    return g_recording ? g_recording->Settings().options : g_lastRecording.options;
}

int64_t RecordingTimeMs()
{
    return g_recording ? g_recording->TimeMs() : SteadyMs();
}

void PauseRecordingTime()
{
    if (g_recording)
        g_recording->Pause();
}

FrameStore CanStoreFrame()
{
    return g_recording ? g_recording->CanStore() : FrameStore::NOT_RECORDING;
}

FrameStore StoreFrame(const CxImage& frame, int64_t timeMs)
{
    return g_recording ? g_recording->Store(frame, timeMs) : FrameStore::NOT_RECORDING;
}

FrameStore StoreScreenFrame(const ScreenPixels& pixels, int64_t timeMs)
{
    if (!g_recording || pixels.IsEmpty())
        return FrameStore::NOT_RECORDING;
    return g_recording->StoreScreen(pixels.data, pixels.stride, pixels.width, pixels.height, timeMs);
}

bool RecordingIsVideo()
{
    return g_recording && g_recording->IsVideo();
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
    if (g_recording)
        g_recording->End();
}

void EndRecording(RecordingEnd why)
{
    if (g_recording)
        g_recording->End(why);
}

bool CompleteRecording(bool tellUser)
{
    if (!g_recording)
        return true;
    std::unique_ptr<screenrecording> recording(g_recording);
    g_recording = nullptr;
    recording->End();
    const RecordingResult result = recording->Wait();
    g_lastRecording.dropped = recording->Dropped();
    g_lastRecording.mostHeld = recording->MostHeld();
    const RecordingEnd endReason = recording->EndReason();
    const std::string keptPath = recording->KeptPath();
    const std::string chosenPath = recording->Settings().chosenPath;
    recording.reset();
    g_lastRecordingNote.clear();

    const wxString path = wxString::FromUTF8(chosenPath.c_str());
    wxString text;
    if (!result.written) {
        wxString reason = wxString::FromUTF8(result.reason.c_str());
        if (endReason == RecordingEnd::FILE_LOST)
            reason = "its folder was deleted during the recording, which was ended there";
        text = WriteFailureText(path, reason);
        if (!keptPath.empty())
            text += wxString::Format(". The whole recording (%d frames) was kept as \"%s\".", result.frames,
                                     wxString::FromUTF8(keptPath.c_str()));
    } else if (endReason == RecordingEnd::FRAME_LIMIT) {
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
    return g_recording && g_recording->FileLost();
}

bool RecordingPending()
{
    return g_recording != nullptr;
}

int DroppedFrames()
{
    return g_recording ? g_recording->Dropped() : g_lastRecording.dropped;
}

size_t MostFramesHeld()
{
    return g_recording ? g_recording->MostHeld() : g_lastRecording.mostHeld;
}

std::optional<FrameStore> RecordTick(int64_t tickMs)
{
    // Asked before the grab: a frame that would be dropped costs nothing.
    FrameStore store = CanStoreFrame();
    if (store != FrameStore::STORED)
        return store;
    QueryCursorImage(g_cursorInfo);
    const RecordedRegion& region = g_recording->Settings().region;
    GrabRegion(CaptureRect{region.x, region.y, region.width, region.height},
               [&region](ScreenPixels& pixels) { BlendCursor(pixels, g_cursorInfo, region.x, region.y); });
    if (g_recording->IsVideo()) {
        // Full colour, straight from the grab.
        if (g_capturePixels.IsEmpty())
            return std::nullopt;
        return StoreScreenFrame(g_capturePixels, tickMs);
    }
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
    if (!RunSaveDialog(*m_fileDialog, RecordingWildcard(), choice)) {
        if (wasRunning && g_recording) {
            // The ring goes back around what is being recorded.
            const RecordedRegion& region = g_recording->Settings().region;
            ShowRegionBorder(CaptureRect{region.x, region.y, region.width, region.height});
            m_timer.Start(GIF_FRAME_INTERVAL, wxTIMER_CONTINUOUS);
        }
        return;
    }

    // A recording still going is finished as Done would: its frames are in its file.
    CompleteRecording();
    EndGrabStream();
    g_outputPath = choice.path;
    m_recordingFormat = static_cast<int>(RecordingFormatOfChoice(choice.path, choice.filterIndex));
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
    options.format = static_cast<RecordingFormat>(m_recordingFormat);
    options.smaller = options.format == RecordingFormat::GIF && SmallerGifChosen();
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
