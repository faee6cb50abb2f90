"""The D-Bus tray on X11: where a panel runs a StatusNotifierWatcher (KDE,
xfce4-panel, waybar on XWayland desktops), the icon is a StatusNotifierItem,
and no XEmbed icon shows beside it; without a watcher, XEmbed as before."""
import subprocess
import unittest
from pathlib import Path

from harness import PYTHON, DesktopTestCase, wait_until
from sway import _read_line, menu_items

WATCHER = Path(__file__).with_name("sni_watcher.py")


class StatusNotifierOnX11(DesktopTestCase):
    desktop_options = {"tray": True}

    def gdbus(self, *args):
        result = self.desktop.run(["gdbus", "call", "--session", *args])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_the_item_instead_of_the_xembed_icon(self):
        watcher = self.desktop.spawn([PYTHON, str(WATCHER)], stdout=subprocess.PIPE)
        self.addCleanup(watcher.stdout.close)
        self.assertEqual(_read_line(watcher.stdout.fileno(), 15, "the watcher"), "ready")
        app = self.start_app()
        said = _read_line(watcher.stdout.fileno(), 20, "the program's item").split()
        self.assertEqual(said[:2], ["registered", f"org.kde.StatusNotifierItem-{app.pid}-1"])
        name, path = said[1], said[2]
        # One icon only: trayer, which shows XEmbed icons, holds none of ours.
        self.assertEqual(self.desktop.tray_icons(), [])

        # Closed, the help window hides (a tray holds the icon); the item's
        # left click brings it back.
        wid = wait_until(lambda: next(iter(app.x_windows()), None), message="the help window's X window")
        self.desktop.xdotool("windowactivate", "--sync", wid)
        self.desktop.xdotool("key", "alt+F4")
        wait_until(app.help_hidden, message="the help window to hide")
        self.assertTrue(app.alive())
        self.gdbus("--dest", name, "--object-path", path, "--method", "org.kde.StatusNotifierItem.Activate", "0", "0")
        wait_until(app.help_shown, message="the help window")
        layout = self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
                            "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        self.assertEqual(list(menu_items(layout)), ["Smaller GIF files", "Quit"])
        self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event",
                   str(menu_items(layout)["Quit"][0]), "clicked", "<int32 0>", "0")
        self.assertEqual(app.process.wait(20), 0)

    def test_without_a_watcher_the_xembed_icon(self):
        app = self.start_app()
        wait_until(self.desktop.tray_icons, message="the XEmbed icon in trayer")
        self.assertTrue(app.alive())


if __name__ == "__main__":
    unittest.main()
