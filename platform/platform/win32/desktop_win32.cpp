// How the program's windows sit on the Windows desktop. Windows has no window
// manager to work around: a mark is a tool window that never takes the focus,
// kept above the others by the topmost band.
#include "platform/desktop.h"
#include "platform/win32/backend_win32.h"

#include <wx/sizer.h>
#include <wx/toplevel.h>

#include <algorithm>

#include <windows.h>
#include <dwmapi.h>

namespace win32 {

namespace {

HWND Handle(wxTopLevelWindow& window)
{
    return static_cast<HWND>(window.GetHandle());
}

ScreenArea AreaOf(const RECT& r)
{
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

// wx MSW counts in physical pixels (the program is per-monitor DPI aware).
int ScreenPixelsPerUnit()
{
    return 1;
}

// The virtual screen: every monitor; its origin is negative when a monitor
// lies left of or above the primary one.
ScreenArea RootArea()
{
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

ScreenArea PrimaryMonitorArea()
{
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info))
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return AreaOf(info.rcMonitor);
}

void MakeScreenMark(wxTopLevelWindow& window, bool /*withAlpha*/)
{
    HWND hwnd = Handle(window);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST);
}

void SetScreenMarkOpacity(wxTopLevelWindow& window, unsigned char alpha)
{
    window.SetTransparent(alpha);
}

void ShowScreenMark(wxTopLevelWindow& window)
{
    window.ShowWithoutActivating();
    SetWindowPos(Handle(window), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void SetOpacityBeforeShow(wxTopLevelWindow& window, unsigned char alpha)
{
    window.SetTransparent(alpha);
}

void WaitUntilMarkPresented(wxTopLevelWindow& window)
{
    window.Update();
    // The desktop window manager shows it with its next composed frame.
    DwmFlush();
}

void StackMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window)
{
    if (!mark.IsShown() || !window.IsShown())
        return;
    // Both are topmost; the window above the mark, the mark above the rest.
    SetWindowPos(Handle(window), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(Handle(mark), Handle(window), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Windows has no window manager whose frame varies: the program's sizes are
// the whole window's there, frame included, as the toolkit counts them. A
// client area too small for the window's sizer still grows to fit it.
// Without wxSYSTEM_MENU in its style a window gets no system menu, and so no
// close box (wxMSW adds one for wxCLOSE_BOX).
void SetClientAreaSize(wxTopLevelWindow& window, int width, int height, bool fixed)
{
    HWND hwnd = Handle(window);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    if (!window.HasFlag(wxSYSTEM_MENU) && (style & WS_SYSMENU)) {
        SetWindowLongPtrW(hwnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_SYSMENU));
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    window.SetSize(width, height);
    if (wxSizer* sizer = window.GetSizer()) {
        const wxSize need = sizer->GetMinSize();
        const wxSize client = window.GetClientSize();
        if (client.GetWidth() < need.GetWidth() || client.GetHeight() < need.GetHeight())
            window.SetClientSize(std::max(client.GetWidth(), need.GetWidth()), std::max(client.GetHeight(), need.GetHeight()));
    }
    if (fixed)
        window.SetSizeHints(window.GetSize(), window.GetSize());
}

void CentreOnPrimaryMonitor(wxTopLevelWindow& window)
{
    const ScreenArea primary = PrimaryMonitorArea();
    const wxSize size = window.GetSize();
    window.Move(primary.x + (primary.width - size.GetWidth()) / 2, primary.y + (primary.height - size.GetHeight()) / 2);
}

// The topmost band keeps a managed window above the marks (StackMarkBelow).
void KeepAboveMarks(wxTopLevelWindow& /*window*/) {}

// DWM fades a window in and out as it shows and hides: a grab taken just after
// a window of ours was hidden would find it half there.
void KeepOutOfCompositorEffects(wxTopLevelWindow& window)
{
    const BOOL disable = TRUE;
    DwmSetWindowAttribute(Handle(window), DWMWA_TRANSITIONS_FORCEDISABLED, &disable, sizeof disable);
}

namespace {

MONITORINFO MonitorAt(int x, int y)
{
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &info)) {
        const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        info.rcMonitor = info.rcWork = screen;
    }
    return info;
}

}  // namespace

ScreenArea MonitorAreaAt(int x, int y)
{
    return AreaOf(MonitorAt(x, y).rcMonitor);
}

// Less the task bar and the docked application bars.
ScreenArea WorkAreaAt(int x, int y)
{
    return AreaOf(MonitorAt(x, y).rcWork);
}

void FitWithinArea(wxTopLevelWindow& window, ScreenArea area)
{
    const wxSize size = window.GetSize();
    const int width = std::min(size.GetWidth(), area.width);
    const int height = std::min(size.GetHeight(), area.height);
    window.SetSize(area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height);
}

ScreenArea ClientAreaOnScreen(wxTopLevelWindow& window)
{
    POINT origin = {0, 0};
    RECT client = {};
    ClientToScreen(Handle(window), &origin);
    GetClientRect(Handle(window), &client);
    return {origin.x, origin.y, client.right, client.bottom};
}

// The frame lies around the client area by the same amount wherever it is.
void PlaceClientArea(wxTopLevelWindow& window, int x, int y)
{
    RECT frame = {};
    GetWindowRect(Handle(window), &frame);
    const ScreenArea client = win32::ClientAreaOnScreen(window);  // not the portable one ADL also finds
    SetWindowPos(Handle(window), nullptr, x - (client.x - frame.left), y - (client.y - frame.top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The thread's one active menu (TrackPopupMenu's loop then returns).
void DismissPopupMenu(wxMenu& /*menu*/) { EndMenu(); }

void LowerMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window)
{
    if (mark.IsShown() && window.IsShown())
        SetWindowPos(Handle(mark), Handle(window), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Windows lets a program take the foreground only in some cases; a window of
// a process that has it (ours, after the hot key or a click) may.
void ActivateWindow(wxTopLevelWindow& window)
{
    window.Raise();
    SetForegroundWindow(Handle(window));
}

}  // namespace win32
