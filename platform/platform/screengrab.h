// Reading screen pixels. The toolkit's screen DC caches the root window on
// GTK3 (a second grab returns the first one's pixels), so grabs go to X here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Pixels of one grab: rows top first, 4 bytes a pixel as blue, green, red, unused.
struct ScreenPixels {
    int width = 0;
    int height = 0;
    size_t stride = 0;
    uint8_t* data = nullptr;
    bool IsEmpty() const { return data == nullptr || width <= 0 || height <= 0; }
};

class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // Copies the screen rectangle (x, y, width, height) as it is now. Parts that
    // lie outside the screen come back black. The pixels stay valid until the
    // next Grab. Returns an empty result for an empty rectangle or on failure.
    virtual ScreenPixels Grab(int x, int y, int width, int height) = 0;
};

// The grabber of this platform (shared memory where the X server offers it).
std::unique_ptr<ScreenGrabber> CreateScreenGrabber();

// Lets the X server and the compositor catch up after a window was hidden,
// so that the next grab sees what lies beneath it.
void WaitForScreenToSettle();
