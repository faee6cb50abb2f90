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

struct spa_video_info_raw;

// What the stream's video format means for CropPicture: false for a format
// the program does not read (the stream never offers one: only these are asked for).
bool LayoutOfVideoFormat(uint32_t spaFormat, portal_pixel_layout& layout);

// The pointer as the stream's cursor metadata gives it: its picture (RGBA
// bytes as the format says) and where its hot spot is on the stream's picture.
struct cast_cursor {
    bool visible = false;
    int x = 0;
    int y = 0;
    int hotX = 0;
    int hotY = 0;
    int width = 0;
    int height = 0;
    portal_pixel_layout layout;  // bytesPerPixel 4; alpha at the byte none of red, green, blue takes
    std::vector<uint8_t> pixels;  // rows of width * 4 bytes
};

// Draws cursor (straight alpha) into pixels, which show the stream's picture
// from (originX, originY) on at scale 1:1.
void BlendCastCursor(ScreenPixels& pixels, const cast_cursor& cursor, int originX, int originY);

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
