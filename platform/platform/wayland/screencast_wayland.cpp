// The ScreenCast portal's session (CreateSession, SelectSources, Start,
// OpenPipeWireRemote) over GDBus, then a PipeWire stream on the descriptor it
// gives. PipeWire runs its own thread: each buffer that comes replaces the
// kept frame (shared memory or memfd, mapped by PipeWire), and the recording's
// tick crops the newest one on the GUI thread.
#include "platform/wayland/screencast_wayland.h"

#include "platform/settings.h"
#include "platform/wayland/backend_wayland.h"
#include "platform/wayland/kwinscreenshot_wayland.h"
#include "platform/wayland/portalrequest_wayland.h"

#include <gio/gunixfdlist.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

const char* const CAST_INTERFACE = "org.freedesktop.portal.ScreenCast";
const uint32_t SOURCE_MONITOR = 1;
const uint32_t CURSOR_HIDDEN = 1;
const uint32_t CURSOR_EMBEDDED = 2;
const uint32_t CURSOR_METADATA = 4;
// The choice of monitor is kept by the desktop until the user revokes it.
const uint32_t PERSIST_UNTIL_REVOKED = 2;
// Long enough for a first frame of a desktop that renders on change only.
const int FIRST_FRAME_MS = 3000;
const int CURSOR_MAX = 256;

}  // namespace

struct screencast_state {
    // Guards what the PipeWire thread writes: the frame and the cursor.
    std::mutex mutex;
    std::vector<uint8_t> frame;
    int width = 0;
    int height = 0;
    size_t stride = 0;
    portal_pixel_layout layout;
    bool haveFrame = false;
    cast_cursor cursor;
    std::string streamError;

    bool metadataCursor = false;
    // Where the stream's monitor lies, in the desktop's logical units.
    bool placed = false;
    int x = 0, y = 0, logicalWidth = 0, logicalHeight = 0;

    std::string session;  // the portal's Session object
    std::string failure;
    uint32_t node = 0;

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    uint32_t format = 0;

    void Close();
};

namespace {

using ready_call = std::function<void(bool)>;
using weak_state = std::weak_ptr<screencast_state>;

std::string Why(uint32_t response, const std::string& failure)
{
    if (!failure.empty())
        return failure;
    return response == 1 ? "the screen cast was cancelled" : "the desktop refused the screen cast";
}

void Fail(const std::shared_ptr<screencast_state>& s, const ready_call& ready, const std::string& why)
{
    s->failure = why;
    s->Close();
    ready(false);
}

// -- PipeWire (its own thread) ---------------------------------------------

void OnParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* s = static_cast<screencast_state*>(data);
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
    spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
    const spa_pod* params[2];
    uint32_t n = 0;
    params[n++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    if (s->metadataCursor) {
        const int most = static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + CURSOR_MAX * CURSOR_MAX * 4;
        const int least = static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + 4;
        params[n++] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(most, least, most)));
    }
    pw_stream_update_params(s->stream, params, n);
}

void TakeCursor(screencast_state* s, spa_buffer* buffer)
{
    if (spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor))
        ReadCastCursor(meta->data, meta->size, CURSOR_MAX, s->cursor);
}

void OnProcess(void* data)
{
    auto* s = static_cast<screencast_state*>(data);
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
    if (s->metadataCursor)
        TakeCursor(s, buffer);
    const spa_data& d = buffer->datas[0];
    // The chunk is in memory the desktop shares: read once, then checked and used.
    spa_chunk chunk{};
    if (buffer->n_datas > 0 && d.chunk != nullptr)
        std::memcpy(&chunk, d.chunk, sizeof chunk);
    const bool readable = buffer->n_datas > 0 && d.data != nullptr && d.chunk != nullptr && chunk.size > 0 &&
                          (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 && s->width > 0 && s->height > 0;
    const size_t stride = readable && chunk.stride > 0 ? size_t(chunk.stride) : size_t(s->width) * s->layout.bytesPerPixel;
    const size_t size = stride * s->height;
    if (readable && chunk.offset <= d.maxsize && size <= d.maxsize - chunk.offset) {
        const auto* from = static_cast<const uint8_t*>(d.data) + chunk.offset;
        s->frame.assign(from, from + size);
        s->stride = stride;
        s->haveFrame = true;
    }
    pw_stream_queue_buffer(s->stream, newest);
}

void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* s = static_cast<screencast_state*>(data);
    if (state == PW_STREAM_STATE_ERROR) {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->streamError = std::string("the screen cast's stream failed: ") + (error ? error : "no reason given");
    }
}

pw_stream_events StreamEvents()
{
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = OnStateChanged;
    events.param_changed = OnParamChanged;
    events.process = OnProcess;
    return events;
}

const pw_stream_events STREAM_EVENTS = StreamEvents();

