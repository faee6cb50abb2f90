// One recording from Start to Done: its coding thread, its clock, its counts and
// where its file may go. Made at Start and dropped at Done, so a new recording
// starts from a fresh object. No window and no toolkit in here: the steps that
// need them (the dialog, the timer, the note) are in gif/recorder.cpp.
#pragma once

#include "kit/gif/gifcoder.h"
#include "kit/gif/gifwriter.h"
#include "kit/iofile.h"
#include "kit/video/videocoder.h"
#include "kit/ximage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class FrameStore {
    STORED,         // handed to the coding thread; more may follow
    LIMIT_REACHED,  // handed over, and the recording now holds GIF_FRAME_LIMIT frames
    NOT_RECORDING,  // not stored: no recording takes frames (none started, or it ended)
    QUEUE_FULL,     // not stored: the coding thread is behind; the frame is dropped
    WRITE_FAILED,   // not stored: a write to the file failed, the recording cannot go on
    OUT_OF_MEMORY,  // not stored: the copy could not be made
    LIST_FULL,      // not stored: the recording already holds GIF_FRAME_LIMIT frames
    SIZE_CHANGED,   // not stored: its size differs from the first frame's (the
                    // region was dragged anew); a GIF's frames share one size
    NOT_REDUCED,    // not stored: it could not be reduced to 8 bits
};

// What a recording is written as: the GIF of the fixed palette, or a full-colour
// video or animation.
enum class RecordingFormat { GIF, WEBM, MP4, WEBP };

// How a recording is written.
struct RecordingOptions {
    // Each frame after the first holds only what changed, unchanged pixels
    // transparent where that is shorter: lossless, every frame decodes to the
    // same pixels as without it. GIF only.
    bool smaller = false;
    RecordingFormat format = RecordingFormat::GIF;
};

// The format a file name's extension asks for: .webm, .mp4 and .webp where this
// build writes them, GIF for any other name.
RecordingFormat RecordingFormatOfPath(const std::string& path);
// Whether this build writes format.
bool RecordingFormatAvailable(RecordingFormat format);

// What a finished recording came to.
struct RecordingResult {
    bool written = false;  // every frame, the file's end and the close reached the file
    int error = 0;         // the system's errno of the failure, 0 when there is none
    std::string reason;    // the failure in words
    int frames = 0;        // frames written
};

// Why a recording ended, when the user did not end it: told in the note.
enum class RecordingEnd {
    DONE,         // Done, Quit or a signal
    FRAME_LIMIT,  // the frame limit reached
    FILE_LOST,    // the file lost its last name (its folder was deleted)
};

// The screen rectangle a recording grabs at every tick, fixed at Start.
struct RecordedRegion {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Milliseconds of a steady clock.
int64_t SteadyMs();
// Puts clock in the steady clock's place (tests, to say how much time passes
// between ticks); an empty one brings the real clock back. GUI thread only.
void SetSteadyClock(std::function<int64_t()> clock);

class screenrecording {
public:
    // What the recording's files and limits are.
    struct Setup {
        RecordingOptions options;
        RecordedRegion region;
        std::string chosenPath;  // as chosen (UTF-8), for the user's note
        int32_t frameLimit = 0;  // a recording takes no frame beyond this many
        size_t queueDepth = 1;   // frames held for the coding thread at most
        uint32_t frameIntervalMs = 0;  // how long the last frame lasts
    };

    // writer and stream outlive the object; frameCount is the count the
    // recording keeps up to date (set to 0 here).
    screenrecording(const Setup& setup, CxImageGIF& writer, CxReplacingFile& stream, int32_t& frameCount);
    // Ends the recording and waits for its coding thread.
    ~screenrecording();
    screenrecording(const screenrecording&) = delete;
    screenrecording& operator=(const screenrecording&) = delete;

    // Creates the temporary file beside the chosen one, notes it for recovery
    // and starts the coding thread. keepPlaces(target): the visible names a
    // whole recording may be kept under when it cannot take its own, in order.
    // finished runs on the coding thread as its last step. Returns 0, or the
    // errno of the file that could not be made (nothing runs then).
    int Open(const std::function<std::vector<std::string>(const std::string&)>& keepPlaces,
             std::function<void()> finished);

    // Whether a frame would be taken now: STORED when it would, else why not.
    // A QUEUE_FULL answer counts a dropped frame.
    FrameStore CanStore();
    // Hands a full copy of frame to the coding thread (see StoreFrame). GIF only.
    FrameStore Store(const CxImage& frame, int64_t timeMs);
    // Hands a copy of a grab in full colour to the coding thread: width x height
    // pixels of 4 bytes (blue, green, red, unused), rows of stride bytes, top
    // first. Video formats only.
    FrameStore StoreScreen(const uint8_t* pixels, size_t stride, int width, int height, int64_t timeMs);
    bool IsVideo() const { return m_setup.options.format != RecordingFormat::GIF; }
    // No more frames: the coding thread writes those it holds and the trailer.
    // Returns at once.
    void End();
    // End, remembering why (only while frames are still taken).
    void End(RecordingEnd why);
    // Waits for the coding thread (after End) and forgets the journal's note.
    RecordingResult Wait();

    // The recording's clock: a steady clock that stands still while paused.
    int64_t TimeMs();
    void Pause();

    bool TakingFrames() const { return m_takingFrames; }
    // Whether the file lost its last name while frames are still taken.
    bool FileLost() const;
    int Dropped() const { return m_dropped; }
    size_t MostHeld() const { return m_coder ? m_coder->MostHeld() : m_video ? m_video->MostHeld() : 0; }
    const Setup& Settings() const { return m_setup; }
    RecordingEnd EndReason() const { return m_endReason; }
    // Where a whole recording went that could not take its name; empty if none.
    const std::string& KeptPath() const { return m_keptPath; }

private:
    int CloseFile(bool written);
    void WriteBackNewBytes();
    FrameStore Taken();  // after a frame went to the coding thread
    FrameStore Refused(bool failed);  // after the coding thread refused a frame

    const Setup m_setup;
    CxImageGIF& m_writer;
    CxReplacingFile& m_stream;
    int32_t& m_frameCount;
    std::unique_ptr<CxGifCoder> m_coder;    // a GIF recording's
    std::unique_ptr<CxVideoCoder> m_video;  // a video recording's
    bool m_takingFrames = false;  // between Open and End
    uint32_t m_firstWidth = 0, m_firstHeight = 0;
    int m_dropped = 0;
    int64_t m_pausedAt = -1;    // when the clock stopped; -1 while it runs
    int64_t m_pausedTotal = 0;  // how long it has stood still, all pauses together
    std::string m_journalNote;  // the note for the next start, if this one dies first
    std::vector<std::string> m_keepPlaces;
    std::string m_keptPath;
    RecordingEnd m_endReason = RecordingEnd::DONE;
    int64_t m_writtenBack = 0;  // bytes the disk was asked to take so far
    bool m_waited = false;      // the coding thread has ended
};
