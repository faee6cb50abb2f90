// Reads and write-back hints with the POSIX (and Linux) calls.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ReadRegularFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    // O_NONBLOCK keeps a FIFO with no writer from hanging the open before fstat can turn it away.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (16 << 20);
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            // A read of 0 means the file shrank since fstat: the call fails, with bytes already
            // resized.
            if (n > 0)
                done += static_cast<size_t>(n);
            else
                ok = false;
        }
    }
    close(fd);
    return ok;
}

void StartWriteBack(FILE* file, int64_t from, int64_t to)
{
    // Equal ends would give length 0, which sync_file_range takes as everything up to the end of
    // the file.
    if (file && to > from)
        sync_file_range(fileno(file), from, to - from, SYNC_FILE_RANGE_WRITE);
}
