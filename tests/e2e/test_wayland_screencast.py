"""Recording through the ScreenCast portal and PipeWire, forced under headless
sway (TARNWICK_BACKEND=portal): the fake portal (fake_portal.py) casts a
PipeWire node of pwsource, which sends a prepared picture, so every frame of
the GIF must be that picture's region. The wlroots portal's own screen cast
needs DMA-BUF (a GPU) and cannot run here."""
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image, ImageSequence

import test_wayland_portal as portal_tests
from harness import differing_pixels, wait_until
from sway import SwayTestCase

PORTAL = {"TARNWICK_BACKEND": "portal"}
# Colours the GIF's fixed palette holds exactly.
COLOURS = [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255)]


def blocks(width, height):
    """A picture of 8 x 8 blocks in those colours, different in every row."""
    image = Image.new("RGB", (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            pixels[x, y] = COLOURS[(x // 8 + 3 * (y // 8)) % len(COLOURS)]
    return image


class PortalRecording(SwayTestCase):
    REGION = (100, 50, 200, 120)

    def setUp(self):
        super().setUp()
        self.screen = self.sway.show_fixture()
        self.sway.start_pipewire(session_manager=True)
        self.sway.start_fake_portal()
        self.cast = blocks(self.sway.width, self.sway.height)
        self.out = Path(tempfile.mkdtemp(dir=self.sway.dir))
        self.sway.own(self.out)

    def start_source(self, cursor=None):
        node = self.sway.start_cast_source(self.cast, cursor)
        self.sway.portal_command(f"stream {node} {self.sway.width} {self.sway.height}")

    def record(self, name, seconds=3):
        target = self.out / name
        region = ",".join(map(str, self.REGION))
        result = self.sway.run([str(self.sway.program), "--record", region, "-o", str(target), "--seconds", str(seconds)],
                               env=dict(self.sway.env, **PORTAL), timeout=90)
        return result, target

    def frames(self, path):
        with Image.open(path) as gif:
            return [f.convert("RGB") for f in ImageSequence.Iterator(gif)]

    def expected(self):
        x, y, w, h = self.REGION
        return self.cast.crop((x, y, x + w, y + h))

    def test_every_frame_is_the_cast_region(self):
        self.start_source()
        result, target = self.record("first.gif")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.sway.portal_said("cast SelectSources"),
                         "cast SelectSources types=1 cursor_mode=2 persist_mode=2 restore_token=-")
        given = self.sway.portal_said("cast Start").rsplit("=", 1)[1]
        self.sway.portal_said("cast OpenPipeWireRemote")
        self.sway.portal_said("session closed")
        frames = self.frames(target)
        self.assertGreater(len(frames), 20)  # about 3 s at 80 ms a frame
        expected = self.expected()
        for i, frame in enumerate(frames):
            self.assertEqual(frame.size, expected.size)
            self.assertEqual(differing_pixels(frame, expected), 0, f"frame {i}")
        # Not the screen's pixels: those differ.
        x, y, w, h = self.REGION
        self.assertGreater(differing_pixels(frames[0], self.screen.crop((x, y, x + w, y + h))), w * h // 2)

        # The portal's restore token is kept: the second recording asks for the same monitor again.
        result, target = self.record("second.gif", seconds=1)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.sway.portal_said("cast SelectSources").endswith(f"restore_token={given}"))
        # The newest token replaces it in the user's settings.
        newest = self.sway.portal_said("cast Start").rsplit("=", 1)[1]
        self.assertNotEqual(newest, given)
        settings = (self.sway.dir / "config" / "tarnwick" / "settings").read_text()
        self.assertIn(f"screencast-restore-token={newest}\n", settings)

    def test_the_cursor_from_metadata_is_drawn_in(self):
        # The desktop cannot draw the pointer in: it comes beside the frames.
        self.sway.portal_command("cursor-modes 5")
        self.start_source(cursor=(150, 100))
        result, target = self.record("cursor.gif", seconds=1)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("cursor_mode=4", self.sway.portal_said("cast SelectSources"))
        frame = self.frames(target)[-1]
        expected = self.expected()
        # pwsource's 16 x 16 square, hot spot (2, 3), its left half opaque red.
        left, top = 150 - 2 - self.REGION[0], 100 - 3 - self.REGION[1]
        expected.paste((255, 0, 0), (left, top, left + 8, top + 16))
        self.assertEqual(differing_pixels(frame, expected), 0)

    def test_a_refusal_records_nothing(self):
        self.start_source()
        self.sway.portal_command("refuse 1")
        result, target = self.record("refused.gif", seconds=1)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Nothing was recorded: the screen cast was cancelled", result.stderr)
        self.assertFalse(target.exists())
        # Positive control: answered, the same command records.
        self.sway.portal_command("accept")
        result, target = self.record("accepted.gif", seconds=1)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(target.exists())


class PortalGifMode(portal_tests.PortalCapture):
    """Gif mode from the control window with the portals only: the overlay's
    still picture from the Screenshot portal (grim's), the recording from the
    screen cast (pwsource's prepared picture)."""

    test_bitmap_to_clipboard = None
    test_image_file = None
    test_refusal_leaves_the_clipboard_and_says_so = None

    def prepare_session(self):
        super().prepare_session()
        self.sway.start_pipewire(session_manager=True)
        self.cast = blocks(self.sway.width, self.sway.height)
        node = self.sway.start_cast_source(self.cast)
        self.sway.portal_command(f"stream {node} {self.sway.width} {self.sway.height}")

    def test_gif_records_the_cast(self):
        self.select()
        self.app.choose_mode("Gif")
        folder = Path(tempfile.mkdtemp(dir=self.sway.dir))
        self.sway.own(folder)
        target = folder / "clip.gif"
        # The desktop "asks" which screen to share until released: our
        # windows stay out of its way meanwhile.
        self.sway.portal_command("hold")
        self.app.click("push button", "Start")
        self.sway.answer_save_dialog(self.app, target)
        self.sway.portal_said("cast Start")
        wait_until(lambda: not self.app.control_frame(), message="the control window to step aside")
        self.assertFalse(self.sway.windows(self.app.pid))
        self.sway.portal_command("release")
        self.sway.portal_said("cast OpenPipeWireRemote")
        # The control window stays for Done; the overlay has gone.
        wait_until(self.app.control_frame, message="the control window while recording")
        self.sway.save_screenshot("portal-recording")
        time.sleep(2)
        self.done()
        self.sway.portal_said("session closed")
        wait_until(lambda: target.exists(), message="the GIF")
        with Image.open(target) as gif:
            frames = [f.convert("RGB") for f in ImageSequence.Iterator(gif)]
        self.assertGreater(len(frames), 10)
        x, y, w, h = self.region
        expected = self.cast.crop((x, y, x + w, y + h))
        for i, frame in enumerate(frames):
            self.assertEqual(differing_pixels(frame, expected), 0, f"frame {i}")


if __name__ == "__main__":
    unittest.main()
