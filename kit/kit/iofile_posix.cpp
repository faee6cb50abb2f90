// The kit's file layer on POSIX: paths, 64-bit offsets, and the replacing file.
#include "kit/iofile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CxIOFile::Open(const char* path, const char* mode)
{
    if (m_fp)
        return false;
    m_fp = std::fopen(path, mode);
    m_closeFile = true;
    return m_fp != nullptr;
}

bool CxIOFile::OpenOwnFile(const char* path)
{
    if (m_fp) {
        errno = EINVAL;
        return false;
    }
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid())
        err = EPERM;
    FILE* fp = err == 0 ? fdopen(fd, "rb") : nullptr;
    if (!fp) {
        err = err ? err : errno;
        close(fd);
        errno = err;
        return false;
    }
    m_fp = fp;
    m_closeFile = true;
    return true;
}

bool CxIOFile::RemoveIfSameFile(const char* path)
{
    struct stat open {};
    struct stat named {};
    if (!m_fp || fstat(fileno(m_fp), &open) != 0 || lstat(path, &named) != 0)
        return false;
    if (open.st_dev != named.st_dev || open.st_ino != named.st_ino)
        return false;
    return unlink(path) == 0;
}

bool CxIOFile::Sync()
{
    return m_fp && std::fflush(m_fp) == 0 && (fdatasync(fileno(m_fp)) == 0 || errno == EINVAL);
}

bool CxIOFile::Seek(int64_t offset, int origin)
{
    return m_fp && fseeko(m_fp, static_cast<off_t>(offset), origin) == 0;
}

int64_t CxIOFile::Tell()
{
    return m_fp ? static_cast<int64_t>(ftello(m_fp)) : -1;
}

int64_t CxIOFile::Size()
{
    if (!m_fp)
        return -1;
    off_t here = ftello(m_fp);
    if (fseeko(m_fp, 0, SEEK_END) != 0)
        return -1;
    off_t end = ftello(m_fp);
    fseeko(m_fp, here, SEEK_SET);
    return static_cast<int64_t>(end);
}

namespace {

// umask() is read only by changing it, which a file created meanwhile on another thread
// would get: read it once, before main, while the process has one thread. Linux also
// shows it in /proc without a change.
mode_t ReadUmask()
{
    if (FILE* fp = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, fp))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(fp);
        if (found)
            return static_cast<mode_t>(mask);
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

const mode_t g_umask = ReadUmask();

// Links followed at most, as the kernel does before ELOOP.
constexpr int MOST_LINKS = 40;
// The target's name kept in a temporary name: the whole could pass NAME_MAX.
constexpr size_t TEMPORARY_NAME_BYTES = 32;

std::string FolderOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's rule for sticky world-writable folders (fs.protected_symlinks), kept here
// because we follow links ourselves: a link there is followed only when it is ours or
// the folder owner's, so no other user can plant one for us.
bool IsPlantedLink(const struct stat& link, const struct stat& folder)
{
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) && link.st_uid != geteuid() &&
           link.st_uid != folder.st_uid;
}

void PushComponents(const std::string& path, std::deque<std::string>& rest)
{
    std::vector<std::string> parts;
    for (std::string::size_type at = 0; at <= path.size();) {
        std::string::size_type slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > at)
            parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

// Resolves path to the absolute name of the file it means, which need not exist: a
// dangling link's target is the file to create. Every link on the way is followed here,
// one component at a time, so each can be checked. 0 or an errno; a planted link gives
// EACCES with its name in planted.
int FollowLinks(const std::string& path, std::string& target, std::string& planted)
{
    std::deque<std::string> rest;
    PushComponents(path, rest);
    std::string resolved;  // "" is the root
    if (path.empty() || path[0] != '/') {
        char* here = getcwd(nullptr, 0);
        if (!here)
            return errno;
        resolved = here;
        std::free(here);
        if (resolved == "/")
            resolved.clear();
    }
    for (int hops = 0; !rest.empty();) {
        const std::string part = rest.front();
        rest.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            resolved.erase(resolved.rfind('/') == std::string::npos ? 0 : resolved.rfind('/'));
            continue;
        }
        const std::string next = resolved + "/" + part;
        struct stat st {};
        if (lstat(next.c_str(), &st) != 0) {
            if (errno == ENOENT && rest.empty()) {
                resolved = next;
                break;
            }
            return errno;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++hops > MOST_LINKS)
                return ELOOP;
            struct stat folder {};
            if (stat(resolved.empty() ? "/" : resolved.c_str(), &folder) != 0)
                return errno;
            if (IsPlantedLink(st, folder)) {
                planted = next;
                return EACCES;
            }
            std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
            ssize_t length = readlink(next.c_str(), link.data(), link.size());
            if (length < 0)
                return errno;
            if (static_cast<size_t>(length) >= link.size())
                return ENAMETOOLONG;
            const std::string to(link.data(), static_cast<size_t>(length));
            if (!to.empty() && to[0] == '/')
                resolved.clear();
            PushComponents(to, rest);
            continue;
        }
        if (!rest.empty() && !S_ISDIR(st.st_mode))
            return ENOTDIR;
        resolved = next;
    }
    target = resolved.empty() ? "/" : resolved;
    return 0;
}

