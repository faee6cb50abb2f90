// The channel to the running instance: a Unix socket beside the instance lock,
// in the user's private folder, named after the display. The folder keeps
// other users out; the peer's credentials are checked as well.
#include "platform/instancechannel.h"

#include "platform/posix/autostart_xdg.h"
#include "platform/posix/instance_posix.h"
#include "platform/posix/mainloop.h"
#include "platform/session.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

namespace {

// A message is a word or two; anything longer is not ours.
constexpr size_t MAX_MESSAGE = 256;
// Senders talking at once; more are turned away.
constexpr int MAX_SENDERS = 8;

std::string (*g_onMessage)(const std::string&, bool*) = nullptr;
int g_senders = 0;

// Beside the lock, named as it is.
std::string SocketName(const char* name, bool mayBeShared)
{
    std::string file = InstanceFileName(name, mayBeShared);
    return file.substr(0, file.size() - 5) + ".sock";
}

// An address in the open folder that fits sun_path whatever the folder's
// own path: the folder is reached through its descriptor.
bool AddressIn(int folder, const std::string& file, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + file;
    if (path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size());
    return true;
}

struct Sender {
    std::string received;
};

void Drop(int fd, Sender* sender, const char* why)
{
    if (why)
        std::fprintf(stderr, "tarnwick: ignored a message from another start: %s\n", why);
    close(fd);
    delete sender;
    --g_senders;
}

bool IsPrintable(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool OnSenderReadable(int fd, void* data)
{
    auto* sender = static_cast<Sender*>(data);
    char buffer[MAX_MESSAGE + 1];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0) {
        Drop(fd, sender, sender->received.empty() ? nullptr : "it ended before its line did");
        return false;
    }
    sender->received.append(buffer, static_cast<size_t>(n));
    const std::string::size_type eol = sender->received.find('\n');
    if (eol == std::string::npos) {
        if (sender->received.size() <= MAX_MESSAGE)
            return true;
        Drop(fd, sender, "too long");
        return false;
    }
    const std::string message = sender->received.substr(0, eol);
    if (eol > MAX_MESSAGE || !IsPrintable(message)) {
        Drop(fd, sender, eol > MAX_MESSAGE ? "too long" : "not text");
        return false;
    }
    bool keepOpen = false;
    const std::string answer = g_onMessage ? g_onMessage(message, &keepOpen) + "\n" : "\n";
    send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Kept open, it closes when the process ends: the sender waits for that.
    if (keepOpen) {
        delete sender;
        --g_senders;
    } else {
        Drop(fd, sender, nullptr);
    }
    return false;
}

bool OnListenerReadable(int listener, void* /*data*/)
{
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return true;
    ucred peer {};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
        std::fputs("tarnwick: ignored a message from another user\n", stderr);
        close(fd);
        return true;
    }
    if (g_senders >= MAX_SENDERS) {
        std::fputs("tarnwick: ignored a message from another start: too many at once\n", stderr);
        close(fd);
        return true;
    }
    ++g_senders;
    WatchReadable(fd, OnSenderReadable, new Sender);
    return true;
}

// Waits for fd to be readable until deadline; false on timeout.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace

bool ListenForMessages(const char* name, std::string (*onMessage)(const std::string& message, bool* keepOpen))
{
    bool mayBeShared = false;
    const int folder = OpenInstanceFolder(&mayBeShared);
    if (folder < 0) {
        std::fputs("tarnwick: no private folder for the channel to later starts; --select and --quit will not "
                   "reach this instance\n",
                   stderr);
        return false;
    }
    const std::string file = SocketName(name, mayBeShared);
    sockaddr_un address;
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool ok = listener >= 0 && AddressIn(folder, file, &address);
    // The lock is ours, so a socket of that name is a dead instance's.
    if (ok)
        unlinkat(folder, file.c_str(), 0);
    ok = ok && bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
         fchmodat(folder, file.c_str(), 0600, 0) == 0 && listen(listener, MAX_SENDERS) == 0;
    if (!ok) {
        std::fprintf(stderr, "tarnwick: cannot open the channel to later starts (%s): %s\n", file.c_str(),
                     std::strerror(errno));
        if (listener >= 0)
            close(listener);
        close(folder);
        return false;
    }
    struct stat bound {};
    if (fstatat(folder, file.c_str(), &bound, AT_SYMLINK_NOFOLLOW) == 0)
        RemoveAtExit(file, bound);
    close(folder);
    g_onMessage = onMessage;
    WatchReadable(listener, OnListenerReadable, nullptr);
    return true;
}

Delivery SendToInstance(const char* name, const std::string& message, bool untilGone, int timeoutSeconds,
                     std::string* answer)
{
    answer->clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool mayBeShared = false;
    const int folder = OpenInstanceFolder(&mayBeShared);
    if (folder < 0)
        return Delivery::NO_INSTANCE;
    sockaddr_un address;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !AddressIn(folder, SocketName(name, mayBeShared), &address)) {
        *answer = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        close(folder);
        return Delivery::FAILED;
    }
    const int connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int err = errno;
    close(folder);
    if (connected != 0) {
        close(fd);
        // No socket, or one that nobody listens on any more.
        if (err == ENOENT || err == ECONNREFUSED)
            return Delivery::NO_INSTANCE;
        *answer = std::strerror(err);
        return Delivery::FAILED;
    }
    const std::string line = message + "\n";
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        *answer = std::strerror(errno);
        close(fd);
        return Delivery::FAILED;
    }
    std::string reply;
    bool answered = false;
    char buffer[256];
    for (;;) {
        if (!WaitReadable(fd, deadline)) {
            *answer = answered ? "the instance did not end in time" : "the instance did not answer in time";
            close(fd);
            return Delivery::FAILED;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
        if (!answered && reply.find('\n') != std::string::npos) {
            answered = true;
            if (!untilGone)
                break;
        }
    }
    close(fd);
    const std::string::size_type eol = reply.find('\n');
    if (eol == std::string::npos) {
        *answer = "the instance closed the channel without an answer";
        return Delivery::FAILED;
    }
    *answer = reply.substr(0, eol);
    return Delivery::ANSWERED;
}

bool StartInstance(std::string* reason)
{
    const std::string program = ExecutablePath();
    if (program.empty()) {
        *reason = "cannot tell where this program's file is";
        return false;
    }
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    // Its own session, and nothing of ours held open: a caller reading our
    // output to its end must not wait for the instance too.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int err = posix_spawn(&pid, program.c_str(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) {
        *reason = "cannot start " + program + ": " + std::strerror(err);
        return false;
    }
    return true;
}
