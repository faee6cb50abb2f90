// The program's entry in the desktop's machine-wide autostart list.
#pragma once

// Writes Tarnwick.desktop, whose Exec starts the running executable. Returns
// false, changing nothing, without the right to write there.
bool WriteAutostartEntry();

// Removes the entry; a missing entry is no error.
bool RemoveAutostartEntry();

#include <string>

// The folder of the entry: $TARNWICK_AUTOSTART_DIR when set (tests), else the
// first folder of $XDG_CONFIG_DIRS (default /etc/xdg) plus /autostart.
std::string AutostartFolder();

// The Exec value that starts exactly `path`, quoted and escaped as desktop
// entries require, so no character of the path can change what is started.
std::string DesktopExecValue(const std::string& path);

// The whole Tarnwick.desktop text for the executable at `path`.
std::string AutostartEntryText(const std::string& path);
