// Window placement and stacking through GTK, GDK and the standard hints that
// every window manager honours: override-redirect for marks, client-size
// geometry hints, centre gravity, and plain X stacking of our own marks.
#include "platform/desktop.h"
#include "platform/gtk/window_gtk.h"
#include "platform/x11/backend_x11.h"
#include "platform/x11/display_x11.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace {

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

// The window manager maps a window (and its frame) in its own time, and the
// toolkit may hold the map back until the frame's size is known.
void WaitUntilMapped(Display* display, Window xid)
{
    for (int attempt = 0; attempt < 50 && !IsMappedAndVisible(display, xid); ++attempt) {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_UI);
        usleep(20 * 1000);
    }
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



void SetCardinal(Display* display, Window xid, const char* name, long value)
{
    BeginXErrorTrap();
    XChangeProperty(display, xid, XInternAtom(display, name, False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    EndXErrorTrap();
}

void SetAtom(Display* display, Window xid, const char* name, const char* value)
{
    const Atom atom = XInternAtom(display, value, False);
    BeginXErrorTrap();
    XChangeProperty(display, xid, XInternAtom(display, name, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atom), 1);
    EndXErrorTrap();
}

// What the compositors we know read: picom (and compton) take _COMPTON_SHADOW
// from the window they paint, which for a managed window is the frame.
void DropShadow(Display* display, Window xid)
{
    SetCardinal(display, xid, "_COMPTON_SHADOW", 0);
}

gboolean MarkFrameOnMap(GtkWidget* widget, GdkEvent* /*event*/, gpointer /*data*/)
{
    Display* display = XDisplayOfToolkit();
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (display && gdk && GDK_IS_X11_WINDOW(gdk)) {
        const Window frame = TopLevelAncestor(display, GDK_WINDOW_XID(gdk));
        if (frame != GDK_WINDOW_XID(gdk))
            DropShadow(display, frame);
    }
    return FALSE;
}

std::vector<ScreenArea> Monitors(Display* display)
{
    std::vector<ScreenArea> areas;
    int count = 0;
    BeginXErrorTrap();
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    EndXErrorTrap();
    for (int i = 0; monitors && i < count; ++i)
        areas.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
    if (monitors)
        XRRFreeMonitors(monitors);
    return areas;
}

long Distance(const ScreenArea& area, int x, int y)
{
    const long dx = x < area.x ? area.x - x : x >= area.x + area.width ? x - (area.x + area.width - 1) : 0;
    const long dy = y < area.y ? area.y - y : y >= area.y + area.height ? y - (area.y + area.height - 1) : 0;
    return dx * dx + dy * dy;
}

ScreenArea Intersection(const ScreenArea& a, const ScreenArea& b)
{
    const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

// The current desktop's _NET_WORKAREA: the root less what panels reserve.
bool DesktopWorkArea(Display* display, ScreenArea* area)
{
    const Window root = DefaultRootWindow(display);
    auto cardinals = [&](const char* name, std::vector<long>* values) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        BeginXErrorTrap();
        int status = XGetWindowProperty(display, root, XInternAtom(display, name, False), 0, 1024, False, XA_CARDINAL,
                                        &type, &format, &count, &after, &data);
        EndXErrorTrap();
        if (status == Success && data && format == 32)
            values->assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data)
            XFree(data);
        return !values->empty();
    };
    std::vector<long> workarea, current;
    if (!cardinals("_NET_WORKAREA", &workarea) || workarea.size() < 4)
        return false;
    size_t desktop = cardinals("_NET_CURRENT_DESKTOP", &current) ? static_cast<size_t>(current[0]) : 0;
    if (desktop * 4 + 4 > workarea.size())
        desktop = 0;
    const long* w = &workarea[desktop * 4];
    *area = {static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2]), static_cast<int>(w[3])};
    return area->width > 0 && area->height > 0;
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
    Display* display = XDisplayOfToolkit();
    GdkWindow* gdk = GdkWindowOf(window);
    if (!display || !gdk)
        return;
    const Window xid = GDK_WINDOW_XID(gdk);
    // No shadow, and a window type that compositors give no shadow or
    // animation (a drag icon): a mark only shows where it is.
    DropShadow(display, xid);
    SetAtom(display, xid, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DND");
    // The overlay is see-through only while composited: a compositor must not
    // unredirect it for covering the whole screen (2: keep compositing).
    if (!withAlpha)
        SetCardinal(display, xid, "_NET_WM_BYPASS_COMPOSITOR", 2);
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

void SetOpacityBeforeShow(wxTopLevelWindow& window, unsigned char alpha)
{
    GtkWidget* widget = GTK_WIDGET(GtkWindowOf(window));
    if (!widget || gtk_widget_get_mapped(widget))
        return;
    // The toolkit made the X window (without an alpha channel) when it made
    // the frame; the alpha visual takes only on a window made again.
    if (gtk_widget_get_realized(widget))
        gtk_widget_unrealize(widget);
    window.SetTransparent(alpha);
}

// The X server shows a mark's drawing as it is done; a compositing manager
// draws no closing animation for override-redirect windows.
void WaitUntilMarkPresented(wxTopLevelWindow& window)
{
    window.Update();
}

void StackMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window)
{
    Display* display = XDisplayOfToolkit();
    GdkWindow* markGdk = GdkWindowOf(mark);
    GdkWindow* windowGdk = GdkWindowOf(window);
    if (!display || !markGdk || !windowGdk || !mark.IsShown() || !window.IsShown())
        return;
    const Window xid = GDK_WINDOW_XID(windowGdk);
    WaitUntilMapped(display, xid);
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
    if (GtkWindow* gtk = GtkWindowOf(window))
        SetGtkClientAreaSize(gtk, width, height, fixed);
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

void KeepOutOfCompositorEffects(wxTopLevelWindow& window)
{
    Display* display = XDisplayOfToolkit();
    GdkWindow* gdk = GdkWindowOf(window);
    if (!display || !gdk)
        return;
    const Window xid = GDK_WINDOW_XID(gdk);
    DropShadow(display, xid);
    // The frame the window manager puts around it is the window a compositor
    // paints (and shadows): it gets the same mark once it exists.
    gtk_widget_add_events(window.GetHandle(), GDK_STRUCTURE_MASK);
    g_signal_connect(window.GetHandle(), "map-event", G_CALLBACK(MarkFrameOnMap), nullptr);
}

ScreenArea MonitorAreaAt(int x, int y)
{
    Display* display = XDisplayOfToolkit();
    if (!display)
        return {};
    const std::vector<ScreenArea> monitors = Monitors(display);
    if (monitors.empty())
        return RootArea();
    return *std::min_element(monitors.begin(), monitors.end(), [&](const ScreenArea& a, const ScreenArea& b) {
        return Distance(a, x, y) < Distance(b, x, y);
    });
}

ScreenArea WorkAreaAt(int x, int y)
{
    Display* display = XDisplayOfToolkit();
    const ScreenArea monitor = MonitorAreaAt(x, y);
    ScreenArea desktop;
    if (!display || !DesktopWorkArea(display, &desktop))
        return monitor;
    // One rectangle for the whole root: on this monitor it is the overlap.
    const ScreenArea both = Intersection(monitor, desktop);
    return both.width > 0 ? both : monitor;
}

namespace {

// The frame the window manager draws around the client area, in screen
// pixels (_NET_FRAME_EXTENTS: left, right, top, bottom); false before it says.
bool FrameExtents(GtkWindow* gtk, long extents[4])
{
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
    if (!gdk || !GDK_IS_X11_WINDOW(gdk))
        return false;
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    GdkDisplay* gdkDisplay = gdk_window_get_display(gdk);
    gdk_x11_display_error_trap_push(gdkDisplay);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, "_NET_FRAME_EXTENTS", False),
                                         0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success;
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    const bool ok = read && data && type == XA_CARDINAL && format == 32 && count == 4;
    if (ok)
        for (int i = 0; i < 4; ++i)
            extents[i] = reinterpret_cast<long*>(data)[i];
    if (data)
        XFree(data);
    return ok;
}

const char* const FIT_AREA = "tarnwick-fit-area";

// Once the frame is known: the whole window, frame included, within the
// area it was fitted to, centred there. Then the window is the user's again.
gboolean OnFrameKnown(GtkWidget* widget, GdkEvent*, gpointer)
{
    GtkWindow* gtk = GTK_WINDOW(widget);
    auto* area = static_cast<ScreenArea*>(g_object_get_data(G_OBJECT(gtk), FIT_AREA));
    long frame[4];
    if (!area || !gtk_widget_get_mapped(widget) || !FrameExtents(gtk, frame))
        return FALSE;
    const ScreenArea within = *area;
    g_signal_handlers_disconnect_by_func(gtk, reinterpret_cast<gpointer>(OnFrameKnown), nullptr);
    g_object_set_data(G_OBJECT(gtk), FIT_AREA, nullptr);
    const int scale = ScreenPixelsPerUnit();
    int x = 0, y = 0, width = 0, height = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    gtk_window_get_size(gtk, &width, &height);
    const int left = x * scale - frame[0], top = y * scale - frame[2];
    const int right = (x + width) * scale + frame[1], bottom = (y + height) * scale + frame[3];
    if (left >= within.x && top >= within.y && right <= within.x + within.width && bottom <= within.y + within.height)
        return FALSE;
    const int roomWidth = within.width - frame[0] - frame[1], roomHeight = within.height - frame[2] - frame[3];
    GdkGeometry geometry = {};
    geometry.max_width = std::max(roomWidth / scale, 1);
    geometry.max_height = std::max(roomHeight / scale, 1);
    geometry.min_width = std::min(200, geometry.max_width);
    geometry.min_height = std::min(150, geometry.max_height);
    gtk_window_set_geometry_hints(gtk, nullptr, &geometry, GdkWindowHints(GDK_HINT_MAX_SIZE | GDK_HINT_MIN_SIZE));
    width = std::min(width, geometry.max_width);
    height = std::min(height, geometry.max_height);
    gtk_window_resize(gtk, width, height);
    // Static gravity: the place is the client area's.
    gtk_window_set_gravity(gtk, GDK_GRAVITY_STATIC);
    gtk_window_move(gtk, (within.x + frame[0] + (roomWidth - width * scale) / 2) / scale,
                    (within.y + frame[2] + (roomHeight - height * scale) / 2) / scale);
    return FALSE;
}

}  // namespace

