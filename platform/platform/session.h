// What the windowing system needs before the toolkit starts.
#pragma once

#include <string>

// Makes GDK use its X11 backend (under Wayland the program then runs on
// XWayland): grabs, the hot key and the shaped border are X11 features.
// Call before the toolkit initialises.
void PrepareWindowingSystem();

// Sends what is still queued for the X server (at exit, so that the tray and
// the clipboard learn at once that the program is gone).
void FlushWindowingSystem();

// Whether the X display the toolkit is going to open ($DISPLAY) accepts a
// connection; *name gets the display's name as given (empty when unset).
bool CanOpenDisplay(std::string* name);
