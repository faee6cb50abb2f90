// The Screenshot portal's Request/Response exchange over GDBus. The Response
// is taken only from the portal's own bus name (the bus and GDBus check the
// sender); the file it names is read without following a link, and removed
// only where it is still that same regular file of the user's.
#include "platform/wayland/screenshotportal_wayland.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

const char* const PORTAL_NAME = "org.freedesktop.portal.Desktop";
const char* const PORTAL_PATH = "/org/freedesktop/portal/desktop";
const char* const REQUEST_INTERFACE = "org.freedesktop.portal.Request";
// Far more than any screen's PNG: a bigger file is not ours to read.
const off_t MAX_FILE_BYTES = off_t(1) << 30;

// One screenshot asked for. Held by the asker until Finish, by the signal
// subscription and by the pending call.
struct request {
    int refs = 1;
    GDBusConnection* bus = nullptr;
    GMainContext* context = nullptr;
    GCancellable* cancel = nullptr;
    guint subscription = 0;
    GSource* timeout = nullptr;
    std::string path;  // the Request object listened on
    int waitMs = 0;
    bool finished = false;
    std::function<void(portal_shot&)> done;
};

void Unref(request* r)
{
    if (--r->refs > 0)
        return;
    g_clear_object(&r->cancel);
    g_clear_object(&r->bus);
    if (r->context)
        g_main_context_unref(r->context);
    delete r;
}

void UnrefNotify(gpointer data)
{
    Unref(static_cast<request*>(data));
}

void Finish(request* r, portal_shot& shot)
{
    if (r->finished)
        return;
    r->finished = true;
    if (r->subscription) {
        g_dbus_connection_signal_unsubscribe(r->bus, r->subscription);
        r->subscription = 0;
    }
    if (r->timeout) {
        g_source_destroy(r->timeout);
        g_source_unref(r->timeout);
        r->timeout = nullptr;
    }
    g_cancellable_cancel(r->cancel);
    auto done = std::move(r->done);
    done(shot);
    Unref(r);
}

void Fail(request* r, const std::string& why)
{
    portal_shot shot;
    shot.failure = why;
    Finish(r, shot);
}

// The whole file, or false with why.
bool ReadFile(const char* path, std::vector<uint8_t>& bytes, std::string& why)
{
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot open the screenshot ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > MAX_FILE_BYTES) {
        close(fd);
        why = std::string("the screenshot ") + path + " is not a picture file";
        return false;
    }
    bytes.resize(static_cast<size_t>(opened.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    // The portal's file is a copy made for us: it goes once read, but only
    // where the name still leads to the same file of ours.
    struct stat named {};
    if (lstat(path, &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        opened.st_uid == geteuid())
        unlink(path);
    close(fd);
    return true;
}

bool Decode(const std::vector<uint8_t>& bytes, portal_shot& shot)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        (gdk_pixbuf_get_n_channels(pixbuf) == 3 || gdk_pixbuf_get_n_channels(pixbuf) == 4)) {
        shot.width = gdk_pixbuf_get_width(pixbuf);
        shot.height = gdk_pixbuf_get_height(pixbuf);
        shot.channels = gdk_pixbuf_get_n_channels(pixbuf);
        shot.stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
        // The last row may be shorter than the stride.
        const size_t size = shot.stride * (shot.height - 1) + static_cast<size_t>(shot.width) * shot.channels;
        const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
        shot.pixels.assign(data, data + size);
        shot.ok = true;
    } else {
        shot.failure = std::string("the screenshot could not be read") + (error ? std::string(": ") + error->message : "");
    }
    g_clear_error(&error);
    g_object_unref(loader);
    return shot.ok;
}

void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data)
{
    auto* r = static_cast<request*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        return;
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    portal_shot shot;
    if (response == 0) {
        const gchar* uri = nullptr;
        if (!g_variant_lookup(results, "uri", "&s", &uri)) {
            shot.failure = "the desktop portal sent no screenshot";
        } else if (gchar* path = g_filename_from_uri(uri, nullptr, nullptr)) {
            std::vector<uint8_t> bytes;
            if (ReadFile(path, bytes, shot.failure))
                Decode(bytes, shot);
            g_free(path);
        } else {
            shot.failure = std::string("the desktop portal sent a screenshot that is no local file: ") + uri;
        }
    } else {
        shot.refused = true;
        shot.failure = response == 1 ? "the screenshot was cancelled" : "the desktop refused the screenshot";
    }
    g_variant_unref(results);
    Finish(r, shot);
}

