// The hot key through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.GlobalShortcuts), for Wayland sessions whose portal
// offers it: the compositor keeps the keys, the portal hands on a binding.
// Private to the platform layer.
#pragma once

class wxEvtHandler;

namespace portal {

// Asks for Alt+Shift+<letter> through the portal once it is on the session
// bus and offers the interface (it may ask the user first), and sends each
// activation to target as wxEVT_HOTKEY with the given id. Returns at once:
// false when there is no session bus; true does not mean bound yet.
// Activations are taken only from the portal's own connection.
bool BindGlobalShortcut(wxEvtHandler* target, int id, char letter);

// Ends the portal session made for target, if any.
void ReleaseGlobalShortcut(wxEvtHandler* target);

}  // namespace portal
