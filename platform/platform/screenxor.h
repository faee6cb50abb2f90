// Outlines drawn straight onto the screen with XOR, over every window.
// wxGTK3 draws nothing with wxXOR on a screen DC, so this goes to X.
#pragma once

// Inverts the one-pixel outline of the rectangle, as DrawRectangle would draw
// it: x..x+width-1 by y..y+height-1. A negative width or height outlines the
// same pixels as the normalised rectangle; an empty one draws nothing.
// Drawing the same outline twice restores every pixel.
void XorScreenRectangle(int x, int y, int width, int height);
