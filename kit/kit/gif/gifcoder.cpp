// The coding thread: takes frames off the queue in order, writes each through the writer,
// and stops coding (but still drains) at the first write that fails.
#include "kit/gif/gifcoder.h"

#include <cerrno>
#include <cstring>

CxGifCoder::CxGifCoder(CxImageGIF* writer, CxFile* stream, size_t depth, bool smaller, uint32_t lastFrameMs)
    : m_writer(writer), m_sequencer(writer, smaller, lastFrameMs), m_stream(stream), m_depth(depth > 0 ? depth : 1)
{
}

CxGifCoder::~CxGifCoder()
{
    Finish();
    Wait();
}

bool CxGifCoder::Start(CloseFile closeFile, Finished finished, FrameWritten frameWritten)
{
    if (m_thread.joinable() || !m_sequencer.Open(m_stream))
        return false;
    m_closeFile = std::move(closeFile);
    m_finished = std::move(finished);
    m_frameWritten = std::move(frameWritten);
    m_thread = std::thread(&CxGifCoder::Run, this);
    return true;
}

bool CxGifCoder::Add(std::unique_ptr<CxImage> frame, int64_t timeMs)
{
    if (!frame || !HasRoom())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finishing || !m_thread.joinable())
            return false;
        m_queue.push_back(Timed{std::move(frame), timeMs});
        const size_t held = ++m_held;
        if (held > m_mostHeld.load())
            m_mostHeld = held;
    }
    m_wake.notify_one();
    return true;
}

std::unique_ptr<CxImage> CxGifCoder::TakeSpare()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::move(m_spare);
}

void CxGifCoder::Finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
}

const CxGifCoder::Result& CxGifCoder::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}

void CxGifCoder::Run()
{
    for (;;) {
        std::unique_ptr<CxImage> frame;
        int64_t timeMs = -1;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_finishing; });
            if (m_queue.empty())
                break;  // finishing, and everything handed over is coded
            frame = std::move(m_queue.front().frame);
            timeMs = m_queue.front().timeMs;
            m_queue.pop_front();
        }
        // After a failed write the file cannot be whole: the rest is only released.
        if (!m_failed.load()) {
            errno = 0;
            // The sequencer writes the frame before this one, now that its end is known,
            // and hands back one it is through with.
            frame = m_sequencer.Add(std::move(frame), timeMs);
            if (m_writer->WriteFailed()) {
                // errno still holds the failed write's or flush's reason.
                m_result.error = errno != 0 ? errno : EIO;
                m_failed = true;
            } else if (m_frameWritten) {
                m_frameWritten();
            }
        }
        {
            // Kept for the next frame while the recording goes on; released at its end.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (frame && !m_finishing && !m_spare)
                m_spare = std::move(frame);
        }
        frame.reset();
        --m_held;
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spare.reset();
    }
    errno = 0;
    const bool finished = m_sequencer.Finish();
    m_result.frames = m_writer->FramesAdded();
    if (finished && m_writer->WriteFailed() && m_result.error == 0) {
        m_result.error = errno != 0 ? errno : EIO;
        m_failed = true;
    }
    bool written = finished && !m_failed.load();
    if (!finished)
        m_result.reason = m_writer->GetLastError();  // no frame: nothing was written
    if (m_closeFile) {
        const int closeError = m_closeFile(written);
        if (written && closeError != 0) {
            m_result.error = closeError;
            written = false;
        }
    }
    if (m_result.error != 0)
        m_result.reason = std::strerror(m_result.error);
    m_result.written = written;
    m_done = true;
    if (m_finished)
        m_finished();
}
