// The Wayland backend: GDK on Wayland, chosen when the session's compositor
// answers and offers what the program needs of it. Grabs go through
// screencopy where the compositor offers it (wlroots), else through the
// desktop's Screenshot portal (GNOME, KDE).
#include "platform/display_backend.h"
#include "platform/gtk/globalshortcuts_gio.h"
#include "platform/tray.h"
#include "platform/wayland/backend_wayland.h"
#include "platform/wayland/screenshotportal_wayland.h"
#include "platform/wayland/state_wayland.h"

#include <gdk/gdk.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace wayland {

backend_state g_wl;

namespace {

// The globals every compositor must offer.
const char* const NEEDED[] = {"wl_shm"};
// Those screencopy grabs need; without them, the Screenshot portal.
const char* const FOR_SCREENCOPY[] = {"zwlr_screencopy_manager_v1", "zxdg_output_manager_v1"};

std::string DisplayName()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name ? name : "";
}

}  // namespace

// The socket itself: a relative name lies in $XDG_RUNTIME_DIR, so one
// compositor has one key however $WAYLAND_DISPLAY spells it.
std::string SessionDisplayKey()
{
    const std::string name = DisplayName();
    if (!name.empty() && name[0] == '/')
        return name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::string(runtime ? runtime : "") + "/" + name;
}

void FlushWindowingSystem()
{
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
}

// GDK ends the process itself when the compositor goes, without onLost.
void WatchDisplayLoss(void (*)()) {}

// Screencopy and the portals hand over a frame the compositor has drawn since.
bool GrabsWaitForNewFrame() { return true; }

// Wayland gives no client a global key: the GlobalShortcuts portal where
// it offers one, and the compositor's own binding of `tarnwick --select`
// everywhere (the help window says how).
bool RegisterGlobalHotKey(wxEvtHandler* target, int id, char letter)
{
    return portal::BindGlobalShortcut(target, id, letter);
}
void UnregisterGlobalHotKey(wxEvtHandler* target) { portal::ReleaseGlobalShortcut(target); }
bool DesktopBindsHotKeys() { return true; }

bool SystemTrayPresent() { return StatusNotifierWatcherPresent(); }
// No XEmbed here: the toolkit's icon would only complain on stderr.
bool ToolkitTrayIconShows() { return false; }

namespace {

// The compositor's globals, or false when it does not answer.
bool CompositorGlobals(std::set<std::string>& globals)
{
    if (!g_wl.connection.Open())
        return false;
    const std::vector<std::string> names = g_wl.connection.Interfaces();
    globals.insert(names.begin(), names.end());
    return true;
}

bool ConnectWith(DisplayBackend& backend, std::string* reason, bool portalOnly)
{
    const std::string name = DisplayName();
    if (name.empty()) {
        *reason = "no Wayland display to run on (WAYLAND_DISPLAY is not set)";
        return false;
    }
    std::set<std::string> globals;
    if (!CompositorGlobals(globals)) {
        *reason = "cannot reach the Wayland display '" + name + "' (is the compositor running?)";
        return false;
    }
    for (const char* needed : NEEDED) {
        if (!globals.count(needed)) {
            *reason = std::string("the Wayland compositor offers no ") + needed;
            g_wl.connection.Close();
            return false;
        }
    }
    bool byPortal = portalOnly;
    for (const char* needed : FOR_SCREENCOPY)
        byPortal = byPortal || !globals.count(needed);
    // The connection stays in either case: screencopy's grabs and the
    // clipboard use it.
    if (byPortal && !PortalServesScreenshots(reason)) {
        g_wl.connection.Close();
        return false;
    }
    g_wl.grabByPortal = byPortal;
    // Without layer-shell (GNOME) the overlay is a fullscreen window.
    g_wl.layerShell = !portalOnly && globals.count("zwlr_layer_shell_v1");
    gdk_set_allowed_backends("wayland");

    FillDisplayBackend(backend, "wayland");
    return true;
}

}  // namespace

// No client draws on the screen. With layer-shell the overlay's surfaces (one
// per output) show the band; without it the one fullscreen overlay paints it
// over its still picture.
void ToggleScreenBand(int x, int y, int width, int height)
{
    if (g_wl.layerShell)
        ToggleOverlayBand(x, y, width, height);
}
bool OverlayPaintsBand() { return !g_wl.layerShell; }
bool OverlayShowsStillPicture() { return !g_wl.layerShell; }

bool Connect(DisplayBackend& backend, std::string* reason)
{
    return ConnectWith(backend, reason, false);
}

bool ConnectPortal(DisplayBackend& backend, std::string* reason)
{
    return ConnectWith(backend, reason, true);
}

}  // namespace wayland
