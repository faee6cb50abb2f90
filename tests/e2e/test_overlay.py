"""The selection overlay and its rubber band, and the border ring that Start
shows around the region."""
import time
import unittest

from harness import COMPOSITOR, ControlWindowTestCase, differing_pixels, wait_until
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
        self.desktop.drag(start, end, button=button)
        time.sleep(0.2)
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
        time.sleep(0.2)
        self.assertLessEqual(largest_difference(self.desktop.grab(0, 0, 880, 640), self.fixture.crop((0, 0, 880, 640))), TINT)
        self.assertEqual(self.app.control_title(), REGION_TITLE)

    def test_the_hot_key_brings_a_fresh_overlay_and_keeps_the_region(self):
        self.desktop.drag((100, 100), (300, 250))
        self.desktop.press_hotkey()
        time.sleep(0.3)
        overlays = [g for g in self.app.visible_geometries() if g[2:] == (self.desktop.width, self.desktop.height)]
        self.assertEqual(overlays, [(0, 0, self.desktop.width, self.desktop.height)], "full screen at the origin")
        # Start without a new drag captures the last region.
        self.app.click("push button", "Start")
        copied = wait_until(self.desktop.clipboard_image, message="the capture")
        self.assertEqual(copied.size, (200, 150))


class BorderRing(ControlWindowTestCase):
    def capture(self, start, end):
        self.desktop.drag(start, end)
        self.app.click("push button", "Start")
        time.sleep(0.5)

    def window_under(self, x, y):
        out = self.desktop.run(["xdotool", "mousemove", str(x), str(y), "getmouselocation", "--shell"]).stdout
        return next(line for line in out.split() if line.startswith("WINDOW="))

    def ring_window(self, region):
        return next((w for w in self.app.x_windows() if self.app.geometry(w) == region), None)

    def test_start_copies_the_region_with_the_ring_on_its_outermost_pixels(self):
        self.capture((100, 100), (300, 250))
        copied = wait_until(self.desktop.clipboard_image, message="the capture")
        self.assertEqual(copied.size, (200, 150))
        inner = self.fixture.crop((101, 101, 299, 249))
        self.assertEqual(differing_pixels(copied.crop((1, 1, 199, 149)), inner), 0)
        ring_colour = copied.getpixel((0, 0))
        for point in ((0, 0), (199, 0), (0, 149), (199, 149), (100, 0), (0, 75), (199, 75), (100, 149)):
            self.assertEqual(copied.getpixel(point), ring_colour, point)
        self.assertNotEqual(ring_colour, self.fixture.getpixel((100, 100)))

        # On the screen too, and a click inside the ring goes to what lies below it.
        screen = self.desktop.grab()
        self.assertEqual(screen.getpixel((100, 100)), ring_colour)
        self.assertEqual(screen.getpixel((299, 249)), ring_colour)
        self.assertIsNotNone(self.ring_window((100, 100, 200, 150)), "the border window lies over the region")
        inside, edge, elsewhere = (self.window_under(*p) for p in ((200, 170), (100, 170), (700, 500)))
        self.assertEqual(inside, elsewhere, "the inside of the ring belongs to what lies below")
        self.assertNotEqual(edge, inside, "the ring itself takes the pointer")

        self.app.click("push button", "Done")
        wait_until(lambda: self.ring_window((100, 100, 200, 150)) is None, message="Done to hide the ring")

    def test_small_regions_show_a_ring_or_a_bar(self):
        cases = [((400, 300), (403, 303), (3, 3)), ((500, 300), (502, 320), (2, 20))]
        for start, end, size in cases:
            with self.subTest(size=size):
                self.capture(start, end)
                screen = self.desktop.grab(start[0] - 1, start[1] - 1, size[0] + 2, size[1] + 2)
                fixture = self.fixture.crop((start[0] - 1, start[1] - 1, start[0] + size[0] + 1, start[1] + size[1] + 1))
                changed = {(x - 1, y - 1) for x in range(size[0] + 2) for y in range(size[1] + 2)
                           if screen.getpixel((x, y)) != fixture.getpixel((x, y))}
                if size == (3, 3):
                    expected = {(x, y) for x in range(3) for y in range(3)} - {(1, 1)}
                else:
                    expected = {(x, y) for x in range(size[0]) for y in range(size[1])}
                self.assertEqual(changed, expected)
                self.app.click("push button", "Done")
                self.app.open_control_window(aside=None)

    def test_a_close_request_hides_the_ring_and_start_shows_it_again(self):
        self.capture((100, 100), (300, 250))
        ring = wait_until(lambda: self.ring_window((100, 100, 200, 150)), message="the ring")
        # The window manager's close (WM_DELETE_WINDOW), as Alt+F4 on a focused window sends it.
        self.desktop.xdotool("windowactivate", "--sync", ring)
        self.desktop.xdotool("key", "alt+F4")
        wait_until(lambda: self.ring_window((100, 100, 200, 150)) is None, message="the ring to hide")
        self.assertTrue(self.app.alive())
        self.app.open_control_window(aside=None)
        self.capture((100, 100), (300, 250))
        self.assertIsNotNone(self.ring_window((100, 100, 200, 150)), "the same window serves the next Start")

    def test_a_second_start_moves_the_ring(self):
        self.capture((100, 100), (300, 250))
        self.desktop.press_hotkey()
        time.sleep(0.3)
        self.capture((500, 200), (600, 260))
        self.assertIsNone(self.ring_window((100, 100, 200, 150)))
        self.assertIsNotNone(self.ring_window((500, 200, 100, 60)))


if __name__ == "__main__":
    unittest.main()
