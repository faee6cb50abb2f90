// The program's windows on a wlroots compositor. No client places, stacks or
// shapes its windows on Wayland, so the marks (the overlay and the ring) and
// the control window become layer-shell surfaces (gtk-layer-shell), made so
// before GTK first shows them:
//   - the overlay: the overlay layer, anchored to every edge of one output,
//     with a plain GTK window of the same kind on each other output (a layer
//     surface lies on one output), all painted with the tint and the band
//     and handing their pointer events to the toolkit's window;
//   - the ring: the overlay layer on the output that holds the region,
//     placed by margins, painted as its outline only (no window shapes exist
//     here), taking no input;
//   - the control window: the top layer, centred on the output the
//     compositor chooses (sway: the focused one), with the overlay's input
//     region leaving its place free.
// Without layer-shell (GNOME) the overlay is a fullscreen toplevel that shows
// a still picture of the screen, the control window its transient child (kept
// above it, as a dialog is), and the ring is not shown: no client can place
// a window there.
// Screen pixels are the global logical space times the greatest output scale.
#include "platform/gtk/window_gtk.h"
#include "platform/wayland/backend_wayland.h"
#include "platform/wayland/kwinscreenshot_wayland.h"

#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace wayland {

namespace {

const char* const OPACITY_KEY = "tarnwick-opacity";
// Set on marks made without layer-shell: 1 the overlay, 2 the ring.
const char* const MARK_KEY = "tarnwick-mark";
const int OVERLAY_MARK = 1;
const int RING_MARK = 2;

bool g_layerShell = true;

int MarkKind(GtkWindow* window)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), MARK_KEY));
}

const char* const MONITOR_KEY = "tarnwick-monitor";

// A band outline in screen pixels, normalised.
struct band_outline {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The overlay's surfaces and what they show.
struct overlay_surfaces {
    GtkWindow* main = nullptr;         // the toolkit's window, on one output
    GtkWidget* pointerTarget = nullptr;  // the toolkit's widget that takes the mouse
    std::vector<GtkWidget*> others;    // one per other output, while shown
    bool showingBand = false;
    band_outline band;
    int toggles = 0;
    GtkWindow* control = nullptr;      // whose place the overlay's input leaves free
    guint holeRetry = 0;
    int holeRetries = 0;
    bool forwarding = false;           // an event handed on from another output
};

overlay_surfaces g_overlay;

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

GdkRectangle PrimaryGeometry()
{
    return GeometryOf(PrimaryMonitor());
}

bool IsMonitor(GdkMonitor* monitor)
{
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0, n = display ? gdk_display_get_n_monitors(display) : 0; i < n; ++i)
        if (gdk_display_get_monitor(display, i) == monitor)
            return true;
    return false;
}

// The output an overlay surface covers (the primary one when it has gone).
GdkMonitor* SurfaceMonitor(GtkWidget* widget)
{
    auto* monitor = static_cast<GdkMonitor*>(g_object_get_data(G_OBJECT(widget), MONITOR_KEY));
    return monitor && IsMonitor(monitor) ? monitor : PrimaryMonitor();
}

// Turns window into a layer surface; false (and a line on stderr) when GTK
// has made its surface already, as gtk-layer-shell cannot change it then.
const char* const ROLE_KEY = "tarnwick-layer-role";

// KWin takes a layer surface's namespace as its kind, and puts a fullscreen
// window above even the overlay layer; an on-screen display comes above that.
const char* NamespaceFor(const char* name)
{
    static const bool kwin = KWinOnBus();
    return kwin ? "on-screen-display" : name;
}

void SetLayerRole(GtkWindow* window, const char* name)
{
    gtk_layer_set_namespace(window, NamespaceFor(name));
    g_object_set_data(G_OBJECT(window), ROLE_KEY, const_cast<char*>(name));
}

bool MakeLayerSurface(GtkWindow* window, GtkLayerShellLayer layer, const char* name)
{
    if (gtk_widget_get_realized(GTK_WIDGET(window))) {
        std::fprintf(stderr, "tarnwick: the %s window was shown before it could be placed\n", name);
        return false;
    }
    gtk_layer_init_for_window(window);
    SetLayerRole(window, name);
    gtk_layer_set_layer(window, layer);
    if (GdkMonitor* monitor = PrimaryMonitor())
        gtk_layer_set_monitor(window, monitor);
    // Placed against the output's edges, not beside a panel.
    gtk_layer_set_exclusive_zone(window, -1);
    return true;
}

