"""tarnwick.exe end to end under Wine 8, in Xvfb with openbox and trayer: start-up
and the single instance, the autostart value, the hot key, a drag, the
clipboard, the five image formats, a GIF recording, Quit during a recording,
and the installer. Wine's differences from Windows that a test tolerates are
named where it does."""
import io
import struct
import subprocess
import time
import unittest

from PIL import Image

from harness import Desktop, differing_pixels, gradient_fixture, stop_process, wait_until
from wine import EXE, INSTALLER, WINPROBE, WineApp, WinePrefix

HELP_TEXT = ('Press   "Alt+Shift+A"  to select region ,\n'
             'then click buttons"start" and "done" to  \n'
             'start/stop capture')

PREFIX = None


def setUpModule():
    global PREFIX
    if not EXE.exists() or not WINPROBE.exists():
        raise unittest.SkipTest(f"{EXE} or {WINPROBE} not built (make windows)")
    PREFIX = WinePrefix()


def tearDownModule():
    if PREFIX:
        PREFIX.remove()


class WineTestCase(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(tray=True)
        self.addCleanup(self.desktop.stop)
        self.desktop.start()
        # Ends the prefix's processes between tests: each starts the way a login does.
        self.addCleanup(lambda: subprocess.run(["wineserver", "-k"], env=PREFIX.env, timeout=60))

    def start_app(self):
        app = WineApp(self.desktop, PREFIX)
        self.addCleanup(app.stop)
        app.start()
        return app


class StartUp(WineTestCase):
    def test_help_window_tray_icon_and_a_second_start(self):
        app = self.start_app()
        help_window = app.help_window()
        texts = [c["text"] for c in help_window["children"]]
        # Windows controls keep the line feeds; Wine's static control shows them as breaks.
        self.assertIn(HELP_TEXT, [t.replace("\r\n", "\n") for t in texts])
        box = app.child(help_window, "Run on Windows startup", "Button")
        self.assertIsNotNone(box, texts)
        self.assertEqual(box["checked"], 1, "the box starts checked")
        self.assertTrue(any(t == "Click this to buy" for t in texts), texts)
        self.assertIsNone(app.control_window(), "the control window is hidden at start")
        self.assertIsNone(app.overlay())
        wait_until(lambda: self.desktop.tray_icons(), timeout=30, message="the icon embedded in trayer")

        # A second start in the same logon ends at once with -1 (255), before any window.
        before = len(app.windows())
        second = app.run(["wine", str(app.exe)], timeout=60)
        self.assertEqual(second.returncode, 255, second.stdout + second.stderr)
        self.assertEqual(len(app.windows()), before)
        self.assertIsNotNone(app.help_window(), "the first instance runs on")
