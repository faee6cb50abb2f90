// The cursor through XFixes, which hands out the picture the server shows,
// whichever client set it.
#include "platform/cursor.h"
#include "platform/x11/backend_x11.h"
#include "platform/x11/display_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace x11 {

bool QueryCursorImage(CursorImage& cursor)
{
    cursor.x = cursor.y = cursor.hotX = cursor.hotY = 0;
    cursor.width = cursor.height = 0;
    cursor.argb.clear();

    Display* display = XDisplayOfToolkit();
    if (!display)
        return false;
    static const bool hasXFixes = [display] {
        int eventBase = 0, errorBase = 0;
        return XFixesQueryExtension(display, &eventBase, &errorBase) != 0;
    }();
    if (!hasXFixes)
        return false;

    BeginXErrorTrap();
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    EndXErrorTrap();
    if (!image)
        return false;

    cursor.x = image->x;
    cursor.y = image->y;
    cursor.hotX = image->xhot;
    cursor.hotY = image->yhot;
    cursor.width = image->width;
    cursor.height = image->height;
    // One pixel per unsigned long (8 bytes on 64-bit systems), the upper half unused.
    const size_t count = static_cast<size_t>(image->width) * image->height;
    cursor.argb.resize(count);
    for (size_t i = 0; i < count; ++i)
        cursor.argb[i] = static_cast<uint32_t>(image->pixels[i]);
    XFree(image);
    return true;
}

}  // namespace x11
