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
    int current = 0, currentHeight = 0;
    gtk_window_get_size(gtk, &current, &currentHeight);
    *keptWidth = std::min(current, geometry.max_width);
    *keptHeight = std::min(currentHeight, geometry.max_height);
    // A compositor that does not hold a window to its maximum (KWin) keeps
    // the size the window asks for.
    gtk_window_resize(gtk, *keptWidth, *keptHeight);
}

void PopDownGtkMenu(wxMenu& menu)
{
    if (menu.m_menu && GTK_IS_MENU(menu.m_menu))
        gtk_menu_popdown(GTK_MENU(menu.m_menu));
}
