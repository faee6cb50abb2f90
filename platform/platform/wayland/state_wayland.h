// The Wayland backend's state, in one place: what Connect learnt of the
// compositor, the backend's connection, the marks, the grabs. Only the GUI
// thread touches it. Private to the Wayland backend.
#pragma once

#include "platform/clipboard.h"
#include "platform/cursor.h"
#include "platform/wayland/connection_wayland.h"
#include "platform/wayland/marks_wayland.h"

#include <gtk/gtk.h>

#include <vector>

struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;

namespace wayland {

// The clipboard through wlr-data-control, bound on the connection's default
// queue when first used (clipboard_wayland.cpp).
struct data_control : global_watch {
    bool tried = false;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;  // null: the toolkit's clipboard serves
    zwlr_data_control_source_v1* source = nullptr;  // ours while it holds the clipboard
    ClipboardBytes bytes;

    void GlobalAdded(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) override;
    void GlobalRemoved(uint32_t) override {}
};

struct backend_state {
    // Set at Connect: the marks are layer-shell surfaces (wlroots); without,
    // the overlay is a fullscreen toplevel showing a still picture (GNOME).
    bool layerShell = false;
    // Set at Connect: grabs go through the desktop's Screenshot portal, not
    // screencopy.
    bool grabByPortal = false;
    // Set by QueryCursorImage, taken by the next grab.
    bool cursorAsked = false;
    // The cursor theme's picture, loaded for this screen scale (0: none yet).
    CursorImage themeCursor;
    int themeCursorScale = 0;

    wayland_connection connection;
    data_control clipboard;

    overlay_surfaces overlay;

    // While a modal dialog of the control window is up: it, and the layer
    // surfaces that stepped aside for it.
    bool watchingDialogs = false;
    GtkWidget* dialogUp = nullptr;
    std::vector<GtkWidget*> steppedAside;
};

extern backend_state g_wl;

}  // namespace wayland
