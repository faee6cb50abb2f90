// The user's own settings, kept from one start to the next: on Linux a small
// text file in $XDG_CONFIG_HOME/tarnwick/ (default ~/.config/tarnwick/), on
// Windows values under HKEY_CURRENT_USER. A setting that is missing or cannot
// be read is its default; nothing the store holds can stop the program.
#pragma once

// Setting names: letters, digits and '-' only.
constexpr const char* SETTING_SMALLER_GIF = "smaller-gif";

// The yes/no setting name, or fallback when it is missing or unreadable.
bool ReadSetting(const char* name, bool fallback);

// Stores the yes/no setting name, keeping the others; the old store stays
// whole until the new one is complete. Returns 0, or the errno of the failure.
int WriteSetting(const char* name, bool value);
