// Layer-shell surfaces drawn with cairo in screen pixels: the cairo context
// of a surface is scaled from its logical units to screen pixels once, so
// the band and the ring fall on single pixels whatever the output's scale.
#include "platform/wayland/overlay_wayland.h"

#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The overlay's tint: nearly transparent, as the X11 overlay's opacity of 10.
const double OVERLAY_ALPHA = 10.0 / 255.0;

struct rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool IsEmpty() const { return width <= 0 || height <= 0; }
};

rect Intersect(const rect& a, const rect& b)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// A monitor in screen pixels.
rect MonitorPixels(GdkMonitor* monitor, int scale)
{
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    return rect{g.x * scale, g.y * scale, g.width * scale, g.height * scale};
}

// One layer surface on one monitor; origin is where its (0, 0) lies in
// screen pixels.
struct surface {
    GtkWidget* window = nullptr;
    int originX = 0;
    int originY = 0;
};

GtkWidget* NewLayerWindow(GdkMonitor* monitor, const char* name)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_layer_init_for_window(w);
    gtk_layer_set_namespace(w, name);
    gtk_layer_set_layer(w, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_monitor(w, monitor);
    // Over any panel, not beside it.
    gtk_layer_set_exclusive_zone(w, -1);
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_decorated(w, FALSE);
    return window;
}

void DestroySurfaces(std::vector<surface>& surfaces)
{
    for (surface& s : surfaces)
        gtk_widget_destroy(s.window);
    surfaces.clear();
}

// Lets the compositor take every request made so far.
void SyncWithCompositor()
{
    GdkDisplay* display = gdk_display_get_default();
    gdk_display_flush(display);
    gdk_display_sync(display);
}

// Maps a surface's cairo context to screen pixels.
void UseScreenPixels(cairo_t* cr, const surface& s, int scale)
{
    cairo_scale(cr, 1.0 / scale, 1.0 / scale);
    cairo_translate(cr, -s.originX, -s.originY);
}

// The one-pixel outline of r in screen pixels, through pixel centres.
void OutlinePath(cairo_t* cr, const rect& r)
{
    cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1);
}

}  // namespace

bool LayerShellAvailable()
{
    return gtk_layer_is_supported();
}

int LayerScreenScale()
{
    GdkDisplay* display = gdk_display_get_default();
    int scale = 1;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
        scale = std::max(scale, gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, i)));
    return scale;
}

// -- the overlay -----------------------------------------------------------

struct layer_overlay::state {
    layer_overlay_handlers handlers;
    std::vector<surface> surfaces;
    rect band;
    int scale = 1;
    bool shown = false;

    const surface* Find(GtkWidget* window) const
    {
        for (const surface& s : surfaces) {
            if (s.window == window)
                return &s;
        }
        return nullptr;
    }

    // An event's place in screen pixels (events come in the surface's logical units).
    bool ToScreen(GtkWidget* window, double x, double y, int& sx, int& sy) const
    {
        const surface* s = Find(window);
        if (s == nullptr)
            return false;
        sx = s->originX + static_cast<int>(std::floor(x * scale));
        sy = s->originY + static_cast<int>(std::floor(y * scale));
        return true;
    }

    void Redraw()
    {
        for (surface& s : surfaces)
            gtk_widget_queue_draw(s.window);
    }
};

namespace {

gboolean OnOverlayDraw(GtkWidget* window, cairo_t* cr, gpointer data)
{
    auto* st = static_cast<layer_overlay::state*>(data);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, OVERLAY_ALPHA);
    cairo_paint(cr);
    const surface* s = st->Find(window);
    if (s == nullptr || st->band.IsEmpty())
        return TRUE;
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    UseScreenPixels(cr, *s, st->scale);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1.0);
    // White under black dashes: seen on any picture, as the XOR band is.
    OutlinePath(cr, st->band);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_stroke(cr);
    const double dash = 4.0;
    cairo_set_dash(cr, &dash, 1, 0);
    OutlinePath(cr, st->band);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
    return TRUE;
}

gboolean OnOverlayPress(GtkWidget* window, GdkEventButton* event, gpointer data)
{
    auto* st = static_cast<layer_overlay::state*>(data);
    int x = 0, y = 0;
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY && st->ToScreen(window, event->x, event->y, x, y)
        && st->handlers.onPress)
        st->handlers.onPress(x, y);
    return TRUE;
}

gboolean OnOverlayRelease(GtkWidget* window, GdkEventButton* event, gpointer data)
{
    auto* st = static_cast<layer_overlay::state*>(data);
    int x = 0, y = 0;
    if (event->button == GDK_BUTTON_PRIMARY && st->ToScreen(window, event->x, event->y, x, y) && st->handlers.onRelease)
        st->handlers.onRelease(x, y);
    return TRUE;
}

gboolean OnOverlayMotion(GtkWidget* window, GdkEventMotion* event, gpointer data)
{
    auto* st = static_cast<layer_overlay::state*>(data);
    int x = 0, y = 0;
    if (st->ToScreen(window, event->x, event->y, x, y) && st->handlers.onMotion)
        st->handlers.onMotion(x, y);
    return TRUE;
}

}  // namespace

