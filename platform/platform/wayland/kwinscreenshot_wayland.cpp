// KWin writes the raw pixels into a pipe and answers the call with their
// layout; the pipe is drained while the call runs (KWin writes once the
// picture is taken, from a thread of its own).
#include "platform/wayland/kwinscreenshot_wayland.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// QImage formats KWin answers with: 32-bit words (B,G,R,A in memory), or
// bytes in R,G,B,A order.
const uint32_t QIMAGE_RGB32 = 4, QIMAGE_ARGB32 = 5, QIMAGE_ARGB32_PREMULTIPLIED = 6;
const uint32_t QIMAGE_RGBX8888 = 16, QIMAGE_RGBA8888 = 17, QIMAGE_RGBA8888_PREMULTIPLIED = 18;
// With both sides at most 32768, a row of width * 4 is at most 131072 bytes, which neither guint32
// nor the casts to int can overflow.
const int MAX_SIDE = 1 << 15;

// Lives on the stack of KWinScreenshotNow and is filled by OnReply. Once done is set, either reply
// or error is set, and KWinScreenshotNow frees it.
struct call_state {
    GVariant* reply = nullptr;
    GError* error = nullptr;
    bool done = false;
};

void OnReply(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* c = static_cast<call_state*>(data);
    c->reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, result, &c->error);
    c->done = true;
}

// Puts its outcome in shot: on success the pixels and ok, otherwise a reason in failure with the
// pixels untouched.
bool Convert(GVariant* results, const std::vector<uint8_t>& raw, portal_shot& shot)
{
    guint32 width = 0, height = 0, stride = 0, format = 0;
    const gchar* type = nullptr;
    // The four numbers are required, but type is not: only a type that is present and differs from
    // "raw" is refused.
    if (!g_variant_lookup(results, "width", "u", &width) || !g_variant_lookup(results, "height", "u", &height) ||
        !g_variant_lookup(results, "stride", "u", &stride) || !g_variant_lookup(results, "format", "u", &format) ||
        (g_variant_lookup(results, "type", "&s", &type) && std::strcmp(type, "raw") != 0)) {
        shot.failure = "KWin's screenshot came without its layout";
        return false;
    }
    const bool words = format == QIMAGE_RGB32 || format == QIMAGE_ARGB32 || format == QIMAGE_ARGB32_PREMULTIPLIED;
    const bool bytes = format == QIMAGE_RGBX8888 || format == QIMAGE_RGBA8888 || format == QIMAGE_RGBA8888_PREMULTIPLIED;
    // The zero checks come before height - 1, which would wrap round. The last row may lack its
    // padding: 3 by 2 pixels at stride 16 need 16 + 12 = 28 bytes, not 32. A picture cut short
    // fails here too.
    if ((!words && !bytes) || width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE ||
        stride < width * 4 || raw.size() < size_t(stride) * (height - 1) + size_t(width) * 4) {
        shot.failure = "KWin's screenshot is not in a layout this program reads";
        return false;
    }
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.channels = 3;
    shot.stride = size_t(width) * 3;
    // The output rows have no padding: a width of 3 gives a stride of 9.
    shot.pixels.resize(shot.stride * height);
    // Words hold red at byte 2 and blue at byte 0, the byte formats the reverse. Green is byte 1
    // in both, and the fourth byte is dropped.
    const int r = words ? 2 : 0, b = words ? 0 : 2;
    for (guint32 y = 0; y < height; ++y) {
        const uint8_t* from = raw.data() + size_t(stride) * y;
        uint8_t* to = shot.pixels.data() + shot.stride * y;
        for (guint32 x = 0; x < width; ++x, from += 4, to += 3) {
            to[0] = from[r];
            to[1] = from[1];
            to[2] = from[b];
        }
    }
    shot.ok = true;
    return true;
}

}  // namespace

portal_shot KWinScreenshotNow(int waitMs)
{
    portal_shot shot;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    int ends[2];
    if (!bus || pipe2(ends, O_CLOEXEC) != 0) {
        g_clear_object(&bus);
        shot.failure = "no session bus for KWin's screenshot";
        return shot;
    }
    // GDBus delivers the reply to the context that is the thread's default when the call starts,
    // so this one is pushed first. Iterating it runs OnReply without dispatching the program's
    // other events.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the writing end
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    call_state call;
    // The 0 for "h" is an index into fds, not a descriptor.
    g_dbus_connection_call_with_unix_fd_list(bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                             "CaptureWorkspace", g_variant_new("(a{sv}h)", &options, 0),
                                             G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, waitMs, fds,
                                             nullptr, OnReply, &call);
    // The pipe reports its end only when no writing end is open, so ours must not be kept.
    g_object_unref(fds);

    // Until the reply and the pipe's end (KWin closes it once written, or at
    // once when it refuses), within waitMs.
    std::vector<uint8_t> raw;
    bool ended = false;
    // The monotonic clock counts microseconds: a waitMs of 5000 adds 5000000.
    const gint64 deadline = g_get_monotonic_time() + gint64(waitMs) * 1000;
    while ((!call.done || !ended) && g_get_monotonic_time() < deadline) {
        while (g_main_context_iteration(context, FALSE)) {
        }
        if (ended) {
            // Only the reply is outstanding now, so this may block: the call's own timeout also
            // ends in OnReply.
            if (!call.done)
                g_main_context_iteration(context, TRUE);
            continue;
        }
        pollfd p{ends[0], POLLIN, 0};
        // The short wait gives the context its turn to take the reply even while no pixels come.
        if (poll(&p, 1, 20) <= 0)
            continue;
        uint8_t chunk[1 << 16];
        const ssize_t n = read(ends[0], chunk, sizeof chunk);
        if (n > 0)
            raw.insert(raw.end(), chunk, chunk + n);
        else if (n == 0 || errno != EINTR)
            ended = true;
    }
    // Closed before any further wait for the reply: a writer still busy gets an error instead of
    // blocking on a full pipe.
    close(ends[0]);
    if (!call.done) {
        shot.failure = "KWin did not answer the screenshot call";
        // The call's callback must not outlive `call`: wait for it.
        while (!call.done)
            g_main_context_iteration(context, TRUE);
    } else if (call.error) {
        shot.failure = std::string("KWin refused the screenshot: ") + call.error->message;
    } else if (!ended) {
        shot.failure = "KWin's screenshot did not arrive whole";
    } else {
        GVariant* results = g_variant_get_child_value(call.reply, 0);
        Convert(results, raw, shot);
        g_variant_unref(results);
    }
    // Also frees a reply that came too late or whose pixels did not all arrive.
    if (call.reply)
        g_variant_unref(call.reply);
    g_clear_error(&call.error);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(bus);
    return shot;
}

bool KWinOnBus()
{
    // No session bus is no KWin: GLib is not to launch one to ask.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    const std::string userBus = runtime ? std::string(runtime) + "/bus" : std::string();
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS") && (userBus.empty() || !g_file_test(userBus.c_str(), G_FILE_TEST_EXISTS)))
        return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    // The question goes to the bus itself, so it does not start KWin.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "NameHasOwner", g_variant_new("(s)", "org.kde.KWin"), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // Stays FALSE when the call fails or times out, which then counts as no KWin.
    gboolean has = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return has;
}
