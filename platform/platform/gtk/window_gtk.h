// A wx top-level window as GTK sees it: shared by the backends that run on
// GTK (X11 and Wayland).
#pragma once

#include <gtk/gtk.h>

class wxMenu;
class wxTopLevelWindow;

// The toolkit's GtkWindow behind window; null before it is made.
GtkWindow* GtkWindowOf(wxTopLevelWindow& window);

// Pops a shown menu down, as a click elsewhere does.
void PopDownGtkMenu(wxMenu& menu);

// Sizes the window's client area (GTK's sizes and hints leave the frame out).
// With fixed, the minimum and maximum size hints are that size: no later
// shrinking to make room for a frame, and a tiling compositor (sway) floats it.
void SetGtkClientAreaSize(GtkWindow* gtk, int width, int height, bool fixed);

// Keeps the window's size, and every size GTK later asks for, within an area
// of width x height toolkit units less room for a frame (not known before
// the window manager or compositor draws one). Returns the size it keeps.
void KeepGtkWindowWithin(GtkWindow* gtk, int width, int height, int* keptWidth, int* keptHeight);

// Holds the window at its present size until it has been drawn once, then
// gives it back the size hints KeepGtkWindowWithin gave it (none without).
// A tiling compositor (sway) floats a toplevel whose minimum and maximum
// sizes are equal when it first appears, as it floats a dialog with a
// parent; a dialog without one would otherwise fill the screen. Call before
// its first frame is drawn (when it maps, say).
void FloatGtkWindowWhenShown(GtkWindow* gtk);
