// The XDG side of autostart: Tarnwick.desktop in an autostart folder.
#pragma once

#include <optional>
#include <string>

// The machine-wide folder: $TARNWICK_AUTOSTART_DIR when set (tests), else the
// first folder of $XDG_CONFIG_DIRS (default /etc/xdg) plus /autostart.
std::string AutostartFolder();

// The user's folder: $XDG_CONFIG_HOME (default ~/.config) plus /autostart.
std::string UserAutostartFolder();

// The running executable's full path: /proc/self/exe while it names the
// running file; after the file was replaced or removed, the path the program
// was started as (its argv[0], resolved against the working directory or
// PATH). Empty when neither names a file.
std::string ExecutablePath();

// The Exec value that starts exactly `path`, quoted and escaped as desktop
// entries require, so no character of the path can change what is started.
// Nothing for a path that no Exec value can carry: control characters or
// bytes that are not UTF-8.
std::optional<std::string> DesktopExecValue(const std::string& path);

// The whole Tarnwick.desktop text for the executable at `path` (nothing when
// DesktopExecValue refuses it).
std::optional<std::string> AutostartEntryText(const std::string& path);

// Writes `text` as folder/Tarnwick.desktop through a fresh temporary file in
// the folder (never a predictable name, never through a link), mode 0644
// whatever the umask, renamed into place. Returns 0 or the errno of the
// failure; on failure nothing is left behind.
int WriteEntryFile(const std::string& folder, const std::string& text);
