// The application: start-up and the orderly exit.
#pragma once

#include <wx/app.h>
#include <wx/event.h>

class Mapp : public wxApp {
public:
    bool OnInit() override;
};

// Quit from the tray menu: removes the icon, deletes every long-lived object
// in order and ends the process with status 0. Never returns.
[[noreturn]] void OnQuit(wxCommandEvent& event);
