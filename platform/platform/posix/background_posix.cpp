// The background copy is a fork, made while the process is still one thread
// with no display open; a pipe carries its answer to the waiting parent.
#include "platform/background.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int g_answerFd = -1;

// What the caller left open (a file it deleted, a folder on a disk to unmount)
// is not ours to hold for as long as the clipboard is served.
void LetGoOfCallersFiles(int keep)
{
    if (keep > 3)
        close_range(3, static_cast<unsigned>(keep - 1), 0);
    close_range(static_cast<unsigned>(keep < 3 ? 3 : keep + 1), ~0u, 0);
    (void)!chdir("/");
}

}  // namespace

bool ContinueInBackground()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        setsid();
        LetGoOfCallersFiles(fds[1]);
        g_answerFd = fds[1];
        return true;
    }
    close(fds[1]);
    unsigned char status = 1;
    ssize_t n;
    do
        n = read(fds[0], &status, 1);
    while (n < 0 && errno == EINTR);
    // No answer: the background copy died before it could give one.
    if (n != 1) {
        int childStatus = 0;
        waitpid(pid, &childStatus, 0);
        status = WIFEXITED(childStatus) && WEXITSTATUS(childStatus) != 0 ? static_cast<unsigned char>(WEXITSTATUS(childStatus)) : 1;
    }
    std::_Exit(status);
}

void AnswerForeground(int status)
{
    if (g_answerFd < 0)
        return;
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    const unsigned char byte = static_cast<unsigned char>(status);
    (void)!write(g_answerFd, &byte, 1);
    close(g_answerFd);
    g_answerFd = -1;
}
