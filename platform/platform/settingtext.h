// What a text setting may hold, on every system: letters, digits and "-_.:",
// at most 256 of them, so that it reads back as it was stored in any store's
// format. Used by the settings backends only.
#pragma once

#include <string>

inline bool IsSettingText(const std::string& text)
{
    if (text.size() > 256)
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.' || c == ':'))
            return false;
    return true;
}
