"""Nothing lost in silence: a save that cannot be written leaves the old file
and says so; the instance lock is the display's; the icon file cannot block
start-up; the autostart entry is written safely."""
import os
import random
import shutil
import socket
import subprocess
import tempfile
import unittest

from harness import PROGRAM, ROOT, App, ControlWindowTestCase, DesktopTestCase, differing_pixels, wait_until

REFUSED = 255  # what a second instance ends with


class FullDisk(ControlWindowTestCase):
    """A 64 KiB tmpfs that cannot hold the picture."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting the small disk needs root")
        super().setUp()
        self.small = self.desktop.dir / "small"
        self.small.mkdir()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", str(self.small)], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", str(self.small)])

    @staticmethod
    def is_note(w):
        """The failure note's label: a showing label in a window titled "Tarnwick"."""
        return w["window"] == "Tarnwick" and w["role"] == "label" and w["showing"] and "Could not save" in w["name"]

    def note(self):
        """The failure note's label, or None."""
        return next((w for w in self.app.widgets() if self.is_note(w)), None)

    def test_an_image_that_does_not_fit_leaves_the_old_file_and_is_told(self):
        old = random.Random(7).randbytes(40 * 1024)
        path = self.small / "shot.bmp"
        path.write_bytes(old)
        self.desktop.drag((100, 100), (500, 400))  # 400 x 300: a 360 KB BMP
        self.app.choose_mode("Image")
        self.app.click("push button", "Start")
        self.app.save_as(path, "BMP files (*.bmp)")

        try:
            note = wait_until(self.note, timeout=30, message="the failure note")
        except AssertionError:
            self.fail(f"no failure note; files {sorted(p.name for p in self.small.iterdir())}; log:\n{self.app.log()}")
        text = " ".join(note["name"].split())  # the label wraps long lines
        self.assertIn(f'"{path}"', text)
        self.assertIn("No space left on device", text)
        self.assertEqual(path.read_bytes(), old, "the old file byte for byte")
        self.assertEqual(sorted(p.name for p in self.small.iterdir()), ["shot.bmp"], "no temporary file left")
        self.assertIn("shot.bmp", self.app.log())

        # Seen, not only told to the accessibility bus: the note is painted over
        # the overlay, which still shows the screen's picture.
        x, y, w, h = note["x"], note["y"], note["width"], note["height"]
        wait_until(lambda: differing_pixels(self.desktop.grab(x, y, w, h), self.fixture.crop((x, y, x + w, y + h)))
                   > w * h // 2, message="the note on the screen")
        # The program goes on: the note closes, and a save that fits works.
        self.app.click("push button", "OK")
        wait_until(lambda: self.app.answered_without(self.is_note), message="the note to close")
        self.assertTrue(self.app.alive())
        small = self.desktop.dir / "fits.png"
        self.desktop.drag((100, 100), (110, 110))
        self.app.click("push button", "Start")
        self.app.save_as(small, "PNG files (*.png)")
        wait_until(lambda: small.exists() and small.read_bytes().startswith(b"\x89PNG"), message="the next save")


class InstanceLock(DesktopTestCase):
    desktop_options = {"tcp": True}  # so that localhost:N reaches the same server

    def second_start(self, **env):
        """Starts another instance with env changed; returns its exit status, and
        asserts that it said why (a failed start-up also ends with 255)."""
        app = self.start_with(env, wait_for_help=False)
        try:
            app.process.wait(15)
        except subprocess.TimeoutExpired:
            self.fail(f"the second instance ran on ({env})")
        if app.process.returncode == REFUSED:
            self.assertIn("tarnwick: already running on this display\n", app.log(), env)
        return app.process.returncode

    def test_the_display_spelled_otherwise_is_the_same_display(self):
        first = self.start_app()
        display = self.desktop.env["DISPLAY"]
        spellings = [display, display + ".0", "unix" + display, "unix/" + display + ".0",
                     "localhost" + display, "127.0.0.1" + display + ".0", socket.gethostname() + display]
        for spelling in spellings:
            with self.subTest(spelling):
                self.assertEqual(self.second_start(DISPLAY=spelling), REFUSED)
        self.assertTrue(first.alive())
        self.assertTrue(first.help_shown(), "the first instance does not change")

    def private_home(self):
        """A home folder, and a runtime folder that fails the check (others may write there)."""
        home = self.desktop.dir / "home"
        home.mkdir(mode=0o755)
        runtime = self.desktop.dir / "shared-run"
        runtime.mkdir()
        runtime.chmod(0o777)
        return {"HOME": str(home), "XDG_RUNTIME_DIR": str(runtime), "XDG_CACHE_HOME": None}, home, runtime

    def start_with(self, env, wait_for_help=True):
        """Starts an instance with env changed (None removes a variable)."""
        app = App(self.desktop, env=env, wait_for_help=wait_for_help)
        app.start()
        self.addCleanup(app.stop)
        return app

    def test_without_a_private_runtime_folder_the_lock_lives_in_the_users_cache(self):
        env, home, runtime = self.private_home()
        first = self.start_with(env)
        folder = home / ".cache" / "tarnwick"
        self.assertEqual(folder.stat().st_mode & 0o777, 0o700)
        # A home may be shared between machines (NFS): the lock names this one.
        # The lock and the channel to later starts (--select, --quit), named alike.
        name = f"capture-{self.desktop.env['DISPLAY']}@{socket.gethostname().lower()}"
        self.assertEqual(sorted(p.name for p in folder.iterdir()), [f"{name}.lock", f"{name}.sock"])
        self.assertFalse(any(p.name.startswith("capture") for p in runtime.iterdir()), "the shared folder is not used")
        self.assertEqual(self.second_start(**env), REFUSED)
        self.assertEqual(self.second_start(**dict(env, XDG_RUNTIME_DIR=None)), REFUSED)

        # Killed, not quit: the lock goes with the process, the next start runs.
        first.process.kill()
        first.process.wait()
        self.start_with(env)

    def test_a_link_planted_for_the_lock_folder_is_not_followed(self):
        env, home, runtime = self.private_home()
        (home / ".cache").mkdir(mode=0o700)
        planted = self.desktop.dir / "planted"
        planted.mkdir(mode=0o700)
        (home / ".cache" / "tarnwick").symlink_to(planted)
        app = self.start_with(env)
        self.assertEqual(list(planted.iterdir()), [], "nothing written through the link")
        self.assertIn("without it", app.log())


class AutostartEntry(DesktopTestCase):
    BOX = "Run on startup"

    def start_copy(self, folder, umask=0o022):
        """Starts a copy of the program from folder (by its full path, under umask)."""
        folder.mkdir(parents=True)
        program = folder / "tarnwick"
        shutil.copy2(PROGRAM, program)
        app = App(self.desktop, wait_for_help=False)
        app.start(["sh", "-c", f"umask {umask:o}; exec \"$0\"", str(program)])
        self.addCleanup(app.stop)
        wait_until(app.help_shown, timeout=15, message="the help window")
        return app, program

    def box(self, app):
        return wait_until(lambda: app.widget("check box", self.BOX), message="the startup box")["checked"]

    def toggle(self, app, checked):
        app.click("check box", self.BOX)
        wait_until(lambda: self.box(app) == checked, message=f"the box to read {checked}")

    def test_under_umask_077_after_an_update_the_entry_is_readable_and_names_the_real_path(self):
        machine = self.desktop.dir / "autostart"
        machine.mkdir()
        app, program = self.start_copy(self.desktop.dir / "opt", umask=0o077)
        # An update renames a new file over the running one.
        shutil.copy2(PROGRAM, program.with_name("tarnwick.new"))
        os.rename(program.with_name("tarnwick.new"), program)
        self.toggle(app, False)
        self.toggle(app, True)
        entry = machine / "Tarnwick.desktop"
        wait_until(entry.exists, message="the entry")
        self.assertEqual(entry.stat().st_mode & 0o777, 0o644, "readable by every user it exists for")
        self.assertEqual(entry.read_text(), f'[Desktop Entry]\nType=Application\nName=Tarnwick\nIcon=tarnwick\nExec="{program}"\n')
        self.assertEqual([p.name for p in machine.iterdir()], ["Tarnwick.desktop"])
        validate = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
        self.assertEqual(validate.returncode, 0, validate.stdout + validate.stderr)

    def test_a_path_no_exec_value_can_hold_is_refused_and_the_box_goes_back(self):
        machine = self.desktop.dir / "autostart"
        machine.mkdir()
        app, program = self.start_copy(self.desktop.dir / "bad\x01name")
        self.toggle(app, False)
        app.click("check box", self.BOX)
        message = wait_until(lambda: next((w for w in app.widgets() if w["role"] == "label" and w["showing"]
                                           and "could not be set to start" in w["name"]), None),
                             message="a word to the user")
        self.assertIn("\\x01", message["name"])
        self.assertTrue(any(w["role"] == "alert" and w["showing"] for w in app.widgets()), "a message box")
        self.assertFalse(self.box(app), "the box went back")
        self.assertEqual(list(machine.iterdir()), [])
        self.assertFalse((self.desktop.dir / "config" / "autostart").exists())
        self.desktop.xdotool("key", "Return")
        wait_until(lambda: app.shows_no_text("could not be set"), message="the message to close")
        self.assertTrue(app.alive())


NOBODY = 65534


class AutostartForTheUserWhoClicks(DesktopTestCase):
    """Runs as a normal user only (AutostartAsNormalUser starts it so): the
    real machine-wide folder, which only root may write, and the default
    ~/.config/autostart of a fresh home folder."""

    def setUp(self):
        if os.geteuid() == 0:
            self.skipTest("runs as a normal user, through AutostartAsNormalUser")
        super().setUp()

    def test_the_box_writes_and_removes_the_entry_in_the_users_own_folder(self):
        machine = "/etc/xdg/autostart/Tarnwick.desktop"
        self.assertFalse(os.access("/etc/xdg/autostart", os.W_OK))
        app = App(self.desktop, env=dict.fromkeys(("TARNWICK_AUTOSTART_DIR", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS")))
        app.start()
        self.addCleanup(app.stop)
        # The desktop gives its programs a fresh home folder of their own.
        entry = os.path.join(app.env["HOME"], ".config", "autostart", "Tarnwick.desktop")
        box = "Run on startup"

        def checked():
            return wait_until(lambda: app.widget("check box", box), message="the box")["checked"]

        app.click("check box", box)
        wait_until(lambda: not checked(), message="the box to uncheck")
        app.click("check box", box)
        wait_until(lambda: os.path.exists(entry), message="the entry in ~/.config/autostart")
        self.assertTrue(checked())
        with open(entry) as f:
            self.assertIn(f'Exec="{os.path.realpath(PROGRAM)}"', f.read())
        self.assertEqual(os.stat(entry).st_mode & 0o777, 0o644)
        self.assertFalse(os.path.exists(machine))
        app.click("check box", box)
        wait_until(lambda: not os.path.exists(entry), message="the entry to go")
        self.assertFalse(checked())
        self.assertTrue(app.alive())


class AutostartAsNormalUser(unittest.TestCase):
    """Starts AutostartForTheUserWhoClicks as the user nobody, with a fresh home."""

    def test_as_nobody(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to become another user")
        home = tempfile.mkdtemp(prefix="tarnwick-nobody-")
        self.addCleanup(shutil.rmtree, home, True)
        os.chmod(home, 0o700)
        os.chown(home, NOBODY, NOBODY)
        env = {"HOME": home, "PATH": os.environ["PATH"], "TARNWICK_BIN": str(PROGRAM),
               "PYTHONDONTWRITEBYTECODE": "1", "LANG": os.environ.get("LANG", "C.UTF-8")}
        result = subprocess.run(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "/usr/bin/python3", "-m",
             "unittest", "-v", "test_safety.AutostartForTheUserWhoClicks"],
            cwd=os.path.dirname(os.path.abspath(__file__)), env=env, capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Ran 1 test", result.stderr)
        self.assertNotIn("skipped", result.stderr, "the test ran as nobody")


class IconFile(DesktopTestCase):
    desktop_options = {"tray": True}

    def test_a_fifo_named_cap_ico_does_not_block_start_up(self):
        app = App(self.desktop, icon=False)
        os.mkfifo(app.cwd / "cap.ico")
        app.start()  # waits for the help window
        self.addCleanup(app.stop)
        self.assertIn("cap.ico", app.log(), "no icon: said once on stderr")

    def test_the_icon_beside_the_executable_is_found_from_anywhere(self):
        folder = self.desktop.dir / "bin"
        folder.mkdir()
        shutil.copy2(PROGRAM, folder / "tarnwick")
        shutil.copy(ROOT / "cap.ico", folder / "cap.ico")
        app = App(self.desktop, icon=False)
        os.mkfifo(app.cwd / "cap.ico")  # skipped, not waited on
        app.start([str(folder / "tarnwick")])
        self.addCleanup(app.stop)
        wait_until(app.help_shown, timeout=15, message="the help window")
        icon = wait_until(app.tray_icon, message="the tray icon")
        x, y, w, h = app.geometry(icon)
        picture = self.desktop.grab(x, y, w, h)
        self.assertGreater(len(picture.getcolors(w * h)), 4, "the icon's picture, not a blank spot")
        self.assertNotIn("cap.ico", app.log())


if __name__ == "__main__":
    unittest.main()
