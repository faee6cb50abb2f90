// The display server behind the portable interfaces, chosen once at start-up.
// Private to the platform layer: each backend's Connect fills one of these,
// and the portable functions (display.cpp) call through it. The rest of the
// program never asks which backend it has.
#pragma once

#include "platform/clipboard.h"
#include "platform/cursor.h"
#include "platform/desktop.h"
#include "platform/screengrab.h"

#include <memory>
#include <string>

class wxEvtHandler;
class wxTopLevelWindow;

struct DisplayBackend {
    const char* name = "";
    // The display as the instance lock is keyed on it (":0", "wayland-1").
    std::string (*displayKey)() = nullptr;
    void (*flush)() = nullptr;
    // Runs onLost, then ends the process, when the display connection is lost.
    void (*watchDisplayLoss)(void (*onLost)()) = nullptr;

    std::unique_ptr<ScreenGrabber> (*createScreenGrabber)() = nullptr;
    void (*waitForScreenToSettle)() = nullptr;
    bool (*queryCursorImage)(CursorImage& cursor) = nullptr;
    bool grabsWaitForNewFrame = false;
    bool (*registerGlobalHotKey)(wxEvtHandler* target, int id, char letter) = nullptr;
    void (*unregisterGlobalHotKey)(wxEvtHandler* target) = nullptr;
    bool desktopBindsHotKeys = false;
    bool (*systemTrayPresent)() = nullptr;
    bool (*clipboardHeldHere)() = nullptr;
    // Null where the toolkit's clipboard serves several types itself.
    ClipboardOffer (*offerOnClipboard)(const std::vector<std::string>& types, ClipboardBytes bytes,
                                       std::string* refusal) = nullptr;
    void (*toggleScreenBand)(int x, int y, int width, int height) = nullptr;
    bool overlayPaintsBand = false;
    bool overlayShowsStillPicture = false;

    int (*screenPixelsPerUnit)() = nullptr;
    ScreenArea (*rootArea)() = nullptr;
    ScreenArea (*primaryMonitorArea)() = nullptr;
    void (*makeScreenMark)(wxTopLevelWindow& window, bool withAlpha) = nullptr;
    void (*setScreenMarkOpacity)(wxTopLevelWindow& window, unsigned char alpha) = nullptr;
    void (*showScreenMark)(wxTopLevelWindow& window) = nullptr;
    void (*stackMarkBelow)(wxTopLevelWindow& mark, wxTopLevelWindow& window) = nullptr;
    void (*keepAboveMarks)(wxTopLevelWindow& window) = nullptr;
    void (*setClientAreaSize)(wxTopLevelWindow& window, int width, int height, bool fixed) = nullptr;
    void (*centreOnPrimaryMonitor)(wxTopLevelWindow& window) = nullptr;
    // See desktop.h for what each promises.
    void (*keepOutOfCompositorEffects)(wxTopLevelWindow& window) = nullptr;
    ScreenArea (*monitorAreaAt)(int x, int y) = nullptr;
    ScreenArea (*workAreaAt)(int x, int y) = nullptr;
    void (*fitWithinArea)(wxTopLevelWindow& window, ScreenArea area) = nullptr;
    void (*placeClientArea)(wxTopLevelWindow& window, int x, int y) = nullptr;
    ScreenArea (*clientAreaOnScreen)(wxTopLevelWindow& window) = nullptr;
    void (*activateWindow)(wxTopLevelWindow& window) = nullptr;
    void (*lowerMarkBelow)(wxTopLevelWindow& mark, wxTopLevelWindow& window) = nullptr;
};

// Fills backend when this display server can serve the session; else leaves
// a one-line reason (for stderr) and returns false.
using ConnectBackend = bool (*)(DisplayBackend& backend, std::string* reason);

// The backend ConnectDisplay chose (the none backend until then).
const DisplayBackend& ActiveBackend();

// Picks and connects the backend: the selection is per build (select_*.cpp).
bool SelectDisplayBackend(DisplayBackend& backend, std::string* reason);
