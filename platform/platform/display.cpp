// The portable display interfaces, each a call through the backend chosen at
// start-up. Before ConnectDisplay (and in tests) the none backend answers.
#include "platform/clipboard.h"
#include "platform/cursor.h"
#include "platform/desktop.h"
#include "platform/display_backend.h"
#include "platform/hotkey.h"
#include "platform/overlay.h"
#include "platform/screengrab.h"
#include "platform/session.h"
#include "platform/termination.h"
#include "platform/tray.h"
#include "platform/none/backend_none.h"

#if !wxUSE_HOTKEY
wxDEFINE_EVENT(wxEVT_HOTKEY, wxKeyEvent);
#endif

namespace {

DisplayBackend& Active()
{
    static DisplayBackend backend = [] {
        DisplayBackend none;
        std::string ignored;
        none::Connect(none, &ignored);
        return none;
    }();
    return backend;
}

}  // namespace

const DisplayBackend& ActiveBackend()
{
    return Active();
}

const char* EmptyDisplayEntry(const DisplayBackend& backend)
{
#define TARNWICK_DISPLAY_EMPTY(name, result, parameters, arguments) \
    if (!backend.name)                                              \
        return #name;
    TARNWICK_DISPLAY_FUNCTIONS(TARNWICK_DISPLAY_EMPTY)
#undef TARNWICK_DISPLAY_EMPTY
    return nullptr;
}

bool ConnectDisplay(std::string* reason)
{
    DisplayBackend chosen;
    if (!SelectDisplayBackend(chosen, reason))
        return false;
    // A hand-made fill may miss one: say so now, not crash at its first call.
    if (const char* empty = EmptyDisplayEntry(chosen)) {
        *reason = std::string("the ") + chosen.name + " display backend has no " + empty;
        return false;
    }
    Active() = chosen;
    return true;
}

#define TARNWICK_DISPLAY_FORWARD(name, result, parameters, arguments) \
    result name parameters { return Active().name arguments; }
TARNWICK_DISPLAY_FUNCTIONS(TARNWICK_DISPLAY_FORWARD)
#undef TARNWICK_DISPLAY_FORWARD
