// The X11 backend: GDK on X11, connected before the toolkit starts.
#include "platform/display_backend.h"
#include "platform/posix/instance_posix.h"
#include "platform/x11/backend_x11.h"

#include <gdk/gdk.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace x11 {

namespace {

std::string DisplayName()
{
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

}  // namespace

std::string SessionDisplayKey()
{
    return DisplayKey(DisplayName().c_str());
}

void FlushWindowingSystem()
{
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
}

namespace {

void (*g_onDisplayLost)() = nullptr;

// Xlib ends the process once this returns; GDK's own handler would _exit at once.
int OnDisplayLost(Display* /*display*/)
{
    static bool running = false;
    if (g_onDisplayLost && !running) {
        running = true;
        g_onDisplayLost();
    }
    std::fputs("tarnwick: the connection to the X display was lost\n", stderr);
    std::_Exit(1);
}

}  // namespace

// GDK sets its handler when it opens the display: ours replaces it afterwards.
void WatchDisplayLoss(void (*onLost)())
{
    g_onDisplayLost = onLost;
    XSetIOErrorHandler(OnDisplayLost);
}

// Grabs read the screen as it is; the X server has no desktop that binds keys
// for us; the band is drawn on the screen, not in the overlay; GTK's clipboard
// serves every type of an offer.
bool GrabsWaitForNewFrame() { return false; }
bool DesktopBindsHotKeys() { return false; }
bool OverlayPaintsBand() { return false; }
bool OverlayShowsStillPicture() { return false; }
ClipboardOffer OfferOnClipboard(const std::vector<std::string>&, ClipboardBytes, std::string*)
{
    return ClipboardOffer::USE_TOOLKIT;
}

bool Connect(DisplayBackend& backend, std::string* reason)
{
    const std::string name = DisplayName();
    Display* connection = XOpenDisplay(nullptr);
    if (!connection) {
        *reason = name.empty() ? "no X display to run on (DISPLAY is not set)"
                               : "cannot open the X display '" + name + "' (is the X server running?)";
        return false;
    }
    XCloseDisplay(connection);
    // Grabs, the hot key and the shaped ring are X11 features: GDK must not
    // pick another backend (under Wayland the program then runs on XWayland).
    gdk_set_allowed_backends("x11");

    FillDisplayBackend(backend, "x11");
    return true;
}

}  // namespace x11
