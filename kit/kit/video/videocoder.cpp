// The video recording's coding thread: frames in order, a frame like the one
// before costs a comparison (the one before just lasts longer), the file's end
// written when the last frame's length is known.
#include "kit/video/videocoder.h"

#include "kit/iofile.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace {
constexpr int64_t KEEP_ALIVE_MS = 1000;
}  // namespace

void VideoFrame::Assign(const uint8_t* pixels, size_t stride, int w, int h)
{
    width = w;
    height = h;
    const size_t row = static_cast<size_t>(w) * 4;
    bgrx.resize(row * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(&bgrx[row * static_cast<size_t>(y)], pixels + stride * static_cast<size_t>(y), row);
}

CxVideoCoder::CxVideoCoder(VideoFormat format, CxFile* stream, size_t depth, uint32_t lastFrameMs)
    : m_format(format), m_stream(stream), m_depth(depth < 1 ? 1 : depth), m_lastFrameMs(lastFrameMs)
{
}

CxVideoCoder::~CxVideoCoder()
{
    if (m_thread.joinable()) {
        Finish();
        Wait();
    }
}

bool CxVideoCoder::Start(CloseFile closeFile, Finished finished, FrameWritten frameWritten)
{
    m_encoder = CreateVideoEncoder(m_format);
    if (!m_encoder) {
        m_result.reason = std::string(VideoFormatName(m_format)) + " files cannot be written by this build";
        return false;
    }
    m_closeFile = std::move(closeFile);
    m_finished = std::move(finished);
    m_frameWritten = std::move(frameWritten);
    m_thread = std::thread([this] { Run(); });
    return true;
}

std::unique_ptr<VideoFrame> CxVideoCoder::TakeSpare()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_spares.empty())
        return nullptr;
    std::unique_ptr<VideoFrame> spare = std::move(m_spares.back());
    m_spares.pop_back();
    return spare;
}

bool CxVideoCoder::Add(std::unique_ptr<VideoFrame> frame, int64_t timeMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finishing || m_failed.load() || m_held.load() >= Capacity())
            return false;
        m_queue.push_back(Timed{std::move(frame), timeMs});
        const size_t held = ++m_held;
        size_t most = m_mostHeld.load();
        while (held > most && !m_mostHeld.compare_exchange_weak(most, held)) {
        }
    }
    m_wake.notify_one();
    return true;
}

void CxVideoCoder::Finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
}

const CxVideoCoder::Result& CxVideoCoder::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}

void CxVideoCoder::Run()
{
    std::unique_ptr<VideoFrame> previous;  // the last frame coded, to compare the next with
    int64_t firstMs = -1, lastMs = -1, ticks = 0, codedMs = 0;
    bool opened = false, failed = false, codedOne = false;
    for (;;) {
        Timed next;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_finishing || !m_queue.empty(); });
            if (m_queue.empty())
                break;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        const bool same = previous && previous->SamePixels(*next.frame);
        if (!failed) {
            // Milliseconds from the first frame; a frame without a time comes a tick after the last.
            const int64_t ms = next.timeMs >= 0 ? (firstMs < 0 ? (firstMs = next.timeMs, 0) : next.timeMs - firstMs)
                                                : ticks * static_cast<int64_t>(m_lastFrameMs);
            ++ticks;
            lastMs = ms > lastMs ? ms : lastMs;
            const VideoFrame& frame = *next.frame;
            if (!opened) {
                opened = true;
                if (!m_encoder->Open(m_stream, frame.width, frame.height))
                    failed = true;
            }
            // An unchanged screen is coded again once a second, so that the frame before
            // reaches the file (its length known) and a crash loses no more than that second.
            if (!failed && (!same || ms - codedMs >= KEEP_ALIVE_MS)) {
                codedMs = ms;
                if (!m_encoder->Add(frame.bgrx.data(), static_cast<size_t>(frame.width) * 4, ms))
                    failed = true;
                else if (m_frameWritten)
                    m_frameWritten();
                codedOne = codedOne || !failed;
            }
            if (failed)
                m_failed = true;
        }
        // The frame kept for comparison moves up; the one before it is free for reuse. A
        // busy machine's ticks find no spare while the queue fills: each would make (and the
        // system zero) a new 8 MiB frame at 1080p, just when the CPU is short.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::unique_ptr<VideoFrame> done = std::move(same ? next.frame : previous);
            if (!same)
                previous = std::move(next.frame);
            if (done && m_spares.size() < m_depth)
                m_spares.push_back(std::move(done));
            // Before the count falls, so that no frame is let in on the old room once the
            // queue is seen empty.
            if (m_held.load() == 1 && codedOne)
                m_caughtUp = true;
            --m_held;
        }
    }
    bool written = false;
    if (opened && !failed)
        written = m_encoder->Finish(lastMs + m_lastFrameMs) && m_encoder->Frames() > 0;
    m_result.frames = m_encoder->Frames();
    if (!opened)
        m_result.reason = "no frames were recorded";
    else if (!m_encoder->LastError().empty())
        m_result.reason = m_encoder->LastError();
    if (written && m_stream->Error()) {
        written = false;
        m_result.reason = "the file could not be written";
    }
    const int closeError = m_closeFile ? m_closeFile(written) : 0;
    if (closeError != 0) {
        written = false;
        m_result.error = closeError;
        m_result.reason = std::strerror(closeError);
    }
    m_result.written = written;
    m_done = true;
    if (m_finished)
        m_finished();
}
