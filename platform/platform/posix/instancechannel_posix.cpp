// The channel to the running instance: a Unix socket beside the instance lock,
// in the user's private folder, named after the display. The folder keeps
// other users out; the peer's credentials are checked as well.
#include "platform/instancechannel.h"

#include "platform/posix/autostart_xdg.h"
#include "platform/posix/instance_posix.h"
#include "platform/posix/mainloop.h"
#include "platform/session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

namespace {

// A message is a word or two; anything longer is not ours.
constexpr size_t MAX_MESSAGE = 256;
// Senders talking at once; more wait in the listen queue until one is done.
constexpr int MAX_SENDERS = 8;
// A sender whose whole line has not come by then is dropped, so that idle
// connections cannot keep the others out.
constexpr auto LINE_TIME = std::chrono::seconds(2);
// A sender has its answer, or a reason, by then.
constexpr auto ANSWER_TIME = std::chrono::seconds(10);

struct Sender {
    int fd = -1;
    std::chrono::steady_clock::time_point deadline;
    bool late = false;
    std::string received;
};

std::string (*g_onMessage)(const std::string&, bool*) = nullptr;
std::list<Sender*> g_senders;
int g_listener = -1;
bool g_listening = false;  // the listener is watched: fewer than MAX_SENDERS talk
int g_timer = -1;          // fires at the earliest sender's deadline

bool OnListenerReadable(int listener, void* data);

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

// The timer set for the earliest deadline of those who talk, or stopped.
void ArmTimer()
{
    if (g_timer < 0)
        return;
    itimerspec when {};
    if (!g_senders.empty()) {
        auto first = g_senders.front()->deadline;
        for (const Sender* sender : g_senders)
            first = std::min(first, sender->deadline);
        const auto left = std::max<std::chrono::nanoseconds>(first - std::chrono::steady_clock::now(),
                                                             std::chrono::milliseconds(1));
        when.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(left.count() % 1000000000);
    }
    timerfd_settime(g_timer, 0, &when, nullptr);
}

// The sender is gone: its place goes to whoever waits in the listen queue.
void Forget(Sender* sender)
{
    g_senders.remove(sender);
    delete sender;
    if (!g_listening && g_listener >= 0) {
        g_listening = true;
        WatchReadable(g_listener, OnListenerReadable, nullptr);
    }
    ArmTimer();
}

void Drop(int fd, Sender* sender, const char* why)
{
    if (why)
        std::fprintf(stderr, "tarnwick: ignored a message from another start: %s\n", why);
    close(fd);
    Forget(sender);
}

// Late senders are shut down; their own watch then sees the end and drops them.
bool OnTimer(int fd, void* /*data*/)
{
    uint64_t expirations = 0;
    if (read(fd, &expirations, sizeof expirations) < 0 && errno != EAGAIN)
        return true;
    const auto now = std::chrono::steady_clock::now();
    for (Sender* sender : g_senders)
        if (!sender->late && sender->deadline <= now) {
            sender->late = true;
            shutdown(sender->fd, SHUT_RDWR);
        }
    ArmTimer();
    return true;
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
    if (n <= 0 || sender->late) {
        Drop(fd, sender, sender->late ? "no whole line in time" :
                         sender->received.empty() ? nullptr : "it ended before its line did");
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
        Forget(sender);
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
    auto* sender = new Sender;
    sender->fd = fd;
    sender->deadline = std::chrono::steady_clock::now() + LINE_TIME;
    g_senders.push_back(sender);
    WatchReadable(fd, OnSenderReadable, sender);
    ArmTimer();
    // Full: the next ones wait in the listen queue until a place is free.
    g_listening = static_cast<int>(g_senders.size()) < MAX_SENDERS;
    return g_listening;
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
    g_listener = listener;
    g_listening = true;
    g_timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (g_timer >= 0)
        WatchReadable(g_timer, OnTimer, nullptr);
    WatchReadable(listener, OnListenerReadable, nullptr);
    return true;
}

Delivery SendToInstance(const char* name, const std::string& message, bool untilGone, int timeoutSeconds,
                     std::string* answer)
{
    answer->clear();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(timeoutSeconds);
    const auto answerBy = std::min(deadline, start + ANSWER_TIME);
    bool mayBeShared = false;
    const int folder = OpenInstanceFolder(&mayBeShared);
    if (folder < 0)
        return Delivery::NO_INSTANCE;
    sockaddr_un address;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || !AddressIn(folder, SocketName(name, mayBeShared), &address)) {
        *answer = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        close(folder);
        return Delivery::FAILED;
    }
    // A full listen queue (an instance stopped, or busy with others) says EAGAIN at
    // once: try again until the deadline rather than block in connect.
    int connected = -1;
    int err = 0;
    for (;;) {
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        err = errno;
        if (connected == 0 || (err != EAGAIN && err != EINTR) || std::chrono::steady_clock::now() >= answerBy)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(folder);
    if (connected != 0) {
        close(fd);
        // No socket, or one that nobody listens on any more.
        if (err == ENOENT || err == ECONNREFUSED)
            return Delivery::NO_INSTANCE;
        *answer = err == EAGAIN ? "the instance did not take the message in time" : std::strerror(err);
        return Delivery::FAILED;
    }
    const std::string line = message + "\n";
    for (size_t sent = 0; sent < line.size();) {
        const ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(answerBy - std::chrono::steady_clock::now());
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || left.count() <= 0 ||
            (errno == EAGAIN && poll(&p, 1, static_cast<int>(left.count())) == 0)) {
            *answer = n < 0 && errno != EAGAIN ? std::strerror(errno) : "the instance did not take the message in time";
            close(fd);
            return Delivery::FAILED;
        }
    }
    std::string reply;
    bool answered = false;
    char buffer[256];
    for (;;) {
        if (!WaitReadable(fd, answered ? deadline : answerBy)) {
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
    // Nor the caller's other files or working folder, which the instance would hold for its whole life.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    posix_spawn_file_actions_addchdir_np(&files, "/");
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
