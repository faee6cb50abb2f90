"""The Wayland backend's pieces on their own under headless sway, driven
through wayland_probe: screencopy grabs (scale 1 and 2, the cursor)."""
import tempfile
import unittest
from pathlib import Path

from PIL import Image, ImageChops

import subprocess

from harness import differing_pixels, wait_until
from sway import PROBE, SwayTestCase, _read_line


class GrabMixin:
    def probe_grab(self, x, y, width, height, cursor=False):
        out = Path(tempfile.mkdtemp(dir=self.sway.dir)) / "grab.ppm"
        self.sway.own(out.parent)
        argv = [str(PROBE), "grab", str(x), str(y), str(width), str(height)] + (["cursor"] if cursor else []) + [str(out)]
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
        result = self.sway.run([str(PROBE), "layout"])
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
        result = self.sway.run([str(PROBE), "layout"])
        self.assertIn("layout 0 0 1280 800 scale 2", result.stdout)
        # Odd places and sizes take single output pixels, not logical ones.
        for x, y, width, height in [(0, 0, 1280, 800), (37, 51, 641, 399), (1201, 701, 200, 200)]:
            with self.subTest(region=(x, y, width, height)):
                grabbed = self.probe_grab(x, y, width, height)
                self.assertEqual(differing_pixels(grabbed, self.expected(screen, x, y, width, height)), 0)


