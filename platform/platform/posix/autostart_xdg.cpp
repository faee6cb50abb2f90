// The XDG autostart entry: Tarnwick.desktop in the machine-wide folder, or in
// the user's own when the machine-wide one is not the user's to write.
#include "platform/autostart.h"
#include "platform/posix/autostart_xdg.h"
#include "platform/posix/userfolders_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a desktop entry that starts the running executable, and writes it to or removes it from
// an autostart folder. Writing finds the executable, escapes its path into the entry text, tries
// the machine-wide folder and falls back to the user's. Removing tries both places, since an
// earlier write may have landed in either. The folders are read from the environment on each call,
// so a removal finds the entry only while the variables are as they were at the write.
const char* const ENTRY_NAME = "Tarnwick.desktop";

// Compares device and inode after following links, so two names of one file match. False when
// either cannot be read.
bool SameFile(const char* a, const char* b)
{
    struct stat sa {}, sb {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// argv[0] as the kernel keeps it: what the program was started as.
std::string StartedAs()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string argv0;
    // The kernel ends each argument with a NUL, so reading up to the first one gives argv[0]
    // alone.
    std::getline(in, argv0, '\0');
    if (argv0.empty())
        return std::string();
    std::string candidate;
    if (argv0.find('/') != std::string::npos) {
        candidate = argv0;  // the program never changes its working directory
    } else {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "";
        // The <= lets an empty last element be looked at too; begin then becomes size + 1 and the
        // loop ends. An unset PATH gives one pass, over the current directory.
        for (std::string::size_type begin = 0; begin <= dirs.size();) {
            std::string::size_type end = dirs.find(':', begin);
            if (end == std::string::npos)
                end = dirs.size();
            std::string dir = dirs.substr(begin, end - begin);
            // An empty PATH element stands for the current directory: "/usr/bin::/opt" has one in
            // the middle.
            std::string file = (dir.empty() ? std::string(".") : dir) + "/" + argv0;
            if (access(file.c_str(), X_OK) == 0) {
                candidate = file;
                break;
            }
            begin = end + 1;
        }
    }
    // realpath allocates the result, hence the free below, and gives null when the file does not
    // exist, which ends as an empty string.
    char* resolved = candidate.empty() ? nullptr : realpath(candidate.c_str(), nullptr);
    std::string result = resolved ? resolved : "";
    std::free(resolved);
    return result;
}

bool IsUtf8WithoutControls(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned c = *p;
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The number of continuation bytes that must follow; -1 for a byte that cannot start a
        // sequence.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (more < 0 || c > 0xF4 || end - p <= more)
            return false;
        // Keeps the payload bits of the lead byte. For E2 82 AC, more is 2 and the mask 0x0F,
        // leaving 2; the loop then makes 0x82 and 0x20AC.
        uint32_t cp = c & (0x3F >> more);
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // The smallest code point that needs each length, indexed by more. C0 AF decodes to 0x2F,
        // below 0x80, so it is refused as overlong.
        static const uint32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms, UTF-16 surrogates, beyond Unicode, and the C1 controls.
        if (cp < SMALLEST[more] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || (cp >= 0x80 && cp <= 0x9F))
            return false;
        p += more + 1;
    }
    return true;
}

// The path as a message can show it: control characters and bytes that are not
// UTF-8 as \xNN.
std::string Printable(const std::string& path)
{
    // Judged for the whole path: one bad byte or control character makes every byte from 0x80 up
    // appear escaped, valid sequences included.
    const bool utf8 = IsUtf8WithoutControls(path);
    std::string out;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

AutostartResult Done(const std::string& path)
{
    return AutostartResult{true, path, std::string()};
}

AutostartResult Failed(const std::string& path, const std::string& reason)
{
    return AutostartResult{false, path, reason};
}

}  // namespace

