"""A desktop the program cannot serve: weston (no screencopy, no portal
backend that takes screenshots), with and without a session bus. Each way in
ends with status 1 and one line that names what is missing, nothing else on
stderr (no toolkit warnings, no raw D-Bus error)."""
import shutil
import unittest

from harness import ROOT, SharedDesktopLog, wait_until
from sway import Sway


class Weston(Sway):
    """Headless weston (pixman) as the session's user, with its session bus."""

    def start(self):
        runtime, (self.program,) = self.make_session_folder("tarnwick-weston-", (self.program,))
        self.start_bus()
        self.spawn(["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=wayland-1",
                    f"--width={self.width}", f"--height={self.height}"])
        wait_until(lambda: (runtime / "wayland-1").is_socket(), timeout=30, message="weston's Wayland socket")
        self.env["WAYLAND_DISPLAY"] = "wayland-1"


@unittest.skipUnless(shutil.which("weston"), "weston is not installed")
class UnservedDesktop(SharedDesktopLog, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = Weston()
        try:
            cls.desk.start()
        except BaseException:
            cls.desk.stop()
            raise
        cwd = cls.desk.dir / "cwd"
        cwd.mkdir()
        shutil.copy(ROOT / "cap.ico", cwd / "cap.ico")
        cls.desk.own(cwd)

    @classmethod
    def tearDownClass(cls):
        cls.desk.stop()

    def run_program(self, args, without_bus=False):
        env = dict(self.desk.env)
        if without_bus:
            del env["DBUS_SESSION_BUS_ADDRESS"]
        result = self.desk.run([str(self.desk.program), *args], env=env, timeout=90)
        return result.returncode, result.stderr

    def test_each_way_in_ends_with_one_line(self):
        out = self.desk.dir / "out.png"
        cases = [
            # args, without a session bus, what the line names
            (["--grab", "0,0,100,100", "-o", str(out)], False, "no screenshot backend for this desktop"),
            (["--record", "0,0,100,100", "-o", str(out.with_suffix(".gif")), "--seconds", "1"], False,
             "no screenshot backend for this desktop"),
            ([], False, "no screenshot backend for this desktop"),
            (["--grab", "0,0,100,100", "-o", str(out)], True, "no session bus"),
            ([], True, "no session bus"),
        ]
        for args, without_bus, named in cases:
            with self.subTest(args=args, without_bus=without_bus):
                status, err = self.run_program(args, without_bus)
                self.assertEqual(status, 1, err)
                # The compositor was reached: the line is about what it lacks.
                self.assertIn("offers no screencopy", err)
                self.assertIn(named, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("tarnwick: "), err)
                self.assertFalse(out.exists())


if __name__ == "__main__":
    unittest.main()
