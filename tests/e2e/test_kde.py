"""KDE Plasma's Wayland desktop as its users meet it: headless KWin with
xdg-desktop-portal-kde, started once for the module (kde.py). A fullscreen
picture of coloured blocks is the screen; KWin's own screenshot (without
the pointer) is what a capture must equal."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image, ImageChops, ImageSequence

from harness import SharedDesktopLog, differing_pixels, stop_process, wait_until
from kde import KWin, missing_tools
from sway import WaylandApp
from test_wayland_screencast import blocks

REGION = (100, 50, 200, 120)
# Where the pointer rests during still grabs: inside the region.
POINTER = (180, 100)


def crop(image, region):
    x, y, w, h = region
    return image.crop((x, y, x + w, y + h))


class KdeDesktop(SharedDesktopLog, unittest.TestCase):
    desk = None

    @classmethod
    def setUpClass(cls):
        missing = missing_tools()
        if missing:
            raise AssertionError("missing: " + ", ".join(missing))
        cls.desk = KWin()
        try:
            cls.desk.start()
            cls.picture = blocks(cls.desk.width, cls.desk.height)
            cls.desk.show_picture(cls.picture)
            wait_until(lambda: differing_pixels(cls.desk.screenshot(), cls.picture) == 0, timeout=60,
                       message="the picture on the screen")
            cls.desk.move(*POINTER)
        except BaseException:
            cls.desk.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desk.stop()

    def setUp(self):
        self.assertTrue(self.desk.alive(), "KWin is gone")
        self.out = Path(tempfile.mkdtemp(dir=self.desk.dir))
        self.desk.own(self.out)

    def tarnwick(self, *args, timeout=90, env=None):
        return self.desk.run([str(self.desk.program), *args], timeout=timeout,
                             env=dict(self.desk.env, **(env or {})))

    def test_a_still_grab_equals_the_screen_without_the_pointer(self):
        # The control: KWin draws the pointer at POINTER when asked to.
        self.desk.move(*POINTER)
        plain = crop(self.desk.screenshot(), REGION)
        with_pointer = crop(self.desk.screenshot(cursor=True), REGION)
        self.assertEqual(differing_pixels(plain, crop(self.picture, REGION)), 0)
        self.assertGreater(differing_pixels(with_pointer, plain), 20, "no pointer to leave out")
        target = self.out / "still.png"
        result = self.tarnwick("--grab", ",".join(map(str, REGION)), "-o", str(target))
        self.assertEqual(result.returncode, 0, result.stderr)
        with Image.open(target) as image:
            self.assertEqual(image.size, REGION[2:])
            self.assertEqual(differing_pixels(image.convert("RGB"), plain), 0)

    def test_without_a_desktop_entry_the_portal_serves_a_user_without_pictures(self):
        # A copy no desktop entry names: KWin refuses it, and the KDE portal
        # (which saves into ~/Pictures) takes the picture, pointer and all.
        unlisted = self.desk.dir / "bin" / "tarnwick-unlisted"
        if not unlisted.exists():
            shutil.copy(self.desk.program, unlisted)
            unlisted.chmod(0o755)
        pictures = self.desk.dir / "Pictures"
        shutil.rmtree(pictures)
        self.addCleanup(lambda: pictures.mkdir(exist_ok=True) or self.desk.own(pictures))
        self.desk.move(*POINTER)
        with_pointer = crop(self.desk.screenshot(cursor=True), REGION)
        target = self.out / "nopictures.png"
        result = self.desk.run([str(unlisted), "--grab", ",".join(map(str, REGION)), "-o", str(target)], timeout=90)
        self.assertEqual(result.returncode, 0, result.stderr)
        with Image.open(target) as image:
            # The portal's picture (the control: it has the pointer KWin's own lacks).
            self.assertEqual(differing_pixels(image.convert("RGB"), with_pointer), 0)
        self.assertFalse(pictures.exists(), "the user's folders are left as they were")

    def test_the_clipboard_holds_the_screen_for_another_program(self):
        # The control: what another program put there before is replaced.
        other = self.desk.spawn(["wl-copy", "--foreground", "--type", "text/plain", "before"])
        self.addCleanup(stop_process, other)
        wait_until(lambda: "text/plain" in self.desk.clipboard_types(), message="the other program's text")
        result = self.tarnwick("--grab", ",".join(map(str, REGION)), "--clipboard")
        self.assertEqual(result.returncode, 0, result.stderr)
        png = wait_until(lambda: self.desk.clipboard("image/png"), message="a picture on the clipboard")
        target = self.out / "clip.png"
        target.write_bytes(png)
        with Image.open(target) as image:
            self.assertEqual(differing_pixels(image.convert("RGB"), crop(self.picture, REGION)), 0)

    def test_the_overlay_comes_above_a_fullscreen_window(self):
        app = WaylandApp(self.desk).start(wait_for_help=False)
        self.addCleanup(app.stop)
        wait_until(lambda: any(e.endswith(".sock") for e in self.desk.runtime_entries()), timeout=30,
                   message="the program's channel")
        # A fullscreen window shown after the program's: above its help window.
        picture = self.picture.rotate(180)
        window = self.desk.show_picture(picture)
        self.addCleanup(stop_process, window)
        wait_until(lambda: differing_pixels(self.desk.screenshot(), picture) == 0, timeout=30,
                   message="the fullscreen picture alone (the control)")
        result = self.tarnwick("--select", timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)

        def changed():
            shot = self.desk.screenshot()
            return shot if differing_pixels(shot, picture) > 10000 else None
        shown = wait_until(changed, timeout=30, message="our windows above the fullscreen picture")
        shown.save(self.out / "overlay.png")
        # The control window lies in the middle of the screen (KWin centres it).
        mask = ImageChops.difference(shown, picture).convert("L").point(lambda v: 255 if v else 0)
        left, top, right, bottom = mask.getbbox()
        self.assertLess(abs((left + right) // 2 - self.desk.width // 2), 40, mask.getbbox())
        self.assertLess(abs((top + bottom) // 2 - self.desk.height // 2), 40, mask.getbbox())
        # KWin's layer shell (version 3) has no keyboard on demand: the program
        # asks for what it has rather than have gtk-layer-shell warn on stderr,
        # once for the control window and once for the overlay, both shown now.
        self.assertNotIn("layer shell version", app.log())

    def test_the_save_dialog_fits_the_screen(self):
        app = WaylandApp(self.desk).start(wait_for_help=False)
        self.addCleanup(app.stop)
        result = self.tarnwick("--select", timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        app.drag_until_titled((100, 100), (300, 220), "X:100,Y:100,Width:200,Height:120")
        self.desk.pointer_command("up")
        app.choose_mode("Image")
        app.click("push button", "Start")

        def chooser():
            return next((w for w in app.widgets() if w["role"] == "file chooser" and w["showing"]), None)
        # Found, with a size (the positive control), once GTK has sized it.
        dialog = wait_until(lambda: (lambda w: w if w and w["width"] > 0 and w["height"] > 0 else None)(chooser()),
                            timeout=30, message="the save dialog")
        dialog = chooser()
        self.desk.screenshot().save(self.out / "save-dialog.png")
        self.assertLessEqual(dialog["width"], self.desk.width, dialog)
        self.assertLessEqual(dialog["height"], self.desk.height, dialog)
        # Its name field, file-type list and Save button all inside it.
        for role, name in (("combo box", " files (*."), ("push button", "Save")):
            w = next((w for w in app.widgets() if w["role"] == role and w["showing"] and name in w["name"]), None)
            self.assertIsNotNone(w, f"{role} {name!r}")
            self.assertLessEqual(w["y"] + w["height"], dialog["y"] + dialog["height"], (w, dialog))
            self.assertGreaterEqual(w["y"], dialog["y"], (w, dialog))

    @unittest.skipUnless(os.environ.get("TARNWICK_E2E_KWIN_CAST"),
                         "KWin's screen cast sends no frame from the software-rendered virtual output here "
                         "(README: What could not be run here); TARNWICK_E2E_KWIN_CAST=1 runs it")
    def test_a_recording_shows_the_screen(self):
        target = self.out / "cast.gif"
        before = self.desk.screenshot()
        process = self.desk.spawn([str(self.desk.program), "--record", ",".join(map(str, REGION)), "-o", str(target),
                                   "--seconds", "3"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.addCleanup(stop_process, process)
        self.desk.share_screen(before)
        started = time.monotonic()
        output = process.communicate(timeout=120)[0].decode(errors="replace")
        self.assertEqual(process.returncode, 0, output)
        with Image.open(target) as gif:
            frames = [f.convert("RGB") for f in ImageSequence.Iterator(gif)]
        # 80 ms a frame over the 3 s: about 37, fewer only on a slow machine.
        self.assertGreater(len(frames), min(30, int((time.monotonic() - started) / 0.08) - 8))
        expected = crop(self.picture, REGION)
        self.assertEqual(differing_pixels(frames[-1], expected), 0)

    def test_nothing_is_left_in_the_runtime_folder_after_quit(self):
        before = set(self.desk.runtime_entries())
        app = WaylandApp(self.desk).start(wait_for_help=False)
        self.addCleanup(app.stop)
        # The control: while it runs, its lock and channel are there.
        added = wait_until(lambda: (lambda n: n if any(e.endswith(".sock") for e in n) else None)(
            set(self.desk.runtime_entries()) - before), timeout=30, message="the program's lock and channel")
        self.assertTrue(any(e.endswith(".lock") for e in added), added)
        result = self.tarnwick("--quit", timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        app.process.wait(timeout=30)
        self.assertEqual(app.process.returncode, 0)
        self.assertEqual(set(self.desk.runtime_entries()) - before, set())


if __name__ == "__main__":
    unittest.main()
