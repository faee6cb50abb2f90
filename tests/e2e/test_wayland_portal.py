"""Still grabs through the Screenshot portal, forced under headless sway
(TARNWICK_BACKEND=portal) with a fake portal on the session's bus
(fake_portal.py): --grab and the control window's modes equal to the portal's
picture cropped to the region, the portal's file removed, a refusal ending
the capture with a note and nothing saved, our windows out of the way while
the portal may be asking the user."""
import io
import os
import tempfile
import unittest
from pathlib import Path

from PIL import Image

from harness import differing_pixels, gradient_fixture, wait_until
from sway import SwayTestCase, WaylandApp
from test_wayland_capture import CaptureMixin

PORTAL = {"TARNWICK_BACKEND": "portal"}


class PortalGrab(SwayTestCase):
    """tarnwick --grab with the portal answering with a prepared picture that
    is not what the screen shows: only the portal can have given it."""

    def setUp(self):
        super().setUp()
        self.screen = self.sway.show_fixture()
        self.sway.start_fake_portal()
        self.prepared = gradient_fixture(self.sway.width, self.sway.height, seed=5)
        self.assertGreater(differing_pixels(self.prepared, self.screen), self.sway.width * self.sway.height // 2)
        path = self.sway.dir / "prepared.png"
        self.prepared.save(path)
        self.sway.own(path)
        self.sway.portal_command(f"picture {path}")
        self.out = Path(tempfile.mkdtemp(dir=self.sway.dir))
        self.sway.own(self.out)

    def grab(self, region, name):
        target = self.out / name
        result = self.sway.run([str(self.sway.program), "--grab", ",".join(map(str, region)), "-o", str(target)],
                               env=dict(self.sway.env, **PORTAL), timeout=60)
        return result, target

    def test_the_region_of_the_portals_picture(self):
        cases = [  # region asked, region captured
            ((0, 0, 1280, 800), (0, 0, 1280, 800)),
            ((37, 51, 300, 200), (37, 51, 300, 200)),
            ((1200, 700, 200, 200), (1200, 700, 80, 100)),  # cut to the screen
            ((5, 5, 1, 1), (5, 5, 1, 1)),
        ]
        for i, (asked, captured) in enumerate(cases):
            with self.subTest(region=asked):
                result, target = self.grab(asked, f"shot{i}.png")
                self.assertEqual(result.returncode, 0, result.stderr)
                # Asked without a dialog, answered with a file, which is gone.
                self.assertEqual(self.sway.portal_said("screenshot"), "screenshot false false")
                answered = self.sway.portal_said("answered").split()
                self.assertEqual(answered[1], "0")
                self.assertGreater(int(answered[3]), 1000)
                self.assertFalse(Path(answered[2]).exists(), "the portal's file stays behind")
                x, y, w, h = captured
                saved = Image.open(target).convert("RGB")
                self.assertEqual(saved.size, (w, h))
                self.assertEqual(differing_pixels(saved, self.prepared.crop((x, y, x + w, y + h))), 0)
        self.assertEqual(list(self.sway.portal_dir.iterdir()), [])

    def test_a_refusal_saves_nothing(self):
        for response, said in ((1, "the screenshot was cancelled"), (2, "the desktop refused the screenshot")):
            with self.subTest(response=response):
                self.sway.portal_command(f"refuse {response}")
                result, target = self.grab((10, 10, 100, 50), f"refused{response}.png")
                self.assertEqual(self.sway.portal_said("answered"), f"answered {response}")
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"Nothing was captured: {said}", result.stderr)
                self.assertFalse(target.exists())
        # Positive control: the same command, answered, saves.
        self.sway.portal_command("accept")
        result, target = self.grab((10, 10, 100, 50), "accepted.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(differing_pixels(Image.open(target).convert("RGB"), self.prepared.crop((10, 10, 110, 60))), 0)

    @unittest.skipUnless(os.geteuid() == 0, "a file of another user needs root to make")
    def test_a_file_of_another_user_is_not_taken_for_the_screen(self):
        # The portal's answer names a picture that root owns (and anyone may read).
        theirs = self.sway.dir / "theirs.png"
        self.prepared.save(theirs)
        os.chmod(theirs, 0o644)
        self.assertNotEqual(theirs.stat().st_uid, self.sway.uid)
        self.sway.portal_command(f"given {theirs}")
        result, target = self.grab((10, 10, 100, 50), "theirs.png")
        self.assertEqual(self.sway.portal_said("answered").split()[1:3], ["0", str(theirs)])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("belongs to another user", result.stderr)
        self.assertFalse(target.exists())
        self.assertTrue(theirs.exists(), "another user's file is left alone")
        # Positive control: the same picture as the user's own file is taken.
        self.sway.own(theirs)
        result, target = self.grab((10, 10, 100, 50), "ours.png")
        self.sway.portal_said("answered")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(differing_pixels(Image.open(target).convert("RGB"), self.prepared.crop((10, 10, 110, 60))), 0)


class RealPortalGrab(SwayTestCase):
    """The same through the real xdg-desktop-portal and its wlroots backend,
    which has grim write the screen to a file: equal to grim's own picture."""

    def test_grab_equals_the_screen(self):
        screen = self.sway.show_fixture()
        self.sway.start_real_portal()
        out = Path(tempfile.mkdtemp(dir=self.sway.dir))
        self.sway.own(out)
        for i, (x, y, w, h) in enumerate([(0, 0, 1280, 800), (37, 51, 300, 200)]):
            with self.subTest(region=(x, y, w, h)):
                target = out / f"shot{i}.png"
                result = self.sway.run([str(self.sway.program), "--grab", f"{x},{y},{w},{h}", "-o", str(target)],
                                       env=dict(self.sway.env, **PORTAL), timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                saved = Image.open(target).convert("RGB")
                self.assertEqual(saved.size, (w, h))
                self.assertEqual(differing_pixels(saved, screen.crop((x, y, x + w, y + h))), 0)
                self.assertEqual(differing_pixels(saved, self.sway.grab(x, y, w, h)), 0)
        # The portal's file is grim's fixed /tmp/out.png, which another session
        # may be writing too: its removal is checked with the stand-in portal.


class PortalCapture(CaptureMixin, SwayTestCase):
    """The control window's modes with grabs by the portal, which answers with
    grim's picture of the screen at the moment it is asked (as
    xdg-desktop-portal-wlr does): equal to the fixture only when the overlay
    and the control window have stepped aside."""

    app_env = PORTAL
    control_is_layer_surface = False
    # A recording goes through the ScreenCast portal (see test_wayland_screencast).
    test_gif_with_the_cursor = None

    def prepare_session(self):
        self.sway.start_fake_portal()

    def check_overlay(self):
        """Without layer-shell the overlay is a fullscreen window showing the
        screen as it was (nothing tinted), the control window above it."""
        def views():
            found = {w["name"]: w for w in self.sway.windows(self.app.pid)}
            overlay = next((w for w in found.values() if w.get("fullscreen_mode") == 1), None)
            control = next((w for name, w in found.items() if name != overlay.get("name")), None) if overlay else None
            return (overlay, control) if overlay and control and control["visible"] else None
        overlay, control = wait_until(views, message="the fullscreen overlay and the control window above it")
        self.assertEqual((overlay["rect"]["width"], overlay["rect"]["height"]), (self.sway.width, self.sway.height))
        self.sway.save_screenshot("portal-overlay")
        screen = self.sway.grab()
        corner = (0, 0, 40 * self.sway.scale, 40 * self.sway.scale)
        self.assertEqual(differing_pixels(screen.crop(corner), self.fixture.crop(corner)), 0)

    def check_ring(self):
        """No ring: nothing can place one without layer-shell; nothing of ours
        on the region or around it."""
        x, y, w, h = self.region
        around = (x - 2, y - 2, x + w + 2, y + h + 2)
        wait_until(lambda: differing_pixels(self.sway.grab().crop(around), self.fixture.crop(around)) == 0,
                   message="the region and its surroundings as the fixture")

    def test_bitmap_to_clipboard(self):
        super().test_bitmap_to_clipboard()
        self.assertEqual(self.sway.portal_said("screenshot"), "screenshot false false")
        answered = self.sway.portal_said("answered").split()
        self.assertEqual(answered[1], "0")
        self.assertFalse(Path(answered[2]).exists())

    def clipboard_png(self):
        return Image.open(io.BytesIO(self.sway.clipboard("image/png"))).convert("RGB")

    def test_refusal_leaves_the_clipboard_and_says_so(self):
        self.select()
        # Held: the portal is "asking the user" until released.
        self.sway.portal_command("hold")
        self.app.click("push button", "Start")
        self.sway.portal_said("screenshot")
        # Meanwhile none of our windows is on the screen, nor the overlay's
        # tint: only the ring around the region, and the pointer on Start.
        wait_until(lambda: not self.app.control_frame(), message="the control window to step aside")
        self.sway.save_screenshot("portal-asking")
        screen = self.sway.grab()
        self.assertEqual(differing_pixels(screen.crop(self.box()), self.fixture.crop(self.box())), 0)
        corner = (0, 0, 40, 40)
        self.assertEqual(differing_pixels(screen.crop(corner), self.fixture.crop(corner)), 0)
        self.assertLess(differing_pixels(screen, self.fixture), 1000)
        self.sway.portal_command("release")
        wait_until(lambda: "image/png" in self.sway.clipboard_types(), message="the image on the clipboard")
        first = self.clipboard_png()
        self.assertEqual(differing_pixels(first, self.fixture.crop(self.box())), 0)
        wait_until(self.app.control_frame, message="the control window back")

        # Now the user says no: a note, and the clipboard as it was.
        self.sway.portal_command("refuse 1")
        self.app.click("push button", "Start")
        self.assertEqual(self.sway.portal_said("answered"), "answered 1")
        wait_until(lambda: self.app.shows_text("Nothing was captured: the screenshot was cancelled"),
                   message="the note")
        self.sway.save_screenshot("portal-refused")
        self.assertIn("Nothing was captured: the screenshot was cancelled", self.app.log())
        self.assertEqual(differing_pixels(self.clipboard_png(), first), 0)


if __name__ == "__main__":
    unittest.main()
