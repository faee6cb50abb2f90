// The rubber band the selection overlay shows while the user drags. X11 and
// Windows draw it straight onto the screen with XOR; where no client may draw
// on the screen (Wayland), the overlay paints it in its own window.
#pragma once

// Inverts the one-pixel outline of the rectangle on the screen, as
// DrawRectangle would draw it: x..x+width-1 by y..y+height-1 (a negative width
// or height outlines the normalised rectangle; an empty one draws nothing).
// Drawing the same outline twice restores every pixel. Does nothing where
// OverlayPaintsBand() is true.
void ToggleScreenBand(int x, int y, int width, int height);

// Whether the overlay must paint the band itself, in its paint handler.
bool OverlayPaintsBand();

// Whether the overlay must show a still picture of the screen even where the
// toolkit can make windows see-through: a Wayland desktop without layer-shell
// (GNOME) lets it be only a fullscreen window, which nothing shows through.
bool OverlayShowsStillPicture();
