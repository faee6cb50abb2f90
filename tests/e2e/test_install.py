"""The program as a user installs and starts it: the command line, a second
start, no display, no tray, a quiet save dialog, and the Debian package
built, installed, started from the home folder, validated and removed."""
import os
import shutil
import subprocess
import unittest

from PIL import Image, ImageChops, ImageStat

from harness import PROGRAM, ROOT, App, DesktopTestCase, wait_until

USAGE_START = "Usage: tarnwick"
PACKAGE = "tarnwick"


def without_display():
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def run_program(*args, env=None):
    return subprocess.run([str(PROGRAM), *args], capture_output=True, text=True, timeout=30,
                          env=env if env is not None else without_display())


def close_help(app):
    """Closes the help window the way the window manager does (Alt+F4)."""
    wid = wait_until(lambda: next(iter(app.x_windows()), None), message="the help window's X window")
    app.desktop.xdotool("windowactivate", "--sync", wid)
    app.desktop.xdotool("key", "alt+F4")


def tray_icon_matches(grab, icon_path):
    """Whether the tray icon's window shows the picture of icon_path: the
    pixels that differ from the tray's background, against the icon's 32x32
    picture cut to its visible part, scaled to their size and put on that
    background. A blank or foreign icon differs by far more."""
    background = grab.getpixel((0, 0))
    mask = ImageChops.difference(grab, Image.new("RGB", grab.size, background)).convert("L")
    box = mask.point(lambda v: 255 if v > 16 else 0).getbbox()
    if not box:
        return False, "nothing drawn on the tray's background"
    with Image.open(icon_path) as ico:
        ico.size = (32, 32)
        icon = ico.convert("RGBA")
    drawn = Image.new("RGBA", icon.size, background + (255,))
    drawn.alpha_composite(icon)
    expected = drawn.crop(icon.getchannel("A").getbbox()).convert("RGB")
    expected = expected.resize((box[2] - box[0], box[3] - box[1]), Image.BILINEAR)
    mean = ImageStat.Stat(ImageChops.difference(grab.crop(box), expected)).mean
    return max(mean) < 25, f"mean channel differences {mean} over {box}"


