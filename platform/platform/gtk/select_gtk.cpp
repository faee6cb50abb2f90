// The display server, chosen at run time as GTK chooses its own backend:
// TARNWICK_BACKEND names one (wayland, portal, x11, none); otherwise each backend compiled in
// is tried in order. The none backend runs only when asked for.
#include "platform/display_backend.h"
#include "platform/none/backend_none.h"
#include "platform/wayland/backend_wayland.h"
#include "platform/session.h"
#include "platform/x11/backend_x11.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Candidate {
    const char* name;
    ConnectBackend connect;
    bool onlyWhenAsked;
};

const Candidate CANDIDATES[] = {
    // A Wayland session's own compositor first; X11 (XWayland there) else.
    {"wayland", wayland::Connect, false},
    {"x11", x11::Connect, false},
    // Wayland by the desktop portals even where screencopy is offered.
    {"portal", wayland::ConnectPortal, true},
    {"none", none::Connect, true},
};

}  // namespace

bool SelectDisplayBackend(DisplayBackend& backend, std::string* reason)
{
    const char* wanted = std::getenv("TARNWICK_BACKEND");
    if (wanted && *wanted) {
        for (const Candidate& candidate : CANDIDATES)
            if (std::strcmp(candidate.name, wanted) == 0)
                return candidate.connect(backend, reason);
        *reason = std::string("unknown display backend '") + wanted + "' in TARNWICK_BACKEND (wayland, portal, x11, none)";
        return false;
    }
    // Where none serves, the reason of the session's own display server:
    // Wayland's in a session without X11, else X11's, the one every session had.
    const bool waylandOnly = std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY") &&
                             !(std::getenv("DISPLAY") && *std::getenv("DISPLAY"));
    std::string first, last;
    for (const Candidate& candidate : CANDIDATES) {
        if (candidate.onlyWhenAsked)
            continue;
        std::string why;
        if (candidate.connect(backend, &why))
            return true;
        if (first.empty())
            first = why;
        last = why;
    }
    *reason = waylandOnly ? first : last;
    return false;
}

void KeepSessionBusFromStarting()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // The bus a user session runs there is found without a launch.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        struct stat bus {};
        if (stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode))
            return;
    }
    // GLib and libdbus take "disabled:" as no bus at all; GTK's accessibility
    // bridge would ask for one.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
}
