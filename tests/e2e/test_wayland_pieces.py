"""The Wayland backend's pieces on their own under headless sway, driven
through wayland_probe: screencopy grabs (scale 1 and 2, the cursor), the
StatusNotifierItem tray against a test watcher."""
import tempfile
import unittest
from pathlib import Path

from PIL import Image

import subprocess

from harness import differing_pixels
from sway import SwayTestCase, _read_line, menu_items


class GrabMixin:
    def probe_grab(self, x, y, width, height, cursor=False):
        out = Path(tempfile.mkdtemp(dir=self.sway.dir)) / "grab.ppm"
        self.sway.own(out.parent)
        argv = [str(self.sway.probe), "grab", str(x), str(y), str(width), str(height)] + (["cursor"] if cursor else []) + [str(out)]
        result = self.sway.run(argv)
        self.assertEqual(result.returncode, 0, result.stderr)
        return Image.open(out).convert("RGB")

    def expected(self, screen, x, y, width, height):
        """The screen's pixels at (x, y, width, height), black where off it."""
        canvas = Image.new("RGB", (width, height))
        canvas.paste(screen.crop((max(x, 0), max(y, 0), min(x + width, screen.width), min(y + height, screen.height))),
                     (max(-x, 0), max(-y, 0)))
        return canvas


class GrabScale1(GrabMixin, SwayTestCase):
    def test_regions_equal_the_screen(self):
        # No pointer yet, so no cursor on the screen.
        fixture = self.sway.show_fixture()
        screen = self.sway.grab()
        self.assertEqual(differing_pixels(screen, fixture), 0, "grim sees the fixture")
        for x, y, width, height in [(0, 0, 1280, 800), (37, 51, 640, 400), (1200, 700, 200, 200), (-20, -10, 50, 40), (5, 5, 1, 1)]:
            with self.subTest(region=(x, y, width, height)):
                grabbed = self.probe_grab(x, y, width, height)
                self.assertEqual(grabbed.size, (width, height))
                self.assertEqual(differing_pixels(grabbed, self.expected(screen, x, y, width, height)), 0)
        # Positive control: a region one pixel aside differs.
        self.assertGreater(differing_pixels(self.probe_grab(38, 51, 640, 400), self.expected(screen, 37, 51, 640, 400)), 1000)

    def test_layout(self):
        result = self.sway.run([str(self.sway.probe), "layout"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("layout 0 0 1280 800 scale 1", result.stdout)

    def test_cursor_drawn_in_when_asked(self):
        fixture = self.sway.show_fixture()
        self.sway.move(300, 200)
        with_cursor = self.probe_grab(280, 180, 60, 60, cursor=True)
        bare_fixture = fixture.crop((280, 180, 340, 240))
        # The pointer's picture sits at its hot spot, near (300, 200).
        self.assertGreater(differing_pixels(with_cursor, bare_fixture), 20)
        self.assertEqual(differing_pixels(with_cursor, self.sway.grab(280, 180, 60, 60, cursor=True)), 0)
        # The pointer moved away: the same region is the fixture alone.
        self.sway.move(900, 600)
        self.assertEqual(differing_pixels(self.probe_grab(280, 180, 60, 60, cursor=True), bare_fixture), 0)


class GrabScale2(GrabMixin, SwayTestCase):
    sway_options = {"width": 640, "height": 400, "scale": 2}

    def test_regions_in_output_pixels(self):
        # No pointer yet, so no cursor on the screen.
        fixture = self.sway.show_fixture()
        screen = self.sway.grab()
        self.assertEqual(screen.size, (1280, 800))
        self.assertEqual(differing_pixels(screen, fixture), 0)
        result = self.sway.run([str(self.sway.probe), "layout"])
        self.assertIn("layout 0 0 1280 800 scale 2", result.stdout)
        # Odd places and sizes take single output pixels, not logical ones.
        for x, y, width, height in [(0, 0, 1280, 800), (37, 51, 641, 399), (1201, 701, 200, 200)]:
            with self.subTest(region=(x, y, width, height)):
                grabbed = self.probe_grab(x, y, width, height)
                self.assertEqual(differing_pixels(grabbed, self.expected(screen, x, y, width, height)), 0)


class Tray(SwayTestCase):
    def gdbus(self, *args):
        result = self.sway.run(["gdbus", "call", "--session", *args])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_item_registers_and_answers_the_panel(self):
        probe = self.sway.spawn([str(self.sway.probe), "tray"], stdout=subprocess.PIPE)
        # The watcher comes after the item, as a panel started later does.
        watcher = self.sway.start_tray_watcher()
        said = _read_line(watcher.stdout.fileno(), 10, "the item's registration").split()
        self.assertEqual(said[0], "registered")
        name, path = said[1], said[2]
        self.assertTrue(name.startswith(f"org.kde.StatusNotifierItem-{probe.pid}-"), name)
        self.assertEqual(path, "/StatusNotifierItem")
        self.assertEqual(_read_line(probe.stdout.fileno(), 10, "the probe's registered"), "registered")

        def prop(interface, name_, path_=path):
            return self.gdbus("--dest", name, "--object-path", path_, "--method",
                              "org.freedesktop.DBus.Properties.Get", interface, name_)

        self.assertEqual(prop("org.kde.StatusNotifierItem", "Menu"), "(<objectpath '/MenuBar'>,)")
        self.assertEqual(prop("org.kde.StatusNotifierItem", "Id"), "(<'tarnwick'>,)")
        self.assertEqual(prop("org.kde.StatusNotifierItem", "ItemIsMenu"), "(<false>,)")
        # 0xff102030 then 0x80ffffff, in network byte order.
        self.assertEqual(prop("org.kde.StatusNotifierItem", "IconPixmap"),
                         "(<[(2, 1, [byte 0xff, 0x10, 0x20, 0x30, 0x80, 0xff, 0xff, 0xff])]>,)")

        def menu():
            return menu_items(self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
                                         "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"))
        self.assertEqual(menu(), {"Check me": (1, 0), "Quit": (2, None)})

        self.gdbus("--dest", name, "--object-path", path, "--method", "org.kde.StatusNotifierItem.Activate", "10", "10")
        self.assertEqual(_read_line(probe.stdout.fileno(), 10, "activate"), "activate")
        # The check item turns its mark on; another id does nothing; Quit's
        # ends the program.
        self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
                   "com.canonical.dbusmenu.Event", "1", "clicked", "<int32 0>", "0")
        self.assertEqual(_read_line(probe.stdout.fileno(), 10, "the check"), "checked 1")
        self.assertEqual(menu()["Check me"], (1, 1))
        self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
                   "com.canonical.dbusmenu.Event", "7", "clicked", "<int32 0>", "0")
        self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
                   "com.canonical.dbusmenu.Event", "2", "clicked", "<int32 0>", "0")
        self.assertEqual(_read_line(probe.stdout.fileno(), 10, "quit"), "quit")
        self.assertEqual(probe.wait(10), 0)
        self.assertEqual(_read_line(watcher.stdout.fileno(), 10, "the item's end").split()[:2], ["unregistered", name])


if __name__ == "__main__":
    unittest.main()
