// The GIF recording's parts that need no window: the constants, the frames'
// way to the coding thread and the file, and the cursor drawn into a grab.
// The steps themselves are proframe's BeginRecording, OnTimer and FinishRecording,
// declared in capture/controlframe.h and defined in gif/recorder.cpp.
#pragma once

#include "kit/gif/gifwriter.h"
#include "kit/iofile.h"
#include "kit/ximage.h"
#include "program/gif/recording.h"
#include "platform/cursor.h"
#include "platform/screengrab.h"

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>
#include <optional>
#include <string>

// The recording's state. The writer and the stream belong to the recording's
// coding thread while a recording runs.
extern CxImageGIF g_gifWriter;
// Written beside the chosen file and renamed over it when the recording is
// whole; no file between recordings.
extern CxReplacingFile g_gifStream;
// Frames handed to the writer in the current or last recording.
extern int32_t g_frameCount;
extern wxDateTime g_startTime;  // when the recording began
extern wxDateTime g_tickTime;   // when the last tick ran
extern CursorImage g_cursorInfo;  // the cursor at the last tick

constexpr int GIF_FRAME_INTERVAL = 80;   // milliseconds between ticks, repeating
// Hundredths of a second a frame lasts at the ticks' pace. What is written is the time each
// frame was on the screen (its tick to the next stored one), the rounding carried over, so
// that the file plays as fast as it was recorded.
constexpr uint32_t GIF_FRAME_DELAY = GIF_FRAME_INTERVAL / 10;
constexpr int GIF_FRAME_LIMIT = 19999;    // a recording ends by itself at this many frames

// The GIF's filter in the save dialog of the GIF mode.
extern const char* const GIF_WILDCARD;
// The save dialog's filter list in the GIF mode: the GIF's first, then WebM,
// MP4 and WebP where this build writes them.
wxString RecordingWildcard();
// The format a confirmed save dialog asks for: the name's extension where it is
// one of a recording's, else the filter selected (index into RecordingWildcard).
RecordingFormat RecordingFormatOfChoice(const wxString& path, int filterIndex);

// Draws cursor into pixels, whose top-left pixel shows the screen point
// (originX, originY): the picture's top-left corner goes to the pointer
// position minus the hot spot, and every pixel becomes
// out = cursor + pixel * (255 - alpha) / 255 per channel (the cursor is
// premultiplied). What falls outside pixels is left out.
void BlendCursor(ScreenPixels& pixels, const CursorImage& cursor, int originX, int originY);

// Frames held for the coding thread at most, waiting or being coded: 16 MiB at
// 1920x1080. A tick that finds them all still held drops its frame.
constexpr size_t GIF_QUEUE_DEPTH = 8;

// Creates the recording's temporary file beside path (UTF-8) and starts its
// coding thread; a recording still going is completed first. Returns 0, or the
// errno of the file that could not be made (nothing is started then).
int OpenRecording(const char* path, const RecordingOptions& options = {});
// Why the last OpenRecording failed, in words for the user (the file layer's own,
// which may name more than the errno: a refused link).
std::string RecordingOpenFailureText(int error);
// Whether the user chose the smaller mode for the recordings the control
// window starts: read from the user's settings at the first ask.
bool SmallerGifChosen();
// Sets that choice for this run and keeps it in the user's settings for the
// next. Returns 0, or the errno that kept it from being stored.
int ChooseSmallerGif(bool smaller);
// The options of the current or last recording.
RecordingOptions CurrentRecordingOptions();
// Milliseconds of the recording's clock: a steady clock that stands still
// while the recording is paused (the ticks of another mode), so that a pause
// does not lengthen the frame before it.
int64_t RecordingTimeMs();
// The ticks of another mode pause the recording's clock until the next frame.
void PauseRecordingTime();
// Whether a frame would be taken now: STORED when it would, else why not.
// A QUEUE_FULL answer counts a dropped frame.
FrameStore CanStoreFrame();
// Hands a full copy of frame to the coding thread, unless one of the reasons
// above keeps it out; counts it in g_frameCount. timeMs: when it was grabbed
// (RecordingTimeMs); the frame lasts until the next one's time. Negative: it
// lasts its own delay.
FrameStore StoreFrame(const CxImage& frame, int64_t timeMs = -1);
// Hands a copy of a grab in full colour to the coding thread of a WebM, MP4 or
// WebP recording (as StoreFrame does for a GIF's reduced frames).
FrameStore StoreScreenFrame(const ScreenPixels& pixels, int64_t timeMs = -1);
// Whether the current recording is a video (WebM, MP4, WebP): its ticks hand
// the grab over in full colour.
bool RecordingIsVideo();
// Reduces work to the fixed palette in place, gives it the frame settings
// (delay GIF_FRAME_DELAY, disposal 0) and stores a copy with StoreFrame. A frame
// left in true colour would make the writer refuse it, so it is not stored.
FrameStore StoreReducedFrame(CxImage& work, int64_t timeMs = -1);
// One tick of a recording, as Gif mode and `tarnwick --record` run it: the
// region grabbed with the cursor drawn in, reduced and stored as the frame of
// tickMs (RecordingTimeMs at the tick).
// Nothing when the grab gave no picture (no frame, nothing wrong).
std::optional<FrameStore> RecordTick(int64_t tickMs);
// Whether a tick's result ends the recording (the frame limit, a failed write,
// no memory); the others let it go on.
bool RecordingMustEnd(std::optional<FrameStore> store);
// No more frames: the coding thread writes those it holds and the trailer, and
// puts the file in place of the chosen one. Returns at once; the recording is
// completed on the GUI thread when the thread is through.
void EndRecording();
// EndRecording, remembering why.
void EndRecording(RecordingEnd why);
// Whether the running recording's file lost its last name: nothing could keep it.
bool RecordingFileLost();
// Ends the recording, if any, waits for its coding thread and tells the user
// (a note; with tellUser false only stderr) when its file could not be written
// (the old file, if any, then stays as it was; a whole recording is kept under
// a visible name the note gives) or when the frame limit ended it. False when
// the file could not be written.
bool CompleteRecording(bool tellUser = true);
// The text of the last such news, for those who tell it elsewhere (a desktop
// notification at a signal).
const wxString& LastRecordingNote();
// Whether a recording's coding thread exists (running or finishing).
bool RecordingPending();
// Frames dropped in the current or last recording because coding was behind.
int DroppedFrames();
// The most frames the current or last recording held at once.
size_t MostFramesHeld();
