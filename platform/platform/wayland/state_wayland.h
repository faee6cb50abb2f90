// The Wayland backend's state, in one place: what Connect learnt of the
// compositor, the backend's connection, the marks, the grabs. Only the GUI
// thread touches it. Private to the Wayland backend.
#pragma once

#include "platform/cursor.h"
#include "platform/wayland/connection_wayland.h"
#include "platform/wayland/marks_wayland.h"

#include <gtk/gtk.h>

#include <vector>

namespace wayland {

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

    overlay_surfaces overlay;

    // While a modal dialog of the control window is up: it, and the layer
    // surfaces that stepped aside for it.
    bool watchingDialogs = false;
    GtkWidget* dialogUp = nullptr;
    std::vector<GtkWidget*> steppedAside;
};

extern backend_state g_wl;

}  // namespace wayland
