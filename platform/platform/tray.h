// The desktop's system tray (on X11 an XEmbed tray manager such as trayer or
// a panel).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Whether a tray is there to show the program's icon now. A tray icon shows
// by itself when one appears later.
bool SystemTrayPresent();

// Whether the toolkit's own tray icon (XEmbed on X11, the notification area
// on Windows) can show in this session at all; on Wayland only the
// StatusNotifierItem can.
bool ToolkitTrayIconShows();

// The tray icon as a StatusNotifierItem on the session bus: the D-Bus tray
// that KDE, waybar, swaybar, xfce4-panel, LXQt and GNOME's AppIndicator
// extension show, and the only one on Wayland. Its menu goes over
// com.canonical.dbusmenu: on Wayland no client can pop a menu up at a place
// of the panel's. Runs on the toolkit's (GLib's) main loop.

// One picture of the icon: width * height pixels, rows top first, each
// 0xAARRGGBB (not premultiplied).
struct statusnotifier_pixmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

// One item of the icon's menu.
struct statusnotifier_menuitem {
    std::string label;
    bool checkable = false;
    std::function<bool()> checked;  // a check item's state, asked whenever a panel reads the menu
    std::function<void()> onClick;  // called from the main loop after the panel's call was answered
};

struct statusnotifier_item {
    std::string id;        // stable, e.g. "tarnwick"
    std::string title;     // what a panel shows as the tooltip
    std::string iconName;  // the icon theme's name, tried before the pixmaps
    std::vector<statusnotifier_pixmap> pixmaps;
    std::vector<statusnotifier_menuitem> menu;  // top to bottom
    // A left click on the icon; called from the main loop after the panel's
    // call was answered.
    std::function<void()> onActivate;
};

class statusnotifier {
public:
    // Puts the item on the session bus and registers it with the
    // StatusNotifierWatcher, now and whenever a watcher (re)appears.
    explicit statusnotifier(statusnotifier_item item);
    ~statusnotifier();
    statusnotifier(const statusnotifier&) = delete;
    statusnotifier& operator=(const statusnotifier&) = delete;

    // Whether a watcher has taken the item.
    bool IsRegistered() const;

    struct state;

private:
    std::unique_ptr<state> m_state;
};

// Whether a StatusNotifierWatcher owns its name on the session bus now
// (a blocking call of at most a second).
bool StatusNotifierWatcherPresent();
