// The application: start-up and the orderly exit.
#pragma once

#include <wx/app.h>
#include <wx/event.h>

class Mapp : public wxApp {
public:
    bool OnInit() override;
};

// Quit from the tray menu: ShutDown.
void OnQuit(wxCommandEvent& event);
// Finishes a GIF recording still going (a failure is shown, and waited for, in
// the note), removes the icon, deletes every long-lived object in order and
// ends the process with status 0. Returns only while the tray icon's menu is
// up: the menu closes, and the quit is asked for again after it.
void ShutDown();
// ShutDown at a signal: a failure goes to stderr and a desktop notification.
void ShutDownOnSignal();
// The display is gone: the recording's file is finished before the process ends.
void FinishOnDisplayLoss();
