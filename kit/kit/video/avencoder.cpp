// WebM (VP9 through libvpx) and MP4 (H.264 through libx264 on Linux, through
// the system's Media Foundation encoder on Windows), both coded and muxed by
// FFmpeg's libavcodec and libavformat, written through a CxFile as the frames
// come: a recording cut off keeps every finished cluster or fragment.
#include "kit/video/avencoder.h"

#include "kit/iofile.h"
#include "kit/video/yuv.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string AvText(const char* what, int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return std::string(what) + ": " + text;
}

int WritePacket(void* opaque, uint8_t* buffer, int size)
{
    CxFile* out = static_cast<CxFile*>(opaque);
    if (out->Write(buffer, 1, static_cast<size_t>(size)) != static_cast<size_t>(size))
        return AVERROR(EIO);
    return size;
}

int64_t SeekOut(void* opaque, int64_t offset, int whence)
{
    CxFile* out = static_cast<CxFile*>(opaque);
    if (whence & AVSEEK_SIZE)
        return out->Size();
    const int origin = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? SEEK_CUR : (whence & ~AVSEEK_FORCE) == SEEK_END ? SEEK_END : SEEK_SET;
    if (!out->Seek(offset, origin))
        return AVERROR(EIO);
    return out->Tell();
}

#ifdef _WIN32
// Windows' own: an H.264 encoder MFT, where the system has one.
constexpr const char* H264_ENCODER = "h264_mf";
#else
constexpr const char* H264_ENCODER = "libx264";
#endif

constexpr int IO_BUFFER = 1 << 16;
constexpr int64_t FLUSH_MS = 1000;

}  // namespace

CxAvEncoder::CxAvEncoder(VideoFormat format) : m_format(format) {}

CxAvEncoder::~CxAvEncoder()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    av_packet_free(&m_pending);
    avcodec_free_context(&m_codec);
    if (m_mux) {
        if (m_mux->pb) {
            av_freep(&m_mux->pb->buffer);
            avio_context_free(&m_mux->pb);
        }
        avformat_free_context(m_mux);
    }
}

bool CxAvEncoder::Open(CxFile* out, int width, int height)
{
    const bool webm = m_format == VideoFormat::WEBM;
    // The encoders' statistics at the end are no news to the user.
    av_log_set_level(AV_LOG_ERROR);
    m_width = width;
    m_height = height;
    m_out = out;
    int err = avformat_alloc_output_context2(&m_mux, nullptr, webm ? "webm" : "mp4", nullptr);
    if (err < 0 || !m_mux)
        return Fail(AvText("no muxer", err));
    const AVCodec* codec = avcodec_find_encoder_by_name(webm ? "libvpx-vp9" : H264_ENCODER);
    if (!codec)
        return Fail(std::string("no encoder ") + (webm ? "libvpx-vp9" : H264_ENCODER) + " in this libavcodec");
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec)
        return Fail("out of memory");
    // H.264's 4:2:0 needs even sizes: an odd row or column is repeated into the padding.
    m_codedWidth = webm ? width : (width + 1) & ~1;
    m_codedHeight = webm ? height : (height + 1) & ~1;
    m_codec->width = m_codedWidth;
    m_codec->height = m_codedHeight;
    m_codec->time_base = AVRational{1, 1000};
    m_codec->framerate = AVRational{25, 2};  // the 80 ms tick; frames come when the screen changes
    m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // Text stays legible: no chroma shift at edges (BT.709 full-band luma).
    m_codec->colorspace = AVCOL_SPC_BT709;
    m_codec->color_primaries = AVCOL_PRI_BT709;
    m_codec->color_trc = AVCOL_TRC_BT709;
    m_codec->color_range = AVCOL_RANGE_MPEG;
    m_codec->gop_size = 125;  // a key frame every 10 s of changing screen: seeking, and a cut-off file's start
    m_codec->max_b_frames = 0;
    m_codec->thread_count = 2;
    if (m_mux->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (webm) {
        av_dict_set(&options, "deadline", "realtime", 0);
        // libvpx's fastest realtime speed, 9: libavcodec 5.1 stops its "cpu-used" at 8, and
        // passes the older name's wider range on to the same setting.
        av_dict_set(&options, "speed", "9", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "tune-content", "screen", 0);
        av_dict_set(&options, "lag-in-frames", "0", 0);
        av_dict_set(&options, "crf", "27", 0);
        av_dict_set(&options, "b", "0", 0);
    } else if (std::string(H264_ENCODER) == "h264_mf") {
        av_dict_set(&options, "scenario", "display_remoting", 0);
        av_dict_set(&options, "rate_control", "quality", 0);
        av_dict_set(&options, "quality", "85", 0);
    } else {
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "tune", "zerolatency", 0);
        av_dict_set(&options, "crf", "21", 0);
        av_dict_set(&options, "profile", "high", 0);
    }
    err = avcodec_open2(m_codec, codec, &options);
    av_dict_free(&options);
    if (err < 0)
        return Fail(AvText("the encoder would not start", err));

    m_stream = avformat_new_stream(m_mux, nullptr);
    if (!m_stream)
        return Fail("out of memory");
    m_stream->time_base = AVRational{1, 1000};
    avcodec_parameters_from_context(m_stream->codecpar, m_codec);

    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(IO_BUFFER));
    if (!buffer)
        return Fail("out of memory");
    m_mux->pb = avio_alloc_context(buffer, IO_BUFFER, 1, out, nullptr, WritePacket, SeekOut);
    if (!m_mux->pb) {
        av_free(buffer);
        return Fail("out of memory");
    }
    AVDictionary* muxOptions = nullptr;
    if (!webm) {
        // The index first and a fragment a second: the file plays while it loads, and one
        // cut off keeps every whole second.
        av_dict_set(&muxOptions, "movflags", "empty_moov+default_base_moof", 0);
        av_dict_set(&muxOptions, "frag_duration", "1000000", 0);
    } else {
        // A cluster a second, for the same reason.
        av_dict_set(&muxOptions, "cluster_time_limit", "1000", 0);
    }
    err = avformat_write_header(m_mux, &muxOptions);
    av_dict_free(&muxOptions);
    if (err < 0)
        return Fail(AvText("the file's header", err));

    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    m_pending = av_packet_alloc();
    if (!m_frame || !m_packet || !m_pending)
        return Fail("out of memory");
    m_frame->format = m_codec->pix_fmt;
    m_frame->width = m_codedWidth;
    m_frame->height = m_codedHeight;
    if (av_frame_get_buffer(m_frame, 0) < 0)
        return Fail("out of memory");
    m_open = true;
    return true;
}

