// The program's windows on a wlroots compositor. No client places, stacks or
// shapes its windows on Wayland, so the marks (the overlay and the ring) and
// the control window become layer-shell surfaces (gtk-layer-shell), made so
// before GTK first shows them:
//   - the overlay: the overlay layer, anchored to every edge of the primary
//     output, painted with its tint (no toplevel opacity exists here);
//   - the ring: the overlay layer, placed by margins, painted as its outline
//     only (no window shapes exist here), taking no input;
//   - the control window: the top layer, centred, with the overlay's input
//     region leaving its place free.
// Without layer-shell (GNOME) the overlay is a fullscreen toplevel that shows
// a still picture of the screen, the control window its transient child (kept
// above it, as a dialog is), and the ring is not shown: no client can place
// a window there.
// Screen pixels are the global logical space times the greatest output scale.
#include "platform/wayland/backend_wayland.h"

#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdio>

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

GtkWindow* GtkWindowOf(wxTopLevelWindow& window)
{
    GtkWidget* widget = window.GetHandle();
    return widget && GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
}

GdkMonitor* PrimaryMonitor()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return nullptr;
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display))
        return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

GdkRectangle PrimaryGeometry()
{
    GdkRectangle g = {0, 0, 0, 0};
    if (GdkMonitor* monitor = PrimaryMonitor())
        gdk_monitor_get_geometry(monitor, &g);
    return g;
}

// Turns window into a layer surface; false (and a line on stderr) when GTK
// has made its surface already, as gtk-layer-shell cannot change it then.
bool MakeLayerSurface(GtkWindow* window, GtkLayerShellLayer layer, const char* name)
{
    if (gtk_widget_get_realized(GTK_WIDGET(window))) {
        std::fprintf(stderr, "tarnwick: the %s window was shown before it could be placed\n", name);
        return false;
    }
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, name);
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

// The overlay's tint, under what the toolkit draws (the band).
gboolean OnOverlayDraw(GtkWidget* widget, cairo_t* cr, gpointer)
{
    const int alpha = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), OPACITY_KEY));
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, (alpha > 0 ? alpha - 1 : 255) / 255.0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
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
    return gtk_layer_is_layer_window(window) && !gtk_layer_get_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT);
}

}  // namespace

void MarkByLayerShell(bool layerShell)
{
    g_layerShell = layerShell;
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
    } else {
        for (GtkLayerShellEdge edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM})
            gtk_layer_set_anchor(gtk, edge, TRUE);
        gtk_layer_set_keyboard_mode(gtk, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
        g_signal_connect(widget, "draw", G_CALLBACK(OnOverlayDraw), nullptr);
    }
}

void SetScreenMarkOpacity(wxTopLevelWindow& window, unsigned char alpha)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk)
        return;
    // Kept one up, so that 0 (never set) tells "opaque" apart.
    g_object_set_data(G_OBJECT(gtk), OPACITY_KEY, GINT_TO_POINTER(alpha + 1));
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
        // Where the program put it, as margins from the output's corner.
        const GdkRectangle g = PrimaryGeometry();
        const wxPoint place = window.GetPosition();
        const wxSize size = window.GetSize();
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
    // Layers stack the overlay above the control window: the overlay takes
    // no input where the control window is (centred on the same output).
    const GdkRectangle g = PrimaryGeometry();
    int width = 0, height = 0;
    gtk_window_get_size(windowGtk, &width, &height);
    cairo_rectangle_int_t all = {0, 0, g.width, g.height};
    cairo_rectangle_int_t hole = {(g.width - width) / 2, (g.height - height) / 2, width, height};
    cairo_region_t* input = cairo_region_create_rectangle(&all);
    cairo_region_subtract_rectangle(input, &hole);
    SetInputRegion(GTK_WIDGET(markGtk), input);
    cairo_region_destroy(input);
}

void KeepAboveMarks(wxTopLevelWindow& window)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk || !g_layerShell || !MakeLayerSurface(gtk, GTK_LAYER_SHELL_LAYER_TOP, "tarnwick-control"))
        return;
    // No anchor: the compositor centres it on the output.
    gtk_layer_set_keyboard_mode(gtk, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
}

void SetClientAreaSize(wxTopLevelWindow& window, int width, int height, bool fixed)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk)
        return;
    // A fixed size also tells a tiling compositor (sway) to float the window.
    if (fixed) {
        GdkGeometry geometry = {};
        geometry.min_width = geometry.max_width = width;
        geometry.min_height = geometry.max_height = height;
        gtk_window_set_geometry_hints(gtk, nullptr, &geometry, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_resize(gtk, width, height);
}

void CentreOnPrimaryMonitor(wxTopLevelWindow& /*window*/)
{
    // The compositor places toplevels (sway centres floating ones); layer
    // surfaces without anchors are centred by the protocol.
}

}  // namespace wayland
