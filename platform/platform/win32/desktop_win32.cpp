// How the program's windows sit on the Windows desktop. Windows has no window
// manager to work around: a mark is a tool window that never takes the focus,
// kept above the others by the topmost band.
#include "platform/desktop.h"

#include <wx/toplevel.h>

#include <windows.h>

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

void StackMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window)
{
    if (!mark.IsShown() || !window.IsShown())
        return;
    // Both are topmost; the window above the mark, the mark above the rest.
    SetWindowPos(Handle(window), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(Handle(mark), Handle(window), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void SetClientAreaSize(wxTopLevelWindow& window, int width, int height, bool fixed)
{
    window.SetClientSize(width, height);
    if (fixed)
        window.SetSizeHints(window.GetSize(), window.GetSize());
}

void CentreOnPrimaryMonitor(wxTopLevelWindow& window)
{
    const ScreenArea primary = PrimaryMonitorArea();
    const wxSize size = window.GetSize();
    window.Move(primary.x + (primary.width - size.GetWidth()) / 2, primary.y + (primary.height - size.GetHeight()) / 2);
}
