// Global hot key through keybinder, which grabs the key on the root window
// with every CapsLock/NumLock combination and traps the BadAccess of a key
// that another client already holds.
#include "platform/hotkey.h"
#include "platform/x11/backend_x11.h"

#include <keybinder.h>

#include <map>
#include <string>

namespace {

struct Binding {
    wxEvtHandler* target;
    int id;
    std::string keys;
};

std::map<wxEvtHandler*, Binding>& Bindings()
{
    static std::map<wxEvtHandler*, Binding> bindings;
    return bindings;
}

void OnKeyPressed(const char* /*keys*/, void* data)
{
    auto* binding = static_cast<Binding*>(data);
    wxKeyEvent event(wxEVT_HOTKEY);
    event.SetId(binding->id);
    event.SetEventObject(binding->target);
    binding->target->AddPendingEvent(event);
}

}  // namespace

namespace x11 {

bool RegisterGlobalHotKey(wxEvtHandler* target, int id, char letter)
{
    static bool initialised = false;
    if (!initialised) {
        keybinder_init();
        // With cooked accelerators Shift turns "a" into "A" and the binding never matches.
        keybinder_set_use_cooked_accelerators(FALSE);
        initialised = true;
    }
    x11::UnregisterGlobalHotKey(target);
    Binding& binding = Bindings()[target];
    binding = {target, id, std::string("<Alt><Shift>") + static_cast<char>(wxTolower(letter))};
    if (keybinder_bind(binding.keys.c_str(), OnKeyPressed, &binding))
        return true;
    Bindings().erase(target);
    return false;
}

void UnregisterGlobalHotKey(wxEvtHandler* target)
{
    auto found = Bindings().find(target);
    if (found == Bindings().end())
        return;
    keybinder_unbind(found->second.keys.c_str(), OnKeyPressed);
    Bindings().erase(found);
}

}  // namespace x11
