// WebM and MP4 through FFmpeg's libavcodec and libavformat.
#pragma once

#include "kit/video/videoencoder.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

class CxAvEncoder : public CxVideoEncoder {
public:
    explicit CxAvEncoder(VideoFormat format);
    ~CxAvEncoder() override;
    bool Open(CxFile* out, int width, int height) override;
    bool Add(const uint8_t* bgrx, size_t stride, int64_t timeMs) override;
    bool Finish(int64_t endMs) override;
    int Frames() const override { return m_frames; }
    // Whether an encoder for format starts here (Windows has H.264 only where the
    // system brings an encoder).
    static bool CanCode(VideoFormat format);

private:
    bool Drain();
    bool WritePending(int64_t nextPts);

    VideoFormat m_format;
    int m_width = 0, m_height = 0;
    int m_codedWidth = 0, m_codedHeight = 0;
    AVFormatContext* m_mux = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    // The last packet coded: it goes to the file when the next one's time says how long it lasts.
    AVPacket* m_pending = nullptr;
    bool m_havePending = false;
    int64_t m_lastPts = -1;
    int64_t m_flushedPts = 0;  // the time of the last frame pushed through to the file
    CxFile* m_out = nullptr;
    int m_frames = 0;
    bool m_open = false;
};
