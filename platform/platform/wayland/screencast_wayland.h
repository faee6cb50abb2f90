// Recording through the desktop's ScreenCast portal and PipeWire, where the
// compositor offers no screencopy (GNOME, KDE): one session for a monitor,
// its stream's newest frame taken at each tick. Private to the Wayland backend.
#pragma once

#include "platform/screengrab.h"
#include "platform/wayland/portalpicture_wayland.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct screencast_state;

class screencast {
public:
    screencast();
    ~screencast();
    screencast(const screencast&) = delete;
    screencast& operator=(const screencast&) = delete;

    // Asks the portal for a stream of a monitor (the user, or a restore token
    // kept from the last time, chooses which), the pointer drawn in by the
    // compositor where it can, else sent beside the frames; then connects to
    // it. Calls ready once, from the thread's default main context: true once
    // the stream runs, false with Failure() set (refused, no portal, no PipeWire).
    void Start(int waitMs, std::function<void(bool)> ready);

    // The newest frame's part that shows the screen rectangle (screen pixels),
    // with the pointer drawn in; black where the stream's monitor does not
    // reach. Empty before the first frame. Valid until the next call.
    ScreenPixels Latest(int x, int y, int width, int height);

    // Ends the stream and the session.
    void Stop();

    std::string Failure() const;

private:
    std::shared_ptr<screencast_state> m_state;
    std::vector<uint8_t> m_pixels;
};
