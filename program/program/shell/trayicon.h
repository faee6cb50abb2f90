// The tray icon: a left press shows the help window, a right press offers Quit.
#pragma once

#include "platform/tray.h"

#include <wx/taskbar.h>

#include <functional>
#include <memory>

class wxIcon;

// Whether a system tray is there to hold the icon now. The first time there
// is none, says so once on stderr: the help window is then the only way back
// to the program, so closing it quits.
bool TrayHoldsIcon();

// The menu's check item "Smaller GIF files": whether it is checked now, and
// what a click on it chooses (0, or the errno that kept the choice from being
// stored in the user's settings). The recording owns the choice.
struct trayoption {
    std::function<bool()> chosen;
    std::function<int(bool)> choose;
};

// The icon on the session bus (StatusNotifierItem), for the panels that show
// those (and on Wayland, where no other tray exists): a left click shows the
// help window, the menu's "Quit" quits.
std::unique_ptr<statusnotifier> CreateStatusNotifierIcon(const wxIcon& icon, trayoption smallerGif);

// Command id of the "Quit" item.
constexpr int ID_QUIT = 5006;
// Command id of the "Smaller GIF files" check item.
constexpr int ID_SMALLER_GIF = 5007;

class mtbar : public wxTaskBarIcon {
public:
    explicit mtbar(trayoption smallerGif) : m_smallerGif(std::move(smallerGif)) {}

    // Builds the menu of a right press: the check item "Smaller GIF files"
    // (checked when recordings are written the smaller way; a click turns it
    // over and keeps it in the user's settings), then "Quit", which only sets
    // *quitChosen: the quit itself waits until the menu has returned.
    static wxMenu* CreateTrayMenu(const trayoption& smallerGif, bool* quitChosen);

    // A quit asked for while the icon's menu is up (--quit, a logout): true
    // when the menu was open, which then closes; the quit is asked for again
    // once its loop has returned. False when no menu is up.
    static bool QuitAfterMenu();

private:
    void OnTrayLeftDown(wxTaskBarIconEvent& event);
    void OnTrayRightDown(wxTaskBarIconEvent& event);

    trayoption m_smallerGif;
    static wxMenu* s_openMenu;
    static bool s_quitAfterMenu;

    wxDECLARE_EVENT_TABLE();
};
