// The hollow one-pixel ring that marks the captured region on the screen.
#pragma once

#include <wx/frame.h>

// The hidden border window: shaped, undecorated, always on top. A close
// request hides it, so the one window serves every Start.
wxFrame* CreateBorderFrame();

// Places the border window over g_region, cuts it down to the ring of the
// region's outermost pixels and shows it. An empty region shows nothing.
void ShowRegionBorder();
