// Grabs and the cursor on wlroots compositors, through screencopy.
#include "platform/wayland/backend_wayland.h"
#include "platform/wayland/cursortheme_wayland.h"
#include "platform/wayland/screencopy_wayland.h"

#include <gdk/gdk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wayland {

namespace {

// Set by QueryCursorImage, taken by the next grab.
bool g_cursorAsked = false;

bool DrawsCursorItself()
{
    const char* mode = std::getenv("TARNWICK_WAYLAND_CURSOR");
    return mode && std::strcmp(mode, "theme") == 0;
}

// The theme's picture at the screen's pixel size, loaded again only when the
// screen's scale changes.
const CursorImage& ThemeCursor(int scale)
{
    static CursorImage picture;
    static int loadedScale = 0;
    if (loadedScale != scale) {
        std::string theme;
        int size = 0;
        CompositorCursorTheme(theme, size);
        LoadThemeCursor(theme, size * scale, picture);
        loadedScale = scale;
    }
    return picture;
}

class WaylandScreenGrabber : public ScreenGrabber {
public:
    ScreenPixels Grab(int x, int y, int width, int height) override
    {
        const bool withCursor = g_cursorAsked;
        g_cursorAsked = false;
        ScreenPixels pixels;
        if (!m_copy.Grab(x, y, width, height, withCursor, pixels)) {
            // Once: a recording would say it every tick.
            if (!m_told && width > 0 && height > 0)
                std::fprintf(stderr, "tarnwick: cannot read the screen: %s\n", m_copy.Error().c_str());
            m_told = true;
            return {};
        }
        return pixels;
    }

private:
    screencopy m_copy;
    bool m_told = false;
};

}  // namespace

std::unique_ptr<ScreenGrabber> CreateScreenGrabber()
{
    return std::make_unique<WaylandScreenGrabber>();
}

void WaitForScreenToSettle()
{
    // The compositor has taken every request of ours once the round trip
    // returns; a screencopy then waits for the next frame it renders.
    if (GdkDisplay* display = gdk_display_get_default()) {
        gdk_display_flush(display);
        gdk_display_sync(display);
    }
    // Other clients repaint what a hidden surface uncovered in their own time.
    usleep(50 * 1000);
}

bool QueryCursorImage(CursorImage& cursor)
{
    cursor.width = cursor.height = 0;
    cursor.hotX = cursor.hotY = 0;
    if (DrawsCursorItself()) {
        g_cursorAsked = false;
        int x = 0, y = 0;
        if (!PointerOnOwnSurfaces(x, y))
            return false;
        const CursorImage& picture = ThemeCursor(ScreenPixelsPerUnit());
        if (picture.IsEmpty())
            return false;
        cursor.argb.assign(picture.argb.begin(), picture.argb.end());
        cursor.width = picture.width;
        cursor.height = picture.height;
        cursor.hotX = picture.hotX;
        cursor.hotY = picture.hotY;
        cursor.x = x;
        cursor.y = y;
        return true;
    }
    // The compositor knows the pointer; no client may read its picture. The
    // grab that follows has it drawn in by the compositor.
    g_cursorAsked = true;
    return true;
}

}  // namespace wayland
