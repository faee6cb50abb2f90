// The display's system tray (an XEmbed tray manager such as trayer or a panel).
#pragma once

// Whether a tray manager holds the display's _NET_SYSTEM_TRAY_S<screen>
// selection now. A tray icon embeds by itself when one appears later.
bool SystemTrayPresent();
