"""The program as a user starts it: one instance, the hot key, the control
window, and Start and Done in the clipboard mode."""
import subprocess
import unittest

from harness import PROGRAM, RING_TONES, App, DesktopTestCase, differing_pixels, gradient_fixture, wait_until


class StartUp(DesktopTestCase):
    def test_only_the_help_window_shows_and_the_hot_key_works_at_once(self):
        app = self.start_app()
        self.assertEqual(len(app.x_windows()), 1, "only the help window is mapped")
        wait_until(app.control_hidden, message="no control window")

        self.desktop.press_hotkey()
        wait_until(app.control_shown, message="the control window")
        items = [w["name"] for w in app.widgets() if w["role"] == "menu item"]
        self.assertEqual(items, ["Bitmap to clipboard", "Image", "Gif"])
        wait_until(app.help_hidden, message="the hot key to hide the help window")

    def test_a_second_start_exits_255_and_leaves_the_first_alone(self):
        app = self.start_app()
        before = app.visible_geometries()

        second = subprocess.run([str(PROGRAM)], cwd=app.cwd, env=app.env, capture_output=True, timeout=20)
        self.assertEqual(second.returncode, 255)
        self.assertTrue(app.alive())
        self.assertEqual(app.visible_geometries(), before)
        self.desktop.press_hotkey()
        wait_until(app.control_shown, message="the first instance to answer the hot key")

    def test_another_display_runs_its_own_instance(self):
        self.start_app()
        with DesktopOnOtherDisplay() as other:
            second = App(other)
            second.start()
            try:
                self.assertTrue(second.alive())
            finally:
                second.stop()

    def test_the_hot_key_works_with_numlock_and_capslock_on(self):
        app = self.start_app()
        for lock in ("Num_Lock", "Caps_Lock"):
            self.desktop.xdotool("key", lock)
            self.desktop.press_hotkey()
            wait_until(app.control_shown, message=f"the control window with {lock} on")
            app.click("push button", "Done")
            wait_until(app.control_hidden, message="Done to hide the control window")
            self.desktop.xdotool("key", lock)

    def test_the_program_runs_on_when_another_client_holds_the_hot_key(self):
        first = self.start_app()
        # Same display, a lock of its own: only the key grab is contested.
        second = App(self.desktop, env={"XDG_RUNTIME_DIR": str(self.desktop.dir)})
        second.start()
        self.addCleanup(second.stop)
        # Its grab was refused at start-up; the refusal reaches it before it answers again.
        self.desktop.settle()
        self.assertTrue(second.alive(), second.log())
        self.desktop.press_hotkey()
        wait_until(first.control_shown, message="the holder of the key to answer")
        wait_until(second.control_hidden, message="no control window")


class DesktopOnOtherDisplay:
    def __enter__(self):
        from harness import Desktop
        self.desktop = Desktop()
        self.desktop.start()
        return self.desktop

    def __exit__(self, *exc):
        self.desktop.stop()


class ClipboardCapture(DesktopTestCase):
    def test_start_without_selection_copies_800_by_600_at_the_origin(self):
        fixture = gradient_fixture(1280, 800)
        self.desktop.show_fixture(fixture)
        app = self.start_app()
        app.open_control_window()  # aside, out of the default region

        app.click("push button", "Start")
        copied = wait_until(self.desktop.clipboard_image, message="a bitmap on the clipboard")
        self.assertEqual(copied.size, (800, 600))
        self.assertEqual(differing_pixels(copied, fixture.crop((0, 0, 800, 600))), 0)
        targets = self.desktop.clipboard_targets()
        self.assertIn("image/png", targets)
        self.assertIn("image/bmp", targets)
        self.assertEqual(len(app.x_windows()), 1, "only the control window: no outline for an empty region")

        # The screen changes: the next Start must see it (no stale grab). The
        # region is now 800 x 600: its ring lies just outside, on column 800 and
        # row 600, and never in the capture.
        changed = gradient_fixture(1280, 800, seed=1)
        self.desktop.show_fixture(changed)
        app.click("push button", "Start")
        expected = changed.crop((0, 0, 800, 600))
        wait_until(lambda: differing_pixels(self.desktop.clipboard_image(), expected) == 0,
                   message="the second grab on the clipboard, every pixel")
        second = self.desktop.clipboard_image()
        bmp = self.desktop.clipboard_image("image/bmp")
        self.assertEqual(differing_pixels(bmp, second), 0, "image/bmp holds the same pixels as image/png")
        screen = self.desktop.grab()
        self.assertNotIn(changed.getpixel((800, 600)), RING_TONES)
        for point in ((800, 600), (800, 0), (0, 600), (400, 600), (800, 300)):
            self.assertIn(screen.getpixel(point), RING_TONES, point)
        self.assertEqual(screen.getpixel((0, 0)), changed.getpixel((0, 0)), "off the screen, the ring just does not show")

        app.click("push button", "Done")
        wait_until(app.control_hidden, message="Done to hide the control window")
        self.assertEqual(differing_pixels(self.desktop.clipboard_image(), second), 0,
                         "the clipboard keeps the bitmap after Done")

    def test_a_region_without_height_captures_nothing(self):
        self.desktop.show_fixture(gradient_fixture(1280, 800))
        app = self.start_app()
        self.desktop.put_text_on_clipboard("left alone")
        app.open_control_window(aside=None)
        self.desktop.drag((100, 100), (300, 100))
        wait_until(lambda: app.control_title() == "X:100,Y:100,Width:200,Height:0", message="the flat region")

        app.start_and_settle()
        self.assertTrue(app.alive())
        self.assertEqual(self.desktop.run(["xclip", "-selection", "clipboard", "-o"]).stdout, "left alone")


if __name__ == "__main__":
    unittest.main()
