// The global hot key through wx MSW's own RegisterHotKey: the system sends
// WM_HOTKEY, and wx turns it into wxEVT_HOTKEY with the registered id.
#include "platform/hotkey.h"
#include "platform/win32/backend_win32.h"

#include <wx/window.h>

#include <cctype>
#include <map>

namespace win32 {

namespace {

std::map<wxEvtHandler*, int>& Registered()
{
    static std::map<wxEvtHandler*, int> registered;
    return registered;
}

}  // namespace

bool RegisterGlobalHotKey(wxEvtHandler* target, int id, char letter)
{
    auto* window = wxDynamicCast(target, wxWindow);
    if (!window)
        return false;
    const int key = std::toupper(static_cast<unsigned char>(letter));
    // Fails when another program holds the key; the program runs on without it.
    if (!window->RegisterHotKey(id, wxMOD_ALT | wxMOD_SHIFT, key))
        return false;
    Registered()[target] = id;
    return true;
}

void UnregisterGlobalHotKey(wxEvtHandler* target)
{
    auto it = Registered().find(target);
    if (it == Registered().end())
        return;
    if (auto* window = wxDynamicCast(target, wxWindow))
        window->UnregisterHotKey(it->second);
    Registered().erase(it);
}

// RegisterHotKey reaches every program on the desktop.
bool DesktopBindsHotKeys()
{
    return false;
}

}  // namespace win32