void UseAlphaVisual(GtkWindow* window)
{
    GtkWidget* widget = GTK_WIDGET(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
        gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
}

void SetInputRegion(GtkWidget* widget, cairo_region_t* region)
{
    if (GdkWindow* gdk = gtk_widget_get_window(widget))
        gdk_window_input_shape_combine_region(gdk, region, 0, 0);
    else
        gtk_widget_input_shape_combine_region(widget, region);
}

// The overlay's tint (the toolkit's window holds the opacity), under the band.
gboolean OnOverlayDraw(GtkWidget* /*widget*/, cairo_t* cr, gpointer)
{
    const int alpha = g_overlay.main ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(g_overlay.main), OPACITY_KEY)) : 0;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, (alpha > 0 ? alpha - 1 : 255) / 255.0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

// The band's part on this surface's output, over what the toolkit drew: one
// output pixel wide, light with dark dashes so that it shows on any picture.
gboolean OnBandDraw(GtkWidget* widget, cairo_t* cr, gpointer)
{
    if (!g_overlay.showingBand)
        return FALSE;
    const band_outline& b = g_overlay.band;
    const double scale = ScreenPixelsPerUnit();
    const GdkRectangle g = GeometryOf(SurfaceMonitor(widget));
    const double unit = 1.0 / std::max(1, gtk_widget_get_scale_factor(widget));
    // The outline's first and last pixels, in this surface's logical units.
    const double left = b.x / scale - g.x, top = b.y / scale - g.y;
    const double right = (b.x + b.width - 1) / scale - g.x, bottom = (b.y + b.height - 1) / scale - g.y;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_line_width(cr, unit);
    cairo_rectangle(cr, left + unit / 2, top + unit / 2, right - left, bottom - top);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_stroke_preserve(cr);
    const double dash = 4 * unit;
    cairo_set_dash(cr, &dash, 1, 0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
    cairo_restore(cr);
    return FALSE;
}

void RedrawOverlay()
{
    if (g_overlay.main)
        gtk_widget_queue_draw(GTK_WIDGET(g_overlay.main));
    for (GtkWidget* other : g_overlay.others)
        gtk_widget_queue_draw(other);
}

// Where a layer surface without anchors starts on its output, as wlroots
// compositors (sway) centre it: half the output less half the surface, each
// rounded down.
int CentredAt(int output, int surface)
{
    return output / 2 - surface / 2;
}

// The event's pointer position fields, where it has one.
bool PointerFields(GdkEvent* event, double** x, double** y, double** rootX, double** rootY)
{
    switch (event->type) {
    case GDK_MOTION_NOTIFY:
        *x = &event->motion.x, *y = &event->motion.y, *rootX = &event->motion.x_root, *rootY = &event->motion.y_root;
        return true;
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
        *x = &event->button.x, *y = &event->button.y, *rootX = &event->button.x_root, *rootY = &event->button.y_root;
        return true;
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
        *x = &event->crossing.x, *y = &event->crossing.y, *rootX = &event->crossing.x_root, *rootY = &event->crossing.y_root;
        return true;
    case GDK_SCROLL:
        *x = &event->scroll.x, *y = &event->scroll.y, *rootX = &event->scroll.x_root, *rootY = &event->scroll.y_root;
        return true;
    default:
        return false;
    }
}

// The toolkit counts a Wayland surface's origin as 0,0: its pointer
// positions become global logical ones here, before it sees them.
gboolean OnMainPointer(GtkWidget* widget, GdkEvent* event, gpointer)
{
    double *x, *y, *rootX, *rootY;
    if (g_overlay.forwarding || event->any.window != gtk_widget_get_window(widget) ||
        !PointerFields(event, &x, &y, &rootX, &rootY))
        return FALSE;
    const GdkRectangle g = GeometryOf(SurfaceMonitor(GTK_WIDGET(g_overlay.main)));
    *x += g.x;
    *y += g.y;
    *rootX = *x;
    *rootY = *y;
    return FALSE;
}

// The toolkit asks for motion hints; with them GDK held the motion back once
// a drag had left the surface for another output (sway 1.7): whole motion
// events instead.
void TakeWholeMotion(GtkWidget* widget, gpointer)
{
    if (GdkWindow* window = gtk_widget_get_window(widget))
        gdk_window_set_events(window, GdkEventMask(gdk_window_get_events(window) & ~GDK_POINTER_MOTION_HINT_MASK));
}

// The pointer on another output's surface goes to the toolkit's window, at
// the global position.
gboolean OnOtherPointer(GtkWidget* widget, GdkEvent* event, gpointer)
{
    GtkWidget* target = g_overlay.pointerTarget;
    GdkWindow* targetWindow = target ? gtk_widget_get_window(target) : nullptr;
    double *x, *y, *rootX, *rootY;
    if (!targetWindow || !PointerFields(event, &x, &y, &rootX, &rootY) || event->type == GDK_ENTER_NOTIFY ||
        event->type == GDK_LEAVE_NOTIFY)
        return FALSE;
    GdkEvent* copy = gdk_event_copy(event);
    PointerFields(copy, &x, &y, &rootX, &rootY);
    const GdkRectangle g = GeometryOf(SurfaceMonitor(widget));
    int originX = 0, originY = 0;
    gdk_window_get_origin(targetWindow, &originX, &originY);
    *rootX = *x + g.x;
    *rootY = *y + g.y;
    *x = *rootX - originX;
    *y = *rootY - originY;
    g_object_unref(copy->any.window);
    copy->any.window = GDK_WINDOW(g_object_ref(targetWindow));
    g_overlay.forwarding = true;
    gtk_widget_event(target, copy);
    g_overlay.forwarding = false;
    gdk_event_free(copy);
    return TRUE;
}

// The overlay's input leaves the control window's place free, on the output
// that shows it (known once the compositor has told GTK where it went).
void ApplyInputHoles()
{
    if (!g_overlay.main || !gtk_widget_get_mapped(GTK_WIDGET(g_overlay.main)))
        return;
    GtkWindow* control = g_overlay.control;
    GdkWindow* controlWindow = control && gtk_widget_get_mapped(GTK_WIDGET(control)) ? gtk_widget_get_window(GTK_WIDGET(control)) : nullptr;
    GdkMonitor* controlMonitor = controlWindow ? gdk_display_get_monitor_at_window(gdk_display_get_default(), controlWindow) : nullptr;
    const int width = controlWindow ? gdk_window_get_width(controlWindow) : 0;
    const int height = controlWindow ? gdk_window_get_height(controlWindow) : 0;
    std::vector<GtkWidget*> surfaces = g_overlay.others;
    surfaces.push_back(GTK_WIDGET(g_overlay.main));
    for (GtkWidget* surface : surfaces) {
        GdkMonitor* monitor = SurfaceMonitor(surface);
        const GdkRectangle g = GeometryOf(monitor);
        cairo_rectangle_int_t all = {0, 0, g.width, g.height};
        cairo_region_t* input = cairo_region_create_rectangle(&all);
        if (controlMonitor && monitor == controlMonitor) {
            // No anchors: the compositor centres it on the output.
            cairo_rectangle_int_t hole = {CentredAt(g.width, width), CentredAt(g.height, height), width, height};
            cairo_region_subtract_rectangle(input, &hole);
        }
        SetInputRegion(surface, input);
        cairo_region_destroy(input);
    }
}

gboolean RetryInputHoles(gpointer)
{
    ApplyInputHoles();
    if (++g_overlay.holeRetries < 5)
        return G_SOURCE_CONTINUE;
    g_overlay.holeRetry = 0;
    return G_SOURCE_REMOVE;
}

GtkWidget* MakeOtherSurface(GdkMonitor* monitor)
{
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_layer_init_for_window(window);
    SetLayerRole(window, "tarnwick-overlay");
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_monitor(window, monitor);
    gtk_layer_set_exclusive_zone(window, -1);
    for (GtkLayerShellEdge edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM})
        gtk_layer_set_anchor(window, edge, TRUE);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    UseAlphaVisual(window);
    g_object_set_data_full(G_OBJECT(widget), MONITOR_KEY, g_object_ref(monitor), g_object_unref);
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK);
    g_signal_connect(widget, "draw", G_CALLBACK(OnOverlayDraw), nullptr);
    g_signal_connect_after(widget, "draw", G_CALLBACK(OnBandDraw), nullptr);
    g_signal_connect(widget, "event", G_CALLBACK(OnOtherPointer), nullptr);
    gtk_widget_show(widget);
    return widget;
}