// The packet before this one learns how long it lasts, and goes to the file.
bool CxAvEncoder::Drain()
{
    for (;;) {
        const int err = avcodec_receive_packet(m_codec, m_packet);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return true;
        if (err < 0)
            return Fail(AvText("coding a frame", err));
        if (m_havePending && !WritePending(m_packet->pts))
            return false;
        av_packet_unref(m_pending);
        av_packet_move_ref(m_pending, m_packet);
        m_havePending = true;
    }
}

bool CxAvEncoder::WritePending(int64_t nextPts)
{
    m_pending->duration = nextPts - m_pending->pts;
    m_pending->stream_index = m_stream->index;
    av_packet_rescale_ts(m_pending, m_codec->time_base, m_stream->time_base);
    const int64_t pts = m_pending->pts;
    const int err = av_write_frame(m_mux, m_pending);
    m_havePending = false;
    if (err < 0)
        return Fail(AvText("writing a frame", err));
    ++m_frames;
    // Every second the cluster or fragment is closed and pushed to the file: a crash
    // loses at most the last second.
    if (pts - m_flushedPts >= FLUSH_MS) {
        m_flushedPts = pts;
        av_write_frame(m_mux, nullptr);
        avio_flush(m_mux->pb);
        m_out->Flush();
    }
    return true;
}

bool CxAvEncoder::Add(const uint8_t* bgrx, size_t stride, int64_t timeMs)
{
    if (!m_open || !m_error.empty())
        return Fail("not open");
    if (av_frame_make_writable(m_frame) < 0)
        return Fail("out of memory");
    const int lines[3] = {m_frame->linesize[0], m_frame->linesize[1], m_frame->linesize[2]};
    BgrxToI420(bgrx, stride, m_width, m_height, m_frame->data, lines, m_codedWidth, m_codedHeight);
    // Rising times: two frames in one millisecond still come one after the other.
    m_frame->pts = timeMs > m_lastPts ? timeMs : m_lastPts + 1;
    m_lastPts = m_frame->pts;
    const int err = avcodec_send_frame(m_codec, m_frame);
    if (err < 0)
        return Fail(AvText("coding a frame", err));
    return Drain();
}

bool CxAvEncoder::Finish(int64_t endMs)
{
    if (!m_open)
        return false;
    int err = avcodec_send_frame(m_codec, nullptr);
    if (err < 0 && err != AVERROR_EOF)
        Fail(AvText("coding the last frames", err));
    Drain();
    if (m_havePending)
        WritePending(endMs > m_pending->pts ? endMs : m_pending->pts + 1);
    err = av_write_trailer(m_mux);
    if (err < 0)
        Fail(AvText("the file's end", err));
    avio_flush(m_mux->pb);
    if (m_mux->pb->error < 0)
        Fail(AvText("writing", m_mux->pb->error));
    m_open = false;
    return m_error.empty();
}

bool CxAvEncoder::CanCode(VideoFormat format)
{
    // Media Foundation's encoder needs COM in the multithreaded apartment, which the GUI
    // thread is not in: asked on a thread of its own, as the coding thread codes.
    bool opened = false;
    std::thread([&] {
        const AVCodec* codec =
            avcodec_find_encoder_by_name(format == VideoFormat::WEBM ? "libvpx-vp9" : H264_ENCODER);
        AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!context)
            return;
        context->width = 64;
        context->height = 64;
        context->time_base = AVRational{1, 1000};
        context->framerate = AVRational{25, 2};
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        const int level = av_log_get_level();
        av_log_set_level(AV_LOG_QUIET);
        opened = avcodec_open2(context, codec, nullptr) == 0;
        av_log_set_level(level);
        avcodec_free_context(&context);
    }).join();
    return opened;
}
