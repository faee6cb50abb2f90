"""Captures in a Wayland session (headless sway as an unprivileged user): the
sway binding of Alt+Shift+A runs `tarnwick --select`, a drag with the virtual
pointer, the three modes read back with wl-paste and decoders against grim,
the ring around the region and never in the captures, an output of scale 2.
The session's pointer is a theme of the test's own (an opaque block with its
hot spot at the top-left), whatever cursor themes the machine has installed."""
import io
import shutil
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image, ImageChops, ImageSequence

from harness import differing_pixels, load_factor, wait_until
from sway import SwayTestCase, WaylandApp, write_cursor_theme

# The pointer's picture: an opaque block, hot spot at its top-left, 24 its
# nominal size, so it lies right of and below the pointer's position.
POINTER_THEME, POINTER_WIDTH, POINTER_HEIGHT = "tarnwick-block", 8, 12
POINTER_ARGB = 0xFF00C000


class CaptureMixin:
    """A drag from (50, 60) to (200, 160) logical pixels: the region is that
    times the output's scale, in the output's pixels."""

    START, END = (50, 60), (200, 160)
    # Without layer-shell the control window is a dialog of the overlay,
    # which the save dialog (its own dialog) stacks above.
    control_is_layer_surface = True
    # The program's environment beyond the session's.
    app_env = {}
    # GTK's save dialog is at least 728x374 logical pixels.
    output_holds_dialog = True

    def setUp(self):
        icons = Path(tempfile.mkdtemp(prefix="tarnwick-icons-"))
        self.addCleanup(shutil.rmtree, icons, ignore_errors=True)
        icons.chmod(0o755)
        # sway's own pointer, and GTK's on our surfaces (GSettings' default is Adwaita).
        for theme in (POINTER_THEME, "Adwaita", "default"):
            write_cursor_theme(icons, theme, [POINTER_ARGB] * (POINTER_WIDTH * POINTER_HEIGHT), POINTER_WIDTH,
                               POINTER_HEIGHT)
        options = dict(self.sway_options)
        options["env"] = dict(options.get("env", {}), XCURSOR_PATH=str(icons), XCURSOR_THEME=POINTER_THEME,
                              XCURSOR_SIZE="24", GSETTINGS_BACKEND="memory")
        options["bindings"] = options.get("bindings", []) + [f"seat seat0 xcursor_theme {POINTER_THEME} 24"]
        self.sway_options = options
        super().setUp()
        self.fixture = self.sway.show_fixture()
        self.sway.start_tray_watcher()
        self.prepare_session()
        self.app = WaylandApp(self.sway, env=self.app_env).start()
        self.addCleanup(self.app.stop)
        # The pointer exists, away from the region, before the overlay shows.
        self.sway.move(self.sway.width - 1, self.sway.height - 1)
        k = self.sway.scale
        self.region = (self.START[0] * k, self.START[1] * k, (self.END[0] - self.START[0]) * k,
                       (self.END[1] - self.START[1]) * k)

    def prepare_session(self):
        """What the session needs beside the program (a desktop portal)."""

    def box(self, region=None):
        x, y, w, h = region or self.region
        return (x, y, x + w, y + h)

    def select(self):
        self.app.open_control_window()
        self.check_overlay()
        x, y, w, h = self.region
        title = f"X:{x},Y:{y},Width:{w},Height:{h}"
        # Pressed, moved, and released once the title shows the region, as a
        # user watching it does (GTK may merge the last moves into one later).
        self.sway.move(*self.START)
        self.sway.pointer_command("sleep 100")
        self.sway.pointer_command("down")
        for i in range(1, 5):
            self.sway.move(self.START[0] + (self.END[0] - self.START[0]) * i // 4,
                           self.START[1] + (self.END[1] - self.START[1]) * i // 4)
            self.sway.pointer_command("sleep 30")

        def titled():
            if self.app.widget("frame", title):
                return True
            self.sway.move(self.END[0] - 1, self.END[1])
            self.sway.move(*self.END)
            return False
        wait_until(titled, message=f"the title {title}")
        self.sway.pointer_command("up")
        # The band: drawn by the overlay itself, on the region's outline.
        banded = self.sway.grab()
        self.sway.save_screenshot(f"band-scale{self.sway.scale}")
        top_edge = (x + 2, y, x + w - 2, y + 1)
        self.assertGreater(differing_pixels(banded.crop(top_edge), self.fixture.crop(top_edge)), (w - 4) * 9 // 10)

    def check_overlay(self):
        """The overlay tints everything a little, away from the control window."""
        screen = self.sway.grab()
        corner = (0, 0, 40 * self.sway.scale, 40 * self.sway.scale)
        self.assertGreater(differing_pixels(screen.crop(corner), self.fixture.crop(corner)), 0)

    def check_ring(self):
        """The ring lies one unit outside the region and shows nothing of it."""
        x, y, w, h = self.region
        k = self.sway.scale
        outline = [(px, y - k) for px in range(x - k, x + w + k)] + [(x - k, py) for py in range(y - k, y + h + k)]

        def ringed():
            screen = self.sway.grab()
            return screen if len({screen.getpixel(p) for p in outline}) == 1 else None
        # Shown again once the capture is made.
        screen = wait_until(ringed, message="the ring in one colour")
        self.sway.save_screenshot(f"ring-scale{self.sway.scale}")
        self.assertGreater(sum(screen.getpixel(p) != self.fixture.getpixel(p) for p in outline), len(outline) // 2)
        self.assertEqual(differing_pixels(screen.crop(self.box()), self.fixture.crop(self.box())), 0)

    def done(self):
        self.app.click("push button", "Done")
        wait_until(lambda: not self.app.control_frame(), message="the control window to go")
        # Overlay and ring gone: the fixture again (the pointer is on the control window's place).
        screen = self.sway.grab()
        self.assertEqual(differing_pixels(screen.crop((0, 0, 300, 200)), self.fixture.crop((0, 0, 300, 200))), 0)

    def test_bitmap_to_clipboard(self):
        self.select()
        self.app.click("push button", "Start")
        wait_until(lambda: "image/png" in self.sway.clipboard_types(), message="the image on the clipboard")
        self.assertIn("image/bmp", self.sway.clipboard_types())
        expected = self.fixture.crop(self.box())
        for mime in ("image/png", "image/bmp"):
            with self.subTest(mime=mime):
                pasted = Image.open(io.BytesIO(self.sway.clipboard(mime))).convert("RGB")
                self.assertEqual(pasted.size, expected.size)
                self.assertEqual(differing_pixels(pasted, expected), 0)
                # grim reads the same pixels there.
                self.assertEqual(differing_pixels(pasted, self.sway.grab().crop(self.box())), 0)
        self.check_ring()
        self.done()

    def test_image_file(self):
        self.select()
        self.app.choose_mode("Image")
        folder = Path(tempfile.mkdtemp(dir=self.sway.dir))
        self.sway.own(folder)
        target = folder / "shot.bmp"  # the dialog's first filter
        self.assertIsNotNone(self.app.control_frame())
        self.app.click("push button", "Start")
        wait_until(lambda: any(w["role"] == "file chooser" and w["showing"] for w in self.app.widgets()),
                   message="the save dialog")
        if self.control_is_layer_surface:
            # A layer surface lies above every toplevel: the control window
            # steps aside while the save dialog is up, and comes back after it.
            wait_until(lambda: not self.app.control_frame(), timeout=5, message="the control window to step aside")
        self.sway.save_screenshot(f"dialog-scale{self.sway.scale}")
        # A dialog floats at its own size, as users expect of one.
        self.assertTrue(self.dialog_floats(), self.dialog_view())
        # The control: the same dialog tiled fills the output, and the check says so.
        self.sway.swaymsg(f'[pid={self.app.pid} title="Choise a file"]', "floating", "disable")
        wait_until(lambda: self.dialog_view()["type"] == "con", timeout=10, message="the dialog tiled")
        self.assertFalse(self.dialog_floats(), self.dialog_view())
        self.sway.answer_save_dialog(self.app, target)
        wait_until(self.app.control_frame, message="the control window back")
        wait_until(lambda: target.exists(), message="the file")
        saved = Image.open(target)
        self.assertEqual(saved.format, "BMP")
        saved = saved.convert("RGB")
        self.assertEqual(differing_pixels(saved, self.fixture.crop(self.box())), 0)
        # In this mode the overlay comes back for the next capture and the
        # ring goes; the control window stays reachable above the overlay.
        self.done()

    def dialog_view(self):
        (view,) = [v for v in self.sway.windows(self.app.pid) if v["name"] == "Choise a file"]
        return view

    def dialog_floats(self):
        """Whether sway shows the save dialog floating, smaller than the output."""
        view = self.dialog_view()
        output = self.sway.outputs()[0]["rect"]
        smaller = view["rect"]["width"] < output["width"] and view["rect"]["height"] < output["height"]
        return view["type"] == "floating_con" and (smaller or not self.output_holds_dialog)

    def test_a_file_type_picked_in_the_save_dialog(self):
        # The dialog's file-type list is a popup of the dialog: it opens, and
        # the file takes the type picked there.
        self.select()
        self.app.choose_mode("Image")
        folder = Path(tempfile.mkdtemp(dir=self.sway.dir))
        self.sway.own(folder)
        self.app.click("push button", "Start")
        combo = wait_until(lambda: next((w for w in self.app.widgets() if w["role"] == "combo box" and w["showing"]
                                         and w["window"] == "Choise a file"), None), message="the file-type list")
        self.assertEqual(combo["name"], "BMP files (*.bmp)")
        (view,) = [v for v in self.sway.windows(self.app.pid) if v["name"] == "Choise a file"]
        # The widget's place is within the dialog's surface, which sway places
        # (logical pixels); a floating dialog's surface also holds the shadow GTK
        # draws around it, which sway's rectangle leaves out.
        frame = max((w for w in self.app.widgets() if w["role"] == "file chooser" and w["window"] == "Choise a file"),
                    key=lambda w: w["width"] * w["height"])  # the dialog, not the chooser inside it
        shadow_x = (frame["width"] - view["rect"]["width"]) // 2
        shadow_y = (frame["height"] - view["rect"]["height"]) // 2
        self.sway.click_at(view["rect"]["x"] - shadow_x + combo["x"] + combo["width"] // 2,
                           view["rect"]["y"] - shadow_y + combo["y"] + combo["height"] // 2)
        wait_until(lambda: self.app.widget("menu item", "PNG files (*.png)"), message="the list open")
        self.app.act("menu item", "PNG files (*.png)")
        wait_until(lambda: self.app.widget("combo box", "PNG files (*.png)"), message="PNG picked")
        self.sway.answer_save_dialog(self.app, folder / "picked")
        target = folder / "picked.png"
        wait_until(lambda: target.exists(), message="the file")
        with Image.open(target) as saved:
            self.assertEqual(saved.format, "PNG")
            self.assertEqual(differing_pixels(saved.convert("RGB"), self.fixture.crop(self.box())), 0)
        self.assertIsNone(self.app.process.poll())
        self.assertNotIn("CRITICAL", self.app.log())
        self.done()

    def test_gif_with_the_cursor(self):
        self.select()
        self.app.choose_mode("Gif")
        folder = Path(tempfile.mkdtemp(dir=self.sway.dir))
        self.sway.own(folder)
        target = folder / "clip.gif"
        asked = time.monotonic()
        self.app.click("push button", "Start")
        self.sway.answer_save_dialog(self.app, target)
        answered = time.monotonic()
        # The pointer goes into the region and moves there while it records.
        x, y, w, h = self.START + (self.END[0] - self.START[0], self.END[1] - self.START[1])
        for i in range(15):
            self.sway.move(x + 20 + i * 5, y + 30)
            time.sleep(0.2)
        self.sway.move(self.sway.width - 1, self.sway.height - 1)
        self.check_ring()
        ending = time.monotonic()
        self.done()
        ended = time.monotonic()
        wait_until(lambda: target.exists(), message="the GIF")
        with Image.open(target) as gif:
            frames = [f.convert("RGB") for f in ImageSequence.Iterator(gif)]
        # A frame every 80 ms while it recorded: never more than the ticks of
        # the longest time it can have run; at least half the ticks of the
        # time it surely ran, fewer in proportion to the load (late ticks).
        self.assertLessEqual(len(frames), (ended - asked) / 0.08 + 2)
        self.assertGreaterEqual(len(frames), (ending - answered) / 0.08 / 2 / load_factor())
        self.assertEqual(frames[0].size, (self.region[2], self.region[3]))
        # The cursor is drawn in: while the pointer moved in the region the
        # frames differ from the last one (pointer gone) only by the block
        # whose top-left is the pointer: 30 logical pixels below the region's
        # top, from 20 to 90 right of its left edge.
        k = self.sway.scale
        moving = [f for f in frames if differing_pixels(f, frames[-1]) > 0]
        self.assertGreater(len(moving), 5)
        for frame in moving:
            left, top, right, bottom = ImageChops.difference(frame, frames[-1]).getbbox()
            self.assertEqual(top, 30 * k)
            self.assertEqual((left - 20 * k) % (5 * k), 0)
            self.assertTrue(20 * k <= left <= 90 * k, left)
            # The GIF's palette has no exact 0x00C000: the nearest green.
            r, g, b = frame.getpixel((left, top))
            self.assertTrue(r < 40 and g > 150 and b < 40, (r, g, b))


class CaptureScale1(CaptureMixin, SwayTestCase):
    pass


class CaptureScale2(CaptureMixin, SwayTestCase):
    sway_options = {"width": 640, "height": 400, "scale": 2}
    output_holds_dialog = False


if __name__ == "__main__":
    unittest.main()
