// How the program's windows sit on a desktop, whatever window manager runs it:
// only the standards every window manager honours (ICCCM, EWMH), no code per
// window manager. Coordinates are screen pixels (the root window's) unless
// a name says "units" (the toolkit's, which GDK_SCALE may make larger).
#pragma once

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
// manager adds around it; with fixed, the user cannot resize it.
void SetClientAreaSize(wxTopLevelWindow& window, int width, int height, bool fixed);

// Asks the window manager to centre window, its frame included, on the
// primary monitor when it is next shown.
void CentreOnPrimaryMonitor(wxTopLevelWindow& window);
