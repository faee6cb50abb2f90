"""The program on the desktops people use: one lean flow on each window
manager (with its compositor where it has or takes one), on two RandR
monitors, at GDK_SCALE=2 and on a 16-bit screen.

TARNWICK_E2E_SCREENSHOTS, when set, names a folder that receives a picture of
each desktop in the middle of its flow, to look at; TARNWICK_E2E_DESKTOPS picks
some of the window managers by name."""
import os
import time
import unittest
from pathlib import Path

from PIL import Image, ImageChops, ImageSequence

import palette
from harness import App, Desktop, WindowManager, OPENBOX, differing_pixels, gradient_fixture, scaled, wait_until

SCREENSHOTS = os.environ.get("TARNWICK_E2E_SCREENSHOTS")
# A comma-separated choice of the desktops below (default: all of them).
ONLY = [n for n in os.environ.get("TARNWICK_E2E_DESKTOPS", "").split(",") if n]
I3_CONFIG = "font pango:DejaVu Sans 8\nfocus_follows_mouse no\n"

# name, window manager, compositor started beside it ("" for none)
DESKTOPS = [
    ("openbox", OPENBOX, ""),
    ("xfwm4", WindowManager("xfwm4", ["xfwm4", "--compositor=on", "--sm-client-disable"], composites=True), ""),
    ("fluxbox", WindowManager("fluxbox", ["fluxbox"]), "xcompmgr"),
    ("icewm", WindowManager("icewm", ["icewm"]), "picom"),
    ("i3", WindowManager("i3", ["i3", "-c", "{config}"], config=("i3.config", I3_CONFIG)), ""),
    ("metacity", WindowManager("metacity", ["metacity", "--replace"], composites=True), ""),
    # KWin's compositor paints no root background (a desktop shell draws one):
    # the fixture goes into a desktop window there.
    ("kwin", WindowManager("kwin_x11", ["kwin_x11", "--replace"], composites=True, paints_root=False), ""),
    # picom as tiling users run it: shadows and fades on every window that does not refuse them.
    ("openbox-picom-shadow", OPENBOX, "picom --shadow --fading"),
]

REGION = (100, 100, 200, 150)  # away from the control window, which opens centred
SECOND = (180, 520, 160, 120)


def corners(region):
    x, y, w, h = region
    return (x, y), (x + w, y + h)


def title(region):
    return "X:{},Y:{},Width:{},Height:{}".format(*region)