void DropOtherSurfaces()
{
    for (GtkWidget* other : g_overlay.others)
        gtk_widget_destroy(other);
    g_overlay.others.clear();
}

// Shown, the overlay covers every output; hidden, it takes its band along,
// as unmapping an X11 overlay repaints what lay under it.
void OnOverlayMap(GtkWidget* widget, gpointer)
{
    DropOtherSurfaces();
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* own = SurfaceMonitor(widget);
    for (int i = 0, n = display ? gdk_display_get_n_monitors(display) : 0; i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor != own)
            g_overlay.others.push_back(MakeOtherSurface(monitor));
    }
    ApplyInputHoles();
}

void OnOverlayUnmap(GtkWidget*, gpointer)
{
    DropOtherSurfaces();
    g_overlay.showingBand = false;
}

// The ring: only the window's one-unit outline, in its background colour,
// over whatever the toolkit drew.
gboolean OnRingDraw(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    auto* window = static_cast<wxTopLevelWindow*>(data);
    const wxColour colour = window->GetBackgroundColour();
    const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    cairo_set_source_rgb(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0);
    cairo_stroke(cr);
    cairo_restore(cr);
    return FALSE;
}

bool IsRing(GtkWindow* window)
{
    // By its name: the control window has no anchors either.
    const char* name = gtk_layer_is_layer_window(window)
                           ? static_cast<const char*>(g_object_get_data(G_OBJECT(window), ROLE_KEY))
                           : nullptr;
    return name && std::strcmp(name, "tarnwick-ring") == 0;
}

