// The capture state and the one grab that every capture path shares.
#include "program/capture/state.h"

#include <wx/evtloop.h>
#include <wx/rawbmp.h>

#include <memory>

CaptureMode g_captureMode = MODE_CLIPBOARD;
CaptureRect g_region;

proframe* g_controlFrame = nullptr;
proselectf* g_selectFrame = nullptr;
mtbar* g_trayIcon = nullptr;
wxFrame* g_borderFrame = nullptr;
wxClipboard* g_clipboard = nullptr;
wxBitmap* g_captureBitmap = nullptr;

wxIcon g_appIcon;
wxString g_outputPath;
CxImage g_workImage;

ScreenPixels g_capturePixels;


namespace {

std::unique_ptr<ScreenGrabber> g_grabber;  // made at the first grab
// The one view CapturedBitmap hands out: each call that finds pixels overwrites it, so a pointer
// from an earlier call then describes the newest grab.
BitmapPixels g_bitmapView;
bool g_grabPending = false;

}  // namespace

void GrabRegion(const std::function<void(ScreenPixels&)>& drawOver)
{
    GrabRegion(g_region, drawOver);
}

void GrabRegion(const CaptureRect& region, const std::function<void(ScreenPixels&)>& drawOver)
{
    if (!g_grabber)
        g_grabber = CreateScreenGrabber();
    g_capturePixels = g_grabber->Grab(region.x, region.y, region.width, region.height);
    // An empty grab skips drawOver, so the callback can count on having pixels to draw into.
    if (drawOver && !g_capturePixels.IsEmpty())
        drawOver(g_capturePixels);
}

bool GrabRegionThen(const CaptureRect& region, std::function<void()> then)
{
    if (g_grabPending)
        return false;
    if (!g_grabber)
        g_grabber = CreateScreenGrabber();
    // Set before the call, not after: an answer that came while GrabThen was still running would
    // otherwise have its reset overwritten, and every later grab would be refused.
    g_grabPending = true;
    // Until the answer comes CapturedBitmap returns null rather than the previous grab's picture.
    g_capturePixels = {};
    g_grabber->GrabThen(region.x, region.y, region.width, region.height, [then](const ScreenPixels& pixels) {
        // Cleared before then runs, so that then may itself start the next grab.
        g_grabPending = false;
        g_capturePixels = pixels;
        then();
    });
    return true;
}

bool GrabPending()
{
    return g_grabPending;
}

wxString GrabFailureText(const wxString& what)
{
    const std::string why = g_grabber ? g_grabber->Failure() : std::string();
    return what + ": " + (why.empty() ? wxString("the screen could not be read") : wxString::FromUTF8(why));
}

void StartGrabStream(std::function<void(bool)> ready)
{
    if (!g_grabber)
        g_grabber = CreateScreenGrabber();
    g_grabber->StartStream(std::move(ready));
}

bool GrabsAskTheDesktop()
{
    if (!g_grabber)
        g_grabber = CreateScreenGrabber();
    return !g_grabber->ReadsScreenDirectly();
}

void EndGrabStream()
{
    // Without a grabber there is nothing to end, so BeginRecording can call this before anything
    // was grabbed.
    if (g_grabber)
        g_grabber->EndStream();
}

const BitmapPixels* CapturedBitmap()
{
    if (g_capturePixels.IsEmpty())
        return nullptr;
    g_bitmapView = {g_capturePixels.width, g_capturePixels.height, 32, g_capturePixels.data, g_capturePixels.stride};
    return &g_bitmapView;
}

void CopyPixelsToBitmap(const ScreenPixels& pixels, wxBitmap& bitmap)
{
    // Sizes must match exactly, as nothing is scaled or clipped; otherwise the bitmap keeps what
    // it held.
    if (pixels.IsEmpty() || !bitmap.IsOk() || bitmap.GetWidth() != pixels.width || bitmap.GetHeight() != pixels.height)
        return;
    wxNativePixelData data(bitmap);
    if (!data)
        return;
    wxNativePixelData::Iterator rowStart(data);
    for (int y = 0; y < pixels.height; ++y) {
        wxNativePixelData::Iterator p = rowStart;
        // Rows lie stride bytes apart, which need not be width * 4, so each row's start is
        // computed afresh.
        const uint8_t* src = pixels.data + static_cast<size_t>(y) * pixels.stride;
        for (int x = 0; x < pixels.width; ++x, ++p, src += 4) {
            // The grab stores blue, green, red and a fourth byte that is skipped: bytes 10, 20,
            // 30, 0 give red 30, green 20, blue 10.
            p.Red() = src[2];
            p.Green() = src[1];
            p.Blue() = src[0];
        }
        // Steps down from the row's start, since p has already run past the row's end.
        rowStart.OffsetY(data, 1);
    }
}

void LetScreenSettle()
{
    // UI events only (maps, paints): no user input runs inside a handler this way.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_UI);
    WaitForScreenToSettle();
    // A second round handles the UI events that arrived during the wait.
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->YieldFor(wxEVT_CATEGORY_UI);
}

void ReleaseScreenGrabber()
{
    // An answer still to come finds no grabber and is dropped.
    g_grabPending = false;
    g_grabber.reset();
    // Emptied along with the grabber, so CapturedBitmap returns null from here on.
    g_capturePixels = {};
}
