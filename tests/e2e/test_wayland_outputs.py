"""Two outputs under headless sway: HEADLESS-1 (1280x800, scale 1) and right
(or left) of it HEADLESS-2 (640x400 logical, scale 2). The overlay covers
both, a drag on either output or across both gives the region in screen pixels (the
global logical space times the greatest scale, 2), the capture equals that
output's picture, the control window shows on the focused output and the ring
on the region's."""
import io
import unittest

from PIL import Image, ImageChops, ImageStat

from harness import differing_pixels, wait_until
from sway import SwayTestCase, WaylandApp

SECOND = (640, 400, 2)


def mean_difference(a, b):
    """The mean of every channel's absolute difference."""
    return sum(ImageStat.Stat(ImageChops.difference(a, b)).mean) / 3


class TwoOutputs(SwayTestCase):
    sway_options = {"second": SECOND}

    def setUp(self):
        super().setUp()
        self.first, self.second = self.sway.show_fixtures()
        self.sway.start_tray_watcher()
        self.app = WaylandApp(self.sway).start()
        self.addCleanup(self.app.stop)
        self.left1, self.left2 = self.sway.first_x, self.sway.second_x
        self.sway.move(self.left1 + 10, 10)
        # The control window goes where the user works: the focused output.
        self.assertIsNotNone(self.sway.swaymsg("focus", "output", "HEADLESS-2"))
        self.app.control_output = (self.left2, 0, SECOND[0], SECOND[1])

    def control_window_on_second_output(self):
        """The control window lies centred on HEADLESS-2; HEADLESS-1 shows
        only the overlay's faint tint (a positive and a negative control)."""
        def centre(image):
            w, h = image.size
            return image.crop((w // 2 - 40, h // 2 - 20, w // 2 + 40, h // 2 + 20))
        wait_until(lambda: mean_difference(centre(self.sway.grab(output="HEADLESS-2")), centre(self.second)) > 30,
                   message="the control window in the middle of HEADLESS-2")
        one = self.sway.grab(output="HEADLESS-1")
        self.assertLess(mean_difference(centre(one), centre(self.first)), 12)
        # The overlay's tint is on both outputs.
        for output, fixture in (("HEADLESS-1", self.first), ("HEADLESS-2", self.second)):
            corner = (0, 0, 40, 40)
            with self.subTest(output=output):
                self.assertGreater(differing_pixels(self.sway.grab(output=output).crop(corner), fixture.crop(corner)), 0)

    def test_drag_on_second_output_to_clipboard(self):
        self.app.open_control_window()
        self.control_window_on_second_output()
        left = self.left2
        self.sway.move(left + 45, 55)
        # (50, 60)-(200, 160) on HEADLESS-2, in logical pixels.
        self.app.drag_until_titled((left + 50, 60), (left + 200, 160), f"X:{(left + 50) * 2},Y:120,Width:300,Height:200")
        self.sway.pointer_command("up")
        # The band, drawn by the second output's surface, in its own pixels.
        banded = self.sway.grab(output="HEADLESS-2")
        self.sway.save_screenshot("outputs-band")
        top_edge = (102, 120, 398, 121)
        self.assertGreater(differing_pixels(banded.crop(top_edge), self.second.crop(top_edge)), 296 * 9 // 10)
        box = (100, 120, 400, 320)

        self.app.click("push button", "Start")
        wait_until(lambda: "image/png" in self.sway.clipboard_types(), message="the image on the clipboard")
        pasted = Image.open(io.BytesIO(self.sway.clipboard("image/png"))).convert("RGB")
        self.assertEqual(pasted.size, (300, 200))
        self.assertEqual(differing_pixels(pasted, self.second.crop(box)), 0)
        # grim reads the same pixels there.
        self.assertEqual(differing_pixels(pasted, self.sway.grab(left + 50, 60, 150, 100)), 0)

        # The ring: one logical pixel (two of this output's) outside the region, on HEADLESS-2.
        outline = [(x, 118) for x in range(98, 402)] + [(98, y) for y in range(118, 322)]

        def ringed():
            screen = self.sway.grab(output="HEADLESS-2")
            return screen if len({screen.getpixel(p) for p in outline}) == 1 else None
        screen = wait_until(ringed, message="the ring in one colour on HEADLESS-2")
        self.sway.save_screenshot("outputs-ring")
        self.assertGreater(sum(screen.getpixel(p) != self.second.getpixel(p) for p in outline), len(outline) // 2)
        self.assertEqual(differing_pixels(screen.crop(box), self.second.crop(box)), 0)
        # Nothing of it on HEADLESS-1.
        self.assertEqual(differing_pixels(self.sway.grab(output="HEADLESS-1"), self.first), 0)

    def test_drag_across_both_outputs(self):
        """Pressed on one output and released on the other: the compositor
        keeps sending the motion to the surface where the button went down,
        beyond its edge."""
        self.app.open_control_window()
        # From HEADLESS-1, 100 logical pixels before its edge with HEADLESS-2,
        # to 60 into HEADLESS-2 (wherever the edge lies).
        edge = self.left2 if self.left2 > self.left1 else self.left1
        start, end = ((edge - 100, 100), (edge + 60, 180)) if self.left2 > self.left1 else \
            ((edge + 100, 100), (edge - 60, 180))
        self.sway.move(start[0] + 5, start[1] - 5)
        x = min(start[0], end[0]) * 2
        self.app.drag_until_titled(start, end, f"X:{x},Y:200,Width:320,Height:160")
        self.sway.pointer_command("up")
        self.app.click("push button", "Start")
        wait_until(lambda: "image/png" in self.sway.clipboard_types(), message="the image on the clipboard")
        pasted = Image.open(io.BytesIO(self.sway.clipboard("image/png"))).convert("RGB")
        self.assertEqual(pasted.size, (320, 160))
        # The part on HEADLESS-2 in its own pixels; the part on HEADLESS-1
        # each of its pixels twice over.
        if self.left2 > self.left1:
            second_part, second_box = (200, 0, 320, 160), (0, 200, 120, 360)
            first_part, first_box = (0, 0, 200, 160), (edge - self.left1 - 100, 100, edge - self.left1, 180)
        else:
            second_part, second_box = (0, 0, 120, 160), ((edge - self.left2 - 60) * 2, 200, (edge - self.left2) * 2, 360)
            first_part, first_box = (120, 0, 320, 160), (0, 100, 100, 180)
        self.assertEqual(differing_pixels(pasted.crop(second_part), self.second.crop(second_box)), 0)
        expected = self.first.crop(first_box).resize((200, 160), Image.NEAREST)
        self.assertEqual(differing_pixels(pasted.crop(first_part), expected), 0)

    def test_drag_on_first_output_of_smaller_scale(self):
        """On HEADLESS-1 (scale 1) screen pixels are still logical ones times
        2: the capture has each of its pixels twice over."""
        self.app.open_control_window()
        left = self.left1
        # A user's hand moves before it presses.
        self.sway.move(left + 95, 95)
        self.app.drag_until_titled((left + 100, 100), (left + 260, 180), f"X:{(left + 100) * 2},Y:200,Width:320,Height:160")
        self.sway.pointer_command("up")
        self.app.click("push button", "Start")
        wait_until(lambda: "image/png" in self.sway.clipboard_types(), message="the image on the clipboard")
        pasted = Image.open(io.BytesIO(self.sway.clipboard("image/png"))).convert("RGB")
        self.assertEqual(pasted.size, (320, 160))
        expected = self.first.crop((100, 100, 260, 180)).resize((320, 160), Image.NEAREST)
        self.assertEqual(differing_pixels(pasted, expected), 0)
        # The ring on HEADLESS-1, one pixel outside the region; the overlay
        # gone from both outputs.
        outline = [(x, 99) for x in range(99, 261)] + [(99, y) for y in range(99, 181)]

        def ringed():
            screen = self.sway.grab(output="HEADLESS-1")
            return screen if len({screen.getpixel(p) for p in outline}) == 1 else None
        screen = wait_until(ringed, message="the ring in one colour on HEADLESS-1")
        self.assertGreater(sum(screen.getpixel(p) != self.first.getpixel(p) for p in outline), len(outline) // 2)
        self.assertEqual(differing_pixels(screen.crop((0, 0, 99, 800)), self.first.crop((0, 0, 99, 800))), 0)
        corner = (0, 0, 200, 100)
        self.assertEqual(differing_pixels(self.sway.grab(output="HEADLESS-2").crop(corner), self.second.crop(corner)), 0)


class TwoOutputsSecondLeft(TwoOutputs):
    """HEADLESS-2 left of HEADLESS-1: the toolkit's overlay surface (on
    HEADLESS-1) does not start at 0,0."""
    sway_options = {"second": SECOND, "second_left": True}


if __name__ == "__main__":
    unittest.main()