// While a dialog of the control window is up (the save dialog, modal), our
// layer surfaces would lie over it: a client cannot put a toplevel above the
// top and overlay layers. They step aside until it goes.
std::vector<GtkWidget*> g_steppedAside;
GtkWidget* g_dialogUp = nullptr;

bool IsControlDialog(GtkWidget* widget)
{
    // Modal toplevels only: the mode choice's list is a popup of the same window.
    return GTK_IS_WINDOW(widget) && g_overlay.control && gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL &&
           gtk_window_get_modal(GTK_WINDOW(widget)) && !gtk_layer_is_layer_window(GTK_WINDOW(widget)) &&
           gtk_window_get_transient_for(GTK_WINDOW(widget)) == g_overlay.control;
}

gboolean OnAnyWindowMapped(GSignalInvocationHint*, guint, const GValue* parameters, gpointer)
{
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&parameters[0]));
    if (!IsControlDialog(widget) || g_dialogUp)
        return TRUE;
    g_dialogUp = widget;
    // The overlay's surfaces on other outputs go and come with its own.
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = static_cast<GtkWidget*>(item->data);
        if (gtk_layer_is_layer_window(GTK_WINDOW(window)) && gtk_widget_get_mapped(window) &&
            std::find(g_overlay.others.begin(), g_overlay.others.end(), window) == g_overlay.others.end())
            g_steppedAside.push_back(GTK_WIDGET(g_object_ref(window)));
    }
    g_list_free(windows);
    // The ring goes below the toplevels instead, as on X11: it still marks
    // the region where the dialog leaves it free.
    for (GtkWidget* window : g_steppedAside) {
        if (IsRing(GTK_WINDOW(window)))
            gtk_layer_set_layer(GTK_WINDOW(window), GTK_LAYER_SHELL_LAYER_BOTTOM);
        else
            gtk_widget_hide(window);
    }
    return TRUE;
}

gboolean OnAnyWindowUnmapped(GSignalInvocationHint*, guint, const GValue* parameters, gpointer)
{
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&parameters[0]));
    if (widget != g_dialogUp)
        return TRUE;
    g_dialogUp = nullptr;
    // Back as they were, before the program goes on after the dialog.
    for (GtkWidget* window : g_steppedAside) {
        if (IsRing(GTK_WINDOW(window)))
            gtk_layer_set_layer(GTK_WINDOW(window), GTK_LAYER_SHELL_LAYER_OVERLAY);
        else
            gtk_widget_show(window);
        g_object_unref(window);
    }
    g_steppedAside.clear();
    return TRUE;
}

void WatchControlDialogs()
{
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, OnAnyWindowMapped, nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, OnAnyWindowUnmapped, nullptr, nullptr);
}

}  // namespace

void MarkByLayerShell(bool layerShell)
{
    g_layerShell = layerShell;
}

void ToggleOverlayBand(int x, int y, int width, int height)
{
    // The overlay's mouse handler draws the new outline, then erases the one
    // before (XOR on X11): the overlay shows the outline drawn last. An empty
    // one draws nothing, but still takes its turn.
    const bool drawing = g_overlay.toggles++ % 2 == 0;
    if (!drawing)
        return;
    g_overlay.showingBand = width != 0 && height != 0;
    g_overlay.band = {std::min(x, x + width), std::min(y, y + height), std::abs(width), std::abs(height)};
    RedrawOverlay();
}

