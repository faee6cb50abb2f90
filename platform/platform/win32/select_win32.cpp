// Windows has one display: the session's desktop.
#include "platform/display_backend.h"
#include "platform/session.h"
#include "platform/win32/backend_win32.h"

bool SelectDisplayBackend(DisplayBackend& backend, std::string* reason)
{
    return win32::Connect(backend, reason);
}

// No session bus on Windows.
void KeepSessionBusFromStarting() {}
