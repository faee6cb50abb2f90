// What GDK needs before the toolkit starts and at exit.
#include "platform/session.h"

#include <gdk/gdk.h>

void PrepareWindowingSystem()
{
    gdk_set_allowed_backends("x11");
}

void FlushWindowingSystem()
{
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
}
