"""The selection overlay and its rubber band, and the border ring that Start
shows around the region."""
import unittest

from harness import COMPOSITOR, RING_TONES, ControlWindowTestCase, differing_pixels, wait_until
from PIL import ImageChops

REGION_TITLE = "X:100,Y:100,Width:200,Height:150"


# Under a compositor the overlay (opacity 10 of 255) tints what it covers by
# about 10 levels; without one it shows the screen exactly.
TINT = 12 if COMPOSITOR else 0


def inverted(color):
    return tuple(255 - c for c in color)


def close(a, b):
    return all(abs(x - y) <= TINT for x, y in zip(a, b))


def largest_difference(a, b):
    return max(high for _, high in ImageChops.difference(a, b).getextrema())


class Selecting(ControlWindowTestCase):
    def title_after_drag(self, start, end, button=1):
        self.desktop.drag(start, end, button=button)  # returns once the program has read the release
        return self.app.control_title()

    def test_every_direction_of_a_drag_gives_the_same_region(self):
        for start, end in (((100, 100), (300, 250)), ((300, 250), (100, 100)),
                           ((300, 100), (100, 250)), ((100, 250), (300, 100))):
            with self.subTest(start=start, end=end):
                self.assertEqual(self.title_after_drag(start, end), REGION_TITLE)

    def test_a_straight_drag_has_no_width_and_other_buttons_change_nothing(self):
        self.assertEqual(self.title_after_drag((100, 100), (100, 300)), "X:100,Y:100,Width:0,Height:200")
        self.assertEqual(self.title_after_drag((100, 100), (300, 250)), REGION_TITLE)
        for button in (2, 3):
            with self.subTest(button=button):
                before = self.desktop.grab(0, 0, 880, 640)
                self.assertEqual(self.title_after_drag((400, 300), (600, 500), button=button), REGION_TITLE)
                self.assertEqual(differing_pixels(self.desktop.grab(0, 0, 880, 640), before), 0, "no band drawn")

    def test_the_screen_shows_through_the_overlay(self):
        away = (700, 400, 200, 150)
        shown = self.desktop.grab(*away)
        expected = self.fixture.crop((away[0], away[1], away[0] + away[2], away[1] + away[3]))
        self.assertLessEqual(largest_difference(shown, expected), TINT)

    def test_the_band_stays_after_release_and_a_new_press_wipes_it(self):
        self.desktop.drag((100, 100), (300, 250))
        screen = self.desktop.grab()
        # The outline covers x 100..299, y 100..249 with every pixel inverted.
        for point in ((100, 100), (299, 100), (100, 249), (299, 249), (200, 100), (100, 170)):
            self.assertTrue(close(screen.getpixel(point), inverted(self.fixture.getpixel(point))), point)
        self.assertTrue(close(screen.getpixel((200, 170)), self.fixture.getpixel((200, 170))), "inside stays clear")

        # A new drag elsewhere: the first band is gone, pixel for pixel.
        self.desktop.drag((600, 300), (700, 380))
        screen = self.desktop.grab()
        outside = self.fixture.copy()
        new_band = screen.crop((600, 300, 700, 380))
        outside.paste(new_band, (600, 300))
        self.assertLessEqual(largest_difference(screen.crop((0, 0, 880, 640)), outside.crop((0, 0, 880, 640))), TINT)
        self.assertTrue(close(screen.getpixel((600, 300)), inverted(self.fixture.getpixel((600, 300)))))
        self.assertEqual(self.app.control_title(), "X:600,Y:300,Width:100,Height:80")

    def test_a_band_dragged_backwards_outlines_the_same_pixels(self):
        self.desktop.drag((300, 250), (100, 100))
        screen = self.desktop.grab()
        for point in ((100, 100), (299, 249), (100, 249), (299, 100)):
            self.assertTrue(close(screen.getpixel(point), inverted(self.fixture.getpixel(point))), point)
        for point in ((300, 250), (99, 99), (300, 100), (100, 250)):
            self.assertTrue(close(screen.getpixel(point), self.fixture.getpixel(point)), point)

    def test_a_click_without_movement_wipes_the_band_and_keeps_the_region(self):
        self.desktop.drag((100, 100), (300, 250))
        self.desktop.click_at(500, 500)
        wait_until(lambda: largest_difference(self.desktop.grab(0, 0, 880, 640), self.fixture.crop((0, 0, 880, 640))) <= TINT,
                   timeout=3, message="the band to be wiped")
        self.assertEqual(self.app.control_title(), REGION_TITLE)

    def test_the_hot_key_brings_a_fresh_overlay_and_keeps_the_region(self):
        self.desktop.drag((100, 100), (300, 250))
        self.desktop.press_hotkey()
        overlay = wait_until(self.app.overlay_geometry, message="the overlay")
        self.assertEqual(overlay, (0, 0, self.desktop.width, self.desktop.height), "the whole screen at the origin")
        # Start without a new drag captures the last region.
        self.app.click("push button", "Start")
        copied = wait_until(self.desktop.clipboard_image, message="the capture")
        self.assertEqual(copied.size, (200, 150))


