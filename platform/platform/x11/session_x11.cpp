// What GDK needs before the toolkit starts and at exit.
#include "platform/session.h"

#include <gdk/gdk.h>
#include <X11/Xlib.h>

#include <cstdlib>

void PrepareWindowingSystem()
{
    gdk_set_allowed_backends("x11");
}

void FlushWindowingSystem()
{
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
}

bool CanOpenDisplay(std::string* name)
{
    const char* display = std::getenv("DISPLAY");
    *name = display ? display : "";
    Display* connection = XOpenDisplay(nullptr);
    if (!connection)
        return false;
    XCloseDisplay(connection);
    return true;
}
