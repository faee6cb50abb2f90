// XOR outlines on the root window, through child windows (IncludeInferiors).
#include "platform/x11/backend_x11.h"
#include "platform/x11/display_x11.h"

namespace x11 {

void ToggleScreenBand(int x, int y, int width, int height)
{
    if (width < 0) {
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    Display* display = XDisplayOfToolkit();
    if (!display || width == 0 || height == 0)
        return;

    static GC gc = nullptr;
    Window root = DefaultRootWindow(display);
    if (!gc) {
        XGCValues values;
        values.function = GXxor;
        values.foreground = WhitePixel(display, DefaultScreen(display));
        values.subwindow_mode = IncludeInferiors;
        values.line_width = 0;
        gc = XCreateGC(display, root, GCFunction | GCForeground | GCSubwindowMode | GCLineWidth, &values);
    }
    // One request draws each pixel once, so thin rectangles XOR cleanly too.
    if (width == 1 || height == 1)
        XDrawLine(display, root, gc, x, y, x + width - 1, y + height - 1);
    else
        XDrawRectangle(display, root, gc, x, y, static_cast<unsigned>(width - 1), static_cast<unsigned>(height - 1));
    XFlush(display);
}

}  // namespace x11
