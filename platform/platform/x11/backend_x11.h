// The X11 backend's implementations of the portable interfaces, gathered into
// a DisplayBackend by x11::Connect. Each does what the portable function of
// the same name promises (see platform/*.h).
#pragma once

#include "platform/cursor.h"
#include "platform/desktop.h"
#include "platform/screengrab.h"

#include <memory>
#include <string>

class wxEvtHandler;
class wxTopLevelWindow;
struct DisplayBackend;

namespace x11 {

// Fills backend when an X display ($DISPLAY) accepts a connection.
bool Connect(DisplayBackend& backend, std::string* reason);

std::unique_ptr<ScreenGrabber> CreateScreenGrabber();
void WaitForScreenToSettle();
bool QueryCursorImage(CursorImage& cursor);
bool RegisterGlobalHotKey(wxEvtHandler* target, int id, char letter);
void UnregisterGlobalHotKey(wxEvtHandler* target);
// Whether a tray manager holds the display's _NET_SYSTEM_TRAY_S<screen>.
bool SystemTrayPresent();
bool ClipboardHeldHere();
// XOR on the root window, through child windows.
void XorScreenRectangle(int x, int y, int width, int height);

int ScreenPixelsPerUnit();
ScreenArea RootArea();
ScreenArea PrimaryMonitorArea();
void MakeScreenMark(wxTopLevelWindow& window, bool withAlpha);
void SetScreenMarkOpacity(wxTopLevelWindow& window, unsigned char alpha);
void ShowScreenMark(wxTopLevelWindow& window);
void StackMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window);
void KeepAboveMarks(wxTopLevelWindow& window);
void SetClientAreaSize(wxTopLevelWindow& window, int width, int height, bool fixed);
void CentreOnPrimaryMonitor(wxTopLevelWindow& window);
void KeepOutOfCompositorEffects(wxTopLevelWindow& window);
ScreenArea MonitorAreaAt(int x, int y);
ScreenArea WorkAreaAt(int x, int y);
void FitWithinArea(wxTopLevelWindow& window, ScreenArea area);
void PlaceClientArea(wxTopLevelWindow& window, int x, int y);
void ActivateWindow(wxTopLevelWindow& window);
ScreenArea ClientAreaOnScreen(wxTopLevelWindow& window);
void LowerMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window);

}  // namespace x11
