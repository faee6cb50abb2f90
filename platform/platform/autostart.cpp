// The XDG autostart entry: $folder/Tarnwick.desktop.
#include "platform/autostart.h"

#include <cstdio>
#include <cstdlib>
#include <limits.h>
#include <unistd.h>

namespace {

const char* const ENTRY_NAME = "Tarnwick.desktop";

std::string EntryPath()
{
    return AutostartFolder() + "/" + ENTRY_NAME;
}

// readlink adds no terminator, so the string is built from the returned length. A failure gives an
// empty string, which WriteAutostartEntry takes as a reason to stop.
std::string RunningExecutable()
{
    char buffer[PATH_MAX] = {};
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

}  // namespace

// The override is used whole, with no "/autostart" added, and counts as unset when empty.
// Otherwise the first entry of XDG_CONFIG_DIRS is taken: "/a:/b" gives "/a/autostart". An unset
// list, or one starting with a colon, falls back to /etc/xdg.
std::string AutostartFolder()
{
    if (const char* folder = std::getenv("TARNWICK_AUTOSTART_DIR"); folder && *folder)
        return folder;
    std::string dirs = std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "";
    std::string first = dirs.substr(0, dirs.find(':'));
    if (first.empty())
        first = "/etc/xdg";
    return first + "/autostart";
}

std::string DesktopExecValue(const std::string& path)
{
    // The argument is always double-quoted; inside the quotes ", `, $ and \ take
    // a backslash. Then the value itself escapes \ and % (field codes).
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';

    // This pass must run second, so that it also doubles the backslashes added above: $ becomes \$
    // and then \\$, and a backslash in the path ends up as four.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else
            value += c;
    }
    return value;
}

std::string AutostartEntryText(const std::string& path)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarnwick\n"
           "Exec=" +
           DesktopExecValue(path) + "\n";
}

// The folder must already exist, since fopen does not create it.
bool WriteAutostartEntry()
{
    std::string executable = RunningExecutable();
    if (executable.empty())
        return false;
    std::string path = EntryPath();
    std::string text = AutostartEntryText(executable);
    // Written aside and renamed, so a failed write never leaves half an entry.
    std::string temporary = path + ".new";
    FILE* fp = std::fopen(temporary.c_str(), "w");
    if (!fp)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Buffered data may reach the disk only here, so its result counts too.
    ok = std::fclose(fp) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Also returns false when there was no entry to remove.
bool RemoveAutostartEntry()
{
    return std::remove(EntryPath().c_str()) == 0;
}
