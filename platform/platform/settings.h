// The user's own settings, kept from one start to the next: on Linux a small
// text file in $XDG_CONFIG_HOME/tarnwick/ (default ~/.config/tarnwick/), on
// Windows values under HKEY_CURRENT_USER. A setting that is missing or cannot
// be read is its default; nothing the store holds can stop the program.
#pragma once

#include <string>

// Setting names: letters, digits and '-' only.
constexpr const char* SETTING_SMALLER_GIF = "smaller-gif";
// What the desktop's screen cast portal gave to choose the same monitor again.
constexpr const char* SETTING_SCREENCAST_TOKEN = "screencast-restore-token";

// The yes/no setting name, or fallback when it is missing or unreadable.
bool ReadSetting(const char* name, bool fallback);

// Stores the yes/no setting name, keeping the others; the old store stays
// whole until the new one is complete. Returns 0, or the errno of the failure.
int WriteSetting(const char* name, bool value);

// The text setting name, or "" when it is missing or unreadable.
std::string ReadTextSetting(const char* name);

// Stores the text setting name as WriteSetting does. Texts are letters,
// digits and "-_.:" only, at most 256 of them; anything else is refused (EINVAL).
int WriteTextSetting(const char* name, const std::string& value);