class BorderRing(ControlWindowTestCase):
    def capture(self, start, end):
        self.desktop.drag(start, end)
        self.app.start_and_settle()

    def window_under(self, x, y):
        out = self.desktop.run(["xdotool", "mousemove", str(x), str(y), "getmouselocation", "--shell"]).stdout
        return next(line for line in out.split() if line.startswith("WINDOW="))

    def ring_window(self, region):
        """The X window of the ring around region (x, y, width, height), or None."""
        x, y, w, h = region
        return next((wid for wid in self.app.all_windows()
                     if self.app.geometry(wid) == (x - 1, y - 1, w + 2, h + 2)), None)

    def test_start_copies_the_region_exactly_with_the_ring_one_pixel_outside(self):
        self.capture((100, 100), (300, 250))
        copied = wait_until(self.desktop.clipboard_image, message="the capture")
        self.assertEqual(copied.size, (200, 150))
        self.assertEqual(differing_pixels(copied, self.fixture.crop((100, 100, 300, 250))), 0,
                         "every pixel, the outermost row and column too")

        # On the screen the ring takes the pixels around the region, all four sides.
        screen = wait_until(lambda: (lambda s: s if s.getpixel((99, 99)) != self.fixture.getpixel((99, 99)) else None)(
            self.desktop.grab()), message="the ring on the screen")
        for point in ((99, 99), (300, 99), (99, 250), (300, 250), (200, 99), (99, 170), (300, 170), (200, 250)):
            self.assertIn(screen.getpixel(point), RING_TONES, point)
        self.assertNotIn(self.fixture.getpixel((99, 99)), RING_TONES)
        self.assertEqual(differing_pixels(screen.crop((100, 100, 300, 250)), self.fixture.crop((100, 100, 300, 250))), 0,
                         "the region itself stays as it is")
        ring = self.ring_window((100, 100, 200, 150))
        self.assertIsNotNone(ring, "the border window lies around the region")
        self.assertNotIn("WM_STATE(", self.desktop.run(["xprop", "-id", ring, "WM_STATE"]).stdout,
                         "no window manager manages the ring")
        # A click inside the ring goes to what lies below it.
        inside, edge, elsewhere = (self.window_under(*p) for p in ((200, 170), (99, 170), (700, 500)))
        self.assertEqual(inside, elsewhere, "the inside of the ring belongs to what lies below")
        self.assertNotEqual(edge, inside, "the ring itself takes the pointer")

        self.app.click("push button", "Done")
        wait_until(lambda: self.ring_window((100, 100, 200, 150)) is None, message="Done to hide the ring")

    def test_small_regions_show_a_ring_around_them(self):
        for start, end, size in (((400, 300), (403, 303), (3, 3)), ((500, 300), (502, 320), (2, 20)),
                                 ((600, 300), (601, 301), (1, 1))):
            with self.subTest(size=size):
                self.capture(start, end)
                wait_until(lambda: self.ring_window((*start, *size)), message="the ring")
                width, height = size[0] + 4, size[1] + 4  # the ring and one pixel beyond it
                origin = (start[0] - 2, start[1] - 2)
                screen = self.desktop.grab(*origin, width, height)
                fixture = self.fixture.crop((*origin, origin[0] + width, origin[1] + height))
                changed = {(x - 2, y - 2) for x in range(width) for y in range(height)
                           if screen.getpixel((x, y)) != fixture.getpixel((x, y))}
                ring = {(x, y) for x in range(-1, size[0] + 1) for y in range(-1, size[1] + 1)
                        if x in (-1, size[0]) or y in (-1, size[1])}
                self.assertEqual(changed, ring)
                self.app.click("push button", "Done")
                self.app.open_control_window(aside=None)

    def test_at_the_screens_edge_only_the_visible_part_of_the_ring_shows(self):
        width, height = self.desktop.width, self.desktop.height
        self.app.move_control_window(500, 300)
        self.capture((0, 0), (200, 150))
        copied = wait_until(self.desktop.clipboard_image, message="the capture")
        self.assertEqual(differing_pixels(copied, self.fixture.crop((0, 0, 200, 150))), 0)
        screen = self.desktop.grab()
        self.assertNotIn(self.fixture.getpixel((200, 150)), RING_TONES)
        for point in ((200, 150), (200, 0), (0, 150), (100, 150), (200, 75)):
            self.assertIn(screen.getpixel(point), RING_TONES, point)
        self.app.click("push button", "Done")

        self.app.open_control_window(aside=(100, 100))
        self.capture((width - 1, height - 1), (width - 121, height - 81))
        copied = wait_until(lambda: (lambda c: c if c and c.size == (120, 80) else None)(self.desktop.clipboard_image()),
                            message="the capture at the other corner")
        corner = (width - 121, height - 81, width - 1, height - 1)
        self.assertEqual(differing_pixels(copied, self.fixture.crop(corner)), 0)
        screen = self.desktop.grab()
        self.assertIn(screen.getpixel((width - 122, height - 82)), RING_TONES)
        self.assertIn(screen.getpixel((width - 1, height - 1)), RING_TONES, "the last column and row of the screen")

    def test_a_close_request_hides_the_ring_and_start_shows_it_again(self):
        self.capture((100, 100), (300, 250))
        ring = wait_until(lambda: self.ring_window((100, 100, 200, 150)), message="the ring")
        # No window manager can close the ring; a client can still ask it to close.
        self.desktop.send_close_request(ring)
        wait_until(lambda: self.ring_window((100, 100, 200, 150)) is None, message="the ring to hide")
        self.assertTrue(self.app.alive())
        self.app.open_control_window(aside=None)
        self.capture((100, 100), (300, 250))
        wait_until(lambda: self.ring_window((100, 100, 200, 150)), message="the same window serving the next Start")

    def test_a_second_start_moves_the_ring(self):
        self.capture((100, 100), (300, 250))
        self.desktop.press_hotkey()
        wait_until(self.app.overlay_geometry, message="the overlay")
        self.capture((500, 200), (600, 260))
        wait_until(lambda: self.ring_window((500, 200, 100, 60)), message="the ring at the new region")
        self.assertIsNone(self.ring_window((100, 100, 200, 150)))


if __name__ == "__main__":
    unittest.main()
