"""The "Gif" mode as a user runs it: Start, the save dialog, a recording of a
region away from the screen origin with the pointer passing through it and the
screen changing underneath, Done, and the GIF file read back with Pillow."""
import time
import unittest

from PIL import Image, ImageChops, ImageSequence

import palette
from harness import DesktopTestCase, gradient_fixture, wait_until

REGION = (200, 150, 320, 240)  # x, y, width, height: dragged on the overlay
POINTER_IN_REGION = (100, 80)  # where the pointer rests inside it, region coordinates


def reduced(picture):
    """The picture with every pixel replaced by its nearest fixed colour."""
    cache = {}

    def pick(colour):
        if colour not in cache:
            cache[colour] = palette.nearest(colour)
        return cache[colour]

    out = Image.new("RGB", picture.size)
    out.putdata([pick(p) for p in picture.getdata()])
    return out


def mismatches(frame, picture):
    """Pixels (x, y) of the frame that are not the picture's pixel reduced to
    its nearest fixed colour: every pixel, the outermost rows and columns too."""
    return changed_pixels(frame, reduced(picture))


def changed_pixels(frame, reference):
    """Pixels (x, y) where two pictures differ, the outermost ones included:
    the border ring lies outside the region, never in a frame."""
    difference = ImageChops.difference(frame, reference).convert("L").point(lambda v: 255 if v else 0)
    width, height = frame.size
    data = difference.load()
    return [(x, y) for y in range(height) for x in range(width) if data[x, y]]


class GifRecording(DesktopTestCase):
    def test_a_recording_shows_the_screen_and_the_pointer_as_they_were_at_each_tick(self):
        before = gradient_fixture(self.desktop.width, self.desktop.height)
        after = gradient_fixture(self.desktop.width, self.desktop.height, seed=1)
        self.desktop.show_fixture(before)
        app = self.start_app()
        app.open_control_window(aside=(900, 600))  # out of the region
        x, y, w, h = REGION
        self.desktop.drag((x, y), (x + w, y + h))
        wait_until(lambda: app.control_title() == f"X:{x},Y:{y},Width:{w},Height:{h}", message="the region")
        app.choose_mode("Gif")

        path = self.desktop.dir / "clip"  # typed without an extension
        app.click("push button", "Start")
        app.save_as(path)
        path = path.with_suffix(".gif")
        wait_until(path.exists, message="the file that Start opens")
        self.desktop.xdotool("mousemove", 1100, 100)  # out of the region
        start = time.monotonic()
        time.sleep(0.6)
        self.desktop.xdotool("mousemove", x + POINTER_IN_REGION[0], y + POINTER_IN_REGION[1])
        time.sleep(0.6)
        self.desktop.xdotool("mousemove", 1100, 100)
        self.desktop.show_fixture(after)
        time.sleep(0.6)
        self.assertEqual(path.stat().st_size, 0, "nothing is written before Done")
        app.click("push button", "Done")
        elapsed = time.monotonic() - start
        wait_until(lambda: path.stat().st_size > 0, message="the GIF to be written")
        wait_until(lambda: not app.control_shown(), message="Done to hide the control window")

        data = path.read_bytes()
        self.assertEqual(data[:6], b"GIF89a")
        self.assertEqual(data[13:13 + 768], palette.RGB_BYTES, "the global colour table is the fixed palette")
        self.assertNotIn(b"NETSCAPE2.0", data, "the animation plays once: no loop block")
        gif = Image.open(path)
        self.assertEqual(gif.size, (w, h))
        frames, delays = [], []
        for frame in ImageSequence.Iterator(gif):
            delays.append(frame.info.get("duration"))
            frames.append(frame.convert("RGB"))
        # 80 ms ticks over the time between Start and Done (plus the dialog's tail).
        self.assertGreaterEqual(len(frames), 8)
        self.assertLessEqual(len(frames), elapsed / 0.08 + 8)
        self.assertEqual(set(delays), {220}, "every frame waits 22 hundredths")

        crop = (x, y, x + w, y + h)
        self.assertEqual(mismatches(frames[0], before.crop(crop)), [],
                         "the first frame is the screen before, without a pointer")
        self.assertEqual(mismatches(frames[-1], after.crop(crop)), [], "the last frame is the screen after")
        changed = [changed_pixels(f, frames[0]) for f in frames]

        # While the pointer rested in the region, frames show it there and nowhere else.
        with_pointer = [c for c in changed[:len(frames) * 2 // 3] if 10 < len(c) < 2000]
        self.assertGreaterEqual(len(with_pointer), 3, [len(c) for c in changed])
        px, py = POINTER_IN_REGION
        for pixels in with_pointer:
            xs, ys = [p[0] for p in pixels], [p[1] for p in pixels]
            self.assertLessEqual(max(xs) - min(xs), 64)
            self.assertLessEqual(max(ys) - min(ys), 64)
            self.assertTrue(min(xs) - 3 <= px <= max(xs) + 3 and min(ys) - 3 <= py <= max(ys) + 3,
                            f"the pointer drawn at {min(xs)},{min(ys)}..{max(xs)},{max(ys)}, not around {px},{py}")

    def test_done_in_another_mode_only_hides_the_windows(self):
        app = self.start_app()
        app.open_control_window(aside=None)
        app.choose_mode("Image")
        app.click("push button", "Done")
        wait_until(lambda: not app.control_shown(), message="Done to hide the control window")
        self.assertTrue(app.alive())
        self.assertEqual(list(self.desktop.dir.glob("*.gif")), [])


if __name__ == "__main__":
    unittest.main()