def assert_two_tone_ring(case, ring, tolerance=0):
    """The ring's pixels: dark and light dashes, nothing else, so that it
    shows on any content. A screen of fewer than 24 bits shows each tone as
    its nearest colour (tolerance per channel)."""
    def tone(pixel):
        for wanted in ((64, 64, 64), (255, 255, 255)):
            if all(abs(a - b) <= tolerance for a, b in zip(pixel, wanted)):
                return wanted
        return pixel
    tones = [tone(p) for p in ring]
    case.assertEqual(set(tones), {(64, 64, 64), (255, 255, 255)}, "dark and light dashes all round")
    case.assertGreater(min(tones.count((64, 64, 64)), tones.count((255, 255, 255))), len(ring) // 3)


def crop(picture, region):
    x, y, w, h = region
    return picture.crop((x, y, x + w, y + h))


class DesktopFlow:
    """One user's way through the program on a desktop."""

    def __init__(self, case, desktop, app_env=None):
        self.case, self.desktop = case, desktop
        self.fixture = gradient_fixture(desktop.width, desktop.height)
        desktop.show_fixture(self.fixture)
        self.app = App(desktop, env=app_env)
        case.addCleanup(self.app.stop)
        self.app.start()

    def snapshot(self, name):
        if SCREENSHOTS:
            Path(SCREENSHOTS).mkdir(parents=True, exist_ok=True)
            self.desktop.grab().save(Path(SCREENSHOTS) / f"{name}.png")

    def assert_help_window_whole_and_centred(self, monitor):
        """The help text, the box and the link inside the help window's client
        area, and the window centred on the monitor (x, y, width, height)."""
        app = self.app
        wid = wait_until(lambda: next(iter(app.x_windows()), None), message="the help window")
        x, y, w, h = app.client_area(wid)
        self.case.assertGreaterEqual((w, h), (275, 142), "the client area is at least what was asked for")
        for role, name in (("label", None), ("check box", "Run on startup"), ("push button", "Click this to buy")):
            widget = next(v for v in app.widgets() if v["role"] == role and (name is None or v["name"] == name)
                          and v["showing"])
            self.case.assertTrue(x <= widget["x"] and widget["x"] + widget["width"] <= x + w
                                 and y <= widget["y"] and widget["y"] + widget["height"] <= y + h,
                                 f"{role} {widget['name']!r} at {widget} lies inside the window {x, y, w, h}")
        mx, my, mw, mh = monitor
        # Centred with its frame; the frame's title bar may shift the client down.
        self.case.assertLessEqual(abs((x + w / 2) - (mx + mw / 2)), 20, (x, w))
        self.case.assertLessEqual(abs((y + h / 2) - (my + mh / 2)), 40, (y, h))

    def open_control_window(self):
        self.desktop.press_hotkey()
        wait_until(self.app.control_shown, message="the control window")
        overlay = wait_until(self.app.overlay_geometry, message="the overlay")
        self.case.assertEqual(overlay, (0, 0, self.desktop.width, self.desktop.height), "the overlay covers the root")

    def drag(self, region):
        self.desktop.drag(*corners(region))
        wait_until(lambda: self.app.control_title() == title(region), message=f"the title {title(region)}")

    def capture_to_clipboard(self, region, tolerance=0):
        """Start in the clipboard mode, clicked with the pointer: the control
        window must lie above the overlay. The clipboard then holds exactly
        the screen's pixels, and the ring lies around the region."""
        self.app.click("push button", "Start")
        copied = wait_until(lambda: (lambda c: c if c and c.size == region[2:] else None)(self.desktop.clipboard_image()),
                            message="the capture on the clipboard")
        if tolerance:
            difference = ImageChops.difference(copied, crop(self.fixture, region))
            self.case.assertLessEqual(max(high for _, high in difference.getextrema()), tolerance)
        else:
            self.case.assertEqual(differing_pixels(copied, crop(self.fixture, region)), 0, "the clipboard equals the screen")
        wait_until(lambda: self.app.ring_geometry(region), message="the ring around the region")
        x, y, w, h = region

        def ring_of(screen):
            return [screen.getpixel((i, j)) for i in range(x - 1, x + w + 1) for j in (y - 1, y + h)] + \
                   [screen.getpixel((i, j)) for j in range(y - 1, y + h + 1) for i in (x - 1, x + w)]
        # A fading compositor (picom --fading) fades the ring in: judged once it has settled.
        deadline = time.monotonic() + scaled(3)
        screen = self.desktop.grab()
        while len(set(ring_of(screen))) > 2 and time.monotonic() < deadline:
            time.sleep(0.1)
            screen = self.desktop.grab()
        assert_two_tone_ring(self.case, ring_of(screen), tolerance)
        self.case.assertLessEqual(differing_pixels(crop(screen, region), crop(self.fixture, region)), 0,
                                  "nothing of ours lies on the region")

    def assert_save_dialog_within_screen(self):
        """The save dialog whole on the screen, its window manager's frame
        (_NET_FRAME_EXTENTS: left, right, top, bottom) included."""
        app, desktop = self.app, self.desktop
        wait_until(app.save_dialog_shown, message="the save dialog")
        wid = wait_until(lambda: next((w for w in app.x_windows() if "Choise a file" in
                                       desktop.run(["xprop", "-id", w, "WM_NAME"]).stdout), None),
                         message="the save dialog's window")

        def outer():
            said = desktop.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"]).stdout
            left, right, top, bottom = (int(v) for v in said.split("=", 1)[1].split(",")) if "=" in said else (0,) * 4
            x, y, w, h = app.client_area(wid)
            return x - left, y - top, x + w + right, y + h + bottom

        # Given time to settle (the frame is fitted once the window manager has said what it is).
        try:
            wait_until(lambda: (lambda f: f[0] >= 0 and f[1] >= 0 and f[2] <= desktop.width and f[3] <= desktop.height)(
                outer()), timeout=10, message="the save dialog within the screen")
        except AssertionError:
            self.case.fail(f"the save dialog's frame {outer()} is not within the screen {desktop.width}x{desktop.height}")

    def record_gif(self, region):
        self.app.choose_mode("Gif")
        path = self.desktop.dir / "short.gif"
        self.app.click("push button", "Start")
        self.assert_save_dialog_within_screen()
        self.app.save_as(path)
        # Both clocks show a time once the first tick has run.
        wait_until(lambda: self.app.shows_no_widget("label", "00:00:00"), timeout=5, message="the recording's clock")
        self.app.click("push button", "Done")
        # The recording is written beside the file, which appears whole at Done.
        wait_until(lambda: path.exists() and path.stat().st_size > 0, message="the GIF to be written")
        with Image.open(path) as gif:
            self.case.assertEqual(gif.size, region[2:])
            frames = [frame.convert("RGB") for frame in ImageSequence.Iterator(gif)]
        self.case.assertGreaterEqual(len(frames), 1)
        first = frames[0]
        x, y, w, h = region
        # The outermost rows and columns, reduced to the fixed palette as every frame is.
        for px, py in [(i, 0) for i in range(w)] + [(i, h - 1) for i in range(w)] + \
                      [(0, j) for j in range(h)] + [(w - 1, j) for j in range(h)]:
            expected = palette.nearest(self.fixture.getpixel((x + px, y + py)))
            self.case.assertEqual(first.getpixel((px, py)), expected, (px, py))


class WindowManagerMatrix(unittest.TestCase):
    def test_each_desktop(self):
        for name, window_manager, compositor in DESKTOPS:
            if ONLY and name not in ONLY:
                continue
            with self.subTest(desktop=name):
                # The matrix is what this test checks: a window manager left out fails it
                # (scripts/install-deps installs them all; TARNWICK_E2E_DESKTOPS chooses fewer).
                self.assertTrue(window_manager.available(),
                                f"{window_manager.argv[0]} is not installed (scripts/install-deps installs it)")
                self.run_flow(name, window_manager, compositor)

    def run_flow(self, name, window_manager, compositor):
        desktop = Desktop(window_manager=window_manager, compositor=compositor)
        with desktop:
            flow = DesktopFlow(self, desktop)
            try:
                flow.snapshot(f"{name}-help")
                flow.assert_help_window_whole_and_centred((0, 0, desktop.width, desktop.height))
                flow.open_control_window()
                flow.drag(REGION)
                flow.capture_to_clipboard(REGION)
                flow.snapshot(f"{name}-captured")
                # A second hot key, another drag: the control window is still on top.
                flow.open_control_window()
                flow.drag(SECOND)
                flow.capture_to_clipboard(SECOND)
                flow.record_gif(SECOND)
            finally:
                flow.app.stop()


class Monitors(unittest.TestCase):
    def test_two_randr_monitors(self):
        monitors = [("LEFT", "1280/339x800/212+0+0"), ("RIGHT", "1024/271x768/203+1280+0")]
        with Desktop(width=2304, height=800, monitors=monitors, compositor="") as desktop:
            flow = DesktopFlow(self, desktop)
            flow.assert_help_window_whole_and_centred((0, 0, 1280, 800))
            flow.open_control_window()
            for region in ((1500, 120, 300, 200), (1100, 560, 400, 150)):  # on the second monitor, across both
                with self.subTest(region=region):
                    flow.drag(region)
                    flow.capture_to_clipboard(region)
                    flow.snapshot(f"monitors-{region[0]}")
                    flow.open_control_window()


class SpecialScreens(unittest.TestCase):
    def test_gdk_scale_2_captures_the_physical_pixels(self):
        with Desktop(compositor="") as desktop:
            flow = DesktopFlow(self, desktop, app_env={"GDK_SCALE": "2"})
            flow.open_control_window()
            region = (120, 100, 300, 220)  # screen pixels, as xdotool moves the pointer
            flow.drag(region)
            flow.capture_to_clipboard(region)
            flow.snapshot("gdk-scale-2")

    def test_a_16_bit_screen(self):
        with Desktop(compositor="", depth=16) as desktop:
            flow = DesktopFlow(self, desktop)
            # What a 16-bit screen can show of the fixture is what must be captured.
            flow.fixture = desktop.grab()
            flow.open_control_window()
            flow.drag(REGION)
            # Two conversions of 5- and 6-bit channels to 8 bits may round apart.
            flow.capture_to_clipboard(REGION, tolerance=8)


if __name__ == "__main__":
    unittest.main()
