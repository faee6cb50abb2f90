// The display server the program runs on, chosen before the toolkit starts.
#pragma once

#include <string>

// Picks the display backend for this session and connects to it: on Linux
// TARNWICK_BACKEND (x11 or none) forces one, else the session's own display
// server is used. Call before the toolkit initialises. On failure, reason
// gets one line for the user ("no X display to run on ...").
bool ConnectDisplay(std::string* reason);

// For a capture run from a script, ssh or cron: where no session bus runs,
// none is started on the first use of one (D-Bus autolaunch, with the
// accessibility helpers it brings: seconds before the first frame). Call
// before the toolkit initialises.
void KeepSessionBusFromStarting();

// The display the program runs on, as the instance lock is keyed on it: the
// same display spelled differently gives the same key.
std::string SessionDisplayKey();

// Sends what is still queued for the display server (at exit, so that the
// tray and the clipboard learn at once that the program is gone).
void FlushWindowingSystem();
