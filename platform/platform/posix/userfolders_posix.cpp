/*
 * Finds the user's home folder, creates chains of folders and swaps in whole files through plain
 * POSIX calls, the latter two returning errno values and nothing being kept between calls.
 */
#include "platform/posix/userfolders_posix.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    if (const struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return pw->pw_dir;
    return std::string();
}

int MakeFolders(const std::string& path)
{
    // For /a/b this makes /a, then /a/b: once find returns npos, substr yields the whole path and
    // the loop ends.
    for (std::string::size_type slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

int ReplaceFileInFolder(const std::string& folder, const std::string& name, const std::string& text, int mode)
{
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    int err = 0;
    for (size_t done = 0; done < text.size() && err == 0;) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            err = errno;
    }
    // Done before the rename, so the file never appears under its final name with mkostemp's 0600
    // when another mode was asked for.
    if (err == 0 && mode >= 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0)
        err = errno;
    if (err == 0 && fsync(fd) != 0)
        err = errno;
    // Runs after a failure too, so the descriptor is not leaked, but an earlier error is kept.
    if (close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0)
        err = errno;
    if (err != 0)
        unlink(temporary.c_str());
    return err;
}
