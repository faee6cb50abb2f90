// The application: start-up and the orderly exit.
#pragma once

#include <wx/app.h>
#include <wx/event.h>

class Mapp : public wxApp {
public:
    bool OnInit() override;
};

// Quit from the tray menu: ShutDown.
[[noreturn]] void OnQuit(wxCommandEvent& event);
// Finishes a GIF recording still going (a failure is shown, and waited for, in
// the note), removes the icon, deletes every long-lived object in order and
// ends the process with status 0. Never returns.
[[noreturn]] void ShutDown();
// ShutDown at a signal: a failure goes to stderr and a desktop notification.
[[noreturn]] void ShutDownOnSignal();
// The display is gone: the recording's file is finished before the process ends.
void FinishOnDisplayLoss();
