"""The program in a Wayland session (headless sway as an unprivileged user):
start-up, the D-Bus tray, the instance lock keyed on the Wayland display."""
import os
import subprocess
import time
import unittest

import io

from PIL import Image, ImageChops, ImageSequence, ImageStat

from harness import differing_pixels, wait_until
from sway import Sway, SwayTestCase, WaylandApp, _read_line, menu_items

BINDING = "bindsym Mod1+Shift+a exec tarnwick --select"


class StartUp(SwayTestCase):
    def gdbus(self, *args):
        result = self.sway.run(["gdbus", "call", "--session", *args])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.strip()

    def test_help_window_and_tray_item(self):
        fixture = self.sway.show_fixture()
        watcher = self.sway.start_tray_watcher()
        app = WaylandApp(self.sway).start()
        self.addCleanup(app.stop)
        # The Wayland way to the overlay, with the line for sway and GNOME's place for it.
        self.assertTrue(app.shows_text(BINDING), app.widgets())
        self.assertTrue(app.shows_text("(GNOME: Settings,\nKeyboard, Custom Shortcuts)"), app.widgets())
        # On the screen, over the fixture, where sway put it.
        (view,) = app.help_shown()
        self.assertEqual(view["app_id"], "tarnwick")
        rect = view["rect"]
        self.sway.save_screenshot("wayland-startup")
        box = (rect["x"], rect["y"], rect["x"] + rect["width"], rect["y"] + rect["height"])
        screen = self.sway.grab()
        self.assertGreater(differing_pixels(screen.crop(box), fixture.crop(box)), rect["width"] * rect["height"] // 2)
        self.assertEqual(differing_pixels(screen.crop((0, 0, 200, 200)), fixture.crop((0, 0, 200, 200))), 0)

        said = _read_line(watcher.stdout.fileno(), 20, "the program's tray item").split()
        self.assertEqual(said[0], "registered")
        self.assertEqual(said[1], f"org.kde.StatusNotifierItem-{app.pid}-1")
        name, path = said[1], said[2]
        pixmap = self.gdbus("--dest", name, "--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                            "org.kde.StatusNotifierItem", "IconPixmap")
        # cap.ico's largest picture, ARGB: 32 x 32 pixels of 4 bytes.
        self.assertTrue(pixmap.startswith("(<[(32, 32, [byte 0x"), pixmap[:40])
        self.assertEqual(pixmap.count("0x"), 32 * 32 * 4)

        # Closed, the help window hides (the tray can bring it back) ...
        self.sway.swaymsg(f"[pid={app.pid}]", "kill")
        wait_until(lambda: not self.sway.windows(app.pid), message="the help window to close")
        time.sleep(0.5)
        self.assertIsNone(app.process.poll())
        # ... and a left click on the icon shows it again.
        self.gdbus("--dest", name, "--object-path", path, "--method", "org.kde.StatusNotifierItem.Activate", "0", "0")
        wait_until(lambda: self.sway.windows(app.pid), message="the help window again")

        # The menu's Quit ends the program, and the icon goes with it.
        # The menu is the XEmbed icon's: the smaller-GIF choice, then Quit.
        def menu():
            return menu_items(self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method",
                                         "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"))
        self.assertEqual(menu(), {"Smaller GIF files": (1, 0), "Quit": (2, None)})
        self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event",
                   "1", "clicked", "<int32 0>", "0")
        wait_until(lambda: menu()["Smaller GIF files"] == (1, 1), message="the choice checked")
        setting = self.sway.dir / "config" / "tarnwick"
        wait_until(lambda: any("smaller-gif" in p.read_text() for p in setting.glob("*")), message="the choice kept")
        self.gdbus("--dest", name, "--object-path", "/MenuBar", "--method", "com.canonical.dbusmenu.Event",
                   "2", "clicked", "<int32 0>", "0")
        self.assertEqual(app.process.wait(20), 0)
        self.assertEqual(_read_line(watcher.stdout.fileno(), 10, "the item's end").split()[:2], ["unregistered", name])

    def test_without_a_tray_closing_the_help_window_quits(self):
        self.sway.show_fixture()
        app = WaylandApp(self.sway).start()
        self.addCleanup(app.stop)
        # That line alone: no toolkit complaint about an icon it cannot show.
        self.assertEqual(app.log(), "tarnwick: no system tray to hold the icon; closing the help window quits\n")
        self.sway.swaymsg(f"[pid={app.pid}]", "kill")
        self.assertEqual(app.process.wait(20), 0)


