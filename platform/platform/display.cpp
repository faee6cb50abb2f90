// The portable display interfaces, each a call through the backend chosen at
// start-up. Before ConnectDisplay (and in tests) the none backend answers.
#include "platform/clipboard.h"
#include "platform/cursor.h"
#include "platform/desktop.h"
#include "platform/display_backend.h"
#include "platform/hotkey.h"
#include "platform/overlay.h"
#include "platform/screengrab.h"
#include "platform/session.h"
#include "platform/termination.h"
#include "platform/tray.h"
#include "platform/none/backend_none.h"

#if !wxUSE_HOTKEY
wxDEFINE_EVENT(wxEVT_HOTKEY, wxKeyEvent);
#endif

namespace {

DisplayBackend& Active()
{
    static DisplayBackend backend = [] {
        DisplayBackend none;
        std::string ignored;
        none::Connect(none, &ignored);
        return none;
    }();
    return backend;
}

}  // namespace

const DisplayBackend& ActiveBackend()
{
    return Active();
}

bool ConnectDisplay(std::string* reason)
{
    DisplayBackend chosen;
    if (!SelectDisplayBackend(chosen, reason))
        return false;
    Active() = chosen;
    return true;
}

std::string SessionDisplayKey() { return Active().displayKey(); }
void FlushWindowingSystem() { Active().flush(); }
void WatchDisplayLoss(void (*onLost)())
{
    if (Active().watchDisplayLoss)
        Active().watchDisplayLoss(onLost);
}

std::unique_ptr<ScreenGrabber> CreateScreenGrabber() { return Active().createScreenGrabber(); }
void WaitForScreenToSettle() { Active().waitForScreenToSettle(); }
bool GrabsWaitForNewFrame() { return Active().grabsWaitForNewFrame; }
bool QueryCursorImage(CursorImage& cursor) { return Active().queryCursorImage(cursor); }

bool RegisterGlobalHotKey(wxEvtHandler* target, int id, char letter)
{
    return Active().registerGlobalHotKey(target, id, letter);
}
void UnregisterGlobalHotKey(wxEvtHandler* target) { Active().unregisterGlobalHotKey(target); }
bool DesktopBindsHotKeys() { return Active().desktopBindsHotKeys; }

bool SystemTrayPresent() { return Active().systemTrayPresent(); }
bool ClipboardHeldHere() { return Active().clipboardHeldHere(); }
ClipboardOffer OfferOnClipboard(const std::vector<std::string>& types, ClipboardBytes bytes, std::string* refusal)
{
    if (!Active().offerOnClipboard)
        return ClipboardOffer::USE_TOOLKIT;
    return Active().offerOnClipboard(types, std::move(bytes), refusal);
}

void ToggleScreenBand(int x, int y, int width, int height) { Active().toggleScreenBand(x, y, width, height); }
bool OverlayPaintsBand() { return Active().overlayPaintsBand; }
bool OverlayShowsStillPicture() { return Active().overlayShowsStillPicture; }

int ScreenPixelsPerUnit() { return Active().screenPixelsPerUnit(); }
ScreenArea RootArea() { return Active().rootArea(); }
ScreenArea PrimaryMonitorArea() { return Active().primaryMonitorArea(); }
void MakeScreenMark(wxTopLevelWindow& window, bool withAlpha) { Active().makeScreenMark(window, withAlpha); }
void SetScreenMarkOpacity(wxTopLevelWindow& window, unsigned char alpha)
{
    Active().setScreenMarkOpacity(window, alpha);
}
void ShowScreenMark(wxTopLevelWindow& window) { Active().showScreenMark(window); }
void StackMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window) { Active().stackMarkBelow(mark, window); }
void KeepAboveMarks(wxTopLevelWindow& window) { Active().keepAboveMarks(window); }
void SetClientAreaSize(wxTopLevelWindow& window, int width, int height, bool fixed)
{
    Active().setClientAreaSize(window, width, height, fixed);
}
void CentreOnPrimaryMonitor(wxTopLevelWindow& window) { Active().centreOnPrimaryMonitor(window); }
void KeepOutOfCompositorEffects(wxTopLevelWindow& window) { Active().keepOutOfCompositorEffects(window); }
ScreenArea MonitorAreaAt(int x, int y) { return Active().monitorAreaAt(x, y); }
ScreenArea WorkAreaAt(int x, int y) { return Active().workAreaAt(x, y); }
void FitWithinArea(wxTopLevelWindow& window, ScreenArea area) { Active().fitWithinArea(window, area); }
void PlaceClientArea(wxTopLevelWindow& window, int x, int y) { Active().placeClientArea(window, x, y); }
ScreenArea ClientAreaOnScreen(wxTopLevelWindow& window) { return Active().clientAreaOnScreen(window); }
void ActivateWindow(wxTopLevelWindow& window) { Active().activateWindow(window); }
void LowerMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window) { Active().lowerMarkBelow(mark, window); }