void FitWithinArea(wxTopLevelWindow& window, ScreenArea area)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk || area.width <= 0 || area.height <= 0)
        return;
    const int scale = ScreenPixelsPerUnit();
    // Once the window manager has said what frame it draws
    // (_NET_FRAME_EXTENTS), the real frame is fitted.
    int width = 0, height = 0;
    KeepGtkWindowWithin(gtk, area.width / scale, area.height / scale, &width, &height);
    gtk_window_set_position(gtk, GTK_WIN_POS_NONE);
    gtk_window_set_gravity(gtk, GDK_GRAVITY_CENTER);
    gtk_window_move(gtk, (area.x + area.width / 2) / scale - width / 2, (area.y + area.height / 2) / scale - height / 2);
    g_signal_handlers_disconnect_by_func(gtk, reinterpret_cast<gpointer>(OnFrameKnown), nullptr);
    g_object_set_data_full(G_OBJECT(gtk), FIT_AREA, new ScreenArea(area),
                           [](gpointer data) { delete static_cast<ScreenArea*>(data); });
    gtk_widget_add_events(GTK_WIDGET(gtk), GDK_PROPERTY_CHANGE_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(gtk, "map-event", G_CALLBACK(OnFrameKnown), nullptr);
    g_signal_connect(gtk, "configure-event", G_CALLBACK(OnFrameKnown), nullptr);
    g_signal_connect(gtk, "property-notify-event", G_CALLBACK(OnFrameKnown), nullptr);
}