void Subscribe(request* r, const std::string& path)
{
    if (r->subscription)
        g_dbus_connection_signal_unsubscribe(r->bus, r->subscription);
    r->path = path;
    ++r->refs;
    r->subscription = g_dbus_connection_signal_subscribe(r->bus, PORTAL_NAME, REQUEST_INTERFACE, "Response",
                                                         path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnResponse,
                                                         r, UnrefNotify);
}

void OnCalled(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* r = static_cast<request*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        if (!r->finished)
            Fail(r, std::string("no desktop portal takes screenshots here: ") + error->message);
        g_error_free(error);
    } else {
        const gchar* handle = nullptr;
        g_variant_get(reply, "(&o)", &handle);
        // Portals older than the handle_token option answer on another path.
        if (!r->finished && r->path != handle)
            Subscribe(r, handle);
        g_variant_unref(reply);
    }
    Unref(r);
}

gboolean OnTimeout(gpointer data)
{
    auto* r = static_cast<request*>(data);
    // The portal may still be asking the user: withdraw the question.
    g_dbus_connection_call(r->bus, PORTAL_NAME, r->path.c_str(), REQUEST_INTERFACE, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_source_unref(r->timeout);
    r->timeout = nullptr;
    Fail(r, "the desktop portal did not answer within " + std::to_string(r->waitMs / 1000) + " s");
    return G_SOURCE_REMOVE;
}

// Starts the exchange; the returned request carries one more reference, the
// caller's, to give back with Unref.
request* Start(int waitMs, std::function<void(portal_shot&)> done)
{
    auto* r = new request;
    r->done = std::move(done);
    r->waitMs = waitMs;
    r->context = g_main_context_ref_thread_default();
    r->cancel = g_cancellable_new();
    ++r->refs;
    GError* error = nullptr;
    r->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!r->bus) {
        Fail(r, std::string("no session bus to reach the desktop portal: ") + error->message);
        g_error_free(error);
        return r;
    }
    // The Request object's path is known before the call (handle_token), so
    // that an answer faster than the call's reply is not missed.
    static unsigned counter = 0;
    const std::string token = "tarnwick" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    std::string sender = g_dbus_connection_get_unique_name(r->bus) + 1;
    for (char& c : sender)
        if (c == '.')
            c = '_';
    Subscribe(r, std::string(PORTAL_PATH) + "/request/" + sender + "/" + token);

    r->timeout = g_timeout_source_new(static_cast<guint>(waitMs));
    g_source_set_callback(r->timeout, OnTimeout, r, nullptr);
    g_source_attach(r->timeout, r->context);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
    ++r->refs;
    g_dbus_connection_call(r->bus, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.portal.Screenshot", "Screenshot",
                           g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                           waitMs, r->cancel, OnCalled, r);
    return r;
}

}  // namespace

void RequestPortalScreenshot(int waitMs, std::function<void(portal_shot&)> done)
{
    Unref(Start(waitMs, std::move(done)));
}

portal_shot PortalScreenshotNow(int waitMs)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    portal_shot answer;
    request* r = Start(waitMs, [&answer](portal_shot& shot) { answer = std::move(shot); });
    // Until the answer, then until the call and the subscription have let go
    // of the request: their last callbacks come on this context too.
    while (!r->finished || r->refs > 1)
        g_main_context_iteration(context, TRUE);
    Unref(r);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer;
}

bool PortalOnBus()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    bool found = false;
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        const bool owner = std::strcmp(method, "NameHasOwner") == 0;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            owner ? g_variant_new("(s)", PORTAL_NAME) : nullptr, owner ? G_VARIANT_TYPE("(b)") : G_VARIANT_TYPE("(as)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            continue;
        if (owner) {
            gboolean has = FALSE;
            g_variant_get(reply, "(b)", &has);
            found = has;
        } else {
            GVariantIter* names = nullptr;
            g_variant_get(reply, "(as)", &names);
            const gchar* name = nullptr;
            while (!found && g_variant_iter_next(names, "&s", &name))
                found = std::strcmp(name, PORTAL_NAME) == 0;
            g_variant_iter_free(names);
        }
        g_variant_unref(reply);
        if (found)
            break;
    }
    g_object_unref(bus);
    return found;
}
