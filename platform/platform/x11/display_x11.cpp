// The program's single X connection is GDK's.
#include "platform/x11/display_x11.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

// Gives the X code GDK's own connection, checking the display type first because the Xlib cast
// holds only for X11; each trap push needs its pop.
Display* XDisplayOfToolkit()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

void BeginXErrorTrap()
{
    gdk_x11_display_error_trap_push(gdk_display_get_default());
}

int EndXErrorTrap()
{
    return gdk_x11_display_error_trap_pop(gdk_display_get_default());
}