bool InGroup(gid_t gid)
{
    if (gid == getegid())
        return true;
    int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    count = getgroups(count, groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    return false;
}

// Whether the mode bits let this user write the file, as an editor asks: root may
// write anything, but a file no one may write is read-only to root too.
bool ModeAllowsWriting(const struct stat& st)
{
    const uid_t uid = geteuid();
    if (uid == 0)
        return (st.st_mode & 0222) != 0;
    if (st.st_uid == uid)
        return (st.st_mode & S_IWUSR) != 0;
    if (InGroup(st.st_gid))
        return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

// A short hidden name beside the target; the cut falls between UTF-8 characters.
std::string TemporaryPattern(const std::string& folder, const std::string& name)
{
    size_t keep = name.size() < TEMPORARY_NAME_BYTES ? name.size() : TEMPORARY_NAME_BYTES;
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return folder + "." + name.substr(0, keep) + ".XXXXXX";
}

// Where a copy waits when the target's folder takes no new file.
std::string SpareFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && tmp[0] == '/' ? tmp : "/tmp";
    return folder + "/";
}

// Writes the whole of from over the file at target, in place: the target keeps its
// inode, links, owner and mode. Space is reserved first, so a full disk fails before a
// byte of the old file is touched; with mustReserve, a file system that cannot reserve
// is not written either (its errno returned). 0 or an errno.
int OverwriteInPlace(int from, const std::string& target, bool mustReserve)
{
    struct stat source {};
    if (fstat(from, &source) != 0)
        return errno;
    int to = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (to < 0)
        return errno;
    int err = 0;
    struct stat st {};
    if (fstat(to, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (source.st_size > 0 && fallocate(to, FALLOC_FL_KEEP_SIZE, 0, source.st_size) != 0 &&
             (mustReserve || errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        err = errno;
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0; err == 0 && at < source.st_size;) {
        ssize_t got = pread(from, buffer.data(), buffer.size(), at);
        if (got <= 0) {
            err = got < 0 ? errno : EIO;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = pwrite(to, buffer.data() + done, static_cast<size_t>(got - done), at + done);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                err = errno;
                break;
            }
            done += put;
        }
        at += got;
    }
    if (err == 0 && ftruncate(to, source.st_size) != 0)
        err = errno;
    if (err == 0 && fsync(to) != 0 && errno != EINVAL)
        err = errno;
    if (close(to) != 0 && err == 0)
        err = errno;
    return err;
}

}  // namespace

bool CxReplacingFile::Fail(int err)
{
    if (m_errno == 0) {
        m_errno = err;
        m_errorText = std::strerror(err);
    }
    return false;
}

bool CxReplacingFile::OpenReplacing(const char* path)
{
    if (IsOpen() || !path || !*path)
        return Fail(EINVAL);
    m_errno = 0;
    m_errorText.clear();
    m_refused = false;
    m_inPlace = false;

    std::string planted;
    if (int err = FollowLinks(path, m_target, planted)) {
        if (!planted.empty()) {
            m_errno = err;
            m_errorText = "refused to follow \"" + planted + "\", a link another user left in a shared folder";
            m_refused = true;
            return false;
        }
        return Fail(err);
    }
    struct stat st {};
    const bool exists = stat(m_target.c_str(), &st) == 0;
    if (exists) {
        // A device, FIFO or folder cannot be replaced by a picture.
        if (!S_ISREG(st.st_mode))
            return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        if (!ModeAllowsWriting(st))
            return Fail(EACCES);
        m_mode = static_cast<int>(st.st_mode & 07777);
    } else if (errno != ENOENT) {
        return Fail(errno);
    } else {
        m_mode = static_cast<int>(0666 & ~g_umask);
    }

    std::string folder = FolderOf(m_target);
    std::string temporary = TemporaryPattern(folder.empty() ? "./" : folder, NameOf(m_target));
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0 && exists && (errno == EACCES || errno == EPERM)) {
        // The folder takes no new file but the file may be written: a copy waits elsewhere.
        m_inPlace = true;
        temporary = TemporaryPattern(SpareFolder(), NameOf(m_target));
        fd = mkostemp(temporary.data(), O_CLOEXEC);
    }
    if (fd < 0)
        return Fail(errno);
    if (exists && !m_inPlace) {
        // A rename would leave the other links with the old bytes, or give the file our owner.
        struct stat mine {};
        if (st.st_nlink > 1 || fstat(fd, &mine) != 0)
            m_inPlace = true;
        else if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && fchown(fd, st.st_uid, st.st_gid) != 0)
            m_inPlace = true;
    }
    FILE* fp = fdopen(fd, "w+b");
    if (!fp) {
        int err = errno;
        ::close(fd);
        unlink(temporary.c_str());
        return Fail(err);
    }
    m_temporary = temporary;
    Adopt(fp);
    return true;
}

