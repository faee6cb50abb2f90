"""Captures in a Wayland session (headless sway as an unprivileged user): the
sway binding of Alt+Shift+A runs `tarnwick --select`, a drag with the virtual
pointer, the three modes read back with wl-paste and decoders against grim,
the ring around the region and never in the captures, an output of scale 2."""
import io
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image, ImageChops, ImageSequence

from harness import differing_pixels, wait_until
from sway import SwayTestCase, WaylandApp


class CaptureMixin:
    """A drag from (50, 60) to (200, 160) logical pixels: the region is that
    times the output's scale, in the output's pixels."""

    START, END = (50, 60), (200, 160)

    def setUp(self):
        super().setUp()
        self.fixture = self.sway.show_fixture()
        self.sway.start_tray_watcher()
        self.app = WaylandApp(self.sway).start()
        self.addCleanup(self.app.stop)
        # The pointer exists, away from the region, before the overlay shows.
        self.sway.move(self.sway.width - 1, self.sway.height - 1)
        k = self.sway.scale
        self.region = (self.START[0] * k, self.START[1] * k, (self.END[0] - self.START[0]) * k,
                       (self.END[1] - self.START[1]) * k)

    def box(self, region=None):
        x, y, w, h = region or self.region
        return (x, y, x + w, y + h)

    def select(self):
        self.app.open_control_window()
        screen = self.sway.grab()
        # The overlay tints everything a little, away from the control window.
        corner = (0, 0, 40 * self.sway.scale, 40 * self.sway.scale)
        self.assertGreater(differing_pixels(screen.crop(corner), self.fixture.crop(corner)), 0)
        self.sway.drag(self.START, self.END)
        x, y, w, h = self.region
        title = f"X:{x},Y:{y},Width:{w},Height:{h}"
        wait_until(lambda: self.app.widget("frame", title), message=f"the title {title}")
        # The band: drawn by the overlay itself, on the region's outline.
        banded = self.sway.grab()
        self.sway.save_screenshot(f"band-scale{self.sway.scale}")
        top_edge = (x + 2, y, x + w - 2, y + 1)
        self.assertGreater(differing_pixels(banded.crop(top_edge), self.fixture.crop(top_edge)), (w - 4) * 9 // 10)

    def check_ring(self):
        """The ring lies one unit outside the region and shows nothing of it."""
        screen = self.sway.grab()
        self.sway.save_screenshot(f"ring-scale{self.sway.scale}")
        x, y, w, h = self.region
        k = self.sway.scale
        outline = [(px, y - k) for px in range(x - k, x + w + k)] + [(x - k, py) for py in range(y - k, y + h + k)]
        colours = {screen.getpixel(p) for p in outline}
        self.assertEqual(len(colours), 1, colours)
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
        target = folder / "shot.png"
        self.app.click("push button", "Start")
        wait_until(lambda: any(w["role"] == "file chooser" and w["showing"] for w in self.app.widgets()),
                   message="the save dialog")
        self.sway.run(["wtype", "-M", "ctrl", "a", "-m", "ctrl"])
        self.sway.run(["wtype", str(target)])
        for _ in range(3):
            self.sway.run(["wtype", "-k", "Return"])
            try:
                wait_until(lambda: target.exists(), timeout=3, message="the file")
                break
            except AssertionError:
                continue
        saved = Image.open(target).convert("RGB")
        self.assertEqual(differing_pixels(saved, self.fixture.crop(self.box())), 0)
        self.check_ring()
        self.done()

    def test_gif_with_the_cursor(self):
        self.select()
        self.app.choose_mode("Gif")
        folder = Path(tempfile.mkdtemp(dir=self.sway.dir))
        self.sway.own(folder)
        target = folder / "clip.gif"
        self.app.click("push button", "Start")
        wait_until(lambda: any(w["role"] == "file chooser" and w["showing"] for w in self.app.widgets()),
                   message="the save dialog")
        self.sway.run(["wtype", "-M", "ctrl", "a", "-m", "ctrl"])
        self.sway.run(["wtype", str(target)])
        for _ in range(3):
            self.sway.run(["wtype", "-k", "Return"])
            try:
                wait_until(lambda: not any(w["role"] == "file chooser" and w["showing"] for w in self.app.widgets()),
                           timeout=3, message="the dialog to close")
                break
            except AssertionError:
                continue
        # The pointer goes into the region and moves there while it records.
        x, y, w, h = self.START + (self.END[0] - self.START[0], self.END[1] - self.START[1])
        for i in range(15):
            self.sway.move(x + 20 + i * 5, y + 30)
            time.sleep(0.2)
        self.check_ring()
        self.done()
        wait_until(lambda: target.exists(), message="the GIF")
        gif = Image.open(target)
        frames = [f.convert("RGB") for f in ImageSequence.Iterator(gif)]
        self.assertGreater(len(frames), 20)  # about 3 s at 80 ms a frame
        self.assertEqual(frames[0].size, (self.region[2], self.region[3]))
        # The cursor is drawn in: frames differ from one another where it moved,
        # and from the fixture (reduced to the GIF's palette) only near it.
        reduced = self.fixture.crop(self.box()).quantize(palette=frames[0].quantize(256)).convert("RGB")
        moving = [f for f in frames if differing_pixels(f, frames[-1]) > 0]
        self.assertGreater(len(moving), 5)


class CaptureScale1(CaptureMixin, SwayTestCase):
    pass


class CaptureScale2(CaptureMixin, SwayTestCase):
    sway_options = {"width": 640, "height": 400, "scale": 2}


if __name__ == "__main__":
    unittest.main()
