// The clipboard on wlroots compositors through wlr-data-control: unlike the
// data device, it needs no input event of ours, so a command without a window
// (tarnwick --grab --clipboard) can copy too. It runs on the backend's
// connection (g_wl), whose default queue the GLib main loop serves. Where the compositor lacks the protocol (GNOME, cage),
// GTK's clipboard makes the offer from a window of ours with the keyboard
// focus, the only client such a compositor takes a selection from.
#include "platform/wayland/backend_wayland.h"
#include "platform/wayland/state_wayland.h"

#include "wlr-data-control-unstable-v1-client.h"

#include <gtk/gtk.h>
#include <wayland-client.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace wayland {

void data_control::GlobalAdded(wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !manager)
        manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

namespace {

// Offers of other clients' (and our own) selections: not read here.
void OnDataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}

void OnSelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    if (offer)
        zwlr_data_control_offer_v1_destroy(offer);
}

void OnFinished(void*, zwlr_data_control_device_v1* device)
{
    zwlr_data_control_device_v1_destroy(device);
    g_wl.clipboard.device = nullptr;
}

void OnPrimarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
{
    if (offer)
        zwlr_data_control_offer_v1_destroy(offer);
}

const zwlr_data_control_device_v1_listener DEVICE_LISTENER = {OnDataOffer, OnSelection, OnFinished, OnPrimarySelection};

void OnSend(void*, zwlr_data_control_source_v1*, const char* type, int32_t fd)
{
    // The reader waits for the end of the pipe: write it all, then close.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const std::vector<unsigned char> bytes = g_wl.clipboard.bytes ? g_wl.clipboard.bytes(type) : std::vector<unsigned char>();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void OnCancelled(void*, zwlr_data_control_source_v1* source)
{
    // Another client copied: the clipboard is no longer ours.
    zwlr_data_control_source_v1_destroy(source);
    if (g_wl.clipboard.source == source) {
        g_wl.clipboard.source = nullptr;
        g_wl.clipboard.bytes = nullptr;
    }
}

const zwlr_data_control_source_v1_listener SOURCE_LISTENER = {OnSend, OnCancelled};

// Connects once; false when the compositor has no wlr-data-control.
bool Connect()
{
    if (g_wl.clipboard.tried)
        return g_wl.clipboard.device != nullptr;
    g_wl.clipboard.tried = true;
    if (!g_wl.connection.Open())
        return false;
    g_wl.connection.Watch(&g_wl.clipboard, nullptr);
    if (!g_wl.clipboard.seat || !g_wl.clipboard.manager) {
        // The toolkit's clipboard serves instead.
        g_wl.connection.Unwatch(&g_wl.clipboard);
        if (g_wl.clipboard.seat)
            wl_seat_destroy(g_wl.clipboard.seat);
        if (g_wl.clipboard.manager)
            zwlr_data_control_manager_v1_destroy(g_wl.clipboard.manager);
        g_wl.clipboard.seat = nullptr;
        g_wl.clipboard.manager = nullptr;
        return false;
    }
    g_wl.clipboard.device = zwlr_data_control_manager_v1_get_data_device(g_wl.clipboard.manager, g_wl.clipboard.seat);
    zwlr_data_control_device_v1_add_listener(g_wl.clipboard.device, &DEVICE_LISTENER, nullptr);
    wl_display_roundtrip(g_wl.connection.Display());
    return g_wl.clipboard.device != nullptr;
}

// GTK's own offer, made in one call so that GDK offers every type at once.
struct gtk_offer {
    ClipboardBytes bytes;
};

void OnGtkGet(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data)
{
    auto* offer = static_cast<gtk_offer*>(data);
    gchar* type = gdk_atom_name(gtk_selection_data_get_target(selection));
    const std::vector<unsigned char> bytes = offer->bytes(type);
    if (!bytes.empty())
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, bytes.data(), static_cast<gint>(bytes.size()));
    g_free(type);
}

void OnGtkClear(GtkClipboard*, gpointer data)
{
    delete static_cast<gtk_offer*>(data);
}

// A toplevel of ours with the keyboard focus, or null.
GtkWindow* FocusedWindow()
{
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* focused = nullptr;
    for (GList* w = windows; w && !focused; w = w->next)
        if (gtk_window_has_toplevel_focus(GTK_WINDOW(w->data)))
            focused = GTK_WINDOW(w->data);
    g_list_free(windows);
    return focused;
}

