// The selection overlay and the ring on wlroots compositors, as layer-shell
// surfaces (zwlr_layer_shell_v1 through gtk-layer-shell). Private to the
// Wayland backend. No client can draw on the screen itself here, so the
// overlay draws its own band.
//
// Coordinates are screen pixels: the compositor's global logical space times
// the greatest output scale (as in screencopy_wayland.h), so a region on an
// output of scale 2 keeps single pixels.
#pragma once

#include <functional>
#include <memory>

struct layer_overlay_handlers {
    // The left button pressed, the pointer moved (button held or not), the
    // left button released; screen pixels.
    std::function<void(int x, int y)> onPress;
    std::function<void(int x, int y)> onMotion;
    std::function<void(int x, int y)> onRelease;
};

// Whether the compositor offers layer-shell (GDK must run on Wayland).
bool LayerShellAvailable();

// Screen pixels per logical pixel: the greatest scale of GDK's monitors.
int LayerScreenScale();

// A nearly transparent surface on the overlay layer of every output, anchored
// to all edges over any panel, taking the pointer (and the keyboard when
// clicked); it draws the band.
class layer_overlay {
public:
    explicit layer_overlay(layer_overlay_handlers handlers);
    ~layer_overlay();
    layer_overlay(const layer_overlay&) = delete;
    layer_overlay& operator=(const layer_overlay&) = delete;

    // Covers every output as it is now (outputs added since are covered too).
    void Show();
    // Takes the surfaces away, and returns once the compositor knows, so that
    // the next grab sees what lay beneath.
    void Hide();
    bool IsShown() const;

    // The band: the one-pixel outline of x..x+width-1 by y..y+height-1
    // (negative sizes as the normalised rectangle); an empty one draws none.
    void SetBand(int x, int y, int width, int height);

    struct state;

private:
    std::unique_ptr<state> m_state;
};

// The mark around a region: a one-pixel ring just outside it, on the overlay
// layer, with an empty input region so that clicks reach what lies below.
class layer_ring {
public:
    layer_ring();
    ~layer_ring();
    layer_ring(const layer_ring&) = delete;
    layer_ring& operator=(const layer_ring&) = delete;

    // Rings the region x, y, width, height (screen pixels): the ring's pixels
    // are the outline of x-1..x+width by y-1..y+height. An empty region hides it.
    void Show(int x, int y, int width, int height);
    void Hide();
    // The ring's colour (the system's window-frame colour); black until set.
    void SetColour(unsigned char red, unsigned char green, unsigned char blue);

    struct state;

private:
    std::unique_ptr<state> m_state;
};