void PlaceClientArea(wxTopLevelWindow& window, int x, int y)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk)
        return;
    const int scale = ScreenPixelsPerUnit();
    // Static gravity: the position is the client area's, whatever the frame.
    gtk_window_set_gravity(gtk, GDK_GRAVITY_STATIC);
    // Through the toolkit, which moves the window to its own idea of the
    // place again when showing it.
    window.Move(x / scale, y / scale);
    gtk_window_move(gtk, x / scale, y / scale);
}

void ActivateWindow(wxTopLevelWindow& window)
{
    Display* display = XDisplayOfToolkit();
    GdkWindow* gdk = GdkWindowOf(window);
    if (!display || !gdk)
        return;
    const Window xid = GDK_WINDOW_XID(gdk);
    WaitUntilMapped(display, xid);
    // Source 2 (a pager or task bar): window managers honour it even where
    // they refuse an application focusing itself.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = static_cast<long>(gdk_x11_get_server_time(gdk));
    BeginXErrorTrap();
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    EndXErrorTrap();
    gdk_window_raise(gdk);
}

void DismissPopupMenu(wxMenu& menu) { PopDownGtkMenu(menu); }

void LowerMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window)
{
    Display* display = XDisplayOfToolkit();
    GdkWindow* markGdk = GdkWindowOf(mark);
    GdkWindow* windowGdk = GdkWindowOf(window);
    if (!display || !markGdk || !windowGdk || !mark.IsShown())
        return;
    const Window xid = GDK_WINDOW_XID(windowGdk);
    WaitUntilMapped(display, xid);
    if (IsMappedAndVisible(display, xid))
        Restack(display, GDK_WINDOW_XID(markGdk), TopLevelAncestor(display, xid));
}

ScreenArea ClientAreaOnScreen(wxTopLevelWindow& window)
{
    Display* display = XDisplayOfToolkit();
    GdkWindow* gdk = GdkWindowOf(window);
    if (!display || !gdk)
        return {};
    // Asked of the server: the toolkit's idea of a framed window's place is
    // the frame's, and may lag behind the window manager.
    const Window xid = GDK_WINDOW_XID(gdk);
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0, y = 0;
    BeginXErrorTrap();
    const bool ok = XGetWindowAttributes(display, xid, &attributes) &&
                    XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    const int error = EndXErrorTrap();
    if (!ok || error)
        return {};
    return {x, y, attributes.width, attributes.height};
}

}  // namespace x11
