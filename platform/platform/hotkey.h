// The global hot key. wxGTK has no RegisterHotKey (wxUSE_HOTKEY is 0), so the
// key is grabbed here and delivered to a window as a wxEVT_HOTKEY key event.
// Where the display server gives no client a global key (Wayland), the
// registration fails and the user binds the key to `tarnwick --select`.
#pragma once

#include <wx/event.h>

// wxMSW declares wxEVT_HOTKEY itself; wxGTK leaves it undeclared. The handler
// gets a wxKeyEvent whose id is the one given at registration.
#if !wxUSE_HOTKEY
wxDECLARE_EVENT(wxEVT_HOTKEY, wxKeyEvent);
#endif

// Grabs Alt+Shift+<letter> on the whole desktop (also with CapsLock and
// NumLock on) and sends each press to target as wxEVT_HOTKEY with the given id.
// Returns false when another client holds the key; the program runs on without it.
bool RegisterGlobalHotKey(wxEvtHandler* target, int id, char letter);

// Releases the key registered for target, if any.
void UnregisterGlobalHotKey(wxEvtHandler* target);

// Whether the display server keeps global keys to itself (Wayland): the
// user's desktop must bind the key to `tarnwick --select` instead.
bool DesktopBindsHotKeys();
