// The kit's file layer on POSIX: paths, 64-bit offsets, and the replacing file.
#include "kit/iofile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Follows symbolic links to the file they name, which need not exist: a dangling link's
// target is the file to create. 0 or an errno.
int FollowLinks(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            break;
        if (hops == MOST_LINKS)
            return ELOOP;
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0)
            return errno;
        if (static_cast<size_t>(length) >= link.size())
            return ENAMETOOLONG;
        std::string next(link.data(), static_cast<size_t>(length));
        target = next[0] == '/' ? next : FolderOf(target) + next;
    }
    if (char* resolved = realpath(target.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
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
// byte of the old file is touched where the file system can reserve. 0 or an errno.
int OverwriteInPlace(int from, const std::string& target)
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
             (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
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
    m_inPlace = false;

    if (int err = FollowLinks(path, m_target))
        return Fail(err);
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
        if (int err = OverwriteInPlace(fileno(fp), m_target))
            Fail(err);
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
    int err = OverwriteInPlace(from, path);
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
