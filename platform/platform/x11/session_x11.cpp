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

std::string Key()
{
    return DisplayKey(DisplayName().c_str());
}

void Flush()
{
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
}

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

// GDK sets its handler when it opens the display: ours replaces it afterwards.
void WatchDisplayLoss(void (*onLost)())
{
    g_onDisplayLost = onLost;
    XSetIOErrorHandler(OnDisplayLost);
}

}  // namespace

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

    backend.name = "x11";
    backend.displayKey = Key;
    backend.flush = Flush;
    backend.watchDisplayLoss = WatchDisplayLoss;
    backend.createScreenGrabber = CreateScreenGrabber;
    backend.waitForScreenToSettle = WaitForScreenToSettle;
    backend.queryCursorImage = QueryCursorImage;
    backend.registerGlobalHotKey = RegisterGlobalHotKey;
    backend.unregisterGlobalHotKey = UnregisterGlobalHotKey;
    backend.systemTrayPresent = SystemTrayPresent;
    backend.clipboardHeldHere = ClipboardHeldHere;
    backend.toggleScreenBand = XorScreenRectangle;
    backend.overlayPaintsBand = false;
    backend.screenPixelsPerUnit = ScreenPixelsPerUnit;
    backend.rootArea = RootArea;
    backend.primaryMonitorArea = PrimaryMonitorArea;
    backend.makeScreenMark = MakeScreenMark;
    backend.setScreenMarkOpacity = SetScreenMarkOpacity;
    backend.showScreenMark = ShowScreenMark;
    backend.stackMarkBelow = StackMarkBelow;
    backend.keepAboveMarks = KeepAboveMarks;
    backend.setClientAreaSize = SetClientAreaSize;
    backend.centreOnPrimaryMonitor = CentreOnPrimaryMonitor;
    backend.keepOutOfCompositorEffects = KeepOutOfCompositorEffects;
    backend.monitorAreaAt = MonitorAreaAt;
    backend.workAreaAt = WorkAreaAt;
    backend.fitWithinArea = FitWithinArea;
    backend.placeClientArea = PlaceClientArea;
    backend.activateWindow = ActivateWindow;
    backend.clientAreaOnScreen = ClientAreaOnScreen;
    backend.lowerMarkBelow = LowerMarkBelow;
    return true;
}

}  // namespace x11
