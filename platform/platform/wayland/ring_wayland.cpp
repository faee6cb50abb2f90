// The ring: a layer surface on the output that holds the region's middle,
// placed by margins, painted as its outline only (no window shapes exist
// here), taking no input.
#include "platform/wayland/marks_wayland.h"

#include <wx/toplevel.h>

#include <cstring>

namespace wayland {

namespace {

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

}  // namespace

bool IsRing(GtkWindow* window)
{
    // By its name: the control window has no anchors either.
    const char* name = LayerRole(window);
    return name && std::strcmp(name, "tarnwick-ring") == 0;
}

void MakeRing(wxTopLevelWindow& window, GtkWindow* gtk)
{
    gtk_layer_set_anchor(gtk, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_anchor(gtk, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_keyboard_mode(gtk, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    g_signal_connect_after(GTK_WIDGET(gtk), "draw", G_CALLBACK(OnRingDraw), &window);
}

void ShowRing(wxTopLevelWindow& window, GtkWindow* gtk)
{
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
}

}  // namespace wayland
