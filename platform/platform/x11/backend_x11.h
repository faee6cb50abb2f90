// The X11 backend's implementations of the portable interfaces, gathered into
// a DisplayBackend by x11::Connect. Each does what the portable function of
// the same name promises (see platform/*.h).
#pragma once

#include "platform/display_backend.h"

#include <memory>
#include <string>

namespace x11 {

// Fills backend when an X display ($DISPLAY) accepts a connection.
bool Connect(DisplayBackend& backend, std::string* reason);

TARNWICK_DISPLAY_BACKEND_FUNCTIONS

// Whether a tray manager holds the display's _NET_SYSTEM_TRAY_S<screen>.
bool SystemTrayPresent();
// The band: XOR on the root window, through child windows.
void ToggleScreenBand(int x, int y, int width, int height);

}  // namespace x11