bool ConnectStream(screencast_state& s, int fd, std::string& why)
{
    static const bool initialised = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
    s.loop = pw_thread_loop_new("tarnwick-cast", nullptr);
    s.context = s.loop ? pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0) : nullptr;
    if (!s.context || pw_thread_loop_start(s.loop) < 0) {
        close(fd);
        why = "PipeWire could not be started in this program";
        return false;
    }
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
    pw_stream_add_listener(s.stream, &s.listener, &STREAM_EVENTS, &s);
    uint8_t bytes[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(bytes, sizeof(bytes));
    spa_rectangle size = SPA_RECTANGLE(1920, 1080), least = SPA_RECTANGLE(1, 1), most = SPA_RECTANGLE(16384, 16384);
    spa_fraction rate = SPA_FRACTION(25, 1), slowest = SPA_FRACTION(0, 1), fastest = SPA_FRACTION(1000, 1);
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB,
                               SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &least, &most), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)))};
    const int result = pw_stream_connect(s.stream, PW_DIRECTION_INPUT, s.node,
                                         pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(s.loop);
    if (result < 0) {
        why = std::string("the screen cast's stream could not be connected: ") + std::strerror(-result);
        return false;
    }
    return true;
}

// -- the portal --------------------------------------------------------------

GVariant* OptionsWith(const std::string& token, const std::function<void(GVariantBuilder&)>& more)
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    if (more)
        more(options);
    return g_variant_builder_end(&options);
}

uint32_t CursorModes()
{
    std::string ignored;
    GVariant* reply = CallPortalNow("org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", CAST_INTERFACE, "AvailableCursorModes"), "(v)", nullptr, ignored);
    uint32_t modes = 0;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
            modes = g_variant_get_uint32(value);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    return modes;
}

// Waits (on the main context) for the first frame, a stream error or the deadline.
void AwaitFirstFrame(const std::shared_ptr<screencast_state>& s, const ready_call& ready)
{
    struct waiting {
        weak_state state;
        ready_call ready;
        gint64 deadline;
    };
    auto* w = new waiting{s, ready, g_get_monotonic_time() + FIRST_FRAME_MS * G_GINT64_CONSTANT(1000)};
    g_timeout_add_full(G_PRIORITY_DEFAULT, 20, [](gpointer data) -> gboolean {
        auto* w = static_cast<waiting*>(data);
        std::shared_ptr<screencast_state> s = w->state.lock();
        if (!s)
            return G_SOURCE_REMOVE;
        std::string error;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            error = s->streamError;
            have = s->haveFrame;
        }
        if (!error.empty()) {
            Fail(s, w->ready, error);
            return G_SOURCE_REMOVE;
        }
        if (have) {
            w->ready(true);
            return G_SOURCE_REMOVE;
        }
        if (g_get_monotonic_time() > w->deadline) {
            Fail(s, w->ready, "the screen cast sent no picture");
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }, w, [](gpointer data) { delete static_cast<waiting*>(data); });
}

void OpenRemote(const std::shared_ptr<screencast_state>& s, const ready_call& ready)
{
    std::string why;
    GUnixFDList* fds = nullptr;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GVariant* reply = CallPortalNow(CAST_INTERFACE, "OpenPipeWireRemote",
                                    g_variant_new("(oa{sv})", s->session.c_str(), &options), "(h)", &fds, why);
    if (!reply) {
        Fail(s, ready, why);
        return;
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    const int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
    g_clear_object(&fds);
    if (fd < 0) {
        Fail(s, ready, "the desktop portal gave no PipeWire connection");
        return;
    }
    if (!ConnectStream(*s, fd, why)) {
        Fail(s, ready, why);
        return;
    }
    AwaitFirstFrame(s, ready);
}

void StartCast(const weak_state& weak, const ready_call& ready, int waitMs)
{
    std::shared_ptr<screencast_state> s = weak.lock();
    if (!s)
        return;
    const std::string session = s->session;
    CallPortal(
        CAST_INTERFACE, "Start",
        [session](const std::string& token) {
            return g_variant_new("(os@a{sv})", session.c_str(), "", OptionsWith(token, {}));
        },
        waitMs,
        [weak, ready](uint32_t response, GVariant* results, const std::string& failure) {
            std::shared_ptr<screencast_state> s = weak.lock();
            if (!s)
                return;
            if (response != 0) {
                Fail(s, ready, Why(response, failure));
                return;
            }
            GVariant* streams = g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})"));
            if (!streams || g_variant_n_children(streams) == 0) {
                if (streams)
                    g_variant_unref(streams);
                Fail(s, ready, "the desktop portal chose no monitor to cast");
                return;
            }
            GVariant* props = nullptr;
            g_variant_get_child(streams, 0, "(u@a{sv})", &s->node, &props);
            s->placed = g_variant_lookup(props, "position", "(ii)", &s->x, &s->y) &&
                        g_variant_lookup(props, "size", "(ii)", &s->logicalWidth, &s->logicalHeight) &&
                        s->logicalWidth > 0 && s->logicalHeight > 0;
            g_variant_unref(props);
            g_variant_unref(streams);
            // Kept, so that the next recording does not ask again.
            const gchar* token = nullptr;
            if (g_variant_lookup(results, "restore_token", "&s", &token))
                WriteTextSetting(SETTING_SCREENCAST_TOKEN, token);
            OpenRemote(s, ready);
        });
}

