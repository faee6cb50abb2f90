// Window placement and stacking through GTK, GDK and the standard hints that
// every window manager honours: override-redirect for marks, client-size
// geometry hints, centre gravity, and plain X stacking of our own marks.
#include "platform/desktop.h"
#include "platform/x11/backend_x11.h"
#include "platform/x11/display_x11.h"

#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

#include <unistd.h>

namespace {

GtkWindow* GtkWindowOf(wxTopLevelWindow& window)
{
    GtkWidget* widget = window.GetHandle();
    return widget && GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
}

// The window's GdkWindow, made first if need be; null off X11.
GdkWindow* GdkWindowOf(wxTopLevelWindow& window)
{
    GtkWidget* widget = window.GetHandle();
    if (!widget)
        return nullptr;
    gtk_widget_realize(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    return gdk && GDK_IS_X11_WINDOW(gdk) ? gdk : nullptr;
}

// The child of the root that holds xid: the window manager's frame around a
// managed window, or the window itself.
Window TopLevelAncestor(Display* display, Window xid)
{
    Window current = xid;
    for (int depth = 0; depth < 32; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return current;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return current;
        current = parent;
    }
    return current;
}

bool IsMappedAndVisible(Display* display, Window xid)
{
    XWindowAttributes attributes;
    BeginXErrorTrap();
    Status ok = XGetWindowAttributes(display, xid, &attributes);
    int error = EndXErrorTrap();
    return ok && !error && attributes.map_state == IsViewable;
}

// Shapes the mark (drawing and input) to its whole area less the frame's.
void CutHoleForFrame(Display* display, Window mark, Window frame)
{
    BeginXErrorTrap();
    XWindowAttributes markArea, frameArea;
    bool ok = XGetWindowAttributes(display, mark, &markArea) && XGetWindowAttributes(display, frame, &frameArea);
    int error = EndXErrorTrap();
    if (!ok || error)
        return;
    // Both are children of the root: their positions share one origin.
    XRectangle whole = {0, 0, static_cast<unsigned short>(markArea.width), static_cast<unsigned short>(markArea.height)};
    XRectangle hole = {static_cast<short>(frameArea.x - markArea.x), static_cast<short>(frameArea.y - markArea.y),
                       static_cast<unsigned short>(frameArea.width + 2 * frameArea.border_width),
                       static_cast<unsigned short>(frameArea.height + 2 * frameArea.border_width)};
    // A new shape makes the server expose the mark, and the repaint would
    // wipe the rubber band drawn into it: reshape only when the frame moved.
    static Window lastMark = 0;
    static XRectangle lastHole = {};
    if (mark == lastMark && hole.x == lastHole.x && hole.y == lastHole.y && hole.width == lastHole.width &&
        hole.height == lastHole.height)
        return;
    lastMark = mark;
    lastHole = hole;
    BeginXErrorTrap();
    for (int kind : {ShapeBounding, ShapeInput}) {
        XShapeCombineRectangles(display, mark, kind, 0, 0, &whole, 1, ShapeSet, Unsorted);
        XShapeCombineRectangles(display, mark, kind, 0, 0, &hole, 1, ShapeSubtract, Unsorted);
    }
    EndXErrorTrap();
}

// Whether mark lies directly below frame among the root's children.
bool IsDirectlyBelow(Display* display, Window mark, Window frame)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return true;
    bool below = false;
    for (unsigned i = 0; i + 1 < count; ++i)  // bottom to top
        if (children[i] == mark) {
            below = children[i + 1] == frame;
            break;
        }
    if (children)
        XFree(children);
    return below;
}

void Restack(Display* display, Window mark, Window frame)
{
    XWindowChanges changes;
    changes.sibling = frame;
    changes.stack_mode = Below;
    // A mark is override-redirect: the server restacks it at once, no window
    // manager in between.
    BeginXErrorTrap();
    XConfigureWindow(display, mark, CWSibling | CWStackMode, &changes);
    EndXErrorTrap();
}

// The pair kept in order: some window managers restack all their windows
// together now and then (KWin), which buries the mark under all of them.
struct StackWatch {
    Window mark = 0;
    Window window = 0;
    bool pending = false;
    gint64 since = 0;  // a few restacks a second at most: never a fight without end
    int restacks = 0;
};
StackWatch g_watch;

gboolean CheckStacking(gpointer /*data*/)
{
    g_watch.pending = false;
    Display* display = XDisplayOfToolkit();
    if (!display || !g_watch.mark || !IsMappedAndVisible(display, g_watch.mark) ||
        !IsMappedAndVisible(display, g_watch.window))
        return G_SOURCE_REMOVE;
    const Window frame = TopLevelAncestor(display, g_watch.window);
    if (IsDirectlyBelow(display, g_watch.mark, frame))
        return G_SOURCE_REMOVE;
    const gint64 now = g_get_monotonic_time();
    if (now - g_watch.since > G_USEC_PER_SEC) {
        g_watch.since = now;
        g_watch.restacks = 0;
    }
    if (++g_watch.restacks <= 5)
        Restack(display, g_watch.mark, frame);
    return G_SOURCE_REMOVE;
}

GdkFilterReturn WatchRoot(GdkXEvent* xevent, GdkEvent* /*event*/, gpointer /*data*/)
{
    const auto* e = static_cast<const XEvent*>(xevent);
    if ((e->type == ConfigureNotify || e->type == MapNotify) && g_watch.mark && !g_watch.pending) {
        g_watch.pending = true;
        g_idle_add(CheckStacking, nullptr);
    }
    return GDK_FILTER_CONTINUE;
}

void WatchStacking(Display* display, Window mark, Window window)
{
    static bool installed = false;
    g_watch.mark = mark;
    g_watch.window = window;
    if (installed)
        return;
    installed = true;
    // Added to what GDK already asks of the root, never in its place.
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    BeginXErrorTrap();
    if (XGetWindowAttributes(display, root, &attributes))
        XSelectInput(display, root, attributes.your_event_mask | SubstructureNotifyMask);
    EndXErrorTrap();
    gdk_window_add_filter(gdk_get_default_root_window(), WatchRoot, nullptr);
}

}  // namespace

