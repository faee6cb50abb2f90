"""Nothing lost in silence: a save that cannot be written leaves the old file
and says so; the instance lock is the display's; the icon file cannot block
start-up; the autostart entry is written safely."""
import os
import random
import subprocess
import time
import unittest

from harness import ControlWindowTestCase, differing_pixels, wait_until


class FullDisk(ControlWindowTestCase):
    """A 64 KiB tmpfs that cannot hold the picture."""

    def setUp(self):
        super().setUp()
        self.small = self.desktop.dir / "small"
        self.small.mkdir()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", str(self.small)], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", str(self.small)])

    def note(self):
        """The failure note's label, or None: a showing label in a window titled "Tarnwick"."""
        return next((w for w in self.app.widgets() if w["window"] == "Tarnwick" and w["role"] == "label"
                     and w["showing"] and "Could not save" in w["name"]), None)

    def test_an_image_that_does_not_fit_leaves_the_old_file_and_is_told(self):
        old = random.Random(7).randbytes(40 * 1024)
        path = self.small / "shot.bmp"
        path.write_bytes(old)
        self.desktop.drag((100, 100), (500, 400))  # 400 x 300: a 360 KB BMP
        self.app.choose_mode("Image")
        self.app.click("push button", "Start")
        self.app.save_as(path, "BMP files (*.bmp)")

        note = wait_until(self.note, timeout=15, message="the failure note")
        text = " ".join(note["name"].split())  # the label wraps long lines
        self.assertIn(f'"{path}"', text)
        self.assertIn("No space left on device", text)
        self.assertEqual(path.read_bytes(), old, "the old file byte for byte")
        self.assertEqual(sorted(p.name for p in self.small.iterdir()), ["shot.bmp"], "no temporary file left")
        self.assertIn("shot.bmp", self.app.log())

        # Seen, not only told to the accessibility bus: the note is painted over
        # the overlay, which still shows the screen's picture.
        x, y, w, h = note["x"], note["y"], note["width"], note["height"]
        wait_until(lambda: differing_pixels(self.desktop.grab(x, y, w, h), self.fixture.crop((x, y, x + w, y + h)))
                   > w * h // 2, message="the note on the screen")
        # The program goes on: the note closes, and a save that fits works.
        self.app.click("push button", "OK")
        wait_until(lambda: self.note() is None, message="the note to close")
        self.assertTrue(self.app.alive())
        small = self.desktop.dir / "fits.png"
        self.desktop.drag((100, 100), (110, 110))
        self.app.click("push button", "Start")
        self.app.save_as(small, "PNG files (*.png)")
        wait_until(lambda: small.exists() and small.read_bytes().startswith(b"\x89PNG"), message="the next save")


if __name__ == "__main__":
    unittest.main()
