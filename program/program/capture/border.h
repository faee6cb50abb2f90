// The hollow one-pixel ring that marks the captured region on the screen.
#pragma once

#include <wx/colour.h>
#include <wx/frame.h>

// The ring's two tones, in dashes of RING_DASH pixels from each corner along
// the edges: the dark one (the Windows frame colour's grey) shows on light
// content, the light one on dark content.
const wxColour RING_DARK(64, 64, 64);
const wxColour RING_LIGHT(255, 255, 255);
const int RING_DASH = 4;

// The hidden border window: shaped, undecorated, always on top, and never
// managed by the window manager. A close request hides it, so the one window
// serves every Start.
wxFrame* CreateBorderFrame();

#include "program/capture/state.h"

// Places the border window around region (by default g_region), cuts it down to
// a ring one pixel outside the region on all four sides (so that no grab of the
// region holds it) and shows it. A region without width or height shows nothing.
void ShowRegionBorder();
void ShowRegionBorder(const CaptureRect& region);