namespace x11 {

int ScreenPixelsPerUnit()
{
    GdkWindow* root = gdk_get_default_root_window();
    int scale = root ? gdk_window_get_scale_factor(root) : 1;
    return scale > 0 ? scale : 1;
}

ScreenArea RootArea()
{
    Display* display = XDisplayOfToolkit();
    if (!display)
        return {};
    int screen = DefaultScreen(display);
    return {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

ScreenArea PrimaryMonitorArea()
{
    // RandR's monitors, as window managers see them: GDK leaves out a monitor
    // that names no output (xrandr --setmonitor ... none).
    Display* display = XDisplayOfToolkit();
    if (!display)
        return {};
    int count = 0;
    BeginXErrorTrap();
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    EndXErrorTrap();
    ScreenArea area = RootArea();
    if (monitors && count > 0) {
        const XRRMonitorInfo* chosen = &monitors[0];
        for (int i = 0; i < count; ++i)
            if (monitors[i].primary)
                chosen = &monitors[i];
        area = {chosen->x, chosen->y, chosen->width, chosen->height};
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    return area;
}

void MakeScreenMark(wxTopLevelWindow& window, bool withAlpha)
{
    GtkWidget* widget = window.GetHandle();
    // Compositors draw no drop shadow under a window with an alpha channel;
    // a shadow around the ring would darken the region inside it. (The
    // overlay keeps an opaque visual: the band is drawn into it with XOR.)
    if (withAlpha && widget && !gtk_widget_get_realized(widget))
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
            gtk_widget_set_visual(widget, visual);
    if (GdkWindow* gdk = GdkWindowOf(window)) {
        gdk_window_set_override_redirect(gdk, TRUE);
        // A compositor decides on a drop shadow when it first sees a window,
        // and shadows only unshaped ones: a shadow would darken the region
        // inside the ring. So the mark is shaped from the start (to more than
        // its whole area, until its real shape is set).
        if (Display* display = XDisplayOfToolkit()) {
            XRectangle everything = {0, 0, 32767, 32767};
            BeginXErrorTrap();
            XShapeCombineRectangles(display, GDK_WINDOW_XID(gdk), ShapeBounding, 0, 0, &everything, 1, ShapeSet, Unsorted);
            EndXErrorTrap();
        }
    }
    // GTK declares a toplevel's whole rectangle opaque (_NET_WM_OPAQUE_REGION);
    // a compositor then leaves stale pixels inside a shaped ring and under a
    // see-through overlay. A window that paints itself declares nothing.
    if (widget && withAlpha)
        gtk_widget_set_app_paintable(widget, TRUE);
    if (GtkWindow* gtk = GtkWindowOf(window)) {
        gtk_window_set_accept_focus(gtk, FALSE);
        gtk_window_set_focus_on_map(gtk, FALSE);
    }
}

void SetScreenMarkOpacity(wxTopLevelWindow& window, unsigned char alpha)
{
    if (GdkWindow* gdk = GdkWindowOf(window))
        gdk_window_set_opacity(gdk, alpha / 255.0);
}

void ShowScreenMark(wxTopLevelWindow& window)
{
    window.Show(true);
    // Show does nothing to a window already shown; a mark must come to the top.
    if (GdkWindow* gdk = GdkWindowOf(window))
        gdk_window_raise(gdk);
}

void StackMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window)
{
    Display* display = XDisplayOfToolkit();
    GdkWindow* markGdk = GdkWindowOf(mark);
    GdkWindow* windowGdk = GdkWindowOf(window);
    if (!display || !markGdk || !windowGdk || !mark.IsShown() || !window.IsShown())
        return;
    const Window xid = GDK_WINDOW_XID(windowGdk);
    // The window manager maps a window (and its frame) in its own time, and
    // the toolkit may hold the map back until the frame's size is known.
    for (int attempt = 0; attempt < 50 && !IsMappedAndVisible(display, xid); ++attempt) {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_UI);
        usleep(20 * 1000);
    }
    const Window markXid = GDK_WINDOW_XID(markGdk);
    const Window frame = TopLevelAncestor(display, xid);
    Restack(display, markXid, frame);
    WatchStacking(display, markXid, xid);
    // Some window managers restack their frames over whatever they do not
    // manage: the mark also leaves out the frame's rectangle, so the window
    // shows and takes clicks there whatever the stacking order.
    CutHoleForFrame(display, markXid, frame);
}

void KeepAboveMarks(wxTopLevelWindow& /*window*/)
{
    // A managed window: StackMarkBelow restacks the marks under its frame.
}

void SetClientAreaSize(wxTopLevelWindow& window, int width, int height, bool fixed)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk)
        return;
    // GTK's geometry hints and sizes are the client area's; the window manager
    // adds its frame around them. Fixed hints also stop any later shrinking
    // to make room for a frame.
    if (fixed) {
        GdkGeometry geometry = {};
        geometry.min_width = geometry.max_width = width;
        geometry.min_height = geometry.max_height = height;
        gtk_window_set_geometry_hints(gtk, nullptr, &geometry, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_resize(gtk, width, height);
}

void CentreOnPrimaryMonitor(wxTopLevelWindow& window)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk)
        return;
    const int scale = ScreenPixelsPerUnit();
    const ScreenArea monitor = PrimaryMonitorArea();
    int width = 0, height = 0;
    gtk_window_get_size(gtk, &width, &height);
    // Centre gravity: the window manager puts the centre of the frame where
    // the centre of the client would be, whatever the frame's size.
    gtk_window_set_gravity(gtk, GDK_GRAVITY_CENTER);
    gtk_window_move(gtk, (monitor.x + monitor.width / 2) / scale - width / 2,
                    (monitor.y + monitor.height / 2) / scale - height / 2);
}

}  // namespace x11