bool PointerOnOwnSurfaces(int& x, int& y)
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double localX = 0, localY = 0;
    // The surface of ours the pointer is on (the compositor tells no client
    // where it is elsewhere), and where on it.
    GdkWindow* window = pointer ? gdk_device_get_window_at_position_double(pointer, &localX, &localY) : nullptr;
    if (!window)
        return false;
    for (GdkWindow* parent = gdk_window_get_parent(window); parent && gdk_window_get_window_type(window) == GDK_WINDOW_CHILD;
         window = parent, parent = gdk_window_get_parent(window))
        gdk_window_coords_to_parent(window, localX, localY, &localX, &localY);
    // Where that surface lies: the overlay's cover their outputs, the control
    // window is centred on its own.
    GtkWidget* surface = nullptr;
    std::vector<GtkWidget*> overlays = g_overlay.others;
    if (g_overlay.main)
        overlays.push_back(GTK_WIDGET(g_overlay.main));
    GdkRectangle origin = {0, 0, 0, 0};
    for (GtkWidget* overlay : overlays)
        if (gtk_widget_get_window(overlay) == window)
            surface = overlay, origin = GeometryOf(SurfaceMonitor(overlay));
    GtkWindow* control = g_overlay.control;
    if (!surface && control && gtk_widget_get_window(GTK_WIDGET(control)) == window) {
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, window);
        const GdkRectangle g = GeometryOf(monitor ? monitor : PrimaryMonitor());
        // The surface's own size: the compositor centres that.
        const int width = gdk_window_get_width(window), height = gdk_window_get_height(window);
        surface = GTK_WIDGET(control);
        origin = {g.x + CentredAt(g.width, width), g.y + CentredAt(g.height, height), width, height};
    }
    if (!surface)
        return false;
    const int scale = ScreenPixelsPerUnit();
    // An absolute pointer lands a hair off whole pixels (377.9999): nearest.
    x = static_cast<int>(std::lround((origin.x + localX) * scale));
    y = static_cast<int>(std::lround((origin.y + localY) * scale));
    return true;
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
    const GdkRectangle g = PrimaryGeometry();
    return {g.x * scale, g.y * scale, g.width * scale, g.height * scale};
}

void MakeScreenMark(wxTopLevelWindow& window, bool withAlpha)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (gtk && !g_layerShell) {
        g_object_set_data(G_OBJECT(gtk), MARK_KEY, GINT_TO_POINTER(withAlpha ? RING_MARK : OVERLAY_MARK));
        return;
    }
    if (!gtk || !MakeLayerSurface(gtk, GTK_LAYER_SHELL_LAYER_OVERLAY, withAlpha ? "tarnwick-ring" : "tarnwick-overlay"))
        return;
    UseAlphaVisual(gtk);
    GtkWidget* widget = GTK_WIDGET(gtk);
    if (withAlpha) {
        gtk_layer_set_anchor(gtk, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
        gtk_layer_set_anchor(gtk, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
        gtk_layer_set_keyboard_mode(gtk, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
        g_signal_connect_after(widget, "draw", G_CALLBACK(OnRingDraw), &window);
        return;
    }
    for (GtkLayerShellEdge edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM})
        gtk_layer_set_anchor(gtk, edge, TRUE);
    gtk_layer_set_keyboard_mode(gtk, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    if (GdkMonitor* monitor = PrimaryMonitor())
        g_object_set_data_full(G_OBJECT(widget), MONITOR_KEY, g_object_ref(monitor), g_object_unref);
    g_signal_connect(widget, "draw", G_CALLBACK(OnOverlayDraw), nullptr);
    g_signal_connect_after(widget, "draw", G_CALLBACK(OnBandDraw), nullptr);
    g_signal_connect(widget, "map", G_CALLBACK(OnOverlayMap), nullptr);
    g_signal_connect(widget, "unmap", G_CALLBACK(OnOverlayUnmap), nullptr);
    // The mouse goes to the toolkit's child that fills the window.
    GtkWidget* target = widget;
    if (!window.GetChildren().empty())
        if (GtkWidget* child = window.GetChildren().front()->GetHandle())
            target = child;
    g_signal_connect(target, "event", G_CALLBACK(OnMainPointer), nullptr);
    g_signal_connect_after(target, "realize", G_CALLBACK(TakeWholeMotion), nullptr);
    if (gtk_widget_get_realized(target))
        TakeWholeMotion(target, nullptr);
    g_overlay.main = gtk;
    g_overlay.pointerTarget = target;
}

void SetScreenMarkOpacity(wxTopLevelWindow& window, unsigned char alpha)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk)
        return;
    // Kept one up, so that 0 (never set) tells "opaque" apart.
    g_object_set_data(G_OBJECT(gtk), OPACITY_KEY, GINT_TO_POINTER(alpha + 1));
    if (gtk == g_overlay.main)
        RedrawOverlay();
    else
        gtk_widget_queue_draw(GTK_WIDGET(gtk));
}

