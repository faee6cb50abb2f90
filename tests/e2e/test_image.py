"""Start in the "Image" mode: the save dialog, the format chosen by the
filter, the file read back by an independent decoder."""
import unittest

from harness import ControlWindowTestCase, gradient_fixture, wait_until
from PIL import Image, ImageChops, ImageStat

REGION = (100, 100, 200, 150)
FILTERS = [
    # filter, extension added, what Pillow calls the format, lossy
    ("BMP files (*.bmp)", ".bmp", "BMP", False),
    ("JPEG files (*.jpeg)", ".jpeg", "JPEG", True),
    ("PNG files (*.png)", ".png", "PNG", False),
    ("TIF files (*.tif)", ".tif", "TIFF", True),
    ("TGA files (*.tga)", ".tga", "TGA", False),
]


class ImageMode(ControlWindowTestCase):
    def setUp(self):
        super().setUp()
        x, y, w, h = REGION
        self.desktop.drag((x, y), (x + w, y + h))
        self.app.choose_mode("Image")

    def save(self, name, file_filter=None):
        self.app.click("push button", "Start")
        self.app.save_as(self.desktop.dir / name, file_filter)

    def ring_shown(self):
        return self.app.ring_geometry(REGION)

    def assert_region_picture(self, picture, lossy, screen=None):
        self.assertEqual(picture.size, REGION[2:])
        x, y, w, h = REGION
        # The whole region, outermost pixels included: the ring lies outside
        # it and the overlay (its tint, its old snapshot) stays out of the grab.
        expected = (screen or self.fixture).crop((x, y, x + w, y + h))
        difference = ImageChops.difference(picture.convert("RGB"), expected)
        if lossy:
            # Quality 90 with halved chroma on this busy fixture stays far below
            # what a flip or a red/blue swap would give (60 and more).
            self.assertLess(max(ImageStat.Stat(difference).mean), 16)
        else:
            self.assertIsNone(difference.getbbox(), "lossless formats keep every pixel")

    def test_every_filter_writes_its_format_and_adds_its_extension(self):
        for number, (file_filter, extension, pillow_format, lossy) in enumerate(FILTERS):
            with self.subTest(file_filter):
                self.save(f"shot{number}", file_filter)
                path = self.desktop.dir / f"shot{number}{extension}"
                wait_until(lambda: path.exists() and path.stat().st_size > 0, message=f"{path.name} to be written")
                with Image.open(path) as picture:
                    self.assertEqual(picture.format, pillow_format)
                    self.assert_region_picture(picture, lossy)
                self.assertFalse(self.ring_shown(), "the ring hides at the end of an image Start")
                self.assertIsNotNone(wait_until(self.app.overlay_geometry, message="the overlay"),
                                     "the overlay stays until Done")

    def test_the_file_shows_the_screen_at_start_not_at_the_hot_key(self):
        # The overlay went up with the old picture (without a compositor it
        # shows a snapshot of it); the file must hold what the screen shows now.
        changed = gradient_fixture(self.desktop.width, self.desktop.height, seed=2)
        self.desktop.show_fixture(changed, covered=True)
        self.save("changed", "PNG files (*.png)")
        path = self.desktop.dir / "changed.png"
        wait_until(lambda: path.exists() and path.stat().st_size > 0, message="changed.png")
        with Image.open(path) as picture:
            self.assert_region_picture(picture, lossy=False, screen=changed)
        wait_until(self.app.overlay_geometry, message="the overlay back after the grab")

    def test_the_format_follows_the_filter_not_the_typed_extension(self):
        self.save("typed.png", "BMP files (*.bmp)")
        path = self.desktop.dir / "typed.png"
        wait_until(path.exists, message="typed.png")
        with Image.open(path) as picture:
            self.assertEqual(picture.format, "BMP")
        self.assertFalse((self.desktop.dir / "typed.png.bmp").exists())

    def test_the_dialog_reopens_with_the_last_filter_and_an_existing_file_is_replaced(self):
        path = self.desktop.dir / "again.png"
        path.write_bytes(b"old contents")
        self.save("again", "PNG files (*.png)")
        wait_until(lambda: path.read_bytes().startswith(b"\x89PNG"), message="the file to be replaced")
        self.app.click("push button", "Start")
        self.assertEqual(self.app.dialog_filter(), "PNG files (*.png)")
        self.app.cancel_dialog()

    def test_a_cancelled_dialog_saves_nothing_and_hides_the_ring(self):
        before = set(self.desktop.dir.iterdir())
        self.app.click("push button", "Start")
        wait_until(self.ring_shown, message="Start to show the ring")
        self.app.cancel_dialog()
        wait_until(lambda: not self.ring_shown(), message="the ring to hide")
        self.desktop.settle()  # the cancel is handled to its end
        self.assertEqual(set(self.desktop.dir.iterdir()), before)
        self.assertTrue(self.app.alive())


if __name__ == "__main__":
    unittest.main()