bool CxReplacingFile::Commit()
{
    if (!IsOpen())
        return Fail(EBADF);
    FILE* fp = GetFile();
    // Whether the copy holds every byte, so that a failure may keep it.
    bool whole = true;
    if (std::fflush(fp) != 0 || std::ferror(fp)) {
        whole = false;
        Fail(errno ? errno : EIO);
    } else if (m_inPlace) {
        // The copy on disk before the only other one is overwritten.
        if (fsync(fileno(fp)) != 0 && errno != EINVAL) {
            whole = false;
            Fail(errno);
        } else if (int err = OverwriteInPlace(fileno(fp), m_target, true)) {
            Fail(err);
        }
    } else if (fsync(fileno(fp)) != 0 && errno != EINVAL) {
        whole = false;
        Fail(errno);
    } else if (fchmod(fileno(fp), static_cast<mode_t>(m_mode)) != 0) {
        Fail(errno);
    }
    if (!Close()) {
        whole = false;
        Fail(errno ? errno : EIO);
    }
    if (m_errno == 0 && !m_inPlace) {
        if (rename(m_temporary.c_str(), m_target.c_str()) == 0) {
            m_temporary.clear();
            return true;
        }
        Fail(errno);
    }
    if (m_errno == 0 || !whole) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    return m_errno == 0;
}

bool CxReplacingFile::CommitAsNew()
{
    if (!IsOpen())
        return Fail(EBADF);
    FILE* fp = GetFile();
    if (std::fflush(fp) != 0 || std::ferror(fp))
        Fail(errno ? errno : EIO);
    else if (fsync(fileno(fp)) != 0 && errno != EINVAL)
        Fail(errno);
    else if (fchmod(fileno(fp), static_cast<mode_t>(m_mode)) != 0)
        Fail(errno);
    if (!Close())
        Fail(errno ? errno : EIO);
    // link never replaces a file, which a rename would.
    if (m_errno == 0 && link(m_temporary.c_str(), m_target.c_str()) != 0)
        Fail(errno);
    unlink(m_temporary.c_str());
    m_temporary.clear();
    return m_errno == 0;
}

bool CxReplacingFile::IsTemporaryFor(const std::string& temporary, const std::string& target)
{
    const std::string folder = FolderOf(temporary);
    if (folder != FolderOf(target) && folder != SpareFolder())
        return false;
    const std::string pattern = NameOf(TemporaryPattern("", NameOf(target)));
    const std::string name = NameOf(temporary);
    const size_t fixed = pattern.size() - 6;
    if (name.size() != pattern.size() || name.compare(0, fixed, pattern, 0, fixed) != 0)
        return false;
    for (size_t i = fixed; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

void CxReplacingFile::Discard()
{
    Close();
    if (!m_temporary.empty())
        unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool CxReplacingFile::KeepAs(const char* path)
{
    if (IsOpen() || m_temporary.empty() || !path || !*path)
        return Fail(EINVAL);
    m_errno = 0;
    m_errorText.clear();
    // A second name first: link never replaces an existing file.
    if (link(m_temporary.c_str(), path) == 0) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
        return true;
    }
    if (errno == EEXIST)
        return Fail(EEXIST);
    int from = open(m_temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return Fail(errno);
    int to = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(m_mode ? m_mode : 0600));
    if (to < 0) {
        int err = errno;
        close(from);
        return Fail(err);
    }
    close(to);
    int err = OverwriteInPlace(from, path, false);
    close(from);
    if (err != 0) {
        unlink(path);
        return Fail(err);
    }
    unlink(m_temporary.c_str());
    m_temporary.clear();
    return true;
}

bool CxReplacingFile::TemporaryUnlinked() const
{
    FILE* fp = GetFile();
    struct stat st {};
    return fp && fstat(fileno(fp), &st) == 0 && st.st_nlink == 0;
}