void ShowScreenMark(wxTopLevelWindow& window)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (gtk && MarkKind(gtk) == RING_MARK)
        return;
    if (gtk && MarkKind(gtk) == OVERLAY_MARK) {
        // Over the output the compositor puts it on, panels included.
        gtk_window_fullscreen(gtk);
        window.Show(true);
    } else if (gtk && IsRing(gtk)) {
        // On the output that holds its middle, as margins from that
        // output's corner (a layer surface lies on one output).
        const wxPoint place = window.GetPosition();
        const wxSize size = window.GetSize();
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, place.x + size.x / 2, place.y + size.y / 2) : nullptr;
        if (!monitor)
            monitor = PrimaryMonitor();
        if (monitor && gtk_layer_get_monitor(gtk) != monitor)
            gtk_layer_set_monitor(gtk, monitor);
        const GdkRectangle g = GeometryOf(monitor);
        gtk_layer_set_margin(gtk, GTK_LAYER_SHELL_EDGE_LEFT, place.x - g.x);
        gtk_layer_set_margin(gtk, GTK_LAYER_SHELL_EDGE_TOP, place.y - g.y);
        gtk_widget_set_size_request(GTK_WIDGET(gtk), size.x, size.y);
        // Clicks inside the region reach the windows below, even where the
        // toolkit set a shape.
        cairo_region_t* empty = cairo_region_create();
        window.Show(true);
        SetInputRegion(GTK_WIDGET(gtk), empty);
        cairo_region_destroy(empty);
        gtk_widget_queue_draw(GTK_WIDGET(gtk));
    } else {
        window.Show(true);
    }
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
}

void StackMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window)
{
    GtkWindow* markGtk = GtkWindowOf(mark);
    GtkWindow* windowGtk = GtkWindowOf(window);
    if (!markGtk || !windowGtk || !mark.IsShown() || !window.IsShown())
        return;
    if (MarkKind(markGtk) == OVERLAY_MARK) {
        // A compositor keeps a transient child above its fullscreen parent.
        // Set again each time: the overlay's surface is new after each show.
        gtk_window_set_transient_for(windowGtk, nullptr);
        gtk_window_set_transient_for(windowGtk, markGtk);
        return;
    }
    if (markGtk != g_overlay.main)
        return;
    // Layers stack the overlay above the control window: the overlay takes
    // no input where the control window is. The compositor tells GTK which
    // output that is a moment after it shows the window: asked again then.
    g_overlay.control = windowGtk;
    ApplyInputHoles();
    g_overlay.holeRetries = 0;
    if (g_overlay.holeRetry == 0)
        g_overlay.holeRetry = g_timeout_add(100, RetryInputHoles, nullptr);
}

void KeepAboveMarks(wxTopLevelWindow& window)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk || !g_layerShell || !MakeLayerSurface(gtk, GTK_LAYER_SHELL_LAYER_TOP, "tarnwick-control"))
        return;
    // No anchor: the compositor centres it on the output it chooses each
    // time it is shown (sway: the focused one, where the user works).
    gtk_layer_set_monitor(gtk, nullptr);
    gtk_layer_set_keyboard_mode(gtk, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    g_overlay.control = gtk;
    WatchControlDialogs();
}

void SetClientAreaSize(wxTopLevelWindow& window, int width, int height, bool fixed)
{
    if (GtkWindow* gtk = GtkWindowOf(window))
        SetGtkClientAreaSize(gtk, width, height, fixed);
}

void CentreOnPrimaryMonitor(wxTopLevelWindow& /*window*/)
{
    // The compositor places toplevels (sway centres floating ones); layer
    // surfaces without anchors are centred by the protocol.
}

}  // namespace wayland
