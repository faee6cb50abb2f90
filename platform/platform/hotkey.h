// The global hot key. wxGTK has no RegisterHotKey (wxUSE_HOTKEY is 0), so the
// key is grabbed here and delivered to a window as a wxEVT_HOTKEY key event.
#pragma once

#include <wx/event.h>

// The event type wxGTK leaves undeclared; the handler gets a wxKeyEvent whose
// id is the one given at registration.
wxDECLARE_EVENT(wxEVT_HOTKEY, wxKeyEvent);

// Grabs Alt+Shift+<letter> on the whole desktop (also with CapsLock and
// NumLock on) and sends each press to target as wxEVT_HOTKEY with the given id.
// Returns false when another client holds the key; the program runs on without it.
bool RegisterGlobalHotKey(wxEvtHandler* target, int id, char letter);

// Releases the key registered for target, if any.
void UnregisterGlobalHotKey(wxEvtHandler* target);
