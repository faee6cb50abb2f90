// The state that every capture shares. One thread (the GUI thread) touches
// it, from event handlers and from start-up and shutdown, so nothing is locked.
// The GIF recording's own state lives with the recorder (gif/recorder.h).
#pragma once

#include "kit/ximage.h"
#include "platform/cursor.h"
#include "platform/screengrab.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>

class wxFrame;
class wxClipboard;
class proframe;
class proselectf;
class mtbar;

// In the order of the control window's choice items.
enum CaptureMode : int32_t {
    MODE_CLIPBOARD = 3450,
    MODE_IMAGE = 3451,
    MODE_GIF = 3452,
};

// Screen pixels; x and y are the top-left corner.
struct CaptureRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

inline bool operator==(const CaptureRect& a, const CaptureRect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Captured when nothing has been selected yet.
constexpr CaptureRect DEFAULT_REGION = {0, 0, 800, 600};

extern CaptureMode g_captureMode;
extern CaptureRect g_region;  // width and height never negative

// Windows and framework objects: created once (the capture bitmap by every
// Start) and deleted by OnQuit.
extern proframe* g_controlFrame;
extern proselectf* g_selectFrame;
extern mtbar* g_trayIcon;
extern wxFrame* g_borderFrame;
extern wxClipboard* g_clipboard;
extern wxBitmap* g_captureBitmap;

extern wxIcon g_appIcon;
extern wxString g_outputPath;
extern CxImage g_workImage;

// The pixels of the last grab. The toolkit's bitmap is filled from them only
// where a toolkit bitmap is needed (the clipboard); the kit reads them directly.
extern ScreenPixels g_capturePixels;

// Copies the screen inside g_region into g_capturePixels. drawOver, when
// given, draws into the grab before it is handed on (the GIF ticks draw the
// mouse cursor there).
void GrabRegion(const std::function<void(ScreenPixels&)>& drawOver = {});
// The same for another region (a recording keeps the one it started with).
void GrabRegion(const CaptureRect& region, const std::function<void(ScreenPixels&)>& drawOver = {});

// Grabs region as GrabRegion does, then runs then on the GUI thread. Where
// the screen answers later (a desktop portal, which may ask the user first)
// the program runs on meanwhile; one grab at a time: while one is pending
// another is not started and false comes back.
bool GrabRegionThen(const CaptureRect& region, std::function<void()> then);
// Whether a GrabRegionThen has not been answered yet.
bool GrabPending();
// What the user is told when the last grab brought no pixels (or the grab
// stream did not start): what, then why.
wxString GrabFailureText(const wxString& what = "Nothing was captured");

// Readies the grabs of a recording and runs ready on the GUI thread with
// whether they may follow; a desktop portal may first ask the user which
// screen to share. EndGrabStream after the recording's last grab.
void StartGrabStream(std::function<void(bool)> ready);
void EndGrabStream();
// Whether grabs go through the desktop (a portal), which may ask the user.
bool GrabsAskTheDesktop();

// The kit's view of the last grab, for CxImage::CreateFromBitmap; null when
// the last grab holds no pixels.
const BitmapPixels* CapturedBitmap();

// Copies grabbed pixels into a toolkit bitmap of the same size.
void CopyPixelsToBitmap(const ScreenPixels& pixels, wxBitmap& bitmap);

// Lets what was just hidden (the overlay, a closed dialog) leave the screen
// before a grab: paints our own windows, then waits for the X server, the other
// clients and the compositor to show what lay beneath.
void LetScreenSettle();

// Drops the grabber and its shared memory (at shutdown).
void ReleaseScreenGrabber();
