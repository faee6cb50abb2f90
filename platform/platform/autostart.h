// The program's entry in the desktop's autostart list (started at login):
// machine-wide when it can be written there, else the user's own.
#pragma once

#include <optional>
#include <string>

// What a click on the box did: ok, or the reason it could not be done.
struct AutostartResult {
    bool ok = false;
    // The entry written or removed (ok), or the one that could not be; for a
    // refused executable, its path (control characters and bytes that are not
    // UTF-8 as \xNN).
    std::string path;
    std::string reason;
};

// The help window's label for the setting, in this system's words: the
// entry starts the program at login ("Run on startup"; Windows says
// "Run on Windows startup").
extern const char* const AUTOSTART_LABEL;

// Writes Tarnwick.desktop, whose Exec starts the running executable, into the
// machine-wide folder, or, when that cannot be written, into the user's
// autostart folder (created when missing). Fails, changing nothing, when the
// executable's path cannot be written as an Exec value or neither folder takes
// the entry.
AutostartResult WriteAutostartEntry();

// Removes the entry from both folders. A missing entry is no error; a
// machine-wide entry that the user has no right to remove is.
AutostartResult RemoveAutostartEntry();
