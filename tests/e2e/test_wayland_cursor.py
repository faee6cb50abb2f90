"""The cursor drawn in by the program where the compositor does not draw it
(TARNWICK_WAYLAND_CURSOR=theme), under headless sway.

sway here draws its pointer from an invisible theme, and GTK's own theme on
our surfaces (Adwaita, from GSettings) is invisible too, so a frame shows a
pointer only where the program drew one: from XCURSOR_THEME, a theme whose
arrow is an opaque red 8 x 8 square with its hot spot at the top-left. The
pointer is known where it lies on a surface of ours (no client learns it
elsewhere on sway): the recording's region covers the control window, and the
pointer moves over it. Without the variable the same recording shows no red
square (the compositor's overlay_cursor draws its invisible pointer)."""
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image, ImageSequence

from harness import wait_until
from sway import Sway, SwayTestCase, WaylandApp, write_cursor_theme

RED = 0xFFFF0000
SQUARE = 8


def red_squares(frame):
    """Top-left corners of the 8 x 8 blocks of strong red in a frame."""
    width, height = frame.size
    pixels = frame.load()

    def red(x, y):
        r, g, b = pixels[x, y]
        return r >= 200 and g <= 60 and b <= 60
    found = []
    for y in range(height - SQUARE + 1):
        for x in range(width - SQUARE + 1):
            if red(x, y) and (x == 0 or not red(x - 1, y)) and (y == 0 or not red(x, y - 1)) and \
                    all(red(x + i, y + j) for i in range(SQUARE) for j in range(SQUARE)):
                found.append((x, y))
    return found


class ThemeCursor(SwayTestCase):
    def setUp(self):
        icons = Path(tempfile.mkdtemp(prefix="tarnwick-icons-"))
        self.addCleanup(lambda: __import__("shutil").rmtree(icons, ignore_errors=True))
        icons.chmod(0o755)
        for theme in ("tarnwick-hidden", "Adwaita", "default"):
            write_cursor_theme(icons, theme, [0] * 64, 8, 8)
        write_cursor_theme(icons, "tarnwick-red", [RED] * (SQUARE * SQUARE), SQUARE, SQUARE)
        self.sway_options = {
            "env": {"XCURSOR_PATH": str(icons)},
            "bindings": ["seat seat0 xcursor_theme tarnwick-hidden 24"],
        }
        super().setUp()
        self.fixture = self.sway.show_fixture()
        self.sway.start_tray_watcher()

    def record(self, env):
        """A Gif recording of a region around the control window while the
        pointer moves over it; the frames and the pointer's places (in the
        region's pixels)."""
        app = WaylandApp(self.sway, env=dict(env, XCURSOR_THEME="tarnwick-red", XCURSOR_SIZE="24")).start()
        self.addCleanup(app.stop)
        self.sway.move(self.sway.width - 1, self.sway.height - 1)
        app.open_control_window()
        # Around the control window, centred on the output.
        cx, cy = self.sway.width // 2, self.sway.height // 2
        start, end = (cx - 300, cy - 100), (cx + 300, cy + 100)
        self.sway.move(start[0] - 5, start[1] - 5)
        app.drag_until_titled(start, end, f"X:{start[0]},Y:{start[1]},Width:600,Height:200")
        self.sway.pointer_command("up")
        app.choose_mode("Gif")
        folder = Path(tempfile.mkdtemp(dir=self.sway.dir))
        self.sway.own(folder)
        target = folder / "clip.gif"
        # Where the control window is, before the save dialog sends it aside.
        ox, oy = app.control_origin()
        button = app.click("push button", "Start")
        # The pointer stays on the button until the recording starts.
        places = [(ox + button["x"] + button["width"] // 2 - start[0], oy + button["y"] + button["height"] // 2 - start[1])]
        self.sway.answer_save_dialog(app, target)
        wait_until(app.control_frame, message="the control window back")
        # Over the clocks at the control window's right end, away from the buttons.
        clock = wait_until(lambda: next((w for w in app.widgets() if w["role"] == "label" and w["showing"]
                                         and w["name"].count(":") == 2), None), message="a clock")
        for i in range(12):
            x, y = ox + clock["x"] + 2 + (i % 4) * 3, oy + clock["y"] + 2
            self.sway.move(x, y)
            places.append((x - start[0], y - start[1]))
            time.sleep(0.2)
        self.sway.save_screenshot("cursor-recording")
        self.sway.move(self.sway.width - 1, self.sway.height - 1)
        time.sleep(0.5)
        done = app.click("push button", "Done")
        places.append((ox + done["x"] + done["width"] // 2 - start[0], oy + done["y"] + done["height"] // 2 - start[1]))
        wait_until(lambda: target.exists(), message="the GIF")
        with Image.open(target) as gif:
            frames = [f.convert("RGB") for f in ImageSequence.Iterator(gif)]
        self.assertGreater(len(frames), 15)
        return frames, set(places)

    def test_theme_cursor_drawn_at_the_pointer(self):
        frames, places = self.record({"TARNWICK_WAYLAND_CURSOR": "theme"})
        found = [square for f in frames for square in red_squares(f)]
        self.assertGreater(len(found), 5)
        # Each square's top-left (the hot spot) sits where the pointer was.
        self.assertTrue(set(found) <= places, (sorted(set(found)), sorted(places)))
        # Away from our surfaces (in the corner, for half a second) the
        # pointer is unknown: frames without a square.
        self.assertGreaterEqual(sum(not red_squares(f) for f in frames), 3)

    def test_compositor_cursor_without_the_variable(self):
        frames, _ = self.record({})
        self.assertEqual([square for f in frames for square in red_squares(f)], [])


if __name__ == "__main__":
    unittest.main()