class OverlayMixin:
    """The overlay, its band and the ring, in screen pixels: the logical
    places the pointer goes to times the output's scale."""

    def start_overlay(self):
        self.overlay = self.sway.spawn([str(PROBE), "overlay"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.assertEqual(self.said("shown"), "shown")

    def said(self, what):
        return _read_line(self.overlay.stdout.fileno(), 10, what)

    def tell(self, line):
        self.overlay.stdin.write((line + "\n").encode())
        self.overlay.stdin.flush()
        return self.said(line)

    def settled_grab(self, previous=None):
        """grim's screen once the compositor drew what was asked (two equal reads
        in a row, different from previous)."""
        last = [None]

        def steady():
            now = self.sway.grab()
            same = last[0] is not None and now.tobytes() == last[0].tobytes()
            last[0] = now
            return now if same and (previous is None or now.tobytes() != previous.tobytes()) else None
        return wait_until(steady, message="the screen to settle")

    def test_band_ring_and_grab(self):
        k = self.sway.scale
        fixture = self.sway.show_fixture()
        # The pointer exists before the overlay does, in the far corner: a
        # client learns of a new pointer a moment later.
        self.sway.move(self.sway.width - 1, self.sway.height - 1)
        pointed = self.settled_grab(previous=fixture)
        self.start_overlay()
        tinted = self.settled_grab(previous=pointed)
        # Nearly transparent, over the whole output (the corner with the pointer aside).
        w, h = tinted.width - 30, tinted.height - 30
        self.assertGreater(differing_pixels(tinted.crop((0, 0, w, h)), fixture.crop((0, 0, w, h))), w * h * 9 // 10)
        self.assertLess(max(e[1] for e in ImageChops.difference(tinted, fixture).crop((0, 0, w, h)).getextrema()), 12)
        self.sway.save_screenshot(f"overlay-scale{k}")

        self.sway.drag((50, 60), (200, 165))
        self.assertEqual(self.said("press"), f"press {50 * k} {60 * k}")
        self.assertEqual(self.said("release"), f"release {200 * k} {165 * k}")
        self.sway.move(self.sway.width - 1, self.sway.height - 1)  # the pointer off the band
        banded = self.settled_grab(previous=tinted)
        self.sway.save_screenshot(f"band-scale{k}")
        left, top, right, bottom = 50 * k, 60 * k, 200 * k, 165 * k
        # The band is the outline itself, in white and black; inside it the
        # overlay's tint alone.
        outline = [(x, top) for x in range(left, right + 1)] + [(left, y) for y in range(top, bottom + 1)]
        self.assertTrue(all(banded.getpixel(p) in ((255, 255, 255), (0, 0, 0)) for p in outline))
        inside = (left + 1, top + 1, right - 1, bottom - 1)
        self.assertEqual(differing_pixels(banded.crop(inside), tinted.crop(inside)), 0)
        self.assertGreater(differing_pixels(banded.crop((left, top, right, bottom)), tinted.crop((left, top, right, bottom))),
                           (right - left + bottom - top) * 8 // 10)

        self.assertEqual(self.tell("hide"), "hidden")
        # Gone at once: a grab right after sees the fixture.
        region = (left + 1, top + 1, right - left - 1, bottom - top - 1)
        grabbed = self.probe_grab(*region)
        self.assertEqual(differing_pixels(grabbed, self.expected(fixture, *region)), 0)

        bare = self.settled_grab()
        self.assertEqual(self.tell("ring %d %d %d %d" % region), "ringed")
        ringed = self.settled_grab(previous=bare)
        self.sway.save_screenshot(f"ring-scale{k}")
        ring = [(x, y) for x in range(left, right + 1) for y in (top, bottom)] + \
               [(x, y) for y in range(top, bottom + 1) for x in (left, right)]
        self.assertEqual({ringed.getpixel(p) for p in ring}, {(255, 0, 255)})
        # One pixel outside the region: never in its grabs.
        x, y, w, h = region
        self.assertEqual(differing_pixels(ringed.crop((x, y, x + w, y + h)), fixture.crop((x, y, x + w, y + h))), 0)
        self.assertEqual(differing_pixels(self.probe_grab(*region), self.expected(fixture, *region)), 0)
        grown = (x - 1, y - 1, w + 2, h + 2)
        self.assertGreater(differing_pixels(self.probe_grab(*grown), self.expected(fixture, *grown)), 2 * (w + h))

        # Clicks go through the ring: the overlay shown beneath it gets a
        # press on the ring's own pixels as anywhere else.
        self.assertEqual(self.tell("show"), "shown")
        self.assertEqual(self.tell("ring %d %d %d %d" % region), "ringed")
        for logical in ((left // k, 100), (120, 100)):
            self.sway.click_at(*logical)
            self.assertEqual(self.said("press"), f"press {logical[0] * k} {logical[1] * k}")
            self.assertEqual(self.said("release"), f"release {logical[0] * k} {logical[1] * k}")


class OverlayScale1(OverlayMixin, GrabMixin, SwayTestCase):
    pass


class OverlayScale2(OverlayMixin, GrabMixin, SwayTestCase):
    sway_options = {"width": 640, "height": 400, "scale": 2}


class Tray(SwayTestCase):
    def gdbus(self, *args):
        result = self.sway.run(["gdbus", "call", "--session", *args])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_item_registers_and_answers_the_panel(self):
        probe = self.sway.spawn([str(PROBE), "tray"], stdout=subprocess.PIPE)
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

        layout = self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
                            "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
        self.assertIn("'label': <'Quit'>", layout)
        self.assertIn("(1, {", layout)

        self.gdbus("--dest", name, "--object-path", path, "--method", "org.kde.StatusNotifierItem.Activate", "10", "10")
        self.assertEqual(_read_line(probe.stdout.fileno(), 10, "activate"), "activate")
        # Another item's id does nothing; Quit's ends the program.
        self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
                   "com.canonical.dbusmenu.Event", "7", "clicked", "<int32 0>", "0")
        self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
                   "com.canonical.dbusmenu.Event", "1", "clicked", "<int32 0>", "0")
        self.assertEqual(_read_line(probe.stdout.fileno(), 10, "quit"), "quit")
        self.assertEqual(probe.wait(10), 0)
        self.assertEqual(_read_line(watcher.stdout.fileno(), 10, "the item's end").split()[:2], ["unregistered", name])


if __name__ == "__main__":
    unittest.main()
