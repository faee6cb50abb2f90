"""The program on GNOME as its users meet it: headless gnome-shell 43 with its
own portals (one desktop for the whole module: it takes a minute to start).
The screen is a picture shown fullscreen; the shell's own screenshot reads
it back, its remote desktop interface moves the pointer and presses keys.
Still grabs go through the Screenshot portal after the shell's consent
dialog, the clipboard through a window of ours with the keyboard focus,
recordings through the ScreenCast portal (its dialog answered over the
accessibility bus). The user has no ~/Pictures."""
import json
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image, ImageSequence

from gnome import KEY_RETURN, SHELL_TOOLS, GnomeShell, missing_tools
from harness import ATSPI_QUERY, PYTHON, ROOT, SharedDesktopLog, act_until, differing_pixels, stop_process, wait_until
from sway import _read_line
from test_wayland_screencast import blocks

REGION = (100, 50, 200, 120)
REGION_TEXT = ",".join(map(str, REGION))


def crop(image, region):
    x, y, w, h = region
    return image.crop((x, y, x + w, y + h))


class Gnome(SharedDesktopLog, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = missing_tools(SHELL_TOOLS)
        if missing:
            raise AssertionError("missing: " + ", ".join(missing))
        cls.desk = GnomeShell()
        try:
            cls.desk.start()
            cls.picture = blocks(cls.desk.width, cls.desk.height)
            cls.desk.show_picture(cls.picture)
            cls.out = Path(tempfile.mkdtemp(dir=cls.desk.dir))
            cls.desk.own(cls.out)
            cls.pictures = cls.desk.dir / "Pictures"
            # Consent once for the module; the first test to grab is asked.
            cls.consented = False
        except BaseException:
            cls.desk.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desk.stop()

    def run_program(self, *args, timeout=90):
        process = self.desk.spawn([str(self.desk.program), *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(stop_process, process)
        return process

    def screen_changed(self):
        """Whether something other than the picture is on the screen."""
        return self.desk.grab().tobytes() != self.picture.tobytes()

    def consent_if_asked(self, process):
        """Allows screenshots in the shell's dialog the first time it shows."""
        if type(self).consented:
            return
        wait_until(lambda: self.screen_changed() or process.poll() is not None, timeout=60,
                   message="the consent dialog")
        self.assertIsNone(process.poll(), "the program ended before the consent dialog")
        self.allow_screenshots()

    def permission_store(self, method, *arguments):
        """Calls method of the portals' permission store on the screenshot entry."""
        return self.desk.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.impl.portal.PermissionStore",
                              "--object-path", "/org/freedesktop/impl/portal/PermissionStore", "--method",
                              f"org.freedesktop.impl.portal.PermissionStore.{method}", "screenshot", "screenshot",
                              *arguments])

    def screenshots_permitted(self):
        """Whether the permission store holds the user's Allow for screenshots."""
        result = self.permission_store("Lookup")
        return result.returncode == 0 and "['yes']" in result.stdout

    def allow_screenshots(self):
        """Answers the consent dialog with Allow until the answer is stored: keys
        sent while a loaded shell still fades the dialog in can go nowhere."""
        act_until(self.desk.allow_screenshots, self.screenshots_permitted,
                  message="the user's Allow in the permission store")
        type(self).consented = True

    def forget_consent(self):
        """The permission store forgets the user's answer: the next grab asks."""
        result = self.permission_store("DeletePermission", "")
        self.assertTrue(result.returncode == 0 or "NotFound" in result.stderr, result.stderr)
        type(self).consented = False

    def control_title(self, pid):
        result = self.desk.run([PYTHON, str(ATSPI_QUERY), str(pid)], timeout=30)
        if result.returncode != 0 or not result.stdout.strip():
            return None
        frames = [w["name"] for w in json.loads(result.stdout)["widgets"] if w["role"] == "frame" and w["showing"]]
        return next((name for name in frames if name.startswith("X:")), None)

    def test_0_a_denied_still_grab_saves_nothing(self):
        target = self.out / "denied.png"
        process = self.run_program("--grab", REGION_TEXT, "-o", str(target))
        wait_until(self.screen_changed, timeout=60, message="the consent dialog")
        self.desk.shell(f"key {KEY_RETURN}")  # Deny is the default
        err = process.communicate(timeout=60)[1].decode(errors="replace")
        self.assertEqual(process.returncode, 1, err)
        self.assertEqual(err, "tarnwick: Nothing was captured: the desktop refused the screenshot\n")
        self.assertFalse(target.exists())
        self.forget_consent()

    def test_1_a_grab_stopped_while_the_consent_dialog_shows_ends_at_once(self):
        # The program withdraws its request (Request.Close); xdg-desktop-portal
        # 1.16 leaves GNOME's dialog up until answered, so it is answered here.
        process = self.run_program("--grab", REGION_TEXT, "-o", str(self.out / "abandoned.png"))
        wait_until(self.screen_changed, timeout=60, message="the consent dialog")
        process.send_signal(signal.SIGTERM)
        err = process.communicate(timeout=10)[1].decode(errors="replace")
        self.assertEqual(process.returncode, 1, err)
        self.assertEqual(err, "tarnwick: Nothing was captured: stopped\n")
        self.assertFalse((self.out / "abandoned.png").exists())
        # No folder made for the portal is left behind.
        self.assertFalse(self.pictures.exists())
        self.assertFalse(self.screenshots_permitted(), "nothing is stored before the user answers")
        self.allow_screenshots()
        wait_until(lambda: not self.screen_changed(), timeout=20, message="the dialog to go")

    def test_2_a_still_grab_equals_the_shells_screenshot_without_the_pointer(self):
        self.assertFalse(self.pictures.exists())
        x, y, w, h = REGION
        self.desk.move(x + w // 2, y + h // 2)
        target = self.out / "still.png"
        process = self.run_program("--grab", REGION_TEXT, "-o", str(target))
        self.consent_if_asked(process)
        out, err = process.communicate(timeout=90)
        self.assertEqual(process.returncode, 0, err.decode(errors="replace"))
        self.assertEqual(err, b"")
        with Image.open(target) as still:
            grabbed = still.convert("RGB")
        self.assertEqual(differing_pixels(grabbed, self.desk.grab(*REGION)), 0)
        self.assertEqual(differing_pixels(grabbed, crop(self.picture, REGION)), 0)
        # The pointer is there: the shell draws it when asked to.
        self.assertGreater(differing_pixels(self.desk.grab(*REGION, cursor=True), grabbed), 0)
        self.assertFalse(self.pictures.exists())

    def test_3_the_clipboard_holds_the_region_for_another_program(self):
        # No picture on the clipboard before (wl-paste reads what is there).
        before = self.desk.run(["wl-paste", "--list-types"], timeout=30)
        self.assertNotIn("image/png", before.stdout.split())
        process = self.run_program("--grab", REGION_TEXT, "--clipboard")
        self.consent_if_asked(process)
        out, err = process.communicate(timeout=90)
        self.assertEqual(process.returncode, 0, err.decode(errors="replace"))
        types = self.desk.run(["wl-paste", "--list-types"], timeout=30)
        self.assertIn("image/png", types.stdout.split(), types.stderr)
        pasted = self.desk.run(["wl-paste", "--type", "image/png"], binary=True, timeout=30)
        self.assertEqual(pasted.returncode, 0, pasted.stderr)
        # The compositor's own read-back, which test 7 uses, gives the same bytes.
        self.assertEqual(self.desk.clipboard("image/png"), pasted.stdout)
        path = self.out / "pasted.png"
        path.write_bytes(pasted.stdout)
        with Image.open(path) as image:
            self.assertEqual(differing_pixels(image.convert("RGB"), crop(self.picture, REGION)), 0)

    def test_4_a_recording_shows_the_screen(self):
        # The pointer is drawn into recordings: away from the region.
        self.desk.move(1000, 700)
        target = self.out / "recording.gif"
        started = time.monotonic()
        process = self.run_program("--record", REGION_TEXT, "-o", str(target), "--seconds", "3")
        unanswered = self.desk.share_screen()
        if unanswered:
            self.desk.save_screenshot("share-dialog")
        self.assertIsNone(unanswered, "the portal's dialog was not answered")
        answered = time.monotonic()
        err = process.communicate(timeout=90)[1].decode(errors="replace")
        ended = time.monotonic()
        self.assertEqual(process.returncode, 0, err)
        with Image.open(target) as gif:
            frames = [(f.convert("RGB"), f.info.get("duration", 0)) for f in ImageSequence.Iterator(gif)]
        recorded_ms = sum(duration for _, duration in frames)
        # 3 s of the program's clock, within the time that passed.
        self.assertGreaterEqual(recorded_ms, 2900)
        self.assertLessEqual(recorded_ms, (ended - started) * 1000 + 100)
        # About one frame per 80 ms of it (37 for 3 s); a loaded machine may drop a few.
        self.assertGreaterEqual(len(frames), int(recorded_ms / 80 * 0.75), f"{len(frames)} frames in {recorded_ms} ms")
        expected = crop(self.picture, REGION)
        showing = [i for i, (f, _) in enumerate(frames) if differing_pixels(f, expected) == 0]
        if not showing:
            self.desk.save_screenshot("recording-screen")
            frames[-1][0].save(self.out / "last-frame.png")
        self.assertTrue(showing, "no frame shows the picture")
        self.assertLess(showing[0], 5)
        self.assertEqual(showing, list(range(showing[0], len(frames))))
        del answered
        settings = (self.desk.dir / "config" / "tarnwick" / "settings").read_text()
        self.assertIn("screencast-restore-token=", settings)
        # Remembered: no dialog this time (one would keep the portal waiting).
        again = self.run_program("--record", REGION_TEXT, "-o", str(self.out / "again.gif"), "--seconds", "1")
        err = again.communicate(timeout=60)[1].decode(errors="replace")
        self.assertEqual(again.returncode, 0, err)
        with Image.open(self.out / "again.gif") as gif:
            last = [f.convert("RGB") for f in ImageSequence.Iterator(gif)][-1]
        self.assertEqual(differing_pixels(last, expected), 0)

    def tray_watcher(self):
        """A StatusNotifierWatcher, as a panel has (else the help window shows)."""
        if self.desk.watcher is None:
            self.desk.start_tray_watcher()
        return self.desk.watcher

    def registered(self, pid):
        """Waits for the tray item of the program pid (earlier ones skipped)."""
        watcher = self.tray_watcher()
        while True:
            said = _read_line(watcher.stdout.fileno(), 30, "the program's tray item").split()
            if said[:2] == ["registered", f"org.kde.StatusNotifierItem-{pid}-1"]:
                return

    def test_6_the_tray_item_is_registered(self):
        cwd = self.desk.dir / "cwd-tray"
        cwd.mkdir()
        shutil.copy(ROOT / "cap.ico", cwd / "cap.ico")
        self.desk.own(cwd)
        app = self.desk.spawn([str(self.desk.program)], cwd=cwd, stderr=subprocess.PIPE)
        self.addCleanup(stop_process, app)
        self.registered(app.pid)
        self.assertIsNone(app.poll())
        quit = self.desk.run([str(self.desk.program), "--quit"], timeout=30)
        self.assertEqual(quit.returncode, 0, quit.stderr)
        app.wait(timeout=30)
        # Quiet from start to end.
        self.assertEqual(app.stderr.read().decode(errors="replace"), "")

    def select_with_overlay(self, region):
        """Starts the program, opens its overlay and drags a band over region;
        returns the program's process."""
        cwd = self.desk.dir / "cwd"
        cwd.mkdir(exist_ok=True)
        shutil.copy(ROOT / "cap.ico", cwd / "cap.ico")
        self.desk.own(cwd)
        self.tray_watcher()
        app = self.desk.spawn([str(self.desk.program)], cwd=cwd)
        self.addCleanup(stop_process, app)
        self.addCleanup(lambda: self.desk.run([str(self.desk.program), "--quit"], timeout=30))
        # Up once its tray item is.
        self.registered(app.pid)
        select = self.desk.run([str(self.desk.program), "--select"], timeout=60)
        self.assertEqual(select.returncode, 0, select.stderr)
        self.consent_if_asked(app)
        # The overlay shows the screen as it was; the control window comes above it.
        wait_until(self.screen_changed, timeout=30, message="the control window")
        self.drag_until_titled(app, region)
        return app

    def drag_until_titled(self, app, region):
        """Drags region on the overlay until the control window's title reads it
        (the corners of the press and the release, exactly). The overlay comes
        once the portal's still picture is in: a user drags again when the
        first drag made no band."""
        x, y, w, h = region
        title = "X:{},Y:{},Width:{},Height:{}".format(*region)
        try:
            act_until(lambda: self.desk.drag((x, y), (x + w, y + h)), lambda: self.control_title(app.pid) == title,
                      message=title)
        except AssertionError:
            self.desk.save_screenshot("overlay-without-band")
            self.fail(f"the control window's title reads {self.control_title(app.pid)!r}, not {title!r}")

    def test_5_the_overlay_comes_above_a_fullscreen_window(self):
        # Away from the control window, which GNOME puts at the top left.
        region = (600, 400, 200, 120)
        x, y, w, h = region
        self.select_with_overlay(region)
        shot = self.desk.grab()
        self.desk.save_screenshot("overlay")
        # The band: its outline inverts the picture where the overlay is on top.
        edge = crop(shot, (x + 20, y, w - 40, 1))
        self.assertEqual(differing_pixels(edge, crop(self.picture, (x + 20, y, w - 40, 1))), w - 40)
        inside = (x + 10, y + 10, w - 20, h - 20)
        self.assertEqual(differing_pixels(crop(shot, inside), crop(self.picture, inside)), 0)

    def test_7_start_puts_the_region_without_the_band_on_the_clipboard(self):
        # Not the size of an earlier test's picture, which the shell may keep
        # on the clipboard after its program ended.
        region = (600, 400, 220, 130)
        x, y, w, h = region
        app = self.select_with_overlay(region)
        # The band shows on the screen before Start (it has to go before the grab).
        self.assertGreater(differing_pixels(self.desk.grab(*region), crop(self.picture, region)), 0)

        def pasted():
            # Read through the compositor: wl-paste would take the keyboard
            # focus while the program offers, and GNOME takes a selection only
            # from the focused program.
            data = self.desk.clipboard("image/png")
            return data if data and data.startswith(b"\x89PNG") else None

        before = pasted()
        pressed = self.desk.run([PYTHON, str(ATSPI_QUERY), str(app.pid), "act", "push button", "Start"], timeout=30)
        self.assertEqual(pressed.returncode, 0, pressed.stderr)
        wait_until(lambda: pasted() not in (None, before), timeout=30, message="a new picture on the clipboard")
        path = self.out / "band-region.png"
        path.write_bytes(pasted())
        with Image.open(path) as image:
            picture = image.convert("RGB")
        self.assertEqual(picture.size, (w, h))
        # The region as it is on the screen, not blank and without the band's outline.
        expected = crop(self.picture, region)
        self.assertGreater(len(set(expected.getdata())), 1)
        self.assertEqual(differing_pixels(picture, expected), 0)
        self.assertEqual(differing_pixels(picture, self.desk.grab(*region)), 0)

    def atspi(self, pid, *args):
        result = self.desk.run([PYTHON, str(ATSPI_QUERY), str(pid), *args], timeout=30)
        self.assertEqual(result.returncode, 0, f"{args}: {result.stderr[-300:]}")

    def widgets(self, pid):
        result = self.desk.run([PYTHON, str(ATSPI_QUERY), str(pid)], timeout=30)
        if result.returncode != 0 or not result.stdout.strip():
            return []
        return json.loads(result.stdout)["widgets"]

    def type_text(self, text):
        # Keysyms of printable ASCII are their codes.
        for char in text:
            self.desk.shell(f"key {ord(char):#x}")

    def test_8_an_image_saved_with_the_band_up_is_the_screen_without_it(self):
        # The shell animates nothing where it renders without a GPU (here,
        # and while a remote desktop session runs): the closing overlay a grab
        # could catch on a user's desktop is not seen here, only its picture
        # and its band.
        # Away from the control window, which GNOME puts at the top left.
        region = (560, 380, 230, 140)
        before = self.desk.grab(*region)
        app = self.select_with_overlay(region)
        # The control: the band on the screen before Start, which the check
        # against the screen without it tells apart.
        banded = self.desk.grab(*region)
        self.assertGreater(differing_pixels(banded, before), 0, "the band shows before Start")
        self.atspi(app.pid, "select", "Bitmap to clipboard", "Image")
        wait_until(lambda: any(w["role"] == "combo box" and w["name"] == "Image" for w in self.widgets(app.pid)),
                   message="the mode choice to read Image")
        # Start from the keyboard: its accessible action would run the modal
        # dialog inside the call, and the program would answer nothing more.
        self.atspi(app.pid, "focus", "push button", "Start")
        self.desk.shell("key 0x20")
        wait_until(lambda: any(w["role"] == "file chooser" and w["showing"] for w in self.widgets(app.pid)),
                   message="the save dialog")
        self.atspi(app.pid, "select", " files (*.", "PNG files (*.png)")
        target = self.out / "band-image.png"
        self.type_text(str(target))
        wait_until(lambda: any(w["role"] == "text" and w["showing"] and w["text"] == str(target)
                               for w in self.widgets(app.pid)), message=f"the name field to read {target}")
        self.atspi(app.pid, "act", "push button", "Save")
        wait_until(lambda: target.exists() and target.stat().st_size > 0, timeout=30, message="the file")
        with Image.open(target) as image:
            self.assertEqual(image.format, "PNG")
            saved = image.convert("RGB")
        self.assertEqual(saved.size, region[2:])
        # The region as it was on the screen, not blank, without the band or
        # any of the overlay's closing.
        self.assertGreater(len(set(saved.getdata())), 1)
        self.assertEqual(differing_pixels(saved, before), 0)
        # The overlay is back for the next capture, drawn and taking the
        # pointer again after it was emptied for the grab.
        again = (500, 300, 160, 90)
        self.drag_until_titled(app, again)
        self.assertGreater(differing_pixels(self.desk.grab(*again), crop(self.picture, again)), 0, "the new band")
        self.assertIsNone(app.poll())


if __name__ == "__main__":
    unittest.main()
