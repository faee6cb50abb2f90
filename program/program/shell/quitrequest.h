// The shell's way to end the program: it sends EVT_QUIT_REQUEST to the
// application object, which answers with OnQuit, so the shell never calls
// into the application itself.
#pragma once

#include <wx/event.h>

wxDECLARE_EVENT(EVT_QUIT_REQUEST, wxCommandEvent);

// Sends EVT_QUIT_REQUEST to the application and handles it at once, as the
// tray menu's Quit always did.
void RequestQuit();
