// Settings held in memory for the life of the process: for tests without a
// user's folders.
#include "platform/settings.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace {

// Keeps boolean and text settings in two separate maps under one mutex, so a boolean and a text
// can share a name without clashing.
std::mutex g_settingsMutex;
std::map<std::string, bool>& Values()
{
    static std::map<std::string, bool> values;
    return values;
}

}  // namespace

bool ReadSetting(const char* name, bool fallback)
{
    if (!name)
        return fallback;
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    const auto found = Values().find(name);
    // The fallback is returned but not stored; the next reader may pass another.
    return found == Values().end() ? fallback : found->second;
}

int WriteSetting(const char* name, bool value)
{
    // An empty name is refused here, so reading one finds nothing.
    if (!name || !*name)
        return EINVAL;
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    Values()[name] = value;
    return 0;
}

// Hands out the map itself: hold g_settingsMutex for as long as the reference or an iterator is
// used.
std::map<std::string, std::string>& Texts()
{
    static std::map<std::string, std::string> texts;
    return texts;
}

std::string ReadTextSetting(const char* name)
{
    if (!name)
        return {};
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    const auto found = Texts().find(name);
    return found == Texts().end() ? std::string() : found->second;
}

int WriteTextSetting(const char* name, const std::string& value)
{
    if (!name || !*name)
        return EINVAL;
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    Texts()[name] = value;
    return 0;
}