class Lock(SwayTestCase):
    def test_one_instance_per_wayland_display(self):
        self.sway.show_fixture()
        first = WaylandApp(self.sway).start()
        self.addCleanup(first.stop)
        second = WaylandApp(self.sway).start(wait_for_help=False)
        self.assertEqual(second.process.wait(20), 255)
        self.assertIn("already running", second.log())
        # Keyed on the compositor's socket, in the user's runtime folder.
        runtime = self.sway.env["XDG_RUNTIME_DIR"]
        socket = os.path.join(runtime, self.sway.env["WAYLAND_DISPLAY"])
        locks = [n for n in os.listdir(runtime) if n.startswith("capture-") and n.endswith(".lock")]
        self.assertEqual(locks, ["capture-" + socket.replace("/", "%2F") + ".lock"])
        # The same display spelled as a full path is the same display.
        third = WaylandApp(self.sway, env={"WAYLAND_DISPLAY": socket}).start(wait_for_help=False)
        self.assertEqual(third.process.wait(20), 255)
        # Another compositor's session is another display: it runs.
        with Sway() as other:
            other.show_fixture()
            elsewhere = WaylandApp(other).start()
            self.assertIsNone(elsewhere.process.poll())
            elsewhere.stop()


class CommandLine(SwayTestCase):
    """The one-shot verbs under sway: the program's own grab (screencopy),
    writers, clipboard and recorder, no window."""

    def folder(self):
        folder = self.sway.dir / "out"
        folder.mkdir(exist_ok=True)
        self.sway.own(folder)
        return folder

    def test_grab_to_a_file_for_each_format(self):
        fixture = self.sway.show_fixture()
        expected = fixture.crop((13, 21, 13 + 301, 21 + 199))
        # JPEG, and TIFF with its JPEG compression, are lossy: near, not equal.
        for extension, format_name, lossy in (("png", "PNG", False), ("bmp", "BMP", False), ("tga", "TGA", False),
                                              ("jpg", "JPEG", True), ("tif", "TIFF", True)):
            with self.subTest(extension=extension):
                target = self.folder() / f"grab.{extension}"
                result = self.sway.run([str(self.sway.program), "--grab", "13,21,301,199", "-o", str(target)])
                self.assertEqual(result.returncode, 0, result.stderr)
                with Image.open(target) as saved:
                    self.assertEqual(saved.format, format_name)
                    difference = ImageChops.difference(saved.convert("RGB"), expected)
                if lossy:
                    self.assertLess(max(ImageStat.Stat(difference).mean), 16)
                else:
                    self.assertIsNone(difference.getbbox())

    def test_grab_to_the_clipboard_stays_after_the_command(self):
        fixture = self.sway.show_fixture()
        result = self.sway.run([str(self.sway.program), "--grab", "13,21,301,199", "--clipboard"])
        self.assertEqual(result.returncode, 0, result.stderr)
        # No window of ours had input: served through wlr-data-control.
        self.assertEqual(self.sway.clipboard_types()[:2], ["image/png", "image/bmp"])
        for mime in ("image/png", "image/bmp"):
            pasted = Image.open(io.BytesIO(self.sway.clipboard(mime))).convert("RGB")
            self.assertEqual(differing_pixels(pasted, fixture.crop((13, 21, 314, 220))), 0)
        # Another program's copy takes the clipboard over.
        # wl-copy serves its copy in the background, its output closed.
        copier = self.sway.spawn(["wl-copy", "other"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(copier.wait(20), 0)
        wait_until(lambda: self.sway.clipboard("text/plain") == b"other", message="the other copy")
        self.assertNotIn("image/png", self.sway.clipboard_types())

    def test_record_with_the_cursor(self):
        fixture = self.sway.show_fixture()
        self.sway.move(120, 90)  # in the region, still
        target = self.folder() / "clip.gif"
        result = self.sway.run([str(self.sway.program), "--record", "50,50,200,150", "-o", str(target), "--seconds", "2"], timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        with Image.open(target) as gif:
            frames = [f.convert("RGB") for f in ImageSequence.Iterator(gif)]
        self.assertTrue(20 <= len(frames) <= 30, len(frames))
        # The fixture reduced to the GIF's colours differs from a frame only
        # where the cursor is drawn in: at the pointer, (70, 40) of the region.
        plain = fixture.crop((50, 50, 250, 200))
        diff = ImageChops.difference(frames[0], plain).convert("L").point(lambda v: 255 if v > 60 else 0)
        left, top, right, bottom = diff.getbbox()
        self.assertTrue(66 <= left <= 72 and 36 <= top <= 42, (left, top))
        self.assertLess(right - left, 40)


if __name__ == "__main__":
    unittest.main()
