// Reading screen pixels. The toolkit's screen DC caches the root window on
// GTK3 (a second grab returns the first one's pixels), so grabs go to the
// display server here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

    // Grabs as Grab does and hands the pixels to done, on the GUI thread and
    // exactly once (unless the grabber is destroyed first): at once where the
    // screen can be read directly, later where the display server answers in
    // its own time (a desktop portal, which may first ask the user). The
    // pixels stay valid until the next grab, as Grab's do.
    virtual void GrabThen(int x, int y, int width, int height, std::function<void(const ScreenPixels&)> done)
    {
        done(Grab(x, y, width, height));
    }

    // Why the last grab came back empty, for the user ("" where nothing more
    // is known than that the screen could not be read).
    virtual std::string Failure() const { return {}; }

    // Whether a grab reads the screen itself, at once and without anyone
    // asked: only then may a wait for the screen to settle poll it.
    virtual bool ReadsScreenDirectly() const { return true; }

    // Readies a run of grabs (a recording) and calls ready on the GUI thread,
    // true when the grabs may follow: where the display server streams the
    // screen (a desktop portal's screen cast, which may ask the user first)
    // the stream starts here; elsewhere ready(true) comes at once. False
    // leaves Failure() saying why. EndStream after the last grab of the run.
    virtual void StartStream(std::function<void(bool)> ready) { ready(true); }
    virtual void EndStream() {}
};

// The grabber of this platform (shared memory where the X server offers it).
std::unique_ptr<ScreenGrabber> CreateScreenGrabber();

// Whether each grab waits for the compositor's next frame (Wayland's
// screencopy), which a still screen may never bring: grabbing again and
// again to see a picture settle is of no use there.
bool GrabsWaitForNewFrame();

// Lets the X server and the compositor catch up after a window was hidden,
// so that the next grab sees what lies beneath it.
void WaitForScreenToSettle();
