// Where windows go on Wayland. A client cannot place its toplevels or restack
// them, and compositors draw no shadows of their own into a screencopy: what
// the X11 backend asks of a window manager is the compositor's here.
//
// Screen pixels are the global logical space times the greatest output scale.
#include "platform/gtk/window_gtk.h"
#include "platform/wayland/backend_wayland.h"
#include "platform/wayland/marks_wayland.h"

#include <gdk/gdk.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace wayland {

GdkMonitor* PrimaryMonitor()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return nullptr;
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display))
        return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

GdkRectangle GeometryOf(GdkMonitor* monitor)
{
    GdkRectangle g = {0, 0, 0, 0};
    if (monitor)
        gdk_monitor_get_geometry(monitor, &g);
    return g;
}

int ScreenPixelsPerUnit()
{
    GdkDisplay* display = gdk_display_get_default();
    int scale = 1;
    for (int i = 0, n = display ? gdk_display_get_n_monitors(display) : 0; i < n; ++i)
        scale = std::max(scale, gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, i)));
    return scale;
}

ScreenArea RootArea()
{
    GdkDisplay* display = gdk_display_get_default();
    const int n = display ? gdk_display_get_n_monitors(display) : 0;
    if (n == 0)
        return {};
    const int scale = ScreenPixelsPerUnit();
    GdkRectangle all;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, 0), &all);
    for (int i = 1; i < n; ++i) {
        GdkRectangle g;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
        gdk_rectangle_union(&all, &g, &all);
    }
    return {all.x * scale, all.y * scale, all.width * scale, all.height * scale};
}

ScreenArea PrimaryMonitorArea()
{
    const int scale = ScreenPixelsPerUnit();
    const GdkRectangle g = GeometryOf(PrimaryMonitor());
    return {g.x * scale, g.y * scale, g.width * scale, g.height * scale};
}

namespace {

// The monitor holding the point, in output pixels (GDK counts in logical units).
ScreenArea MonitorAt(int x, int y, bool workArea)
{
    GdkDisplay* display = gdk_display_get_default();
    const int scale = ScreenPixelsPerUnit();
    GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x / scale, y / scale) : nullptr;
    if (!monitor)
        return PrimaryMonitorArea();
    GdkRectangle g{};
    if (workArea)
        gdk_monitor_get_workarea(monitor, &g);
    else
        gdk_monitor_get_geometry(monitor, &g);
    return {g.x * scale, g.y * scale, g.width * scale, g.height * scale};
}

}  // namespace

void KeepOutOfCompositorEffects(wxTopLevelWindow& /*window*/) {}

ScreenArea MonitorAreaAt(int x, int y) { return MonitorAt(x, y, false); }

ScreenArea WorkAreaAt(int x, int y) { return MonitorAt(x, y, true); }

// A Wayland client picks its toplevel's size itself, and a compositor
// (KWin) need not hold it to a maximum: the size GTK asks for is kept within
// the area. The compositor places it.
void FitWithinArea(wxTopLevelWindow& window, ScreenArea area)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk || area.width <= 0 || area.height <= 0)
        return;
    const int scale = ScreenPixelsPerUnit();
    int width = 0, height = 0;
    KeepGtkWindowWithin(gtk, area.width / scale, area.height / scale, &width, &height);
}

// The compositor places toplevels; layer surfaces keep their anchors.
void PlaceClientArea(wxTopLevelWindow& /*window*/, int /*x*/, int /*y*/) {}

ScreenArea ClientAreaOnScreen(wxTopLevelWindow& window)
{
    const int scale = ScreenPixelsPerUnit();
    const wxPoint origin = window.GetScreenPosition() + window.GetClientAreaOrigin();
    const wxSize size = window.GetClientSize();
    return {origin.x * scale, origin.y * scale, size.x * scale, size.y * scale};
}

void ActivateWindow(wxTopLevelWindow& window)
{
    window.Raise();
}

void DismissPopupMenu(wxMenu& menu) { PopDownGtkMenu(menu); }

// Layer surfaces stay in their layer, below every toplevel such as a dialog.
void LowerMarkBelow(wxTopLevelWindow& /*mark*/, wxTopLevelWindow& /*window*/) {}

}  // namespace wayland
