// The Windows session: there is always a desktop to run on. A GUI program
// started from a console gets none of its own: it attaches to its parent's,
// so the usage and errors show in the terminal that started it.
#include "platform/session.h"
#include "platform/win32/backend_win32.h"

#include <windows.h>

#include <cstdio>

namespace {

// Runs before main, while nothing has been printed yet.
struct parentconsole {
    parentconsole()
    {
        // Output already redirected (a pipe or file) stays where it goes.
        if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN)
            return;
        if (!AttachConsole(ATTACH_PARENT_PROCESS))
            return;
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
};
const parentconsole g_parentConsole;

}  // namespace

namespace win32 {

bool Connect(DisplayBackend& backend, std::string* /*reason*/)
{
    FillDisplayBackend(backend, "win32");
    return true;
}

std::string SessionDisplayKey()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return "session-" + std::to_string(session);
}

void FlushWindowingSystem()
{
    GdiFlush();
}

// A program's window station outlives it: no display to lose.
void WatchDisplayLoss(void (*/*onLost*/)()) {}

}  // namespace win32
