// Grabs and the cursor: screencopy on wlroots compositors, the Screenshot
// portal elsewhere (GNOME, KDE).
#include "platform/wayland/backend_wayland.h"
#include "platform/wayland/portalpicture_wayland.h"
#include "platform/wayland/cursortheme_wayland.h"
#include "platform/wayland/screencast_wayland.h"
#include "platform/wayland/screencopy_wayland.h"
#include "platform/wayland/screenshotportal_wayland.h"
#include "platform/wayland/state_wayland.h"

#include <gdk/gdk.h>
#include <unistd.h>

#include <cstdio>
#include <vector>
#include <cstdlib>
#include <cstring>

namespace wayland {

namespace {

bool DrawsCursorItself()
{
    const char* mode = std::getenv("TARNWICK_WAYLAND_CURSOR");
    return mode && std::strcmp(mode, "theme") == 0;
}

// The theme's picture at the screen's pixel size, loaded again only when the
// screen's scale changes.
const CursorImage& ThemeCursor(int scale)
{
    if (g_wl.themeCursorScale != scale) {
        std::string theme;
        int size = 0;
        CompositorCursorTheme(theme, size);
        LoadThemeCursor(theme, size * scale, g_wl.themeCursor);
        g_wl.themeCursorScale = scale;
    }
    return g_wl.themeCursor;
}

class WaylandScreenGrabber : public ScreenGrabber {
public:
    ScreenPixels Grab(int x, int y, int width, int height) override
    {
        const bool withCursor = g_wl.cursorAsked;
        g_wl.cursorAsked = false;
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

// Long enough for the user to read a desktop's question and answer it.
const int PORTAL_WAIT_MS = 60 * 1000;

// Each still grab is a screenshot of the whole screen by the portal, cropped
// here; a recording's grabs are the newest frame of a screen cast.
class PortalScreenGrabber : public ScreenGrabber {
public:
    ~PortalScreenGrabber() override { *m_alive = false; }

    ScreenPixels Grab(int x, int y, int width, int height) override
    {
        if (width <= 0 || height <= 0)
            return {};
        if (m_cast) {
            ScreenPixels pixels = m_cast->Latest(x, y, width, height);
            m_failure = pixels.IsEmpty() ? "the screen cast has sent no picture yet" : "";
            return pixels;
        }
        portal_shot shot = PortalScreenshotNow(PORTAL_WAIT_MS);
        return Take(shot, x, y, width, height);
    }

    void GrabThen(int x, int y, int width, int height, std::function<void(const ScreenPixels&)> done) override
    {
        if (width <= 0 || height <= 0) {
            done({});
            return;
        }
        // An answer that comes after the grabber has gone finds no one to hand it to.
        std::shared_ptr<bool> alive = m_alive;
        RequestPortalScreenshot(PORTAL_WAIT_MS, [this, alive, x, y, width, height, done](portal_shot& shot) {
            if (*alive)
                done(Take(shot, x, y, width, height));
        });
    }

    std::string Failure() const override { return m_failure; }

    bool ReadsScreenDirectly() const override { return false; }

    void StartStream(std::function<void(bool)> ready) override
    {
        EndStream();
        m_cast = std::make_unique<screencast>();
        std::shared_ptr<bool> alive = m_alive;
        m_cast->Start(PORTAL_WAIT_MS, [this, alive, ready](bool running) {
            if (!*alive)
                return;
            if (!running) {
                m_failure = m_cast->Failure();
                m_cast.reset();
            }
            ready(running);
        });
    }

    void EndStream() override { m_cast.reset(); }

private:
    ScreenPixels Take(const portal_shot& shot, int x, int y, int width, int height)
    {
        m_failure = shot.failure;
        if (!shot.ok)
            return {};
        portal_picture picture;
        picture.width = shot.width;
        picture.height = shot.height;
        picture.stride = shot.stride;
        picture.data = shot.pixels.data();
        picture.layout = {shot.channels, 0, 1, 2};
        // The portal's picture shows every output, as the layout places them.
        return CropPicture(picture, RootArea(), x, y, width, height, m_pixels);
    }

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<screencast> m_cast;  // while a recording runs
    std::vector<uint8_t> m_pixels;
    std::string m_failure;
};

}  // namespace

std::unique_ptr<ScreenGrabber> CreateScreenGrabber()
{
    if (g_wl.grabByPortal)
        return std::make_unique<PortalScreenGrabber>();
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
        g_wl.cursorAsked = false;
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
    g_wl.cursorAsked = true;
    return true;
}

}  // namespace wayland
