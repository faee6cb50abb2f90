// Still pictures from KWin itself (org.kde.KWin.ScreenShot2), without the
// pointer: KDE's Screenshot portal always draws it in and offers no choice.
// KWin answers only programs its desktop entry names (the installed
// tarnwick.desktop does); any other answer sends the caller back to the
// portal. Private to the Wayland backend.
#pragma once

#include "platform/wayland/screenshotportal_wayland.h"

// The whole workspace in output pixels, RGB; shot.ok false (with the
// reason in failure) where KWin is not there or does not serve this
// program, in which case the portal is the way.
portal_shot KWinScreenshotNow(int waitMs);

// Whether KWin runs this session (org.kde.KWin on the session bus).
bool KWinOnBus();
