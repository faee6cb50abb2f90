// The Wayland backend: GDK on Wayland, chosen when the session's compositor
// answers and offers what the program needs of it.
#include "platform/display_backend.h"
#include "platform/tray.h"
#include "platform/wayland/backend_wayland.h"

#include <gtk/gtk.h>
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

// Wayland gives no client a global key: the compositor's own binding runs
// `tarnwick --select` instead (the help window says how).
bool NoGlobalHotKey(wxEvtHandler*, int, char) { return false; }
void NoHotKeyToRelease(wxEvtHandler*) {}
void NoScreenBand(int, int, int, int) {}

// Every type in one call, so that GDK makes one offer of them all.
struct clipboard_offer {
    ClipboardBytes bytes;
};

void OnClipboardGet(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data)
{
    auto* offer = static_cast<clipboard_offer*>(data);
    gchar* type = gdk_atom_name(gtk_selection_data_get_target(selection));
    const std::vector<unsigned char> bytes = offer->bytes(type);
    if (!bytes.empty())
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, bytes.data(), static_cast<gint>(bytes.size()));
    g_free(type);
}

void OnClipboardClear(GtkClipboard*, gpointer data)
{
    delete static_cast<clipboard_offer*>(data);
}

bool OfferOnClipboard(const std::vector<std::string>& types, ClipboardBytes bytes)
{
    std::vector<GtkTargetEntry> targets;
    for (const std::string& type : types)
        targets.push_back(GtkTargetEntry{const_cast<gchar*>(type.c_str()), 0, 0});
    auto* offer = new clipboard_offer{std::move(bytes)};
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()), OnClipboardGet, OnClipboardClear, offer)) {
        delete offer;
        return false;
    }
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return true;
}

// GDK keeps the clipboard's owner while it is one of ours; another client's
// copy takes it away.
bool ClipboardHeldHere()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD) != nullptr;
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
    backend.registerGlobalHotKey = NoGlobalHotKey;
    backend.unregisterGlobalHotKey = NoHotKeyToRelease;
    backend.desktopBindsHotKeys = true;
    backend.systemTrayPresent = StatusNotifierWatcherPresent;
    backend.clipboardHeldHere = ClipboardHeldHere;
    backend.offerOnClipboard = OfferOnClipboard;
    // No client draws on the screen: the overlay paints the band.
    backend.toggleScreenBand = NoScreenBand;
    backend.overlayPaintsBand = true;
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
    return true;
}

}  // namespace wayland