std::string AutostartFolder()
{
    if (const char* folder = std::getenv("TARNWICK_AUTOSTART_DIR"); folder && *folder)
        return folder;
    std::string dirs = std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "";
    // Without a colon, find gives npos and substr takes the whole string. An unset variable or a
    // leading colon leaves first empty.
    std::string first = dirs.substr(0, dirs.find(':'));
    if (first.empty())
        first = "/etc/xdg";
    return first + "/autostart";
}

std::string UserAutostartFolder()
{
    // A relative value is ignored, as if the variable were unset.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/autostart";
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config/autostart";
}

std::string ExecutablePath()
{
    char buffer[PATH_MAX] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back provide it.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // After an update renamed a new file over it, the link reads "<path> (deleted)".
    if (length > 0 && SameFile("/proc/self/exe", buffer))
        return std::string(buffer, static_cast<size_t>(length));
    return StartedAs();
}

std::optional<std::string> DesktopExecValue(const std::string& path)
{
    if (!IsUtf8WithoutControls(path))
        return std::nullopt;
    // The argument is always double-quoted; inside the quotes ", `, $ and \ take
    // a backslash. Then the value itself escapes \ and % (field codes).
    std::string quoted = "\"";
    // This pass must come first, so that the backslashes it adds are doubled by the second. A
    // quote in the path becomes \" here and \\" in the value; a backslash ends up as four.
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';

    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

std::optional<std::string> AutostartEntryText(const std::string& path)
{
    std::optional<std::string> exec = DesktopExecValue(path);
    if (!exec)
        return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarnwick\n"
           "Icon=tarnwick\n"  // the installed icon theme's
           "Exec=" +
           *exec + "\n";
}

int WriteEntryFile(const std::string& folder, const std::string& text)
{
    // Read by every user's session, whatever our umask made of it.
    return ReplaceFileInFolder(folder, ENTRY_NAME, text, 0644);
}

const char* const AUTOSTART_LABEL = "Run on startup";

AutostartResult WriteAutostartEntry()
{
    const std::string machine = AutostartFolder() + "/" + ENTRY_NAME;
    const std::string executable = ExecutablePath();
    if (executable.empty())
        return Failed(machine, "the program's own file cannot be found");
    const std::optional<std::string> text = AutostartEntryText(executable);
    // The path is shown through Printable because it holds the very characters that were refused.
    if (!text)
        return Failed(Printable(executable), "the program's path has characters that an autostart entry cannot "
                                             "hold (control characters, or bytes that are not UTF-8)");

    // Any error leads to the fallback, a missing folder included, and its code is dropped: if the
    // user's folder fails too, only that error is reported.
    if (WriteEntryFile(AutostartFolder(), *text) == 0)
        return Done(machine);
    // Not ours to write (for all but the administrator): the user's own list.
    const std::string folder = UserAutostartFolder();
    if (folder.empty())
        return Failed(machine, "no home folder for the user's autostart list");
    const std::string user = folder + "/" + ENTRY_NAME;
    // Only the user's folder is created when missing, never the machine-wide one.
    int err = MakeFolders(folder);
    if (err == 0)
        err = WriteEntryFile(folder, *text);
    if (err != 0)
        return Failed(user, std::strerror(err));
    return Done(user);
}

AutostartResult RemoveAutostartEntry()
{
    const std::string machine = AutostartFolder() + "/" + ENTRY_NAME;
    const std::string folder = UserAutostartFolder();
    const std::string user = folder.empty() ? std::string() : folder + "/" + ENTRY_NAME;
    // A missing file or folder counts as removed. Any other error stops here, before the
    // machine-wide entry is touched.
    if (!user.empty() && unlink(user.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return Failed(user, std::strerror(errno));
    // A failure here is reported even though the user's own entry is already gone, because the
    // program would still be started.
    if (unlink(machine.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return Failed(machine, std::strerror(errno));
    // Names the user's path whenever there is one, wherever the entry was.
    return Done(user.empty() ? machine : user);
}
