// One recording's life: its file and journal note at Open, its frames through
// the coding thread, the file put in place (or kept, or dropped) at the end.
#include "program/gif/recording.h"

#include "platform/files.h"
#include "platform/recordingjournal.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <utility>

namespace {
std::function<int64_t()> g_steadyClock;  // set by tests only
}

void SetSteadyClock(std::function<int64_t()> clock)
{
    g_steadyClock = std::move(clock);
}

int64_t SteadyMs()
{
    if (g_steadyClock)
        return g_steadyClock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

RecordingFormat RecordingFormatOfPath(const std::string& path)
{
    VideoFormat video;
    if (!VideoFormatOfPath(path, video) || !VideoFormatAvailable(video))
        return RecordingFormat::GIF;
    return video == VideoFormat::WEBM ? RecordingFormat::WEBM
           : video == VideoFormat::MP4 ? RecordingFormat::MP4
                                       : RecordingFormat::WEBP;
}

namespace {
VideoFormat VideoFormatOf(RecordingFormat format)
{
    return format == RecordingFormat::WEBM ? VideoFormat::WEBM
           : format == RecordingFormat::MP4 ? VideoFormat::MP4
                                            : VideoFormat::WEBP;
}
}  // namespace

bool RecordingFormatAvailable(RecordingFormat format)
{
    return format == RecordingFormat::GIF || VideoFormatAvailable(VideoFormatOf(format));
}

screenrecording::screenrecording(const Setup& setup, CxImageGIF& writer, CxReplacingFile& stream,
                                 int32_t& frameCount)
    : m_setup(setup), m_writer(writer), m_stream(stream), m_frameCount(frameCount)
{
    m_frameCount = 0;
}

screenrecording::~screenrecording()
{
    if ((m_coder || m_video) && !m_waited) {
        End();
        Wait();
    }
}

int screenrecording::Open(const std::function<std::vector<std::string>(const std::string&)>& keepPlaces,
                          std::function<void()> finished)
{
    if (!m_stream.OpenReplacing(m_setup.chosenPath.c_str()))
        return m_stream.ErrorNumber() != 0 ? m_stream.ErrorNumber() : EIO;
    m_keepPlaces = keepPlaces(m_stream.TargetPath());
    m_journalNote = NoteRecordingStarted(m_stream.TemporaryPath(), m_stream.TargetPath());
    if (IsVideo()) {
        m_video = std::make_unique<CxVideoCoder>(VideoFormatOf(m_setup.options.format), &m_stream,
                                                 m_setup.queueDepth, m_setup.frameIntervalMs);
        if (!m_video->Start([this](bool written) { return CloseFile(written); }, std::move(finished),
                            [this] { WriteBackNewBytes(); })) {
            m_video.reset();
            m_stream.Discard();
            NoteRecordingEnded(m_journalNote);
            m_journalNote.clear();
            return ENOSYS;
        }
        m_takingFrames = true;
        return 0;
    }
    m_writer.SetLoops(1);
    m_writer.SetDisposalMethod(2);
    m_coder = std::make_unique<CxGifCoder>(&m_writer, &m_stream, m_setup.queueDepth, m_setup.options.smaller,
                                           m_setup.frameIntervalMs);
    if (!m_coder->Start([this](bool written) { return CloseFile(written); }, std::move(finished),
                        [this] { WriteBackNewBytes(); })) {
        m_coder.reset();
        m_stream.Discard();
        NoteRecordingEnded(m_journalNote);
        m_journalNote.clear();
        return EIO;
    }
    m_takingFrames = true;
    return 0;
}

// Runs on the coding thread after the trailer: the file takes the chosen one's
// place only when every write succeeded. A whole recording that cannot take its
// name is kept under a visible one.
int screenrecording::CloseFile(bool written)
{
    if (!written) {
        m_stream.Discard();
        return 0;
    }
    if (m_stream.Commit())
        return 0;
    const int err = m_stream.ErrorNumber() != 0 ? m_stream.ErrorNumber() : EIO;
    if (!m_stream.TemporaryPath().empty()) {
        for (const std::string& place : m_keepPlaces) {
            if (m_stream.KeepAs(place.c_str())) {
                m_keptPath = place;
                break;
            }
        }
    }
    m_stream.Discard();
    return err;
}

// Starts writing to the disk what the coding thread has written since the last
// start, a few megabytes at a time, so that the sync at Done finds little left
// to wait for. Runs on the coding thread; asks the kernel, never waits for it.
void screenrecording::WriteBackNewBytes()
{
    constexpr int64_t WRITE_BACK_STEP = 8 << 20;
    const int64_t end = m_stream.Tell();
    if (end < 0 || end - m_writtenBack < WRITE_BACK_STEP)
        return;
    StartWriteBack(m_stream.GetFile(), m_writtenBack, end);
    m_writtenBack = end;
}

FrameStore screenrecording::CanStore()
{
    if ((!m_coder && !m_video) || !m_takingFrames)
        return FrameStore::NOT_RECORDING;
    if (m_frameCount < 0 || m_frameCount >= m_setup.frameLimit)
        return FrameStore::LIST_FULL;
    if (m_coder ? m_coder->Failed() : m_video->Failed())
        return FrameStore::WRITE_FAILED;
    if (!(m_coder ? m_coder->HasRoom() : m_video->HasRoom())) {
        ++m_dropped;
        return FrameStore::QUEUE_FULL;
    }
    return FrameStore::STORED;
}

FrameStore screenrecording::Store(const CxImage& frame, int64_t timeMs)
{
    const FrameStore ready = CanStore();
    if (ready != FrameStore::STORED)
        return ready;
    if (!m_coder)
        return FrameStore::NOT_RECORDING;
    if (m_frameCount > 0 && (frame.GetWidth() != m_firstWidth || frame.GetHeight() != m_firstHeight))
        return FrameStore::SIZE_CHANGED;
    // Into a frame the coding thread is through with, when there is one: the same size
    // reuses its memory.
    std::unique_ptr<CxImage> copy = m_coder->TakeSpare();
    try {
        if (copy)
            *copy = frame;
        else
            copy = std::make_unique<CxImage>(frame);
    } catch (const std::bad_alloc&) {
        return FrameStore::OUT_OF_MEMORY;
    }
    if (!m_coder->Add(std::move(copy), timeMs))
        return Refused(m_coder->Failed());
    if (m_frameCount == 0) {
        m_firstWidth = frame.GetWidth();
        m_firstHeight = frame.GetHeight();
    }
    return Taken();
}

FrameStore screenrecording::StoreScreen(const uint8_t* pixels, size_t stride, int width, int height, int64_t timeMs)
{
    const FrameStore ready = CanStore();
    if (ready != FrameStore::STORED)
        return ready;
    if (!m_video)
        return FrameStore::NOT_RECORDING;
    if (m_frameCount > 0 && (static_cast<uint32_t>(width) != m_firstWidth || static_cast<uint32_t>(height) != m_firstHeight))
        return FrameStore::SIZE_CHANGED;
    std::unique_ptr<VideoFrame> copy = m_video->TakeSpare();
    try {
        if (!copy)
            copy = std::make_unique<VideoFrame>();
        copy->Assign(pixels, stride, width, height);
    } catch (const std::bad_alloc&) {
        return FrameStore::OUT_OF_MEMORY;
    }
    if (!m_video->Add(std::move(copy), timeMs))
        return Refused(m_video->Failed());
    if (m_frameCount == 0) {
        m_firstWidth = static_cast<uint32_t>(width);
        m_firstHeight = static_cast<uint32_t>(height);
    }
    return Taken();
}

// The coder can refuse a frame CanStore found room for: the video coder's room shrinks
// once its first frame is written. That tick is dropped like one that found it full.
FrameStore screenrecording::Refused(bool failed)
{
    if (failed)
        return FrameStore::WRITE_FAILED;
    ++m_dropped;
    return FrameStore::QUEUE_FULL;
}

FrameStore screenrecording::Taken()
{
    ++m_frameCount;
    return m_frameCount == m_setup.frameLimit ? FrameStore::LIMIT_REACHED : FrameStore::STORED;
}

void screenrecording::End()
{
    m_takingFrames = false;
    if (m_coder)
        m_coder->Finish();
    if (m_video)
        m_video->Finish();
}

void screenrecording::End(RecordingEnd why)
{
    if ((m_coder || m_video) && m_takingFrames)
        m_endReason = why;
    End();
}

RecordingResult screenrecording::Wait()
{
    RecordingResult result;
    if (m_coder) {
        const CxGifCoder::Result& gif = m_coder->Wait();
        result = RecordingResult{gif.written, gif.error, gif.reason, gif.frames};
    } else if (m_video) {
        const CxVideoCoder::Result& video = m_video->Wait();
        result = RecordingResult{video.written, video.error, video.reason, video.frames};
    }
    m_waited = true;
    // Whatever came of it, nothing is left for a later start to recover.
    NoteRecordingEnded(m_journalNote);
    m_journalNote.clear();
    return result;
}

int64_t screenrecording::TimeMs()
{
    const int64_t now = SteadyMs();
    if (m_pausedAt >= 0) {
        m_pausedTotal += now - m_pausedAt;
        m_pausedAt = -1;
    }
    return now - m_pausedTotal;
}

void screenrecording::Pause()
{
    if (m_takingFrames && m_pausedAt < 0)
        m_pausedAt = SteadyMs();
}

bool screenrecording::FileLost() const
{
    return (m_coder || m_video) && m_takingFrames && m_stream.TemporaryUnlinked();
}
