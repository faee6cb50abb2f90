#include "platform/gtk/window_gtk.h"

#include <wx/menu.h>
#include <wx/toplevel.h>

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

void PopDownGtkMenu(wxMenu& menu)
{
    if (menu.m_menu && GTK_IS_MENU(menu.m_menu))
        gtk_menu_popdown(GTK_MENU(menu.m_menu));
}
