"""The hot key through the GlobalShortcuts portal, under headless sway with a
fake portal on the session bus (Debian's xdg-desktop-portal-wlr offers no
GlobalShortcuts): the program binds Alt+Shift+A as "ALT+SHIFT+a" and opens the
control window on the portal's Activated signal, never on the same signal
from another sender. Without a portal the compositor's binding still works."""
import subprocess
import time
from pathlib import Path

from harness import PYTHON, wait_until
from sway import SwayTestCase, WaylandApp, _read_line

FAKE = Path(__file__).with_name("fake_shortcuts_portal.py")


class PortalShortcut(SwayTestCase):
    def start_fake(self, *args):
        fake = self.sway.spawn([PYTHON, str(FAKE), *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.assertEqual(_read_line(fake.stdout.fileno(), 15.0, "the fake portal"), "ready")
        return fake

    def send(self, fake, line):
        fake.stdin.write((line + "\n").encode())
        fake.stdin.flush()
        self.assertEqual(_read_line(fake.stdout.fileno(), 10.0, f"the fake portal's answer to {line}"), "sent")

    def stays_closed(self, app, seconds=2.0):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertIsNone(app.control_frame(), "the control window opened")
            time.sleep(0.25)

    def test_bound_through_the_portal(self):
        fake = self.start_fake()
        self.sway.start_tray_watcher()
        app = WaylandApp(self.sway).start()
        self.addCleanup(app.stop)
        session = _read_line(fake.stdout.fileno(), 15.0, "CreateSession")
        self.assertRegex(session, r"^session /org/freedesktop/portal/desktop/session/[0-9_]+/tarnwick[0-9]+$")
        self.assertEqual(_read_line(fake.stdout.fileno(), 15.0, "BindShortcuts"),
                         "bind select ALT+SHIFT+a Select a region to capture")
        # The same signal from a connection that is not the portal: ignored.
        self.send(fake, "forge select")
        self.stays_closed(app)
        # Another shortcut of the session: not ours.
        self.send(fake, "activate other")
        self.stays_closed(app, 1.0)
        # The portal's own: the control window, as the hot key opens it.
        self.send(fake, "activate select")
        wait_until(app.control_frame, message="the control window")

    def test_without_a_portal(self):
        forger = self.start_fake("--forger-only")
        self.sway.start_tray_watcher()
        app = WaylandApp(self.sway).start()
        self.addCleanup(app.stop)
        # The help window tells the user the compositor's binding.
        self.assertTrue(app.shows_text("bindsym Mod1+Shift+a exec"))
        self.send(forger, "forge select")
        self.stays_closed(app)
        # The compositor's binding (tarnwick --select) works all the same.
        app.open_control_window()
