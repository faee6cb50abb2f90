// The ScreenCast portal's session (CreateSession, SelectSources, Start,
// OpenPipeWireRemote) over GDBus, then a PipeWire stream on the descriptor it
// gives (caststream_wayland.cpp); the recording's tick crops the stream's
// newest frame on the GUI thread.
#include "platform/wayland/screencast_wayland.h"

#include "platform/settings.h"
#include "platform/wayland/backend_wayland.h"
#include "platform/wayland/caststream_wayland.h"
#include "platform/wayland/kwinscreenshot_wayland.h"
#include "platform/wayland/portalrequest_wayland.h"

#include <gio/gunixfdlist.h>

#include <mutex>

namespace {

// Spelled once because it serves two ways: as the D-Bus interface of the calls below and, in
// CursorModes, as the argument naming whose property is read.
const char* const CAST_INTERFACE = "org.freedesktop.portal.ScreenCast";
const uint32_t SOURCE_MONITOR = 1;
// The cursor modes are single bits. The portal's property reports a combination of them, while
// SelectSources is sent exactly one.
const uint32_t CURSOR_HIDDEN = 1;
const uint32_t CURSOR_EMBEDDED = 2;
const uint32_t CURSOR_METADATA = 4;
// The choice of monitor is kept by the desktop until the user revokes it.
const uint32_t PERSIST_UNTIL_REVOKED = 2;
// Long enough for a first frame of a desktop that renders on change only.
const int FIRST_FRAME_MS = 3000;

}  // namespace

// Everything one cast attempt owns. screencast holds it by shared_ptr and the portal callbacks
// hold weak_ptrs, so an answer that arrives after the attempt was replaced or destroyed finds
// nothing to lock and returns without calling ready.
struct screencast_state {
    cast_stream stream;

    // Where the stream's monitor lies, in the desktop's logical units.
    bool placed = false;
    // Meaningful only while placed is true; otherwise Latest takes the stream to cover RootArea().
    int x = 0, y = 0, logicalWidth = 0, logicalHeight = 0;

    // Empty while no session is open; Close relies on that to send at most one Close call per
    // session.
    std::string session;  // the portal's Session object
    // Survives Close, so the reason can still be read once the cast has been torn down.
    std::string failure;
    // The PipeWire node from Start's answer, kept until OpenRemote has a descriptor to connect it
    // with.
    uint32_t node = 0;

    void Close();
};

