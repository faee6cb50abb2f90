// The program's windows on a wlroots compositor. No client places, stacks or
// shapes its windows on Wayland, so the marks (the overlay and the ring) and
// the control window become layer-shell surfaces (gtk-layer-shell), made so
// before GTK first shows them:
//   - the overlay (overlay_wayland.cpp): the overlay layer, across outputs;
//   - the ring (ring_wayland.cpp): the overlay layer on the output that
//     holds the region, painted as its outline only, taking no input;
//   - the control window: the top layer, centred on the output the
//     compositor chooses (sway: the focused one), with the overlay's input
//     region leaving its place free; its modal dialogs have the others step
//     aside (dialogwatch_wayland.cpp).
// Without layer-shell (GNOME) the overlay is a fullscreen toplevel that shows
// a still picture of the screen, the control window its transient child (kept
// above it, as a dialog is), and the ring is not shown: no client can place
// a window there.
#include "platform/gtk/window_gtk.h"
#include "platform/wayland/backend_wayland.h"
#include "platform/wayland/kwinscreenshot_wayland.h"
#include "platform/wayland/marks_wayland.h"
#include "platform/wayland/state_wayland.h"

#include <wx/evtloop.h>
#include <wx/toplevel.h>

#include <cstdio>

namespace wayland {

namespace {

// Set on marks made without layer-shell: 1 the overlay, 2 the ring.
const char* const MARK_KEY = "tarnwick-mark";
const int OVERLAY_MARK = 1;
const int RING_MARK = 2;

int MarkKind(GtkWindow* window)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), MARK_KEY));
}

const char* const ROLE_KEY = "tarnwick-layer-role";

// KWin takes a layer surface's namespace as its kind, and puts a fullscreen
// window above even the overlay layer; an on-screen display comes above that.
const char* NamespaceFor(const char* name)
{
    static const bool kwin = KWinOnBus();
    return kwin ? "on-screen-display" : name;
}

}  // namespace

void SetLayerRole(GtkWindow* window, const char* name)
{
    gtk_layer_set_namespace(window, NamespaceFor(name));
    g_object_set_data(G_OBJECT(window), ROLE_KEY, const_cast<char*>(name));
}

const char* LayerRole(GtkWindow* window)
{
    return gtk_layer_is_layer_window(window) ? static_cast<const char*>(g_object_get_data(G_OBJECT(window), ROLE_KEY))
                                             : nullptr;
}

namespace {

// Turns window into a layer surface; false (and a line on stderr) when GTK
// has made its surface already, as gtk-layer-shell cannot change it then.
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

}  // namespace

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

int CentredAt(int output, int surface)
{
    return output / 2 - surface / 2;
}

void MakeScreenMark(wxTopLevelWindow& window, bool withAlpha)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (gtk && !g_wl.layerShell) {
        g_object_set_data(G_OBJECT(gtk), MARK_KEY, GINT_TO_POINTER(withAlpha ? RING_MARK : OVERLAY_MARK));
        return;
    }
    if (!gtk || !MakeLayerSurface(gtk, GTK_LAYER_SHELL_LAYER_OVERLAY, withAlpha ? "tarnwick-ring" : "tarnwick-overlay"))
        return;
    UseAlphaVisual(gtk);
    if (withAlpha)
        MakeRing(window, gtk);
    else
        MakeOverlay(window, gtk);
}

void SetScreenMarkOpacity(wxTopLevelWindow& window, unsigned char alpha)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk)
        return;
    // Kept one up, so that 0 (never set) tells "opaque" apart.
    g_object_set_data(G_OBJECT(gtk), OPACITY_KEY, GINT_TO_POINTER(alpha + 1));
    if (gtk == g_wl.overlay.main)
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
        ShowRing(window, gtk);
    } else {
        window.Show(true);
    }
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_flush(display);
}

void SetOpacityBeforeShow(wxTopLevelWindow& window, unsigned char alpha)
{
    GtkWidget* widget = GTK_WIDGET(GtkWindowOf(window));
    // Made already, the window would keep its opaque surface and the toolkit
    // would only complain.
    if (widget && !gtk_widget_get_realized(widget))
        window.SetTransparent(alpha);
}

namespace {

struct PresentWatch {
    bool painted = false;  // our new picture is committed
    bool shown = false;    // and the compositor has drawn a frame with it
};

void OnMarkAfterPaint(GdkFrameClock* clock, gpointer data)
{
    auto* watch = static_cast<PresentWatch*>(data);
    if (watch->painted)
        return;
    watch->painted = true;
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_UPDATE);
}

