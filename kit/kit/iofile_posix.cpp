// The kit's file layer on POSIX: paths, 64-bit offsets, and the replacing file.
#include "kit/iofile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// The process's umask, read without changing it for other threads for longer than a call.
mode_t CurrentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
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
    m_target = path;

    // Replace the file a link points to, not the link.
    struct stat st {};
    if (char* resolved = realpath(path, nullptr)) {
        m_target = resolved;
        std::free(resolved);
    }
    if (stat(m_target.c_str(), &st) == 0) {
        // A device, FIFO or folder cannot be replaced by a picture.
        if (!S_ISREG(st.st_mode))
            return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        m_mode = static_cast<int>(st.st_mode & 07777);
    } else {
        m_mode = static_cast<int>(0666 & ~CurrentUmask());
    }

    std::string::size_type slash = m_target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : m_target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    std::string temporary = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail(errno);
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
    if (std::fflush(fp) != 0 || std::ferror(fp))
        Fail(errno ? errno : EIO);
    else if (fsync(fileno(fp)) != 0 && errno != EINVAL)
        Fail(errno);
    else if (fchmod(fileno(fp), static_cast<mode_t>(m_mode)) != 0)
        Fail(errno);
    if (!Close())
        Fail(errno ? errno : EIO);
    if (m_errno == 0 && rename(m_temporary.c_str(), m_target.c_str()) != 0)
        Fail(errno);
    if (m_errno != 0) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
        return false;
    }
    m_temporary.clear();
    return true;
}

void CxReplacingFile::Discard()
{
    Close();
    if (!m_temporary.empty())
        unlink(m_temporary.c_str());
    m_temporary.clear();
}
