// The overlay across outputs. A layer surface lies on one output: the
// toolkit's window covers one, and while it is shown a plain GTK window of the
// same kind covers each other output, all painted with the tint and the band
// and handing their pointer events to the toolkit's window. The overlay's
// input leaves the control window's place free.
#include "platform/wayland/backend_wayland.h"
#include "platform/wayland/marks_wayland.h"
#include "platform/wayland/state_wayland.h"

#include <wx/toplevel.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace wayland {

namespace {

const char* const MONITOR_KEY = "tarnwick-monitor";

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

// The overlay's tint (the toolkit's window holds the opacity), under the band.
gboolean OnOverlayDraw(GtkWidget* /*widget*/, cairo_t* cr, gpointer)
{
    const int alpha = g_wl.overlay.main ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(g_wl.overlay.main), OPACITY_KEY)) : 0;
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
    if (!g_wl.overlay.showingBand)
        return FALSE;
    const band_outline& b = g_wl.overlay.band;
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
    if (g_wl.overlay.forwarding || event->any.window != gtk_widget_get_window(widget) ||
        !PointerFields(event, &x, &y, &rootX, &rootY))
        return FALSE;
    const GdkRectangle g = GeometryOf(SurfaceMonitor(GTK_WIDGET(g_wl.overlay.main)));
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
    GtkWidget* target = g_wl.overlay.pointerTarget;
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
    g_wl.overlay.forwarding = true;
    gtk_widget_event(target, copy);
    g_wl.overlay.forwarding = false;
    gdk_event_free(copy);
    return TRUE;
}

// The overlay's input leaves the control window's place free, on the output
// that shows it (known once the compositor has told GTK where it went).
void ApplyInputHoles()
{
    if (!g_wl.overlay.main || !gtk_widget_get_mapped(GTK_WIDGET(g_wl.overlay.main)))
        return;
    GtkWindow* control = g_wl.overlay.control;
    GdkWindow* controlWindow = control && gtk_widget_get_mapped(GTK_WIDGET(control)) ? gtk_widget_get_window(GTK_WIDGET(control)) : nullptr;
    GdkMonitor* controlMonitor = controlWindow ? gdk_display_get_monitor_at_window(gdk_display_get_default(), controlWindow) : nullptr;
    const int width = controlWindow ? gdk_window_get_width(controlWindow) : 0;
    const int height = controlWindow ? gdk_window_get_height(controlWindow) : 0;
    std::vector<GtkWidget*> surfaces = g_wl.overlay.others;
    surfaces.push_back(GTK_WIDGET(g_wl.overlay.main));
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
    if (++g_wl.overlay.holeRetries < 5)
        return G_SOURCE_CONTINUE;
    g_wl.overlay.holeRetry = 0;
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
    for (GtkWidget* other : g_wl.overlay.others)
        gtk_widget_destroy(other);
    g_wl.overlay.others.clear();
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
            g_wl.overlay.others.push_back(MakeOtherSurface(monitor));
    }
    ApplyInputHoles();
}

void OnOverlayUnmap(GtkWidget*, gpointer)
{
    DropOtherSurfaces();
    g_wl.overlay.showingBand = false;
}

}  // namespace

void RedrawOverlay()
{
    if (g_wl.overlay.main)
        gtk_widget_queue_draw(GTK_WIDGET(g_wl.overlay.main));
    for (GtkWidget* other : g_wl.overlay.others)
        gtk_widget_queue_draw(other);
}

void MakeOverlay(wxTopLevelWindow& window, GtkWindow* gtk)
{
    GtkWidget* widget = GTK_WIDGET(gtk);
    for (GtkLayerShellEdge edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM})
        gtk_layer_set_anchor(gtk, edge, TRUE);
    gtk_layer_set_keyboard_mode(gtk, KeyboardOnDemand());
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
    g_wl.overlay.main = gtk;
    g_wl.overlay.pointerTarget = target;
}

void LeaveControlFree(GtkWindow* control)
{
    // Layers stack the overlay above the control window: the overlay takes
    // no input where the control window is. The compositor tells GTK which
    // output that is a moment after it shows the window: asked again then.
    g_wl.overlay.control = control;
    ApplyInputHoles();
    g_wl.overlay.holeRetries = 0;
    if (g_wl.overlay.holeRetry == 0)
        g_wl.overlay.holeRetry = g_timeout_add(100, RetryInputHoles, nullptr);
}

void ToggleOverlayBand(int x, int y, int width, int height)
{
    // The overlay's mouse handler draws the new outline, then erases the one
    // before (XOR on X11): the overlay shows the outline drawn last. An empty
    // one draws nothing, but still takes its turn.
    const bool drawing = g_wl.overlay.toggles++ % 2 == 0;
    if (!drawing)
        return;
    g_wl.overlay.showingBand = width != 0 && height != 0;
    g_wl.overlay.band = {std::min(x, x + width), std::min(y, y + height), std::abs(width), std::abs(height)};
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
    std::vector<GtkWidget*> overlays = g_wl.overlay.others;
    if (g_wl.overlay.main)
        overlays.push_back(GTK_WIDGET(g_wl.overlay.main));
    GdkRectangle origin = {0, 0, 0, 0};
    for (GtkWidget* overlay : overlays)
        if (gtk_widget_get_window(overlay) == window)
            surface = overlay, origin = GeometryOf(SurfaceMonitor(overlay));
    GtkWindow* control = g_wl.overlay.control;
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

}  // namespace wayland
