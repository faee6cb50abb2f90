// The Wayland backend: GDK on Wayland, chosen when the session's compositor
// answers and offers what the program needs of it.
#include "platform/display_backend.h"
#include "platform/gtk/globalshortcuts_gio.h"
#include "platform/tray.h"
#include "platform/wayland/backend_wayland.h"

#include <gdk/gdk.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <set>

namespace wayland {

namespace {

// The globals a wlroots compositor must offer: grabs, marks, the layout.
const char* const NEEDED[] = {"zwlr_screencopy_manager_v1", "zwlr_layer_shell_v1", "zxdg_output_manager_v1", "wl_shm"};

std::string DisplayName()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name ? name : "";
}

// The socket itself: a relative name lies in $XDG_RUNTIME_DIR, so one
// compositor has one key however $WAYLAND_DISPLAY spells it.
std::string Key()
{
    const std::string name = DisplayName();
    if (!name.empty() && name[0] == '/')
        return name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::string(runtime ? runtime : "") + "/" + name;
}

void Flush()
{
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
}

void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    static_cast<std::set<std::string>*>(data)->insert(interface);
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener REGISTRY_LISTENER = {OnGlobal, OnGlobalRemove};

// The compositor's globals, or false when it does not answer.
bool CompositorGlobals(std::set<std::string>& globals)
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &globals);
    const bool ok = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return ok;
}


}  // namespace

bool Connect(DisplayBackend& backend, std::string* reason)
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
            return false;
        }
    }
    gdk_set_allowed_backends("wayland");

    backend.name = "wayland";
    backend.displayKey = Key;
    backend.flush = Flush;
    backend.createScreenGrabber = CreateScreenGrabber;
    backend.waitForScreenToSettle = WaitForScreenToSettle;
    backend.queryCursorImage = QueryCursorImage;
    // Wayland gives no client a global key: the GlobalShortcuts portal where
    // it offers one, and the compositor's own binding of `tarnwick --select`
    // everywhere (the help window says how).
    backend.registerGlobalHotKey = portal::BindGlobalShortcut;
    backend.unregisterGlobalHotKey = portal::ReleaseGlobalShortcut;
    backend.desktopBindsHotKeys = true;
    backend.systemTrayPresent = StatusNotifierWatcherPresent;
    backend.clipboardHeldHere = ClipboardHeldHere;
    backend.offerOnClipboard = OfferOnClipboard;
    // No client draws on the screen: the overlay's surfaces (one per
    // output) show the band.
    backend.toggleScreenBand = ToggleOverlayBand;
    backend.grabsWaitForNewFrame = true;
    backend.screenPixelsPerUnit = ScreenPixelsPerUnit;
    backend.rootArea = RootArea;
    backend.primaryMonitorArea = PrimaryMonitorArea;
    backend.makeScreenMark = MakeScreenMark;
    backend.setScreenMarkOpacity = SetScreenMarkOpacity;
    backend.showScreenMark = ShowScreenMark;
    backend.stackMarkBelow = StackMarkBelow;
    backend.keepAboveMarks = KeepAboveMarks;
    backend.setClientAreaSize = SetClientAreaSize;
    backend.centreOnPrimaryMonitor = CentreOnPrimaryMonitor;
    backend.keepOutOfCompositorEffects = KeepOutOfCompositorEffects;
    backend.monitorAreaAt = MonitorAreaAt;
    backend.workAreaAt = WorkAreaAt;
    backend.fitWithinArea = FitWithinArea;
    backend.placeClientArea = PlaceClientArea;
    backend.clientAreaOnScreen = ClientAreaOnScreen;
    backend.activateWindow = ActivateWindow;
    backend.lowerMarkBelow = LowerMarkBelow;
    return true;
}

}  // namespace wayland
