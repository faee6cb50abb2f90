// The settings file: "name=yes" or "name=no" a line, in
// $XDG_CONFIG_HOME/tarnwick/settings (an absolute $XDG_CONFIG_HOME only, else
// ~/.config). Replaced whole through a temporary file; read line by line,
// anything that is not a known value left out.
#include "platform/settings.h"
#include "platform/settingtext.h"
#include "platform/posix/userfolders_posix.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const SETTINGS_NAME = "settings";
constexpr std::streamsize SETTINGS_MAX_BYTES = 64 * 1024;  // more is not ours: read as defaults

std::string SettingsFolder()
{
    // A relative XDG_CONFIG_HOME is ignored, as every XDG program ignores it.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/tarnwick";
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config/tarnwick";
}

// Every line "name=value" with a well-formed name; the rest is skipped.
std::map<std::string, std::string> ReadAll(const std::string& folder)
{
    std::map<std::string, std::string> values;
    if (folder.empty())
        return values;
    std::ifstream in(folder + "/" + SETTINGS_NAME, std::ios::binary);
    std::string line;
    std::streamsize total = 0;
    while (in && std::getline(in, line)) {
        total += static_cast<std::streamsize>(line.size()) + 1;
        if (total > SETTINGS_MAX_BYTES)
            return {};
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string::size_type eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        const std::string name = line.substr(0, eq);
        bool wellFormed = true;
        for (char c : name)
            wellFormed = wellFormed && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');
        if (wellFormed)
            values[name] = line.substr(eq + 1);
    }
    return values;
}

bool ValidName(const char* name)
{
    if (!name || !*name)
        return false;
    for (const char* c = name; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-'))
            return false;
    return true;
}

}  // namespace

bool ReadSetting(const char* name, bool fallback)
{
    if (!ValidName(name))
        return fallback;
    const std::map<std::string, std::string> values = ReadAll(SettingsFolder());
    const auto found = values.find(name);
    if (found == values.end())
        return fallback;
    if (found->second == "yes")
        return true;
    if (found->second == "no")
        return false;
    return fallback;
}

namespace {

int Store(const char* name, const std::string& value)
{
    const std::string folder = SettingsFolder();
    if (folder.empty())
        return ENOENT;
    if (const int err = MakeFolders(folder))
        return err;
    std::map<std::string, std::string> values = ReadAll(folder);
    values[name] = value;
    std::string text;
    for (const auto& [key, v] : values)
        text += key + "=" + v + "\n";

    // Private to the user: left as the temporary file was made (0600).
    return ReplaceFileInFolder(folder, SETTINGS_NAME, text, -1);
}

}  // namespace

int WriteSetting(const char* name, bool value)
{
    if (!ValidName(name))
        return EINVAL;
    return Store(name, value ? "yes" : "no");
}

std::string ReadTextSetting(const char* name)
{
    if (!ValidName(name))
        return {};
    const std::map<std::string, std::string> values = ReadAll(SettingsFolder());
    const auto found = values.find(name);
    return found != values.end() && IsSettingText(found->second) ? found->second : std::string();
}

int WriteTextSetting(const char* name, const std::string& value)
{
    if (!ValidName(name) || !IsSettingText(value))
        return EINVAL;
    return Store(name, value);
}
