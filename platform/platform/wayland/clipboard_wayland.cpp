// The clipboard on wlroots compositors through wlr-data-control: unlike the
// data device, it needs no input event of ours, so a command without a window
// (tarnwick --grab --clipboard) can copy too. Its connection is served from
// the GLib main loop. Where the compositor lacks the protocol, GTK's clipboard
// makes the offer (after a click on one of our windows it is accepted).
#include "platform/wayland/backend_wayland.h"

#include "wlr-data-control-unstable-v1-client.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wayland-client.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace wayland {

namespace {

struct data_control {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    zwlr_data_control_source_v1* source = nullptr;  // ours while it holds the clipboard
    ClipboardBytes bytes;
    guint watch = 0;
    bool tried = false;
};

data_control g_control;

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g_control.seat)
        g_control.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        g_control.manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener REGISTRY_LISTENER = {OnGlobal, OnGlobalRemove};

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
    g_control.device = nullptr;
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
    const std::vector<unsigned char> bytes = g_control.bytes ? g_control.bytes(type) : std::vector<unsigned char>();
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
    if (g_control.source == source) {
        g_control.source = nullptr;
        g_control.bytes = nullptr;
    }
}

const zwlr_data_control_source_v1_listener SOURCE_LISTENER = {OnSend, OnCancelled};

gboolean OnReadable(gint, GIOCondition condition, gpointer)
{
    if ((condition & (G_IO_ERR | G_IO_HUP)) || wl_display_dispatch(g_control.display) < 0) {
        g_control.source = nullptr;
        g_control.watch = 0;
        return G_SOURCE_REMOVE;
    }
    wl_display_flush(g_control.display);
    return G_SOURCE_CONTINUE;
}

// Connects once; false when the compositor has no wlr-data-control.
bool Connect()
{
    if (g_control.tried)
        return g_control.device != nullptr;
    g_control.tried = true;
    g_control.display = wl_display_connect(nullptr);
    if (!g_control.display)
        return false;
    g_control.registry = wl_display_get_registry(g_control.display);
    wl_registry_add_listener(g_control.registry, &REGISTRY_LISTENER, nullptr);
    if (wl_display_roundtrip(g_control.display) < 0 || !g_control.seat || !g_control.manager)
        return false;
    g_control.device = zwlr_data_control_manager_v1_get_data_device(g_control.manager, g_control.seat);
    zwlr_data_control_device_v1_add_listener(g_control.device, &DEVICE_LISTENER, nullptr);
    wl_display_roundtrip(g_control.display);
    g_control.watch = g_unix_fd_add(wl_display_get_fd(g_control.display), static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP),
                                    OnReadable, nullptr);
    return g_control.device != nullptr;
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

bool OfferThroughGtk(const std::vector<std::string>& types, ClipboardBytes bytes)
{
    std::vector<GtkTargetEntry> targets;
    for (const std::string& type : types)
        targets.push_back(GtkTargetEntry{const_cast<gchar*>(type.c_str()), 0, 0});
    auto* offer = new gtk_offer{std::move(bytes)};
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()), OnGtkGet, OnGtkClear, offer)) {
        delete offer;
        return false;
    }
    return true;
}

}  // namespace

bool OfferOnClipboard(const std::vector<std::string>& types, ClipboardBytes bytes)
{
    if (!Connect())
        return OfferThroughGtk(types, std::move(bytes));
    if (g_control.source)
        zwlr_data_control_source_v1_destroy(g_control.source);
    g_control.bytes = std::move(bytes);
    g_control.source = zwlr_data_control_manager_v1_create_data_source(g_control.manager);
    zwlr_data_control_source_v1_add_listener(g_control.source, &SOURCE_LISTENER, nullptr);
    for (const std::string& type : types)
        zwlr_data_control_source_v1_offer(g_control.source, type.c_str());
    zwlr_data_control_device_v1_set_selection(g_control.device, g_control.source);
    // Taken once the compositor has answered.
    return wl_display_roundtrip(g_control.display) >= 0 && g_control.source != nullptr;
}

bool ClipboardHeldHere()
{
    if (g_control.device)
        return g_control.source != nullptr;
    // GDK keeps the clipboard's owner while it is one of ours.
    GdkDisplay* display = gdk_display_get_default();
    return display && gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD) != nullptr;
}

}  // namespace wayland