layer_overlay::layer_overlay(layer_overlay_handlers handlers) : m_state(std::make_unique<state>())
{
    m_state->handlers = std::move(handlers);
}

layer_overlay::~layer_overlay()
{
    DestroySurfaces(m_state->surfaces);
}

void layer_overlay::Show()
{
    state& st = *m_state;
    // Made anew each time: outputs come and go between two selections.
    DestroySurfaces(st.surfaces);
    st.scale = LayerScreenScale();
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        const rect m = MonitorPixels(monitor, st.scale);
        GtkWidget* window = NewLayerWindow(monitor, "tarnwick-overlay");
        GtkWindow* w = GTK_WINDOW(window);
        for (GtkLayerShellEdge edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM})
            gtk_layer_set_anchor(w, edge, TRUE);
        gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
        gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
        g_signal_connect(window, "draw", G_CALLBACK(OnOverlayDraw), &st);
        g_signal_connect(window, "button-press-event", G_CALLBACK(OnOverlayPress), &st);
        g_signal_connect(window, "button-release-event", G_CALLBACK(OnOverlayRelease), &st);
        g_signal_connect(window, "motion-notify-event", G_CALLBACK(OnOverlayMotion), &st);
        st.surfaces.push_back(surface{window, m.x, m.y});
        gtk_widget_show(window);
    }
    st.shown = true;
}

void layer_overlay::Hide()
{
    state& st = *m_state;
    DestroySurfaces(st.surfaces);
    st.shown = false;
    SyncWithCompositor();
}

bool layer_overlay::IsShown() const
{
    return m_state->shown;
}

void layer_overlay::SetBand(int x, int y, int width, int height)
{
    if (width < 0) {
        x += width + 1;
        width = -width;
    }
    if (height < 0) {
        y += height + 1;
        height = -height;
    }
    m_state->band = rect{x, y, width, height};
    m_state->Redraw();
}

// -- the ring --------------------------------------------------------------

struct layer_ring::state {
    std::vector<surface> surfaces;
    rect ring;  // the ring's outer rectangle, screen pixels
    int scale = 1;
    double red = 0, green = 0, blue = 0;

    const surface* Find(GtkWidget* window) const
    {
        for (const surface& s : surfaces) {
            if (s.window == window)
                return &s;
        }
        return nullptr;
    }
};

namespace {

gboolean OnRingDraw(GtkWidget* window, cairo_t* cr, gpointer data)
{
    auto* st = static_cast<layer_ring::state*>(data);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    const surface* s = st->Find(window);
    if (s == nullptr)
        return TRUE;
    UseScreenPixels(cr, *s, st->scale);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1.0);
    OutlinePath(cr, st->ring);
    cairo_set_source_rgb(cr, st->red, st->green, st->blue);
    cairo_stroke(cr);
    return TRUE;
}

// No input anywhere: clicks inside the region reach the window below. Set
// before the surface is made, so that its first commit has it already.
void EmptyInputRegion(GtkWidget* window)
{
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, empty);
    cairo_region_destroy(empty);
}

}  // namespace

layer_ring::layer_ring() : m_state(std::make_unique<state>()) {}

layer_ring::~layer_ring()
{
    DestroySurfaces(m_state->surfaces);
}

void layer_ring::Show(int x, int y, int width, int height)
{
    state& st = *m_state;
    DestroySurfaces(st.surfaces);
    if (width <= 0 || height <= 0)
        return;
    st.scale = LayerScreenScale();
    st.ring = rect{x - 1, y - 1, width + 2, height + 2};
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        const rect m = MonitorPixels(monitor, st.scale);
        const rect part = Intersect(st.ring, m);
        if (part.IsEmpty())
            continue;
        // The surface covers the part in whole logical pixels; the ring is
        // drawn at its own pixels inside it.
        const int s = st.scale;
        const int left = (part.x - m.x) / s, top = (part.y - m.y) / s;
        const int right = (part.x + part.width - m.x + s - 1) / s, bottom = (part.y + part.height - m.y + s - 1) / s;
        GtkWidget* window = NewLayerWindow(monitor, "tarnwick-ring");
        GtkWindow* w = GTK_WINDOW(window);
        gtk_layer_set_anchor(w, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
        gtk_layer_set_anchor(w, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
        gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_LEFT, left);
        gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_TOP, top);
        gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
        gtk_widget_set_size_request(window, right - left, bottom - top);
        g_signal_connect(window, "draw", G_CALLBACK(OnRingDraw), &st);
        EmptyInputRegion(window);
        st.surfaces.push_back(surface{window, m.x + left * s, m.y + top * s});
        gtk_widget_show(window);
    }
}

void layer_ring::Hide()
{
    DestroySurfaces(m_state->surfaces);
    SyncWithCompositor();
}

void layer_ring::SetColour(unsigned char red, unsigned char green, unsigned char blue)
{
    m_state->red = red / 255.0;
    m_state->green = green / 255.0;
    m_state->blue = blue / 255.0;
    for (surface& s : m_state->surfaces)
        gtk_widget_queue_draw(s.window);
}
