// CxVideoCoder: codes a recording's full-colour frames into a WebM, MP4 or WebP
// on a thread of its own while the recording runs, as CxGifCoder does for the
// GIF. Preserve this property: memory does not grow with the length of a
// recording (every encoder writes each frame once its length is known).
#pragma once

#include "kit/video/videoencoder.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CxFile;

// One grab: width x height pixels, 4 bytes each (blue, green, red, unused), rows top first.
struct VideoFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgrx;
    // Copies rows of stride bytes from pixels, reusing this frame's memory.
    void Assign(const uint8_t* pixels, size_t stride, int w, int h);
    bool SamePixels(const VideoFrame& other) const
    {
        return width == other.width && height == other.height && bgrx == other.bgrx;
    }
};

class CxVideoCoder {
public:
    struct Result {
        bool written = false;  // every frame and the file's end reached the stream, and it closed
        int error = 0;         // errno of a failed close, 0 otherwise
        std::string reason;    // the failure in words
        int frames = 0;        // frames in the file (a frame like the one before adds none)
    };
    using CloseFile = std::function<int(bool written)>;
    using Finished = std::function<void()>;
    using FrameWritten = std::function<void()>;

    // stream outlives the coder. depth: the most frames held at once, waiting or being
    // coded; one more, already coded, is kept to compare the next with, and those the
    // thread is through with are kept for reuse, up to depth (no more frames than the
    // deepest queue needed, and none made anew once a recording has reached it).
    // lastFrameMs: how long the last frame lasts.
    CxVideoCoder(VideoFormat format, CxFile* stream, size_t depth, uint32_t lastFrameMs);
    ~CxVideoCoder();
    CxVideoCoder(const CxVideoCoder&) = delete;
    CxVideoCoder& operator=(const CxVideoCoder&) = delete;

    // Starts the coding thread (the encoder opens at the first frame, which gives the size).
    bool Start(CloseFile closeFile, Finished finished, FrameWritten frameWritten = nullptr);
    // Until the coder has first caught up (its first frame in the file and none waiting),
    // twice depth frames may be held: the encoder's start and first key frame take longer
    // than depth ticks (libvpx at 1080p: half a second to allocate its buffers, a quarter
    // to code the first frame), and the frames after them wait their turn.
    bool HasRoom() const { return m_held.load() < Capacity() && !m_failed.load(); }
    size_t Held() const { return m_held.load(); }
    // A frame the thread is through with, to be filled anew; null when none.
    std::unique_ptr<VideoFrame> TakeSpare();
    // Takes a frame grabbed at timeMs (milliseconds of a steady clock; negative: a tick
    // after the one before). Refused when HasRoom() is false, or after Finish.
    bool Add(std::unique_ptr<VideoFrame> frame, int64_t timeMs);
    void Finish();
    const Result& Wait();
    bool Failed() const { return m_failed.load(); }
    bool Done() const { return m_done.load(); }
    size_t MostHeld() const { return m_mostHeld.load(); }

private:
    void Run();
    size_t Capacity() const { return m_caughtUp.load() ? m_depth : 2 * m_depth; }

    const VideoFormat m_format;
    CxFile* m_stream;
    const size_t m_depth;
    const uint32_t m_lastFrameMs;
    std::unique_ptr<CxVideoEncoder> m_encoder;
    CloseFile m_closeFile;
    Finished m_finished;
    FrameWritten m_frameWritten;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    struct Timed {
        std::unique_ptr<VideoFrame> frame;
        int64_t timeMs;
    };
    std::deque<Timed> m_queue;             // guarded by m_mutex
    std::vector<std::unique_ptr<VideoFrame>> m_spares;  // guarded by m_mutex
    bool m_finishing = false;              // guarded by m_mutex
    std::atomic<size_t> m_held{0};
    std::atomic<size_t> m_mostHeld{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_caughtUp{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
    Result m_result;
};