// Whether a toplevel of ours is on the screen.
bool WindowShowing()
{
    GList* windows = gtk_window_list_toplevels();
    bool showing = false;
    for (GList* w = windows; w && !showing; w = w->next)
        showing = gtk_widget_get_mapped(GTK_WIDGET(w->data));
    g_list_free(windows);
    return showing;
}

gboolean OnWaitOver(gpointer data)
{
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

// Runs the main loop until a window of ours has the focus, at most ms.
bool WaitForFocus(int ms)
{
    bool over = false;
    const guint timer = g_timeout_add(static_cast<guint>(ms), OnWaitOver, &over);
    while (!FocusedWindow() && !over)
        g_main_context_iteration(nullptr, TRUE);
    if (!over)
        g_source_remove(timer);
    return FocusedWindow() != nullptr;
}

// How long the desktop may take to give a window of ours the focus: one
// already showing, then one made to ask for it.
const int SHOWN_WAIT_MS = 1500;
const int FOCUS_WAIT_MS = 5000;

ClipboardOffer OfferThroughGtk(const std::vector<std::string>& types, ClipboardBytes bytes, std::string* refusal)
{
    // The compositor takes a selection only from the client with the
    // keyboard focus (wl_data_device). A window of ours just shown (the
    // control window after Start) gets it shortly; with none, a small one of
    // our own asks for it, as a command has no window.
    GtkWidget* asking = nullptr;
    if (!WaitForFocus(WindowShowing() ? SHOWN_WAIT_MS : 0)) {
        asking = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(asking), "Tarnwick");
        gtk_window_set_default_size(GTK_WINDOW(asking), 240, 40);
        gtk_window_set_resizable(GTK_WINDOW(asking), FALSE);
        gtk_container_add(GTK_CONTAINER(asking), gtk_label_new("Copying to the clipboard\u2026"));
        gtk_widget_show_all(asking);
        gtk_window_present(GTK_WINDOW(asking));
        WaitForFocus(FOCUS_WAIT_MS);
    }
    ClipboardOffer result = ClipboardOffer::REFUSED;
    if (!FocusedWindow()) {
        *refusal = "the desktop gave no window of this program the keyboard focus, and takes the clipboard only from "
                   "the focused program";
    } else {
        std::vector<GtkTargetEntry> targets;
        for (const std::string& type : types)
            targets.push_back(GtkTargetEntry{const_cast<gchar*>(type.c_str()), 0, 0});
        auto* offer = new gtk_offer{std::move(bytes)};
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()), OnGtkGet,
                                        OnGtkClear, offer)) {
            // Sent while the focus is still ours.
            gdk_display_sync(gdk_display_get_default());
            result = ClipboardOffer::MADE;
        } else {
            delete offer;
            *refusal = "the clipboard could not be opened";
        }
    }
    if (asking)
        gtk_widget_destroy(asking);
    return result;
}

}  // namespace

ClipboardOffer OfferOnClipboard(const std::vector<std::string>& types, ClipboardBytes bytes, std::string* refusal)
{
    if (!Connect())
        return OfferThroughGtk(types, std::move(bytes), refusal);
    if (g_wl.clipboard.source)
        zwlr_data_control_source_v1_destroy(g_wl.clipboard.source);
    g_wl.clipboard.bytes = std::move(bytes);
    g_wl.clipboard.source = zwlr_data_control_manager_v1_create_data_source(g_wl.clipboard.manager);
    zwlr_data_control_source_v1_add_listener(g_wl.clipboard.source, &SOURCE_LISTENER, nullptr);
    for (const std::string& type : types)
        zwlr_data_control_source_v1_offer(g_wl.clipboard.source, type.c_str());
    zwlr_data_control_device_v1_set_selection(g_wl.clipboard.device, g_wl.clipboard.source);
    // Taken once the compositor has answered.
    if (wl_display_roundtrip(g_wl.connection.Display()) >= 0 && g_wl.clipboard.source != nullptr)
        return ClipboardOffer::MADE;
    *refusal = "the compositor did not take the clipboard offer";
    return ClipboardOffer::REFUSED;
}

bool ClipboardHeldHere()
{
    if (g_wl.clipboard.device)
        return g_wl.clipboard.source != nullptr && !g_wl.connection.Lost();
    // GDK keeps the clipboard's owner while it is one of ours.
    GdkDisplay* display = gdk_display_get_default();
    return display && gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD) != nullptr;
}

}  // namespace wayland