void OnMarkUpdate(GdkFrameClock*, gpointer data)
{
    auto* watch = static_cast<PresentWatch*>(data);
    watch->shown = watch->shown || watch->painted;
}

const char* const CLEARED_KEY = "tarnwick-cleared";

// Drawn after everything else in the window: nothing is left of it.
gboolean ClearAfterDraw(GtkWidget* widget, cairo_t* cr, gpointer)
{
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    // The toolkit calls an opaque window's area opaque; the compositor could
    // then leave out what lies below it.
    if (GdkWindow* gdk = gtk_widget_get_window(widget))
        gdk_window_set_opaque_region(gdk, nullptr);
    return FALSE;
}

void EndClearing(GtkWidget* widget, gpointer)
{
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(ClearAfterDraw), nullptr);
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(EndClearing), nullptr);
    gtk_widget_set_app_paintable(widget, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), CLEARED_KEY)) == 2);
    g_object_set_data(G_OBJECT(widget), CLEARED_KEY, nullptr);
    if (GdkWindow* gdk = gtk_widget_get_window(widget))
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
}

// The fullscreen overlay (GNOME) shows nothing and takes no input until it
// is hidden: the compositor's closing animation (the window shrinking as it
// fades, 150 ms) then has nothing to show, where a grab could land.
void ClearUntilHidden(GtkWindow* gtk, GdkWindow* gdk)
{
    if (g_object_get_data(G_OBJECT(gtk), CLEARED_KEY))
        return;
    // 2: it paints itself anyway.
    g_object_set_data(G_OBJECT(gtk), CLEARED_KEY, GINT_TO_POINTER(gtk_widget_get_app_paintable(GTK_WIDGET(gtk)) ? 2 : 1));
    gtk_widget_set_app_paintable(GTK_WIDGET(gtk), TRUE);
    g_signal_connect_after(gtk, "draw", G_CALLBACK(ClearAfterDraw), nullptr);
    g_signal_connect(gtk, "unmap", G_CALLBACK(EndClearing), nullptr);
    cairo_region_t* none = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, none, 0, 0);
    cairo_region_destroy(none);
    gdk_window_set_opaque_region(gdk, nullptr);
}

}  // namespace

void WaitUntilMarkPresented(wxTopLevelWindow& window)
{
    GtkWindow* gtk = GtkWindowOf(window);
    GdkWindow* gdk = gtk ? gtk_widget_get_window(GTK_WIDGET(gtk)) : nullptr;
    if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(gtk)))
        return;
    if (MarkKind(gtk) == OVERLAY_MARK)
        ClearUntilHidden(gtk, gdk);
    // GDK holds its frame clock after each commit until the compositor's
    // frame callback: the clock's next update comes once the compositor has
    // drawn the surface as it was last painted.
    GdkFrameClock* clock = gdk_window_get_frame_clock(gdk);
    PresentWatch watch;
    const gulong painted = g_signal_connect(clock, "after-paint", G_CALLBACK(OnMarkAfterPaint), &watch);
    const gulong updated = g_signal_connect(clock, "update", G_CALLBACK(OnMarkUpdate), &watch);
    gtk_widget_queue_draw(GTK_WIDGET(gtk));
    const gint64 deadline = g_get_monotonic_time() + G_USEC_PER_SEC;
    while (!watch.shown && g_get_monotonic_time() < deadline) {
        // UI events only (paints): no user input runs inside a handler this way.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_UI);
        else
            g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    g_signal_handler_disconnect(clock, painted);
    g_signal_handler_disconnect(clock, updated);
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
    if (markGtk != g_wl.overlay.main)
        return;
    LeaveControlFree(windowGtk);
}

void KeepAboveMarks(wxTopLevelWindow& window)
{
    GtkWindow* gtk = GtkWindowOf(window);
    if (!gtk || !g_wl.layerShell || !MakeLayerSurface(gtk, GTK_LAYER_SHELL_LAYER_TOP, "tarnwick-control"))
        return;
    // No anchor: the compositor centres it on the output it chooses each
    // time it is shown (sway: the focused one, where the user works).
    gtk_layer_set_monitor(gtk, nullptr);
    gtk_layer_set_keyboard_mode(gtk, KeyboardOnDemand());
    g_wl.overlay.control = gtk;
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
