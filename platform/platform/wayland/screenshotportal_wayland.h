// Still pictures of the screen through the desktop's Screenshot portal
// (org.freedesktop.portal.Screenshot on the session bus), for desktops that
// offer no screencopy (GNOME, KDE). The portal writes the whole screen to a
// file and answers with its URI later, on a Request object's Response signal,
// perhaps after asking the user. Private to the Wayland backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The portal's answer: the whole screen, decoded, with the file removed.
struct portal_shot {
    bool ok = false;
    // The user (or the desktop for them) said no: response 1 or 2.
    bool refused = false;
    // Why there is no picture, for a note.
    std::string failure;
    int width = 0;
    int height = 0;
    size_t stride = 0;
    int channels = 0;  // 3 (RGB) or 4 (RGBA)
    std::vector<uint8_t> pixels;
};

// Asks for a picture of the whole screen (interactive=false) and calls done
// exactly once with the answer, from the GLib main context that is the
// thread's default at the call; at most waitMs later, then as a failure.
void RequestPortalScreenshot(int waitMs, std::function<void(portal_shot&)> done);

// The same, waiting for the answer on a private main context: the toolkit's
// loop does not run meanwhile.
portal_shot PortalScreenshotNow(int waitMs);

// Whether the desktop portal serves screenshots on this desktop (it runs on
// the session bus, or would be started by it, with a backend that offers
// them); else why not, in one line.
bool PortalServesScreenshots(std::string* why);
