// The tray icon's two handlers; the menu is built afresh for every right press.
#include "shell/trayicon.h"

#include "app/mapp.h"
#include "capture/state.h"
#include "shell/helpframe.h"

#include <wx/menu.h>

wxBEGIN_EVENT_TABLE(mtbar, wxTaskBarIcon)
    EVT_TASKBAR_LEFT_DOWN(mtbar::OnTrayLeftDown)
    EVT_TASKBAR_RIGHT_DOWN(mtbar::OnTrayRightDown)
wxEND_EVENT_TABLE()

wxMenu* mtbar::CreateQuitMenu()
{
    auto* menu = new wxMenu(wxEmptyString, 0);
    // 5006 is also wxID_EXIT, for which wxGTK would append the stock "Ctrl+Q";
    // an explicit empty accelerator keeps the item reading just "Quit".
    menu->Append(ID_QUIT, "Quit\t", wxEmptyString, wxITEM_NORMAL);
    menu->Bind(wxEVT_COMMAND_MENU_SELECTED, &OnQuit, ID_QUIT);
    return menu;
}

void mtbar::OnTrayLeftDown(wxTaskBarIconEvent& /*event*/)
{
    if (g_helpFrame)
        g_helpFrame->Show(true);
}

void mtbar::OnTrayRightDown(wxTaskBarIconEvent& /*event*/)
{
    wxMenu* menu = CreateQuitMenu();
    PopupMenu(menu);  // "Quit" ends the process from in here
    delete menu;
}
