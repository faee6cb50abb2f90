// The screen cast's PipeWire stream, on PipeWire's own thread.
#include "platform/wayland/caststream_wayland.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <unistd.h>

#include <cstring>

namespace {

// The greatest pointer picture taken beside the frames.
const int CURSOR_MAX = 256;

// Called on the PipeWire thread when a stream parameter changes. Once the video format is settled,
// it keeps the size and pixel layout OnProcess needs and answers with the buffers wanted; a null
// param means the format was cleared, and the old values stay.
void OnParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* s = static_cast<cast_stream*>(data);
    if (param == nullptr || id != SPA_PARAM_Format)
        return;
    spa_video_info_raw info{};
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->format = info.format;
        s->width = static_cast<int>(info.size.width);
        s->height = static_cast<int>(info.size.height);
        LayoutOfVideoFormat(info.format, s->layout);
    }
    // Buffers the program can read itself (no DMA-BUF), and the pointer
    // beside them where the desktop cannot draw it in.
    uint8_t bytes[1024];
    // The built pods lie inside bytes, and params only points at them, so bytes must live until
    // pw_stream_update_params returns.
    spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
    const spa_pod* params[2];
    uint32_t n = 0;
    params[n++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    if (s->metadataCursor) {
        // The metadata size is a range: at most both headers and a 256 x 256 picture of 4 bytes a
        // pixel (262144 bytes), at least the headers and a single pixel.
        const int most = static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + CURSOR_MAX * CURSOR_MAX * 4;
        const int least = static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + 4;
        params[n++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(most, least, most)));
    }
    pw_stream_update_params(s->stream, params, n);
}

// The caller holds the mutex. A buffer without cursor metadata leaves the last cursor as it was.
void TakeCursor(cast_stream* s, spa_buffer* buffer)
{
    if (spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor))
        ReadCastCursor(meta->data, meta->size, CURSOR_MAX, s->cursor);
}

// Copies the newest buffer's picture into the kept frame. Each dequeued buffer must be queued
// again, or the stream runs out of them: with three waiting, the first two go back in the loop and
// the third at the end.
void OnProcess(void* data)
{
    auto* s = static_cast<cast_stream*>(data);
    // Only the newest buffer matters: the older ones go straight back.
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(s->stream)) {
        if (newest)
            pw_stream_queue_buffer(s->stream, newest);
        newest = next;
    }
    if (!newest)
        return;
    spa_buffer* buffer = newest->buffer;
    std::lock_guard<std::mutex> lock(s->mutex);
    // Taken before the picture is checked, so a buffer with an empty chunk can still update the
    // pointer.
    if (s->metadataCursor)
        TakeCursor(s, buffer);
    const spa_data& d = buffer->datas[0];
    // The chunk is in memory the desktop shares: read once, then checked and used.
    spa_chunk chunk{};
    if (buffer->n_datas > 0 && d.chunk != nullptr)
        std::memcpy(&chunk, d.chunk, sizeof chunk);
    const bool readable = buffer->n_datas > 0 && d.data != nullptr && d.chunk != nullptr && chunk.size > 0 &&
                          (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 && s->width > 0 && s->height > 0;
    // Without a positive stride the rows are taken as tightly packed: 1920 pixels of 4 bytes give
    // 7680.
    const size_t stride = readable && chunk.stride > 0 ? size_t(chunk.stride) : size_t(s->width) * s->layout.bytesPerPixel;
    const size_t size = stride * s->height;
    // The offset is compared first because the subtraction is unsigned: with maxsize 100 and
    // offset 120 it would wrap to 4294967276 and let the copy run past the mapping. A buffer that
    // fails here leaves the previous frame in place.
    if (readable && chunk.offset <= d.maxsize && size <= d.maxsize - chunk.offset) {
        const auto* from = static_cast<const uint8_t*>(d.data) + chunk.offset;
        s->frame.assign(from, from + size);
        s->stride = stride;
        s->haveFrame = true;
    }
    // Only after the copy, since the desktop may overwrite the buffer as soon as it is back.
    pw_stream_queue_buffer(s->stream, newest);
}

