#include "platform/gtk/window_gtk.h"

#include <wx/menu.h>
#include <wx/toplevel.h>

#include <algorithm>

GtkWindow* GtkWindowOf(wxTopLevelWindow& window)
{
    GtkWidget* widget = window.GetHandle();
    return widget && GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
}

void SetGtkClientAreaSize(GtkWindow* gtk, int width, int height, bool fixed)
{
    if (fixed) {
        GdkGeometry geometry = {};
        geometry.min_width = geometry.max_width = width;
        geometry.min_height = geometry.max_height = height;
        gtk_window_set_geometry_hints(gtk, nullptr, &geometry, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_resize(gtk, width, height);
}

namespace {

// The hints KeepGtkWindowWithin gave a window, to give back after a while fixed.
const char* const KEPT_HINTS = "tarnwick-kept-hints";

}  // namespace

void KeepGtkWindowWithin(GtkWindow* gtk, int width, int height, int* keptWidth, int* keptHeight)
{
    // A title bar and borders as window managers and compositors draw them.
    const int frameWidth = 16, frameHeight = 48;
    GdkGeometry geometry = {};
    geometry.max_width = std::max(width - frameWidth, 200);
    geometry.max_height = std::max(height - frameHeight, 150);
    geometry.min_width = std::min(200, geometry.max_width);
    geometry.min_height = std::min(150, geometry.max_height);
    // GTK keeps every size it asks for within these, its own default included.
    gtk_window_set_geometry_hints(gtk, nullptr, &geometry, GdkWindowHints(GDK_HINT_MAX_SIZE | GDK_HINT_MIN_SIZE));
    g_object_set_data_full(G_OBJECT(gtk), KEPT_HINTS, new GdkGeometry(geometry),
                           [](gpointer data) { delete static_cast<GdkGeometry*>(data); });
    int current = 0, currentHeight = 0;
    gtk_window_get_size(gtk, &current, &currentHeight);
    *keptWidth = std::min(current, geometry.max_width);
    *keptHeight = std::min(currentHeight, geometry.max_height);
    // A compositor that does not hold a window to its maximum (KWin) keeps
    // the size the window asks for.
    gtk_window_resize(gtk, *keptWidth, *keptHeight);
}

namespace {

const char* const FLOAT_WATCH = "tarnwick-float-watch";

// The window and the handler on its frame clock, while it waits.
struct float_watch {
    GtkWindow* gtk;
    GdkFrameClock* clock = nullptr;
    gulong afterPaint = 0;
    gulong drawn = 0;
};

void GiveBackHints(GtkWindow* gtk)
{
    auto* kept = static_cast<GdkGeometry*>(g_object_get_data(G_OBJECT(gtk), KEPT_HINTS));
    if (kept)
        gtk_window_set_geometry_hints(gtk, nullptr, kept, GdkWindowHints(GDK_HINT_MAX_SIZE | GDK_HINT_MIN_SIZE));
    else
        gtk_window_set_geometry_hints(gtk, nullptr, nullptr, GdkWindowHints(0));
}

// Frees a watch; with the window gone its handlers on it went before.
void FreeFloatWatch(gpointer data)
{
    auto* watch = static_cast<float_watch*>(data);
    if (watch->clock) {
        g_signal_handler_disconnect(watch->clock, watch->afterPaint);
        g_object_unref(watch->clock);
    }
    delete watch;
}

// The window is the user's to resize again.
void EndFloatWatch(GtkWindow* gtk)
{
    auto* watch = static_cast<float_watch*>(g_object_get_data(G_OBJECT(gtk), FLOAT_WATCH));
    if (!watch)
        return;
    g_signal_handler_disconnect(gtk, watch->drawn);
    GiveBackHints(gtk);
    g_object_set_data(G_OBJECT(gtk), FLOAT_WATCH, nullptr);
}

void OnFloatAfterPaint(GdkFrameClock*, gpointer data)
{
    // The toolkit committed the first picture in its own handler, which ran
    // before this one: the compositor has taken the window as it was.
    EndFloatWatch(static_cast<float_watch*>(data)->gtk);
}

gboolean OnFloatDrawn(GtkWidget* widget, cairo_t*, gpointer data)
{
    // Drawn in the paint phase of the first frame the compositor takes (GDK
    // draws nothing before its first configure); that frame is committed in
    // the after-paint phase.
    auto* watch = static_cast<float_watch*>(data);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!watch->clock && gdk) {
        watch->clock = GDK_FRAME_CLOCK(g_object_ref(gdk_window_get_frame_clock(gdk)));
        watch->afterPaint = g_signal_connect(watch->clock, "after-paint", G_CALLBACK(OnFloatAfterPaint), watch);
    }
    return FALSE;
}

}  // namespace

void FloatGtkWindowWhenShown(GtkWindow* gtk)
{
    if (!gtk)
        return;
    // One still waiting from a showing that ended before its first frame.
    EndFloatWatch(gtk);
    int width = 0, height = 0;
    gtk_window_get_size(gtk, &width, &height);
    GdkGeometry fixed = {};
    fixed.min_width = fixed.max_width = width;
    fixed.min_height = fixed.max_height = height;
    gtk_window_set_geometry_hints(gtk, nullptr, &fixed, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    auto* watch = new float_watch{gtk};
    watch->drawn = g_signal_connect(gtk, "draw", G_CALLBACK(OnFloatDrawn), watch);
    // Ended (the hints given back) after the first frame, or when the window
    // is shown again before that.
    g_object_set_data_full(G_OBJECT(gtk), FLOAT_WATCH, watch, FreeFloatWatch);
}

void PopDownGtkMenu(wxMenu& menu)
{
    if (menu.m_menu && GTK_IS_MENU(menu.m_menu))
        gtk_menu_popdown(GTK_MENU(menu.m_menu));
}
