// The recordings' notes on POSIX: one small file each in $XDG_STATE_HOME/tarnwick
// (default ~/.local/state/tarnwick, the user's alone), held with flock for as long
// as its recording runs: the kernel lets go when the process ends, however it ends.
#include "platform/recordingjournal.h"
#include "platform/posix/userfolders_posix.h"
#include "platform/recordingnotetext.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const PREFIX = "recording-";
constexpr size_t MOST_NOTE_BYTES = 16384;

std::map<std::string, int> g_held;  // notes of this process's recordings, by name
unsigned g_serial = 0;

bool IsPrivate(int fd)
{
    struct stat st {};
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The state folder, made if missing and opened only when it is the user's alone.
int OpenStateFolder()
{
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        base = state;
    } else {
        const std::string home = HomeFolder();
        if (home.empty())
            return -1;
        base = home + "/.local/state";
    }
    const std::string folder = base + "/tarnwick";
    MakeFolders(folder);  // whatever it made, the folder is opened only when private
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!IsPrivate(fd)) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

bool IsAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

bool WriteAll(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string NoteRecordingStarted(const std::string& temporary, const std::string& target)
{
    const int folder = OpenStateFolder();
    if (folder < 0) {
        std::fputs("tarnwick: no private state folder ($XDG_STATE_HOME/tarnwick): a recording cut off by a crash "
                   "cannot be recovered\n",
                   stderr);
        return std::string();
    }
    const std::string name = PREFIX + std::to_string(getpid()) + "-" + std::to_string(++g_serial);
    // Written and locked under a name no start reads, then given its own: another start
    // never sees the note unlocked or half written (and never takes it for a left one).
    const std::string draft = "." + name;
    int fd = openat(folder, draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
              WriteAll(fd, RecordingNoteText(temporary, target)) && fsync(fd) == 0 &&
              renameat(folder, draft.c_str(), folder, name.c_str()) == 0;
    // The note's name must reach the disk as well.
    ok = ok && fsync(folder) == 0;
    if (!ok) {
        std::fprintf(stderr, "tarnwick: cannot note the recording for recovery: %s\n", std::strerror(errno));
        if (fd >= 0) {
            unlinkat(folder, draft.c_str(), 0);
            unlinkat(folder, name.c_str(), 0);
            close(fd);
        }
        close(folder);
        return std::string();
    }
    close(folder);
    g_held[name] = fd;
    return name;
}

void NoteRecordingEnded(const std::string& note)
{
    auto held = g_held.find(note);
    if (held == g_held.end())
        return;
    const int folder = OpenStateFolder();
    if (folder >= 0) {
        unlinkat(folder, note.c_str(), 0);
        close(folder);
    }
    close(held->second);
    g_held.erase(held);
}

std::vector<LeftRecording> FindLeftRecordings()
{
    std::vector<LeftRecording> left;
    const int folder = OpenStateFolder();
    if (folder < 0)
        return left;
    DIR* dir = fdopendir(dup(folder));
    while (dir) {
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name.rfind(PREFIX, 0) != 0 || g_held.count(name))
            continue;
        int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // Held: its recording still runs, in another start on another display.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            st.st_size > static_cast<off_t>(MOST_NOTE_BYTES) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        std::string text(static_cast<size_t>(st.st_size), '\0');
        const bool read = pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
        close(fd);
        LeftRecording recording;
        recording.note = name;
        if (read && ReadRecordingNoteText(text, IsAbsolute, &recording.temporary, &recording.target))
            left.push_back(recording);
        else
            unlinkat(folder, name.c_str(), 0);  // cut off while it was written: nothing to go by
    }
    if (dir)
        closedir(dir);
    close(folder);
    return left;
}

void ForgetLeftRecording(const LeftRecording& left)
{
    const int folder = OpenStateFolder();
    if (folder < 0)
        return;
    unlinkat(folder, left.note.c_str(), 0);
    fsync(folder);
    close(folder);
}

void SetLeftRecordingAside(const LeftRecording& left)
{
    const int folder = OpenStateFolder();
    if (folder < 0)
        return;
    if (renameat(folder, left.note.c_str(), folder, ("set-aside-" + left.note).c_str()) != 0)
        unlinkat(folder, left.note.c_str(), 0);
    fsync(folder);
    close(folder);
}
