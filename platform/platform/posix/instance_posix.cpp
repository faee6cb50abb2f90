// The instance lock: a kernel file lock (flock) on a file in a private folder
// of the user's, never a shared and predictable place such as /tmp. A pid file
// would outlive a crash, and in a folder that survives a reboot a recycled pid
// would keep the program from ever starting again.
#include "platform/instance.h"
#include "platform/posix/instance_posix.h"
#include "platform/posix/userfolders_posix.h"
#include "platform/session.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsPrivateTo(const struct stat& st, uid_t uid)
{
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

// The user's cache folder, opened: it may be a link (users move it to another
// disk), but what it leads to must be the user's and writable by no one else.
int OpenCacheFolder()
{
    std::string path;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
        path = cache;
    } else {
        std::string home = HomeFolder();
        if (home.empty())
            return -1;
        path = home + "/.cache";
    }
    mkdir(path.c_str(), 0700);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether a display's host part names this machine: a loopback name or address, or the
// machine's own name (whole or its first label). No name service is asked.
bool IsThisMachine(const std::string& host)
{
    if (host == "localhost" || host == "localhost.localdomain" || host == "ip6-localhost" || host == "::1" ||
        host == "[::1]" || host.rfind("127.", 0) == 0)
        return true;
    const std::string own = ThisMachine();
    return !own.empty() && (host == own || host == own.substr(0, own.find('.')));
}

}  // namespace

std::string ThisMachine()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return Lowered(name);
}

std::string DisplayKey(const char* display)
{
    if (!display)
        return std::string();
    const std::string value = display;
    const std::string::size_type colon = value.rfind(':');
    if (colon == std::string::npos)
        return value;
    std::string host = value.substr(0, colon);
    std::string protocol;
    if (std::string::size_type slash = host.find('/'); slash != std::string::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    host = Lowered(host);
    // This machine's server through TCP is the one its socket reaches.
    if (host == "unix" || protocol == "unix" || IsThisMachine(host))
        host.clear();

    // The display number, then an optional ".screen".
    const std::string rest = value.substr(colon + 1);
    std::string::size_type digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])))
        ++digits;
    if (digits == 0 || digits > 9)
        return value;
    if (digits < rest.size()) {
        if (rest[digits] != '.')
            return value;
        for (std::string::size_type i = digits + 1; i < rest.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(rest[i])))
                return value;
    }
    return host + ":" + std::to_string(std::strtoul(rest.substr(0, digits).c_str(), nullptr, 10));
}

std::string InstanceLockName(const char* name, const std::string& displayKey, const std::string& machine)
{
    std::string file = std::string(name) + "-";
    std::string key = displayKey.empty() ? std::string("nodisplay") : displayKey;
    if (!machine.empty())
        key += "@" + machine;
    for (unsigned char c : key) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == ':' || c == '[' || c == ']' || c == '@') {
            file += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            file += escaped;
        }
    }
    return file + ".lock";
}

// fd when the folder it is open on is the user's alone; else closes it.
int KeepIfPrivate(int fd)
{
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !IsPrivateTo(st, geteuid()))) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenPrivateFolder(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return -1;
    return KeepIfPrivate(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string InstanceFileName(const char* name, bool mayBeShared)
{
    // A home on NFS is shared by several machines, each with its own ":0".
    return InstanceLockName(name, SessionDisplayKey(), mayBeShared ? ThisMachine() : std::string());
}

int OpenInstanceFolder(bool* mayBeShared)
{
    if (mayBeShared)
        *mayBeShared = false;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        int fd = OpenPrivateFolder(runtime);
        if (fd >= 0)
            return fd;
    }
    if (mayBeShared)
        *mayBeShared = true;
    int cache = OpenCacheFolder();
    if (cache < 0)
        return -1;
    mkdirat(cache, "tarnwick", 0700);
    int fd = openat(cache, "tarnwick", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(cache);
    return KeepIfPrivate(fd);
}

int LockFileInFolder(int folderFd, const std::string& fileName)
{
    // The holder removes the file as it exits: a lock taken on a file that
    // lost its name meanwhile is no lock, and the name is tried again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = openat(folderFd, fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            close(fd);
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            close(fd);
            return err == EWOULDBLOCK ? -2 : -1;
        }
        if (SameFileNamed(folderFd, fileName, st))
            return fd;
        close(fd);
    }
    return -1;
}

bool SameFileNamed(int folderFd, const std::string& fileName, const struct stat& held)
{
    struct stat named {};
    return fstatat(folderFd, fileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

void RemoveAtExit(const std::string& fileName, const struct stat& what)
{
    struct leftover {
        pid_t owner;
        std::string file;
        struct stat what;
    };
    static std::vector<leftover> leftovers;
    if (leftovers.empty())
        std::atexit([] {
            const int folder = OpenInstanceFolder();
            if (folder < 0)
                return;
            // Last made, first gone: the channel before the lock it sits
            // beside, each only where its name still leads to our own file
            // (a child that exits leaves its parent's alone).
            for (auto l = leftovers.rbegin(); l != leftovers.rend(); ++l)
                if (l->owner == getpid() && SameFileNamed(folder, l->file, l->what))
                    unlinkat(folder, l->file.c_str(), 0);
            close(folder);
        });
    leftovers.push_back(leftover{getpid(), fileName, what});
}

bool AcquireInstanceLock(const char* name)
{
    // Held, never closed: the lock goes with the process.
    static int held = -1;
    if (held >= 0)
        return true;

    bool mayBeShared = false;
    int folder = OpenInstanceFolder(&mayBeShared);
    const std::string file = InstanceFileName(name, mayBeShared);
    if (folder < 0) {
        std::fprintf(stderr, "tarnwick: no private folder for the instance lock (XDG_RUNTIME_DIR, or the "
                             "cache folder's tarnwick folder, is missing or not the user's alone); "
                             "starting without it\n");
        return true;
    }
    int fd = LockFileInFolder(folder, file);
    close(folder);
    if (fd == -2)
        return false;
    if (fd < 0) {
        std::fprintf(stderr, "tarnwick: cannot make the instance lock %s: %s; starting without it\n", file.c_str(),
                     std::strerror(errno));
        return true;
    }
    held = fd;
    struct stat st {};
    if (fstat(fd, &st) == 0)
        RemoveAtExit(file, st);
    return true;
}
