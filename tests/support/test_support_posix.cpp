// The parts of the test support that ask the system: POSIX.
#include "test_support.h"
#include "test_support_os.h"

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace os {

// Backs the test support with POSIX calls: commands run through pipes, files are checked with
// stat, and root's rights are used or given up through system calls. Reads and checks report
// failure by return value, while TempDir throws. RunUnprivileged and UnprivilegedUid both go by
// the effective uid and share NOBODY, so the uid a test prepares files for is the one its check
// runs as.
std::string ReadPipe(const std::string& command, bool* ok)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        *ok = false;
        return out;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    *ok = pclose(p) == 0;
    return out;
}

bool ToolRuns(const char* path) { return access(path, X_OK) == 0; }

void SetEnv(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

}  // namespace os

bool DebianToolsReachable() { return true; }

TempDir::TempDir()
{
    char pattern[] = "/tmp/tarnwick-test-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp has replaced the X's in place, so pattern now holds the real name.
    m_path = pattern;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

long long FileSize(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

namespace {
constexpr unsigned NOBODY = 65534;
}

unsigned UnprivilegedUid() { return geteuid() == 0 ? NOBODY : geteuid(); }

bool RunUnprivileged(const std::function<bool()>& check)
{
    if (geteuid() != 0)
        return check();
    // Empties the stdio buffers before fork, or the child would hold a copy of pending output and
    // could write it twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The uid goes last: once root is given up, the groups can no longer be changed.
        if (setgroups(0, nullptr) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
            setresuid(NOBODY, NOBODY, NOBODY) != 0)
            _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit 1 (check was false), exit 2 (rights not dropped) and death by signal all come back as
    // false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

SmallFileSystem::SmallFileSystem(const std::string& folder, size_t bytes) : m_folder(folder)
{
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        m_why = std::string("mkdir: ") + std::strerror(errno);
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tarnwick-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        m_why = std::string("mounting a tmpfs: ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // A lazy unmount, which succeeds even while a file in it is still open.
    if (m_mounted)
        umount2(m_folder.c_str(), MNT_DETACH);
}

}  // namespace testsupport
