// The tray manager announces itself by owning _NET_SYSTEM_TRAY_S<screen>.
#include "platform/tray.h"
#include "platform/x11/backend_x11.h"
#include "platform/x11/display_x11.h"

#include <string>

namespace x11 {

// Asks the X server who owns the tray selection of the default screen, for screen 0 the one named
// _NET_SYSTEM_TRAY_S0; an owner of None means no tray is there.
bool SystemTrayPresent()
{
    Display* display = XDisplayOfToolkit();
    if (!display)
        return false;
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}

bool ToolkitTrayIconShows() { return true; }

}  // namespace x11
