// Cursor theme pictures through libXcursor's file functions (they read the
// theme folders of $XCURSOR_PATH and never open an X display).
#include "platform/wayland/cursortheme_wayland.h"

#include <X11/Xcursor/Xcursor.h>

#include <cstdlib>

namespace wayland {

void CompositorCursorTheme(std::string& theme, int& size)
{
    const char* name = std::getenv("XCURSOR_THEME");
    theme = name && *name ? name : "default";
    size = 24;
    if (const char* text = std::getenv("XCURSOR_SIZE")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // A size past any cursor's would only make Xcursor read big files.
        if (end != text && *end == '\0' && value > 0 && value <= 256)
            size = static_cast<int>(value);
    }
}

bool LoadThemeCursor(const std::string& theme, int size, CursorImage& cursor)
{
    cursor.width = cursor.height = 0;
    cursor.hotX = cursor.hotY = 0;
    XcursorImage* image = nullptr;
    for (const char* name : {"default", "left_ptr"}) {
        image = XcursorLibraryLoadImage(name, theme.c_str(), size);
        if (image)
            break;
    }
    if (!image)
        return false;
    const int width = static_cast<int>(image->width), height = static_cast<int>(image->height);
    // Xcursor's pixels are premultiplied ARGB already, as CursorImage's are.
    cursor.argb.assign(image->pixels, image->pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    cursor.width = width;
    cursor.height = height;
    cursor.hotX = static_cast<int>(image->xhot);
    cursor.hotY = static_cast<int>(image->yhot);
    XcursorImageDestroy(image);
    return true;
}

}  // namespace wayland
