// The CLIPBOARD selection's owner is one of GDK's windows while it is ours.
#include "platform/x11/backend_x11.h"
#include "platform/x11/display_x11.h"

#include <gdk/gdkx.h>

namespace x11 {

bool ClipboardHeldHere()
{
    Display* display = XDisplayOfToolkit();
    if (!display)
        return false;
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    if (owner == None)
        return false;
    // GDK also knows other clients' windows it has heard of, as foreign ones.
    GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), owner);
    return window && gdk_window_get_window_type(window) != GDK_WINDOW_FOREIGN;
}

}  // namespace x11
