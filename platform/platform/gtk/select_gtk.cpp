// The display server, chosen at run time as GTK chooses its own backend:
// TARNWICK_BACKEND names one (wayland, portal, x11, none); otherwise each backend compiled in
// is tried in order. The none backend runs only when asked for.
#include "platform/display_backend.h"
#include "platform/none/backend_none.h"
#include "platform/wayland/backend_wayland.h"
#include "platform/x11/backend_x11.h"

#include <cstdlib>
#include <cstring>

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
    // Where none serves, the last one's reason: X11, the one every session had.
    std::string last;
    for (const Candidate& candidate : CANDIDATES) {
        if (candidate.onlyWhenAsked)
            continue;
        std::string why;
        if (candidate.connect(backend, &why))
            return true;
        last = why;
    }
    *reason = last;
    return false;
}
