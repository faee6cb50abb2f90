"""GNOME's own ScreenCast portal (xdg-desktop-portal-gnome on headless
mutter, in shared memory): `tarnwick --record` asks, the portal's dialog is
answered over the accessibility bus, and every frame once the picture shows
is its region; the choice is remembered, so a second recording asks nothing.
A still grab meets the portal's consent question, answered "Deny" here: with
"Allow" GNOME's Screenshot portal calls gnome-shell, which does not run here."""
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from PIL import Image, ImageSequence

from gnome import Mutter, missing_tools
from harness import ROOT, differing_pixels, stop_process
from sway import _read_line
from test_wayland_screencast import blocks

REGION = (100, 50, 200, 120)


class GnomeSession(unittest.TestCase):
    def setUp(self):
        missing = missing_tools()
        if missing:
            self.fail("missing: " + ", ".join(missing))
        self.desk = Mutter()
        self.desk.start()
        self.addCleanup(self.desk.stop)
        self.picture = blocks(self.desk.width, self.desk.height)
        self.desk.show_picture(self.picture)
        self.out = Path(tempfile.mkdtemp(dir=self.desk.dir))
        self.desk.own(self.out)

    def record(self, name, seconds, dialog):
        target = self.out / name
        process = self.desk.spawn([str(self.desk.program), "--record", ",".join(map(str, REGION)), "-o", str(target),
                                   "--seconds", str(seconds)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.addCleanup(stop_process, process)
        if dialog:
            self.assertTrue(self.desk.share_screen(), "the portal's dialog did not show")
        output = process.communicate(timeout=90)[0].decode(errors="replace")
        self.assertEqual(process.returncode, 0, output)
        with Image.open(target) as gif:
            return [f.convert("RGB") for f in ImageSequence.Iterator(gif)]

    def test_recording_equals_the_screen_and_the_choice_is_kept(self):
        x, y, w, h = REGION
        expected = self.picture.crop((x, y, x + w, y + h))
        frames = self.record("first.gif", 3, dialog=True)
        self.assertGreater(len(frames), 20)  # about 3 s at 80 ms a frame
        self.assertEqual(frames[0].size, (w, h))
        # The picture may still be on its way at the very start.
        first = next((i for i, f in enumerate(frames) if differing_pixels(f, expected) == 0), None)
        self.assertIsNotNone(first, "no frame shows the picture")
        self.assertLess(first, 5)
        for i, frame in enumerate(frames[first:], first):
            self.assertEqual(differing_pixels(frame, expected), 0, f"frame {i}")
        settings = (self.desk.dir / "config" / "tarnwick" / "settings").read_text()
        self.assertIn("screencast-restore-token=", settings)
        # Remembered: no dialog this time (one would keep the portal waiting).
        frames = self.record("second.gif", 1, dialog=False)
        self.assertEqual(differing_pixels(frames[-1], expected), 0)

    def test_a_denied_still_grab_saves_nothing(self):
        # xdg-desktop-portal asks first; "Deny" ends the grab with the reason.
        target = self.out / "still.png"
        process = self.desk.spawn([str(self.desk.program), "--grab", ",".join(map(str, REGION)), "-o", str(target)],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.addCleanup(stop_process, process)
        self.assertEqual(self.desk.answer_consent("Deny"), "Allow Applications to Take Screenshots?")
        output = process.communicate(timeout=60)[0].decode(errors="replace")
        self.assertEqual(process.returncode, 1, output)
        self.assertIn("Nothing was captured: the desktop refused the screenshot", output)
        self.assertFalse(target.exists())
    def test_the_tray_item_is_registered(self):
        watcher = self.desk.start_tray_watcher()
        cwd = self.desk.dir / "cwd"
        cwd.mkdir()
        shutil.copy(ROOT / "cap.ico", cwd / "cap.ico")
        self.desk.own(cwd)
        app = self.desk.spawn([str(self.desk.program)], cwd=cwd)
        self.addCleanup(stop_process, app)
        said = _read_line(watcher.stdout.fileno(), 30, "the program's tray item").split()
        self.assertEqual(said[:2], ["registered", f"org.kde.StatusNotifierItem-{app.pid}-1"])
        self.assertIsNone(app.poll())


if __name__ == "__main__":
    unittest.main()