namespace {

using ready_call = std::function<void(bool)>;
using weak_state = std::weak_ptr<screencast_state>;

// Turns a non-zero response into text for Failure(). The transport's own message wins: a timeout
// comes as response 2 with failure set and is reported as that text, not as a refusal.
std::string Why(uint32_t response, const std::string& failure)
{
    if (!failure.empty())
        return failure;
    return response == 1 ? "the screen cast was cancelled" : "the desktop refused the screen cast";
}

// The one way an attempt ends badly. The reason is stored and the session closed before ready
// runs, so the callback can read Failure() and find nothing still open.
void Fail(const std::shared_ptr<screencast_state>& s, const ready_call& ready, const std::string& why)
{
    s->failure = why;
    s->Close();
    ready(false);
}

// -- the portal --------------------------------------------------------------

GVariant* OptionsWith(const std::string& token, const std::function<void(GVariantBuilder&)>& more)
{
    // Each request needs its own handle_token, so it is added here and more supplies only what
    // differs. more runs before this function returns, which lets the callers' lambdas capture by
    // reference.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    if (more)
        more(options);
    // The result is a floating reference; the callers hand it to g_variant_new through "@a{sv}",
    // which takes it over, so nobody unrefs it.
    return g_variant_builder_end(&options);
}

// Asks the portal which cursor modes it has, waiting for the reply. No portal, no such property or
// an unexpected type all give 0, which makes Start fall back to CURSOR_HIDDEN.
uint32_t CursorModes()
{
    std::string ignored;
    GVariant* reply = CallPortalNow("org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", CAST_INTERFACE, "AvailableCursorModes"), "(v)", nullptr, ignored);
    uint32_t modes = 0;
    if (reply) {
        // Properties.Get wraps its value in a variant; unpacking it yields a second reference,
        // released apart from the reply.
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
    // Owned by the timeout source: the destroy notify at the end deletes it however the source
    // ends, so the callback itself must not.
    struct waiting {
        weak_state state;
        ready_call ready;
        gint64 deadline;
    };
    // The monotonic clock counts microseconds: 3000 ms becomes 3,000,000.
    auto* w = new waiting{s, ready, g_get_monotonic_time() + FIRST_FRAME_MS * G_GINT64_CONSTANT(1000)};
    g_timeout_add_full(G_PRIORITY_DEFAULT, 20, [](gpointer data) -> gboolean {
        auto* w = static_cast<waiting*>(data);
        std::shared_ptr<screencast_state> s = w->state.lock();
        // The attempt was dropped meanwhile; polling ends and ready is not called.
        if (!s)
            return G_SOURCE_REMOVE;
        // Copied out so that the mutex is free again before Fail or ready runs: ready may well
        // call Latest, which locks the same non-recursive mutex.
        std::string error;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(s->stream.mutex);
            error = s->stream.streamError;
            have = s->stream.haveFrame;
        }
        // An error counts even if a frame came before it.
        if (!error.empty()) {
            Fail(s, w->ready, error);
            return G_SOURCE_REMOVE;
        }
        if (have) {
            w->ready(true);
            return G_SOURCE_REMOVE;
        }
        // Checked last, so a frame that is there at the final poll still succeeds.
        if (g_get_monotonic_time() > w->deadline) {
            Fail(s, w->ready, "the screen cast sent no picture");
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }, w, [](gpointer data) { delete static_cast<waiting*>(data); });
}

// Last portal step. Unlike the three before it, this method answers directly, without a Request,
// so it runs synchronously and passes on to the wait for a frame.
void OpenRemote(const std::shared_ptr<screencast_state>& s, const ready_call& ready)
{
    std::string why;
    GUnixFDList* fds = nullptr;
    // Stays empty; "a{sv}" in g_variant_new consumes the builder, so it needs no clearing.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GVariant* reply = CallPortalNow(CAST_INTERFACE, "OpenPipeWireRemote",
                                    g_variant_new("(oa{sv})", s->session.c_str(), &options), "(h)", &fds, why);
    if (!reply) {
        Fail(s, ready, why);
        return;
    }
    gint32 index = -1;
    // "h" carries an index into the message's descriptor list, not a descriptor.
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // g_unix_fd_list_get returns a duplicate, which stays open when the list is released just
    // below.
    const int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
    g_clear_object(&fds);
    if (fd < 0) {
        Fail(s, ready, "the desktop portal gave no PipeWire connection");
        return;
    }
    if (!s->stream.Connect(fd, s->node, why)) {
        Fail(s, ready, why);
        return;
    }
    AwaitFirstFrame(s, ready);
}

// Third request: here the desktop may show its dialog. The answer brings the stream's node and, if
// the portal tells it, the monitor's place.
void StartCast(const weak_state& weak, const ready_call& ready, int waitMs)
{
    std::shared_ptr<screencast_state> s = weak.lock();
    if (!s)
        return;
    // A copy, so the closure that builds the arguments does not need the state.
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
            // Null both when the key is missing and when its type differs; otherwise a new
            // reference that every path below releases.
            GVariant* streams = g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})"));
            if (!streams || g_variant_n_children(streams) == 0) {
                if (streams)
                    g_variant_unref(streams);
                Fail(s, ready, "the desktop portal chose no monitor to cast");
                return;
            }
            GVariant* props = nullptr;
            // One stream is enough, since SelectSources asked with "multiple" false. props is a
            // reference of its own.
            g_variant_get_child(streams, 0, "(u@a{sv})", &s->node, &props);
            // Position and size are optional in the answer. Only both together, with a positive
            // size, place the stream; a position alone leaves placed false.
            s->placed = g_variant_lookup(props, "position", "(ii)", &s->x, &s->y) &&
                        g_variant_lookup(props, "size", "(ii)", &s->logicalWidth, &s->logicalHeight) &&
                        s->logicalWidth > 0 && s->logicalHeight > 0;
            g_variant_unref(props);
            g_variant_unref(streams);
            // Kept, so that the next recording does not ask again.
            const gchar* token = nullptr;
            // "&s" borrows the text from results, so it is used here and not kept.
            if (g_variant_lookup(results, "restore_token", "&s", &token))
                WriteTextSetting(SETTING_SCREENCAST_TOKEN, token);
            OpenRemote(s, ready);
        });
}