// Keeps only the error state, as text for another thread to read; the stream can fail this way
// long after Connect returned true.
void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* s = static_cast<cast_stream*>(data);
    if (state == PW_STREAM_STATE_ERROR) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->streamError = std::string("the screen cast's stream failed: ") + (error ? error : "no reason given");
    }
}

// The empty initialiser leaves the callbacks not set here null, which PipeWire skips.
pw_stream_events StreamEvents()
{
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = OnStateChanged;
    events.param_changed = OnParamChanged;
    events.process = OnProcess;
    return events;
}

// The listener keeps a pointer to this table rather than a copy, so it must outlive every stream.
const pw_stream_events STREAM_EVENTS = StreamEvents();

}  // namespace

// Builds loop, context, core and stream in that order, each needing the one before. On failure,
// what was already made stays in the members until Close releases it.
bool cast_stream::Connect(int fd, uint32_t node, std::string& why)
{
    cast_stream& s = *this;
    // A static initialiser runs once per process, so further streams do not call pw_init again.
    static const bool initialised = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
    s.loop = pw_thread_loop_new("tarnwick-cast", nullptr);
    s.context = s.loop ? pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0) : nullptr;
    if (!s.context || pw_thread_loop_start(s.loop) < 0) {
        // PipeWire has not been given the descriptor yet, so it is closed here; from
        // pw_context_connect_fd on, PipeWire closes it, even on failure.
        close(fd);
        why = "PipeWire could not be started in this program";
        return false;
    }
    // The loop's thread is running from here on, so its objects may be touched only under this
    // lock, which each way out must release.
    pw_thread_loop_lock(s.loop);
    s.core = pw_context_connect_fd(s.context, fd, nullptr, 0);
    if (!s.core) {
        pw_thread_loop_unlock(s.loop);
        why = "the screen cast's PipeWire connection failed";
        return false;
    }
    s.stream = pw_stream_new(s.core, "tarnwick",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    // The callbacks get this object's address, so it must not move or go away before Close.
    pw_stream_add_listener(s.stream, &s.listener, &STREAM_EVENTS, &s);
    uint8_t bytes[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
    // Preferred values with their limits: 1920 x 1080 at 25 frames a second is only a wish, and a
    // rate of 0/1 admits sources that send frames at no fixed rate.
    spa_rectangle size = SPA_RECTANGLE(1920, 1080), least = SPA_RECTANGLE(1, 1), most = SPA_RECTANGLE(16384, 16384);
    spa_fraction rate = SPA_FRACTION(25, 1), slowest = SPA_FRACTION(0, 1), fastest = SPA_FRACTION(1000, 1);
    // In an enum choice the first value is the default and is listed again among the alternatives,
    // hence 9 entries for 8 formats.
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB,
                               SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &least, &most), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)))};
    // MAP_BUFFERS makes PipeWire map the memory that OnProcess reads through d.data. Success only
    // means that connecting has begun: the format arrives later in OnParamChanged.
    const int result = pw_stream_connect(s.stream, PW_DIRECTION_INPUT, node,
                                         pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(s.loop);
    if (result < 0) {
        why = std::string("the screen cast's stream could not be connected: ") + std::strerror(-result);
        return false;
    }
    return true;
}

// Stops the thread first, so no callback runs during the teardown and no lock is needed; it must
// therefore not be called from that thread or with the loop locked. The rest goes in reverse order
// of creation, and the null checks let it clean up after a Connect that failed halfway.
void cast_stream::Close()
{
    if (loop)
        pw_thread_loop_stop(loop);
    if (stream)
        pw_stream_destroy(stream);
    if (core)
        pw_core_disconnect(core);
    if (context)
        pw_context_destroy(context);
    if (loop)
        pw_thread_loop_destroy(loop);
    // Cleared so that a second Close does nothing.
    stream = nullptr;
    core = nullptr;
    context = nullptr;
    loop = nullptr;
}
