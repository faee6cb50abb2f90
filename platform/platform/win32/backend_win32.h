// The Windows backend: the desktop of the session the program runs in, through
// GDI, DWM and the window manager's calls, gathered into a DisplayBackend by
// win32::Connect. Each function does what the portable function of the same
// name promises (platform/*.h).
#pragma once

#include "platform/display_backend.h"

#include <string>

namespace win32 {

// Fills backend: every Windows session has a desktop to run on.
bool Connect(DisplayBackend& backend, std::string* reason);

TARNWICK_DISPLAY_BACKEND_FUNCTIONS

}  // namespace win32
