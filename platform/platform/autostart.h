// The program's entry in the desktop's machine-wide autostart list.
#pragma once

#include <string>

// Writes Tarnwick.desktop, whose Exec starts the running executable. Returns
// false, changing nothing, without the right to write there.
bool WriteAutostartEntry();

// Removes the entry. Returns false when there was none to remove or it could
// not be removed (the box's click ignores the result either way).
bool RemoveAutostartEntry();

// The folder of the entry: $TARNWICK_AUTOSTART_DIR when set (tests), else the
// first folder of $XDG_CONFIG_DIRS (default /etc/xdg) plus /autostart.
std::string AutostartFolder();

// The Exec value that starts exactly `path`, quoted and escaped as desktop
// entries require, so no character of the path can change what is started.
std::string DesktopExecValue(const std::string& path);

// The whole Tarnwick.desktop text for the executable at `path`.
std::string AutostartEntryText(const std::string& path);
