// Windows has one display: the session's desktop.
#include "platform/display_backend.h"
#include "platform/win32/backend_win32.h"

bool SelectDisplayBackend(DisplayBackend& backend, std::string* reason)
{
    return win32::Connect(backend, reason);
}
