// Grabs on wlroots compositors (sway, Hyprland, river, labwc, wayfire):
// zwlr_screencopy_manager_v1 copies an output, or part of it, into shared
// memory. Private to the Wayland backend.
//
// Screen pixels here: the compositor's global logical space (the outputs as
// xdg-output places them) times the greatest output scale, so that on an
// output of scale 2 a region keeps every pixel the output shows, as grim does.
#pragma once

#include "platform/screengrab.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_display;

// A rectangle of screen pixels.
struct wayland_area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One output of the layout.
struct wayland_output {
    std::string name;
    int logicalX = 0;  // place and size in the global logical space
    int logicalY = 0;
    int logicalWidth = 0;
    int logicalHeight = 0;
    int scale = 1;  // wl_output's integer scale
};

class screencopy {
public:
    // Talks to the session's compositor ($WAYLAND_DISPLAY) on the backend's
    // connection (not GDK's), on an event queue of its own, so that grabs
    // never run the toolkit's event queue.
    screencopy();
    ~screencopy();
    screencopy(const screencopy&) = delete;
    screencopy& operator=(const screencopy&) = delete;

    // Whether the compositor answered and offers screencopy, shared memory and
    // xdg-output; else why not.
    bool IsReady() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // The outputs as they are now.
    std::vector<wayland_output> Outputs();

    // Screen pixels per logical pixel: the greatest output scale.
    int PixelsPerLogical();

    // The bounding box of every output, in screen pixels.
    wayland_area Layout();

    // Copies the screen rectangle (screen pixels) as it is now into pixels
    // (4 bytes a pixel: blue, green, red, unused; parts on no output black).
    // withCursor asks the compositor to draw the pointer in (overlay_cursor).
    // The pixels stay valid until the next Grab. False, with Error() set, when
    // the compositor refused or did not answer within two seconds.
    bool Grab(int x, int y, int width, int height, bool withCursor, ScreenPixels& pixels);

    struct state;

private:
    std::unique_ptr<state> m_state;
    std::string m_error;
};
