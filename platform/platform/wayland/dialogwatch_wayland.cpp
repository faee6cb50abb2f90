// While a dialog of the control window is up (the save dialog, modal), our
// layer surfaces would lie over it: a client cannot put a toplevel above the
// top and overlay layers. They step aside until it goes.
#include "platform/wayland/marks_wayland.h"

#include <algorithm>
#include <vector>

namespace wayland {

namespace {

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

}  // namespace

void WatchControlDialogs()
{
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, OnAnyWindowMapped, nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, OnAnyWindowUnmapped, nullptr, nullptr);
}

}  // namespace wayland
