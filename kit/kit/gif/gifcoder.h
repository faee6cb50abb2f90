// CxGifCoder: writes a recording's frames into a GIF while it runs, on a thread of its own,
// in the order they were handed over, holding at most a fixed number of frames at a time.
// Preserve this property: memory does not grow with the length of a recording.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kit/gif/gifsequencer.h"
#include "kit/gif/gifwriter.h"
#include "kit/ximage.h"

class CxFile;

class CxGifCoder {
public:
    // What a finished recording came to.
    struct Result {
        bool written = false;  // every frame, the trailer and the close reached the file
        int error = 0;         // the system's errno of the failure, 0 when there is none
        std::string reason;    // the failure in words: the system's text, else the writer's
        int frames = 0;        // frames written
    };

    // Run on the coding thread once the trailer is written: written tells whether every
    // write so far succeeded; returns 0, or the errno of a close that failed.
    using CloseFile = std::function<int(bool written)>;
    // Run on the coding thread as its very last step.
    using Finished = std::function<void()>;
    // Run on the coding thread after each frame that reached the stream.
    using FrameWritten = std::function<void()>;

    // writer and stream must outlive the coder; the writer's settings are read at the first
    // frame. depth: the most frames held at once, waiting or being coded (at least 1); the
    // sequencer holds one or two more (the frame whose delay is not known yet, and in the
    // smaller mode the one before it; in its first seconds also the first frame and changes
    // of at most one frame's pixels), and one more, already coded, may be kept for reuse
    // (TakeSpare). smaller, lastFrameMs: the sequencer's (kit/gif/gifsequencer.h).
    CxGifCoder(CxImageGIF* writer, CxFile* stream, size_t depth, bool smaller = false, uint32_t lastFrameMs = 0);
    // A frame already coded, to be filled anew (its memory is in use already, so the copy
    // into it costs no fresh pages); null when none is spare.
    std::unique_ptr<CxImage> TakeSpare();
    // Finishes and waits, as Finish then Wait.
    ~CxGifCoder();
    CxGifCoder(const CxGifCoder&) = delete;
    CxGifCoder& operator=(const CxGifCoder&) = delete;

    // Opens the writer on the stream and starts the coding thread. False when the writer
    // refuses the stream (its last-error text says why); nothing runs then.
    bool Start(CloseFile closeFile, Finished finished, FrameWritten frameWritten = nullptr);
    // Whether a frame handed over now would be taken.
    bool HasRoom() const { return m_held.load() < m_depth && !m_failed.load(); }
    // Takes a frame to be coded after those before it, grabbed at timeMs (milliseconds of a
    // steady clock; negative: it lasts its own delay). Refused (false, the frame dropped)
    // when depth frames are held, after a write failed, or after Finish.
    bool Add(std::unique_ptr<CxImage> frame, int64_t timeMs = -1);
    // No more frames: the thread codes what it holds, writes the trailer, runs closeFile and
    // finished, and ends. Returns at once.
    void Finish();
    // Waits for the thread to end (after Finish). Returns the result.
    const Result& Wait();
    // True once a write failed: later frames are refused and the file cannot be whole.
    bool Failed() const { return m_failed.load(); }
    // True once the thread has run its last step.
    bool Done() const { return m_done.load(); }
    // The most frames held at once so far.
    size_t MostHeld() const { return m_mostHeld.load(); }
    size_t Depth() const { return m_depth; }

private:
    void Run();

    CxImageGIF* m_writer;
    CxGifSequencer m_sequencer;
    CxFile* m_stream;
    const size_t m_depth;
    CloseFile m_closeFile;
    Finished m_finished;
    FrameWritten m_frameWritten;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    struct Timed {
        std::unique_ptr<CxImage> frame;
        int64_t timeMs;
    };
    std::deque<Timed> m_queue;                     // guarded by m_mutex
    std::unique_ptr<CxImage> m_spare;              // guarded by m_mutex; one is enough
    bool m_finishing = false;                      // guarded by m_mutex
    std::atomic<size_t> m_held{0};                 // queued plus the one being coded
    std::atomic<size_t> m_mostHeld{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
    Result m_result;  // the thread's until it ends
};
