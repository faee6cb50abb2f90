// Our own windows kept out of what is captured: hidden for a grab, moved
// aside for a recording, and waited for until the screen no longer shows them
// (a compositor may fade a closing window out over several frames).
#pragma once

#include "program/capture/state.h"

#include <wx/gdicmn.h>

#include <utility>
#include <vector>

class wxTopLevelWindow;

// What HideOwnWindows hid, to be shown again where it was.
struct HiddenWindows {
    bool overlay = false;
    // Each window with its client area's place (screen pixels).
    std::vector<std::pair<wxTopLevelWindow*, wxPoint>> windows;
};

// Hides every window of ours that is shown (the control window, the help
// window, the failure note, the overlay) and returns once none of them shows
// over region any more.
HiddenWindows HideOwnWindows(const CaptureRect& region);

// Shows them again where they were; the overlay only with overlayToo.
void ShowOwnWindowsAgain(const HiddenWindows& hidden, bool overlayToo);

// Returns once region has stayed the same for a moment, at most about a
// second: a window closed just before (the save dialog) may still be fading.
void WaitUntilRegionStill(const CaptureRect& region);

// For a recording: moves the control window beside region, on the side of
// region's monitor with the most room, when it lies over region. Where no
// side has room (a region that covers the screen) it stays where it is.
void MoveControlWindowOutOf(const CaptureRect& region);

// Where a window of size (width, height) goes beside region within area,
// keeping gap pixels free around both: the side with the most room that
// takes it, or false when none does. Returns the window's top-left.
bool PlaceBeside(const wxRect& region, const wxRect& area, int width, int height, int gap, wxPoint* place);

// Where a note of size (screen pixels) goes: beside the control window, never
// over it or the region; else beside both, else centred on the work area.
wxPoint NotePlaceBesideControlWindow(const wxSize& size);
