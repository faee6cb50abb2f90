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
#include <vector>

class wxEvtHandler;
class wxMenu;
class wxTopLevelWindow;

// Every display function, once: X(name, result, parameters, the arguments
// that pass them on). The portable headers (desktop.h, screengrab.h, ...) say
// what each promises. From this list come DisplayBackend's fields, the
// portable functions, each backend's declarations and its fill, so a backend
// that lacks one fails to link instead of crashing when it is called.
#define TARNWICK_DISPLAY_FUNCTIONS(X)                                                              \
    /* The display as the instance lock is keyed on it (":0", "wayland-1"). */                     \
    X(SessionDisplayKey, std::string, (), ())                                                       \
    X(FlushWindowingSystem, void, (), ())                                                           \
    /* Runs onLost, then ends the process, when the display connection is lost. */                 \
    X(WatchDisplayLoss, void, (void (*onLost)()), (onLost))                                         \
    X(CreateScreenGrabber, std::unique_ptr<ScreenGrabber>, (), ())                                  \
    X(WaitForScreenToSettle, void, (), ())                                                          \
    X(GrabsWaitForNewFrame, bool, (), ())                                                           \
    X(QueryCursorImage, bool, (CursorImage & cursor), (cursor))                                     \
    X(RegisterGlobalHotKey, bool, (wxEvtHandler * target, int id, char letter), (target, id, letter)) \
    X(UnregisterGlobalHotKey, void, (wxEvtHandler * target), (target))                              \
    X(DesktopBindsHotKeys, bool, (), ())                                                            \
    X(SystemTrayPresent, bool, (), ())                                                              \
    X(ToolkitTrayIconShows, bool, (), ())                                                           \
    X(ClipboardHeldHere, bool, (), ())                                                              \
    /* USE_TOOLKIT where the toolkit's clipboard serves several types itself. */                   \
    X(OfferOnClipboard, ClipboardOffer,                                                             \
      (const std::vector<std::string>& types, ClipboardBytes bytes, std::string* refusal),          \
      (types, std::move(bytes), refusal))                                                           \
    X(ToggleScreenBand, void, (int x, int y, int width, int height), (x, y, width, height))        \
    X(OverlayPaintsBand, bool, (), ())                                                              \
    X(OverlayShowsStillPicture, bool, (), ())                                                       \
    X(ScreenPixelsPerUnit, int, (), ())                                                             \
    X(RootArea, ScreenArea, (), ())                                                                 \
    X(PrimaryMonitorArea, ScreenArea, (), ())                                                       \
    X(MakeScreenMark, void, (wxTopLevelWindow & window, bool withAlpha), (window, withAlpha))       \
    X(SetScreenMarkOpacity, void, (wxTopLevelWindow & window, unsigned char alpha), (window, alpha)) \
    X(ShowScreenMark, void, (wxTopLevelWindow & window), (window))                                  \
    X(WaitUntilMarkPresented, void, (wxTopLevelWindow & window), (window))                          \
    X(SetOpacityBeforeShow, void, (wxTopLevelWindow & window, unsigned char alpha), (window, alpha)) \
    X(StackMarkBelow, void, (wxTopLevelWindow & mark, wxTopLevelWindow & window), (mark, window))   \
    X(KeepAboveMarks, void, (wxTopLevelWindow & window), (window))                                  \
    X(SetClientAreaSize, void, (wxTopLevelWindow & window, int width, int height, bool fixed),      \
      (window, width, height, fixed))                                                               \
    X(CentreOnPrimaryMonitor, void, (wxTopLevelWindow & window), (window))                          \
    X(KeepOutOfCompositorEffects, void, (wxTopLevelWindow & window), (window))                      \
    X(MonitorAreaAt, ScreenArea, (int x, int y), (x, y))                                            \
    X(WorkAreaAt, ScreenArea, (int x, int y), (x, y))                                               \
    X(FitWithinArea, void, (wxTopLevelWindow & window, ScreenArea area), (window, area))            \
    X(PlaceClientArea, void, (wxTopLevelWindow & window, int x, int y), (window, x, y))             \
    X(ClientAreaOnScreen, ScreenArea, (wxTopLevelWindow & window), (window))                        \
    X(ActivateWindow, void, (wxTopLevelWindow & window), (window))                                  \
    X(LowerMarkBelow, void, (wxTopLevelWindow & mark, wxTopLevelWindow & window), (mark, window))   \
    X(DismissPopupMenu, void, (wxMenu & menu), (menu))

#define TARNWICK_DISPLAY_FIELD(name, result, parameters, arguments) result(*name) parameters = nullptr;
#define TARNWICK_DISPLAY_DECLARATION(name, result, parameters, arguments) result name parameters;
#define TARNWICK_DISPLAY_FILL(name, result, parameters, arguments) backend.name = name;

struct DisplayBackend {
    const char* name = "";
    TARNWICK_DISPLAY_FUNCTIONS(TARNWICK_DISPLAY_FIELD)
};

// Inside a backend's namespace (x11, wayland, win32, none): declares its
// function of every entry, and FillDisplayBackend, which its Connect calls to
// put them all into the table. A backend calls its own with the namespace
// (win32::ClientAreaOnScreen(window)): a wx argument brings the portable
// function of the same name into the lookup too.
#define TARNWICK_DISPLAY_BACKEND_FUNCTIONS                                                         \
    TARNWICK_DISPLAY_FUNCTIONS(TARNWICK_DISPLAY_DECLARATION)                                        \
    inline void FillDisplayBackend(DisplayBackend& backend, const char* name)                       \
    {                                                                                               \
        backend.name = name;                                                                        \
        TARNWICK_DISPLAY_FUNCTIONS(TARNWICK_DISPLAY_FILL)                                           \
    }

// The first entry backend leaves empty, or null when it has them all.
const char* EmptyDisplayEntry(const DisplayBackend& backend);

// Fills backend when this display server can serve the session; else leaves
// a one-line reason (for stderr) and returns false.
using ConnectBackend = bool (*)(DisplayBackend& backend, std::string* reason);

// The backend ConnectDisplay chose (the none backend until then).
const DisplayBackend& ActiveBackend();

// Picks and connects the backend: the selection is per build (select_*.cpp).
bool SelectDisplayBackend(DisplayBackend& backend, std::string* reason);
