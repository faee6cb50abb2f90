// A build with no display server: the none backend is the only one.
#include "platform/display_backend.h"
#include "platform/none/backend_none.h"
#include "platform/session.h"

bool SelectDisplayBackend(DisplayBackend& backend, std::string* reason)
{
    return none::Connect(backend, reason);
}

void KeepSessionBusFromStarting() {}
