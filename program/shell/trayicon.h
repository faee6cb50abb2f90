// The tray icon: a left press shows the help window, a right press offers Quit.
#pragma once

#include <wx/taskbar.h>

// Command id of the "Quit" item.
constexpr int ID_QUIT = 5006;

class mtbar : public wxTaskBarIcon {
public:
    mtbar() = default;

    // Builds the menu of a right press: the single item "Quit", wired to OnQuit.
    static wxMenu* CreateQuitMenu();

private:
    void OnTrayLeftDown(wxTaskBarIconEvent& event);
    void OnTrayRightDown(wxTaskBarIconEvent& event);

    wxDECLARE_EVENT_TABLE();
};
