// While a dialog of the control window is up (the save dialog, modal), our
// layer surfaces would lie over it: a client cannot put a toplevel above the
// top and overlay layers. They step aside until it goes.
#include "platform/gtk/window_gtk.h"
#include "platform/wayland/marks_wayland.h"
#include "platform/wayland/state_wayland.h"

#include <algorithm>
#include <vector>

namespace wayland {

namespace {

bool IsControlDialog(GtkWidget* widget)
{
    // Modal toplevels only: the mode choice's list is a popup of the same window.
    return GTK_IS_WINDOW(widget) && g_wl.overlay.control && gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL &&
           gtk_window_get_modal(GTK_WINDOW(widget)) && !gtk_layer_is_layer_window(GTK_WINDOW(widget)) &&
           gtk_window_get_transient_for(GTK_WINDOW(widget)) == g_wl.overlay.control;
}

gboolean OnAnyWindowMapped(GSignalInvocationHint*, guint, const GValue* parameters, gpointer)
{
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&parameters[0]));
    if (!IsControlDialog(widget) || g_wl.dialogUp)
        return TRUE;
    g_wl.dialogUp = widget;
    // gtk-layer-shell opens a popup whose windows' parents lead to a layer
    // surface as a popup of that surface: the dialog's lists (the file type)
    // would open on the control window, which steps aside below, and the
    // compositor would end the connection. The dialog's own window forgets
    // that parent (the compositor never had it); the toolkit's keeps it.
    if (GdkWindow* gdk = gtk_widget_get_window(widget))
        gdk_window_set_transient_for(gdk, nullptr);
    // Without a parent a tiling compositor (sway) would tile it over the
    // whole output; a dialog floats at its own size.
    FloatGtkWindowWhenShown(GTK_WINDOW(widget));
    // The overlay's surfaces on other outputs go and come with its own.
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = static_cast<GtkWidget*>(item->data);
        if (gtk_layer_is_layer_window(GTK_WINDOW(window)) && gtk_widget_get_mapped(window) &&
            std::find(g_wl.overlay.others.begin(), g_wl.overlay.others.end(), window) == g_wl.overlay.others.end())
            g_wl.steppedAside.push_back(GTK_WIDGET(g_object_ref(window)));
    }
    g_list_free(windows);
    // The ring goes below the toplevels instead, as on X11: it still marks
    // the region where the dialog leaves it free.
    for (GtkWidget* window : g_wl.steppedAside) {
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
    if (widget != g_wl.dialogUp)
        return TRUE;
    g_wl.dialogUp = nullptr;
    // Back as they were, before the program goes on after the dialog.
    for (GtkWidget* window : g_wl.steppedAside) {
        if (IsRing(GTK_WINDOW(window)))
            gtk_layer_set_layer(GTK_WINDOW(window), GTK_LAYER_SHELL_LAYER_OVERLAY);
        else
            gtk_widget_show(window);
        g_object_unref(window);
    }
    g_wl.steppedAside.clear();
    return TRUE;
}

}  // namespace

void WatchControlDialogs()
{
    if (g_wl.watchingDialogs)
        return;
    g_wl.watchingDialogs = true;
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, OnAnyWindowMapped, nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, OnAnyWindowUnmapped, nullptr, nullptr);
}

}  // namespace wayland
