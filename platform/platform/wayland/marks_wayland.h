// What the marks' files share (desktop, overlay, ring, dialog watch): the
// layer-shell surfaces and the monitors they lie on. Private to the Wayland
// backend.
#pragma once

#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>

#include <vector>

class wxTopLevelWindow;

namespace wayland {

// Keyboard focus when the user clicks the surface, where the compositor's
// layer shell offers that (version 4); older ones (KWin 5.27 has 3) give it
// none, which gtk-layer-shell would also fall back to, with a warning.
inline GtkLayerShellKeyboardMode KeyboardOnDemand()
{
    return gtk_layer_get_protocol_version() >= 4 ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                                                 : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE;
}

// A band outline in screen pixels, normalised.
struct band_outline {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The overlay's surfaces and what they show.
struct overlay_surfaces {
    GtkWindow* main = nullptr;         // the toolkit's window, on one output
    GtkWidget* pointerTarget = nullptr;  // the toolkit's widget that takes the mouse
    std::vector<GtkWidget*> others;    // one per other output, while shown
    bool showingBand = false;
    band_outline band;
    int toggles = 0;
    GtkWindow* control = nullptr;      // whose place the overlay's input leaves free
    guint holeRetry = 0;
    int holeRetries = 0;
    bool forwarding = false;           // an event handed on from another output
};

// A mark's opacity, kept on its window one up (0: never set, opaque).
const char* const OPACITY_KEY = "tarnwick-opacity";

// -- monitors (placement_wayland.cpp) ----------------------------------------

// The primary monitor, else the first; null without any.
GdkMonitor* PrimaryMonitor();
// A monitor's place and size in logical units; empty for none.
GdkRectangle GeometryOf(GdkMonitor* monitor);

// -- layer surfaces (desktop_wayland.cpp) -------------------------------------

// Names the window's layer surface (its role among ours).
void SetLayerRole(GtkWindow* window, const char* name);
// The role SetLayerRole gave; null for a window that is no layer surface.
const char* LayerRole(GtkWindow* window);
// Paints through an alpha visual: what the toolkit leaves undrawn is clear.
void UseAlphaVisual(GtkWindow* window);
void SetInputRegion(GtkWidget* widget, cairo_region_t* region);
// Where a layer surface without anchors starts on its output, as wlroots
// compositors (sway) centre it: half the output less half the surface, each
// rounded down.
int CentredAt(int output, int surface);

// -- the overlay across outputs (overlay_wayland.cpp) ---------------------------

// Makes the layer surface gtk (the toolkit's window) the overlay: covering its
// output, and every other output while it is shown.
void MakeOverlay(wxTopLevelWindow& window, GtkWindow* gtk);
void RedrawOverlay();
// The overlay's input leaves the control window's place free; asked again
// for a moment, until the compositor has told where the control window went.
void LeaveControlFree(GtkWindow* control);

// -- the ring (ring_wayland.cpp) ------------------------------------------------

void MakeRing(wxTopLevelWindow& window, GtkWindow* gtk);
bool IsRing(GtkWindow* window);
void ShowRing(wxTopLevelWindow& window, GtkWindow* gtk);

// -- the dialog watch (dialogwatch_wayland.cpp) ---------------------------------

// From now on, while a modal dialog of the control window is up, our layer
// surfaces step aside for it.
void WatchControlDialogs();

}  // namespace wayland
