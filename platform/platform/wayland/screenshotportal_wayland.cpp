// The Screenshot portal: the file its answer names is read without following
// a link and only when it is a regular file of the user's, and removed only
// where the name still leads to that same file.
#include "platform/wayland/screenshotportal_wayland.h"
#include "platform/wayland/kwinscreenshot_wayland.h"
#include "platform/wayland/portalrequest_wayland.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace {

// Folders made for a portal call still out: removed if still empty.
std::set<std::string> g_madeFolders;

void RemoveMadeFolders()
{
    for (const std::string& folder : g_madeFolders)
        rmdir(folder.c_str());
    g_madeFolders.clear();
}

const int KWIN_WAIT_MS = 10000;

// Far more than any screen's PNG: a bigger file is not ours to read.
const off_t MAX_FILE_BYTES = off_t(1) << 30;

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
    // The portal writes it as this user: a file of anyone else's is not the screen.
    if (opened.st_uid != geteuid()) {
        close(fd);
        why = std::string("the screenshot ") + path + " belongs to another user";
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
    if (lstat(path, &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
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

// The screenshot in the portal's results, decoded, its file removed.
portal_shot TakeShot(uint32_t response, GVariant* results, const std::string& failure)
{
    portal_shot shot;
    if (!failure.empty()) {
        shot.failure = failure;
    } else if (response == 0) {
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
    return shot;
}

GVariant* ScreenshotArgs(const std::string& token)
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
    return g_variant_new("(sa{sv})", "", &options);
}

}  // namespace

void RequestPortalScreenshot(int waitMs, std::function<void(portal_shot&)> done)
{
    // KWin first, where it serves this program: its picture has no pointer.
    static bool kwinServes = true;
    if (kwinServes) {
        // KWin answers within a frame or two; the portal's long wait is for a person.
        portal_shot shot = KWinScreenshotNow(std::min(waitMs, KWIN_WAIT_MS));
        if (shot.ok) {
            // Answered from the loop, as the portal's answer would be.
            auto* answer = new std::pair<portal_shot, std::function<void(portal_shot&)>>(std::move(shot), done);
            GSource* idle = g_idle_source_new();
            g_source_set_callback(
                idle,
                [](gpointer data) -> gboolean {
                    auto* a = static_cast<std::pair<portal_shot, std::function<void(portal_shot&)>>*>(data);
                    a->second(a->first);
                    return G_SOURCE_REMOVE;
                },
                answer, [](gpointer data) { delete static_cast<std::pair<portal_shot, std::function<void(portal_shot&)>>*>(data); });
            g_source_attach(idle, g_main_context_get_thread_default());
            g_source_unref(idle);
            return;
        }
        kwinServes = false;
    }
    // The KDE portal saves into the user's Pictures folder and fails where
    // there is none: one is made for the call and goes again if still empty.
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    const std::string folder = pictures ? pictures : std::string(g_get_home_dir()) + "/Pictures";
    const bool made = mkdir(folder.c_str(), 0700) == 0;
    if (made) {
        // Also when the process ends before the answer (a grab stopped).
        static const bool removingAtExit = std::atexit(RemoveMadeFolders) == 0;
        (void)removingAtExit;
        g_madeFolders.insert(folder);
    }
    CallPortal("org.freedesktop.portal.Screenshot", "Screenshot", ScreenshotArgs, waitMs,
               [done, folder, made](uint32_t response, GVariant* results, const std::string& failure) {
                   portal_shot shot = TakeShot(response, results, failure);
                   if (made) {
                       rmdir(folder.c_str());
                       g_madeFolders.erase(folder);
                   }
                   done(shot);
               });
}

portal_shot PortalScreenshotNow(int waitMs)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    portal_shot answer;
    bool answered = false;
    RequestPortalScreenshot(waitMs, [&](portal_shot& shot) {
        answer = std::move(shot);
        answered = true;
    });
    while (!answered)
        g_main_context_iteration(context, TRUE);
    DrainPortalCalls(context);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer;
}

bool PortalServesScreenshots(std::string* why)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        *why = "the Wayland compositor offers no screencopy, and there is no session bus to reach a desktop portal";
        return false;
    }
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
    if (!found) {
        g_object_unref(bus);
        *why = "the Wayland compositor offers no screencopy, and no desktop portal is on the session bus";
        return false;
    }
    // The portal exports its Screenshot interface only where a backend for
    // this desktop serves it (none on weston, for one).
    GVariant* version = g_dbus_connection_call_sync(
        bus, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.portal.Screenshot", "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, nullptr);
    g_object_unref(bus);
    if (!version) {
        *why = "the Wayland compositor offers no screencopy, and the desktop portal has no screenshot backend for "
               "this desktop";
        return false;
    }
    g_variant_unref(version);
    return true;
}
