// The tray icon's two handlers; the menu is built afresh for every right press.
#include "program/shell/trayicon.h"

#include "platform/desktop.h"
#include "platform/menuitem.h"
#include "platform/tray.h"
#include "program/shell/helpframe.h"
#include "program/shell/quitrequest.h"

#include <wx/app.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/menu.h>

#include <cstdio>
#include <cstring>

wxBEGIN_EVENT_TABLE(mtbar, wxTaskBarIcon)
    EVT_TASKBAR_LEFT_DOWN(mtbar::OnTrayLeftDown)
    EVT_TASKBAR_RIGHT_DOWN(mtbar::OnTrayRightDown)
wxEND_EVENT_TABLE()

wxMenu* mtbar::s_openMenu = nullptr;
bool mtbar::s_quitAfterMenu = false;

bool TrayHoldsIcon()
{
    if (SystemTrayPresent() || StatusNotifierWatcherPresent())
        return true;
    static bool told = false;
    if (!told) {
        std::fputs("tarnwick: no system tray to hold the icon; closing the help window quits\n", stderr);
        told = true;
    }
    return false;
}

namespace {

void Choose(const trayoption& option, bool smaller)
{
    if (const int error = option.choose(smaller))
        std::fprintf(stderr, "tarnwick: the choice of smaller GIF files holds until Quit; it could not be kept: %s\n",
                     std::strerror(error));
}

}  // namespace

wxMenu* mtbar::CreateTrayMenu(const trayoption& smallerGif, bool* quitChosen)
{
    auto* menu = new wxMenu(wxEmptyString, 0);
    menu->AppendCheckItem(ID_SMALLER_GIF, "Smaller GIF files")->Check(smallerGif.chosen());
    menu->Bind(
        wxEVT_COMMAND_MENU_SELECTED, [smallerGif](wxCommandEvent& event) { Choose(smallerGif, event.IsChecked()); },
        ID_SMALLER_GIF);
    wxMenuItem* item = menu->Append(ID_QUIT, "Quit", wxEmptyString, wxITEM_NORMAL);
    // 5006 is also wxID_EXIT, which wxGTK gives the stock "Ctrl+Q" whatever
    // the label says; the item reads just "Quit".
    DropMenuItemShortcuts(*item);
    menu->Bind(wxEVT_COMMAND_MENU_SELECTED, [quitChosen](wxCommandEvent&) { *quitChosen = true; }, ID_QUIT);
    return menu;
}

void mtbar::OnTrayLeftDown(wxTaskBarIconEvent& /*event*/)
{
    if (g_helpFrame)
        g_helpFrame->ShowAgain();
}

void mtbar::OnTrayRightDown(wxTaskBarIconEvent& /*event*/)
{
    bool quitChosen = false;
    wxMenu* menu = CreateTrayMenu(m_smallerGif, &quitChosen);
    s_openMenu = menu;
    PopupMenu(menu);
    s_openMenu = nullptr;
    delete menu;
    quitChosen = quitChosen || s_quitAfterMenu;
    s_quitAfterMenu = false;
    // Quit deletes this icon and its hidden window. wxMSW keeps the icon pushed
    // on that window as an event handler for as long as the menu runs, and we
    // are still inside the window's message here: the quit runs from the main
    // loop, after both have returned.
    if (quitChosen)
        wxTheApp->CallAfter([] { RequestQuit(); });
}

bool mtbar::QuitAfterMenu()
{
    if (!s_openMenu)
        return false;
    s_quitAfterMenu = true;
    DismissPopupMenu(*s_openMenu);
    return true;
}

std::unique_ptr<statusnotifier> CreateStatusNotifierIcon(const wxIcon& icon, trayoption smallerGif)
{
    statusnotifier_item item;
    item.id = "tarnwick";
    item.title = "Tarnwick";
    item.iconName = "tarnwick";
    // The menu of the XEmbed icon's right click.
    statusnotifier_menuitem smaller;
    smaller.label = "Smaller GIF files";
    smaller.checkable = true;
    smaller.checked = smallerGif.chosen;
    smaller.onClick = [smallerGif] { Choose(smallerGif, !smallerGif.chosen()); };
    statusnotifier_menuitem quit;
    quit.label = "Quit";
    quit.onClick = [] { RequestQuit(); };
    item.menu = {smaller, quit};
    if (icon.IsOk()) {
        wxBitmap bitmap;
        bitmap.CopyFromIcon(icon);
        const wxImage image = bitmap.ConvertToImage();
        statusnotifier_pixmap picture;
        picture.width = image.GetWidth();
        picture.height = image.GetHeight();
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const uint32_t alpha = image.HasAlpha() ? image.GetAlpha(x, y) : 255u;
                picture.argb.push_back(alpha << 24 | uint32_t(image.GetRed(x, y)) << 16 | uint32_t(image.GetGreen(x, y)) << 8 |
                                       image.GetBlue(x, y));
            }
        }
        item.pixmaps.push_back(std::move(picture));
    }
    item.onActivate = [] {
        if (g_helpFrame)
            g_helpFrame->Show(true);
    };
    return std::make_unique<statusnotifier>(std::move(item));
}
