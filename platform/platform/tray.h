// The desktop's system tray (on X11 an XEmbed tray manager such as trayer or
// a panel).
#pragma once

// Whether a tray is there to show the program's icon now. A tray icon shows
// by itself when one appears later.
bool SystemTrayPresent();