// Second request: settles what will be cast and how the pointer is shown, before StartCast sets it
// going.
void SelectSources(const weak_state& weak, const ready_call& ready, int waitMs, uint32_t cursorMode)
{
    std::shared_ptr<screencast_state> s = weak.lock();
    if (!s)
        return;
    const std::string session = s->session;
    // Empty when nothing was stored; the option is then left out below.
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

// Can be called repeatedly: the session path is cleared after the first time. Neither failure nor
// the placement is reset; Start gets those fresh by making a new state.
void screencast_state::Close()
{
    stream.Close();
    if (!session.empty()) {
        if (GDBusConnection* bus = PortalBus()) {
            // Sent without a callback: nothing here depends on the reply, and Close must not block
            // the GUI thread.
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

// Runs CreateSession, SelectSources, Start and OpenPipeWireRemote, each begun from the answer to
// the one before. waitMs limits each of the three requests separately, so with 60000 the result
// can take 180 s plus the wait for a first frame.
void screencast::Start(int waitMs, std::function<void(bool)> ready)
{
    Stop();
    // A new object rather than a reset one: the weak pointers held by an earlier attempt's
    // callbacks expire, so its late answers cannot touch this attempt.
    m_state = std::make_shared<screencast_state>();
    const uint32_t modes = CursorModes();
    // KWin 5.27 crashes when the pointer moves over a cast it draws the
    // pointer into: there the pointer comes beside the frames and is drawn here.
    const bool preferMetadata = (modes & CURSOR_METADATA) && KWinOnBus();
    // With modes 7 (all three) this gives 4 on KWin and 2 elsewhere; with 5 it gives 4 in both
    // cases; with 1 or 0 it gives 1.
    const uint32_t cursorMode = preferMetadata                                     ? CURSOR_METADATA
                                : (modes & CURSOR_EMBEDDED)                        ? CURSOR_EMBEDDED
                                : (modes & CURSOR_METADATA)                        ? CURSOR_METADATA
                                                                                   : CURSOR_HIDDEN;
    // Set before the stream connects; Latest reads it to decide whether to draw the pointer
    // itself.
    m_state->stream.metadataCursor = cursorMode == CURSOR_METADATA;
    // Names the Session object, which outlives the request; the token passed to the lambda names
    // only this one Request.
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
                // The path is checked because the later calls pack it as "o", which g_variant_new
                // accepts only for a valid object path.
                Fail(s, ready, "the desktop portal opened no screen cast session");
            } else {
                // Stored first: SelectSources reads it from the state, and from here on Close has
                // a session to end.
                s->session = session;
                SelectSources(weak, ready, waitMs, cursorMode);
            }
        });
}

ScreenPixels screencast::Latest(int x, int y, int width, int height)
{
    const screencast_state& cast = *m_state;
    cast_stream& s = m_state->stream;
    // Held to the end, because picture points straight into the stream's frame and cursor is read
    // as well.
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
    // From logical units to screen pixels: at scale 2 a monitor at x 1920, 1280 wide, shows the
    // area from 3840, 2560 wide.
    const ScreenArea shows = cast.placed ? ScreenArea{cast.x * scale, cast.y * scale, cast.logicalWidth * scale, cast.logicalHeight * scale}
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
    // The state itself stays, so Failure() still works after a stop.
    if (m_state)
        m_state->Close();
}

std::string screencast::Failure() const
{
    return m_state->failure;
}
