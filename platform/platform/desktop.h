// How the program's windows sit on a desktop, whatever window manager runs it:
// only the standards every window manager honours (ICCCM, EWMH), no code per
// window manager. Coordinates are screen pixels (the root window's) unless
// a name says "units" (the toolkit's, which GDK_SCALE may make larger).
#pragma once

class wxMenu;
class wxTopLevelWindow;

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Screen pixels per toolkit unit: 2 under GDK_SCALE=2, else 1.
int ScreenPixelsPerUnit();

// The root window, every monitor included, in screen pixels.
ScreenArea RootArea();

// The primary monitor (the first one where none is marked primary).
ScreenArea PrimaryMonitorArea();

// Makes window a pure mark on the screen (override-redirect): the window
// manager never manages, decorates, tiles, moves or focuses it, and it shows
// exactly where it is placed. withAlpha gives it an alpha channel, so that no
// compositor draws a shadow around it. Call before the window is first shown.
void MakeScreenMark(wxTopLevelWindow& window, bool withAlpha);

// Sets a mark's opacity (0 to 255) for the compositing manager; the toolkit
// takes it only before a window is first made, and a mark is made at once.
void SetScreenMarkOpacity(wxTopLevelWindow& window, unsigned char alpha);

// Shows a mark above every window now on the screen.
void ShowScreenMark(wxTopLevelWindow& window);

// Makes a managed window see-through (alpha of 255) for the compositing
// manager. The toolkit takes an opacity only from a window not yet shown.
void SetOpacityBeforeShow(wxTopLevelWindow& window, unsigned char alpha);

// Returns once the compositor has shown what was last drawn in a shown mark
// (at most about a second). Where a compositor animates a closing window, the
// mark's last picture is what lingers on the screen while it closes: the
// fullscreen overlay of a desktop without layer-shell (GNOME) is drawn empty
// and lets clicks through from now until it is hidden.
void WaitUntilMarkPresented(wxTopLevelWindow& window);

// Stacks mark directly below window's frame, so that window (managed) stays
// above the mark (which covers everything else), and keeps it there when the
// window manager restacks its windows later. Waits, at most about a second,
// for the window manager to show window first. Nothing happens when either
// is hidden.
void StackMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window);

// Makes window (managed) one that StackMarkBelow can keep above the marks.
// Nothing to do on X11; on Wayland, where no client stacks its windows, it
// becomes a layer-shell surface of the top layer, centred on the primary
// output. Call before the window is first shown.
void KeepAboveMarks(wxTopLevelWindow& window);

// Gives window a client area of exactly size units, whatever frame the window
// manager adds around it; with fixed, the user cannot resize it. On Windows,
// with no window manager in between, the size is the whole window's instead
// (grown where its sizer needs more room), and a style without wxSYSTEM_MENU
// leaves it without a close box.
void SetClientAreaSize(wxTopLevelWindow& window, int width, int height, bool fixed);

// Asks the window manager to centre window, its frame included, on the
// primary monitor when it is next shown.
void CentreOnPrimaryMonitor(wxTopLevelWindow& window);

// Asks compositing managers to leave window as it is: no drop shadow around
// it (a shadow falls into what is captured beside it). Marks get this too.
void KeepOutOfCompositorEffects(wxTopLevelWindow& window);

// The monitor that holds the point (x, y), or the nearest one.
ScreenArea MonitorAreaAt(int x, int y);

// The part of that monitor that windows may use: less the panels and docks
// that the window manager reserves (_NET_WORKAREA).
ScreenArea WorkAreaAt(int x, int y);

// Keeps window, its frame included, within area: never larger than it, and
// centred on it when next shown.
void FitWithinArea(wxTopLevelWindow& window, ScreenArea area);

// Puts window's client area (not its frame) with its top-left corner at
// (x, y) screen pixels, now or when it is next shown.
void PlaceClientArea(wxTopLevelWindow& window, int x, int y);

// Stacks mark once directly below window's frame (a dialog that must not be
// covered), waiting at most about a second for window to be shown first.
// Unlike StackMarkBelow it keeps no watch and leaves the mark's shape alone.
void LowerMarkBelow(wxTopLevelWindow& mark, wxTopLevelWindow& window);

// Closes menu while it is popped up: the PopupMenu that shows it returns.
void DismissPopupMenu(wxMenu& menu);

// Where window's client area (not its frame) lies now, in screen pixels.
ScreenArea ClientAreaOnScreen(wxTopLevelWindow& window);

// Raises window and gives it the focus, as a task bar asks the window
// manager to (which honours that over its focus-stealing rules).
void ActivateWindow(wxTopLevelWindow& window);
