// GTK menu items: the accelerators wxGTK attached, removed again.
#include "platform/menuitem.h"

#include <gtk/gtk.h>
#include <wx/menuitem.h>

void DropMenuItemShortcuts(wxMenuItem& item)
{
    GtkWidget* widget = item.GetMenuItem();
    if (!widget)
        return;
    // Disconnected, the shortcut no longer works while the menu is open.
    GList* closures = gtk_widget_list_accel_closures(widget);
    for (GList* node = closures; node; node = node->next) {
        auto* closure = static_cast<GClosure*>(node->data);
        if (GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure))
            gtk_accel_group_disconnect(group, closure);
    }
    g_list_free(closures);
    // The label keeps the dead closure and would draw "-/-" for it.
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
    if (label && GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel_closure(GTK_ACCEL_LABEL(label), nullptr);
}
