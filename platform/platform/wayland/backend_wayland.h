// The Wayland backend for wlroots compositors (sway, Hyprland, river, labwc,
// wayfire), gathered into a DisplayBackend by wayland::Connect. Each function
// does what the portable function of the same name promises (platform/*.h),
// within what Wayland lets a client do: screencopy for grabs, layer-shell
// surfaces for the marks, no global keys.
#pragma once

#include "platform/display_backend.h"

#include <memory>
#include <string>
#include <vector>

namespace wayland {

// Fills backend when $WAYLAND_DISPLAY answers and grabs can be made, by
// screencopy (with the output layout) or by the desktop's Screenshot portal;
// else says why (the next backend, X11 on XWayland, is tried then). The marks
// are layer-shell surfaces where the compositor offers it.
bool Connect(DisplayBackend& backend, std::string* reason);
// The same, with the desktop portals only, whatever else the compositor
// offers (TARNWICK_BACKEND=portal: as on GNOME and KDE).
bool ConnectPortal(DisplayBackend& backend, std::string* reason);

TARNWICK_DISPLAY_BACKEND_FUNCTIONS

// The grab draws the pointer in (screencopy's overlay_cursor) when the cursor
// was asked for just before: the recording's tick asks QueryCursorImage, then
// grabs. The cursor picture itself stays empty, as the compositor draws it.
// With TARNWICK_WAYLAND_CURSOR=theme (for compositors that ignore
// overlay_cursor) the picture comes from the cursor theme instead, at the
// pointer's position where a surface of ours has the pointer.
std::unique_ptr<ScreenGrabber> CreateScreenGrabber();

// Where the pointer is, in screen pixels, while it is on one of our surfaces
// whose place is known (the overlay's, the control window); false elsewhere.
bool PointerOnOwnSurfaces(int& x, int& y);

// OfferOnClipboard: through wlr-data-control (no input event of ours
// needed), or GTK's where the compositor lacks it: from a window of ours that
// has the keyboard focus, as GNOME and cage give the clipboard only to that
// client.

// The band as the overlay's surfaces show it, on every output.
void ToggleOverlayBand(int x, int y, int width, int height);

}  // namespace wayland