void SelectSources(const weak_state& weak, const ready_call& ready, int waitMs, uint32_t cursorMode)
{
    std::shared_ptr<screencast_state> s = weak.lock();
    if (!s)
        return;
    const std::string session = s->session;
    const std::string restore = ReadTextSetting(SETTING_SCREENCAST_TOKEN);
    CallPortal(
        CAST_INTERFACE, "SelectSources",
        [session, cursorMode, restore](const std::string& token) {
            GVariant* options = OptionsWith(token, [&](GVariantBuilder& b) {
                g_variant_builder_add(&b, "{sv}", "types", g_variant_new_uint32(SOURCE_MONITOR));
                g_variant_builder_add(&b, "{sv}", "multiple", g_variant_new_boolean(FALSE));
                g_variant_builder_add(&b, "{sv}", "cursor_mode", g_variant_new_uint32(cursorMode));
                g_variant_builder_add(&b, "{sv}", "persist_mode", g_variant_new_uint32(PERSIST_UNTIL_REVOKED));
                if (!restore.empty())
                    g_variant_builder_add(&b, "{sv}", "restore_token", g_variant_new_string(restore.c_str()));
            });
            return g_variant_new("(o@a{sv})", session.c_str(), options);
        },
        waitMs,
        [weak, ready, waitMs](uint32_t response, GVariant*, const std::string& failure) {
            std::shared_ptr<screencast_state> s = weak.lock();
            if (!s)
                return;
            if (response != 0)
                Fail(s, ready, Why(response, failure));
            else
                StartCast(weak, ready, waitMs);
        });
}

}  // namespace

void screencast_state::Close()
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
    stream = nullptr;
    core = nullptr;
    context = nullptr;
    loop = nullptr;
    if (!session.empty()) {
        if (GDBusConnection* bus = PortalBus()) {
            g_dbus_connection_call(bus, PORTAL_NAME, session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            g_object_unref(bus);
        }
        session.clear();
    }
}

screencast::screencast() : m_state(std::make_shared<screencast_state>()) {}

screencast::~screencast()
{
    Stop();
}

void screencast::Start(int waitMs, std::function<void(bool)> ready)
{
    Stop();
    m_state = std::make_shared<screencast_state>();
    const uint32_t modes = CursorModes();
    // KWin 5.27 crashes when the pointer moves over a cast it draws the
    // pointer into: there the pointer comes beside the frames and is drawn here.
    const bool preferMetadata = (modes & CURSOR_METADATA) && KWinOnBus();
    const uint32_t cursorMode = preferMetadata                                     ? CURSOR_METADATA
                                : (modes & CURSOR_EMBEDDED)                        ? CURSOR_EMBEDDED
                                : (modes & CURSOR_METADATA)                        ? CURSOR_METADATA
                                                                                   : CURSOR_HIDDEN;
    m_state->metadataCursor = cursorMode == CURSOR_METADATA;
    const std::string sessionToken = PortalToken();
    weak_state weak = m_state;
    CallPortal(
        CAST_INTERFACE, "CreateSession",
        [sessionToken](const std::string& token) {
            GVariant* options = OptionsWith(token, [&](GVariantBuilder& b) {
                g_variant_builder_add(&b, "{sv}", "session_handle_token", g_variant_new_string(sessionToken.c_str()));
            });
            return g_variant_new("(@a{sv})", options);
        },
        waitMs,
        [weak, ready, waitMs, cursorMode](uint32_t response, GVariant* results, const std::string& failure) {
            std::shared_ptr<screencast_state> s = weak.lock();
            if (!s)
                return;
            const gchar* session = nullptr;
            if (response != 0) {
                Fail(s, ready, Why(response, failure));
            } else if (!g_variant_lookup(results, "session_handle", "&s", &session) ||
                       !g_variant_is_object_path(session)) {
                Fail(s, ready, "the desktop portal opened no screen cast session");
            } else {
                s->session = session;
                SelectSources(weak, ready, waitMs, cursorMode);
            }
        });
}

ScreenPixels screencast::Latest(int x, int y, int width, int height)
{
    screencast_state& s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.haveFrame)
        return {};
    portal_picture picture;
    picture.width = s.width;
    picture.height = s.height;
    picture.stride = s.stride;
    picture.data = s.frame.data();
    picture.layout = s.layout;
    const int scale = ScreenPixelsPerUnit();
    const ScreenArea shows = s.placed ? ScreenArea{s.x * scale, s.y * scale, s.logicalWidth * scale, s.logicalHeight * scale}
                                      : RootArea();
    ScreenPixels pixels = CropPicture(picture, shows, x, y, width, height, m_pixels);
    // The cursor's place is in the stream's pixels; where they are the
    // screen's (the usual case) it lands exactly.
    if (s.metadataCursor && s.width == shows.width)
        BlendCastCursor(pixels, s.cursor, x - shows.x, y - shows.y);
    return pixels;
}

void screencast::Stop()
{
    if (m_state)
        m_state->Close();
}

std::string screencast::Failure() const
{
    return m_state->failure;
}
