// The pointer's picture from the cursor theme (Xcursor files), for
// compositors that do not draw the pointer into screencopy frames. Private to
// the Wayland backend; no display connection needed.
#pragma once

#include "platform/cursor.h"

#include <string>

namespace wayland {

// The theme the compositor draws the pointer from, as sway and other
// wlroots compositors hand it to their clients: $XCURSOR_THEME and
// $XCURSOR_SIZE, else "default" at 24 logical pixels.
void CompositorCursorTheme(std::string& theme, int& size);

// Fills cursor's picture and hot spot with the theme's arrow ("default",
// else "left_ptr") at the size nearest to size pixels; the position is left
// alone. False, with no picture, when the theme has neither.
bool LoadThemeCursor(const std::string& theme, int size, CursorImage& cursor);

}  // namespace wayland