class CommandLine(unittest.TestCase):
    """Answered before the toolkit starts: no display needed."""

    def test_help_prints_the_usage_on_stdout_and_succeeds(self):
        result = run_program("--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(USAGE_START), result.stdout)
        self.assertIn("--version", result.stdout)
        self.assertEqual(result.stderr, "")

    def test_version_prints_the_version_on_stdout_and_succeeds(self):
        result = run_program("--version")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"^tarnwick \d+\.\d+\.\d+\n$")
        self.assertEqual(result.stderr, "")

    def test_an_unknown_option_prints_the_usage_on_stderr_and_ends_with_status_2(self):
        result = run_program("--bogus")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        self.assertIn("unknown option '--bogus'", result.stderr)
        self.assertIn(USAGE_START, result.stderr)

    def test_without_a_display_one_clear_line(self):
        result = run_program()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "tarnwick: no X display to run on (DISPLAY is not set)\n")
        result = run_program(env=dict(without_display(), DISPLAY=":4711"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertIn("cannot open the X display ':4711'", result.stderr)


class SecondStart(DesktopTestCase):
    def test_a_second_start_says_so_and_ends_with_status_255(self):
        app = self.start_app()
        second = subprocess.run([str(PROGRAM)], cwd=app.cwd, env=app.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 255)
        self.assertEqual(second.stderr, "tarnwick: already running on this display\n")
        self.assertEqual(second.stdout, "")
        self.assertTrue(app.alive(), "the first instance runs on")


class NoTray(DesktopTestCase):
    NOTE = "no system tray"

    def test_it_says_so_once_and_closing_the_help_window_ends_with_status_0(self):
        app = self.start_app()
        wait_until(lambda: self.NOTE in app.log(), message="the note on stderr")
        close_help(app)
        wait_until(lambda: not app.alive(), message="the program to end")
        self.assertEqual(app.process.returncode, 0)
        self.assertEqual(app.log().count(self.NOTE), 1, app.log())

    def test_a_tray_started_later_gets_the_icon_and_closing_then_only_hides(self):
        app = self.start_app()
        wait_until(lambda: self.NOTE in app.log(), message="the note on stderr")
        self.desktop.start_tray()
        wait_until(app.tray_icon, message="the icon in the tray that came later")
        close_help(app)
        wait_until(app.help_hidden, message="the help window to hide")
        self.desktop.settle()
        self.assertTrue(app.alive())
        app.click_tray(1)
        wait_until(app.help_shown, message="the help window again from the tray")
        self.assertEqual(app.log().count(self.NOTE), 1, app.log())


class SaveDialog(DesktopTestCase):
    def test_choosing_a_mode_and_opening_the_save_dialog_leave_stderr_quiet(self):
        app = self.start_app()
        app.open_control_window()
        app.choose_mode("Image")
        for item in ("PNG files (*.png)", "JPEG files (*.jpeg)"):
            app.click("push button", "Start")
            wait_until(app.save_dialog_shown, message="the save dialog")
            app.pick("files (", item)
            app.cancel_dialog()
        self.assertNotIn("CRITICAL", app.log())
        self.assertNotIn("WARNING", app.log())


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("apt-get"), "installs a package: needs root and apt")
class InstalledPackage(DesktopTestCase):
    """make deb, apt install, tarnwick started from the home folder, apt remove."""

    desktop_options = {"tray": True}

    def setUp(self):
        if subprocess.run(["dpkg-query", "-W", PACKAGE], capture_output=True).returncode == 0:
            self.skipTest(f"a {PACKAGE} package is installed already; it is left alone")
        super().setUp()

    def build_package(self):
        deb = os.environ.get("TARNWICK_DEB")
        if deb:
            return deb
        build = PROGRAM.parent / "e2e"  # make deb builds in <this>-deb
        result = subprocess.run(["make", "-C", str(ROOT), "deb", f"BUILD={build}", "JOBS=2"],
                                capture_output=True, text=True, timeout=1200)
        self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr[-2000:])
        debs = sorted(PROGRAM.parent.glob("e2e-deb/tarnwick_*.deb"))
        self.assertEqual(len(debs), 1, debs)
        return str(debs[0])

    def remove_package(self):
        subprocess.run(["apt-get", "remove", "--purge", "-y", PACKAGE], capture_output=True, timeout=300)

    def test_installs_runs_from_home_validates_and_leaves_nothing_when_removed(self):
        deb = self.build_package()
        files = [line.split(maxsplit=5)[-1].lstrip(".")
                 for line in subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True).stdout.splitlines()]
        installed = subprocess.run(["apt-get", "install", "-y", os.path.abspath(deb)], capture_output=True, text=True,
                                   timeout=600, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.addCleanup(self.remove_package)
        self.assertEqual(installed.returncode, 0, installed.stdout[-2000:] + installed.stderr[-2000:])
        self.assertEqual(shutil.which("tarnwick"), "/usr/bin/tarnwick")

        for path in ("/usr/bin/tarnwick", "/usr/share/tarnwick/cap.ico", "/usr/share/applications/tarnwick.desktop",
                     "/usr/share/metainfo/org.example.tarnwick.metainfo.xml", "/usr/share/man/man1/tarnwick.1.gz",
                     "/usr/share/icons/hicolor/16x16/apps/tarnwick.png",
                     "/usr/share/icons/hicolor/32x32/apps/tarnwick.png"):
            self.assertIn(path, files)
            self.assertTrue(os.path.isfile(path), path)
        checked = subprocess.run(["desktop-file-validate", "/usr/share/applications/tarnwick.desktop"],
                                 capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        checked = subprocess.run(["appstreamcli", "validate", "--no-net",
                                  "/usr/share/metainfo/org.example.tarnwick.metainfo.xml"], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        for size in (32, 16):
            with Image.open(f"/usr/share/icons/hicolor/{size}x{size}/apps/tarnwick.png") as png:
                self.assertEqual(png.size, (size, size))

        # Started by name from the home folder, where there is no cap.ico.
        app = App(self.desktop, icon=False, wait_for_help=False)
        home = app.cwd
        app.env.update(HOME=str(home))
        app.start(["tarnwick"])
        self.addCleanup(app.stop)
        wait_until(app.help_shown, timeout=15, message="the help window")
        icon = wait_until(app.tray_icon, message="the icon in the tray")
        x, y, w, h = app.geometry(icon)
        # The icon paints after it embeds.
        wait_until(lambda: tray_icon_matches(self.desktop.grab(x, y, w, h), "/usr/share/tarnwick/cap.ico")[0],
                   message="the icon painted in the tray")
        matches, detail = tray_icon_matches(self.desktop.grab(x, y, w, h), "/usr/share/tarnwick/cap.ico")
        self.assertTrue(matches, f"the tray shows the icon ({detail}); log: {app.log()}")
        self.assertFalse((home / "cap.ico").exists())
        app.stop()

        removed = subprocess.run(["apt-get", "remove", "--purge", "-y", PACKAGE], capture_output=True, text=True,
                                 timeout=300)
        self.assertEqual(removed.returncode, 0, removed.stderr[-2000:])
        self.assertEqual([f for f in files if not f.endswith("/") and os.path.lexists(f)], [])
        found = subprocess.run(["find", "/usr", "-iname", "*tarnwick*"], capture_output=True, text=True).stdout
        self.assertEqual(found, "", "nothing of the package is left in /usr")
        self.assertFalse(os.path.exists("/usr/share/tarnwick"))
        self.assertNotEqual(subprocess.run(["dpkg-query", "-W", PACKAGE], capture_output=True).returncode, 0)


if __name__ == "__main__":
    unittest.main()
