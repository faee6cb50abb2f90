"""The command line: --grab and --record without a window, --select and --quit
reaching the running instance, and every way of getting them wrong."""
import os
import pwd
import signal
import shutil
import socket
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import PROGRAM, App, Desktop, DesktopTestCase, gradient_fixture, stop_process, wait_until
from PIL import Image, ImageChops, ImageStat
from test_gif import giflib_frames, mismatches, pillow_frames, recording_file

REGION = (100, 120, 240, 160)
EXTENSIONS = [
    # extension, what Pillow calls the format, lossy
    (".bmp", "BMP", False), (".jpg", "JPEG", True), (".jpeg", "JPEG", True), (".png", "PNG", False),
    (".tif", "TIFF", True), (".tiff", "TIFF", True), (".tga", "TGA", False),
]


def kill_if_alive(pid):
    try:
        os.kill(int(pid), signal.SIGKILL)
    except ProcessLookupError:
        pass


def region_arg(region):
    return ",".join(map(str, region))


class CommandLineTestCase(DesktopTestCase):
    def setUp(self):
        super().setUp()
        self.fixture = gradient_fixture(self.desktop.width, self.desktop.height)
        self.desktop.show_fixture(self.fixture)

    def tarnwick(self, *args, env=None, timeout=30):
        environment = dict(self.desktop.env, **(env or {}))
        return subprocess.run([str(PROGRAM), *map(str, args)], env=environment, capture_output=True, text=True,
                              timeout=timeout, cwd=self.desktop.dir)

    def expected(self, region):
        x, y, w, h = region
        return self.fixture.crop((x, y, x + w, y + h))

    def assert_picture(self, picture, region, lossy):
        expected = self.expected(region)
        self.assertEqual(picture.size, expected.size)
        difference = ImageChops.difference(picture.convert("RGB"), expected)
        if lossy:
            self.assertLess(max(ImageStat.Stat(difference).mean), 16)
        else:
            self.assertIsNone(difference.getbbox(), "every pixel of the screen")


class Grab(CommandLineTestCase):
    def test_every_extension_gives_its_format_with_the_screens_pixels(self):
        for extension, pillow_format, lossy in EXTENSIONS:
            with self.subTest(extension):
                path = self.desktop.dir / f"shot{extension}"
                result = self.tarnwick("--grab", region_arg(REGION), "-o", path)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                with Image.open(path) as picture:
                    self.assertEqual(picture.format, pillow_format)
                    self.assert_picture(picture, REGION, lossy)

    def test_a_region_partly_off_the_screen_is_cut_to_it_and_the_message_says_so(self):
        path = self.desktop.dir / "corner.png"
        result = self.tarnwick("--grab", "1200,700,200,200", "-o", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("partly off the screen; capturing 1200,700,80,100", result.stderr)
        with Image.open(path) as picture:
            self.assert_picture(picture, (1200, 700, 80, 100), lossy=False)

    def test_the_clipboard_holds_the_screen_after_the_command_returned(self):
        result = self.tarnwick("--grab", region_arg(REGION), "--clipboard")
        self.assertEqual(result.returncode, 0, result.stderr)
        holder = self.desktop.run(["pgrep", "-f", "--", f"--grab {region_arg(REGION)} --clipboard"]).stdout.split()
        self.assertEqual(len(holder), 1, "one copy stays to serve the clipboard")
        self.addCleanup(kill_if_alive, holder[0])
        for target in ("image/png", "image/bmp"):
            with self.subTest(target):
                picture = self.desktop.clipboard_image(target)
                self.assertIsNotNone(picture, self.desktop.clipboard_targets())
                self.assert_picture(picture, REGION, lossy=False)
        # Another program copies: the copy that served the picture ends.
        self.desktop.put_text_on_clipboard("later")
        wait_until(lambda: not os.path.exists(f"/proc/{holder[0]}") or
                   open(f"/proc/{holder[0]}/stat").read().split()[2] == "Z", message="the clipboard copy to end")

    def test_an_unwritable_target_exits_1_naming_it_and_keeps_the_old_file(self):
        old = self.desktop.dir / "old.png"
        Image.new("RGB", (3, 3), "red").save(old)
        before = old.read_bytes()
        blocker = self.desktop.dir / "a-file"
        blocker.write_text("not a folder")
        for target in (blocker / "shot.png", self.desktop.dir / "missing" / "shot.png"):
            with self.subTest(str(target)):
                result = self.tarnwick("--grab", region_arg(REGION), "-o", target)
                self.assertEqual(result.returncode, 1)
                self.assertIn(str(target.name), result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
        # The positive case in the same run: the old file is replaced only by a whole one.
        result = self.tarnwick("--grab", region_arg(REGION), "-o", old)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotEqual(old.read_bytes(), before)
        with Image.open(old) as picture:
            self.assert_picture(picture, REGION, lossy=False)

    @unittest.skipUnless(os.geteuid() == 0, "another user's link needs root to make")
    def test_a_link_another_user_planted_in_a_shared_folder_is_not_followed(self):
        # A folder like /tmp: sticky, anyone may write; nobody reaches it.
        shared = Path(tempfile.mkdtemp(prefix="tarnwick-shared-"))
        self.addCleanup(shutil.rmtree, shared, True)
        os.chmod(shared, 0o1777)
        mine = self.desktop.dir / "mine"
        mine.mkdir()
        victim = mine / "bashrc"

        def plant(name, points_to):
            # As nobody, the way another user of the machine would.
            subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "ln", "-s",
                            str(points_to), str(shared / name)], check=True)
            self.assertEqual((shared / name).lstat().st_uid, pwd.getpwnam("nobody").pw_uid)

        plant("shot.png", victim)
        plant("clip.gif", victim)
        plant("new.png", mine / "created.png")  # dangling: would create a file of ours
        for name, argv in (("shot.png", ["--grab", "0,0,20,20"]), ("new.png", ["--grab", "0,0,20,20"]),
                           ("clip.gif", ["--record", region_arg(REGION), "--seconds", "1"])):
            with self.subTest(name):
                victim.write_text("export PATH\n")
                result = self.tarnwick(*argv, "-o", shared / name)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f'refused to follow "{shared / name}", a link another user left in a shared folder',
                              result.stderr)
                self.assertEqual(victim.read_text(), "export PATH\n")
                self.assertFalse((mine / "created.png").exists())
        # The positive control: the user's own link in the same folder is followed.
        os.symlink(victim, shared / "own.png")
        result = self.tarnwick("--grab", region_arg(REGION), "-o", shared / "own.png")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue((shared / "own.png").is_symlink())
        with Image.open(victim) as picture:
            self.assert_picture(picture, REGION, lossy=False)

    def test_the_clipboard_copy_holds_none_of_the_callers_files_or_folder(self):
        folder = self.desktop.dir / "caller"
        folder.mkdir()
        held = open(folder / "held.txt", "w")
        self.addCleanup(held.close)
        os.set_inheritable(held.fileno(), True)
        environment = dict(self.desktop.env)
        result = subprocess.run([str(PROGRAM), "--grab", region_arg(REGION), "--clipboard"], env=environment,
                                capture_output=True, text=True, timeout=30, cwd=folder, pass_fds=(held.fileno(),))
        self.assertEqual(result.returncode, 0, result.stderr)
        # Other tests' copies may run beside this one: only this desktop's counts.
        display = f"DISPLAY={self.desktop.env['DISPLAY']}".encode()
        holder = [pid for pid in self.desktop.run(["pgrep", "-f", "--", f"--grab {region_arg(REGION)} --clipboard"])
                  .stdout.split() if display in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")]
        self.assertEqual(len(holder), 1)
        self.addCleanup(kill_if_alive, holder[0])
        self.assertIsNotNone(self.desktop.clipboard_image("image/png"), "the copy serves the clipboard")
        opened = [os.readlink(f"/proc/{holder[0]}/fd/{fd}") for fd in os.listdir(f"/proc/{holder[0]}/fd")]
        # The positive control: a program started the same way does get the file.
        control = subprocess.run(["readlink", f"/proc/self/fd/{held.fileno()}"], capture_output=True, text=True,
                                 cwd=folder, pass_fds=(held.fileno(),))
        self.assertEqual(control.stdout.strip(), str(folder / "held.txt"))
        self.assertNotIn(str(folder / "held.txt"), opened)
        self.assertEqual(os.readlink(f"/proc/{holder[0]}/cwd"), "/")

    @unittest.skipUnless(os.geteuid() == 0, "mounting the small disk needs root")
    def test_a_full_disk_exits_1_and_leaves_the_old_file_byte_for_byte(self):
        disk = self.desktop.dir / "small"
        disk.mkdir()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tarnwick-e2e", str(disk)], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", str(disk)])
        old = disk / "shot.bmp"
        old.write_bytes(b"BM old picture")
        result = self.tarnwick("--grab", "0,0,1280,800", "-o", old)
        self.assertEqual(result.returncode, 1)
        self.assertIn("shot.bmp", result.stderr)
        self.assertIn("No space left on device", result.stderr)
        self.assertEqual(old.read_bytes(), b"BM old picture")
        self.assertEqual(sorted(p.name for p in disk.iterdir()), ["shot.bmp"], "no temporary file is left")

    def test_bad_usage_exits_2_with_the_usage(self):
        cases = [
            ["--bogus"],
            ["--grab", "1,2,0,4", "-o", "a.png"],
            ["--grab", "1,2,3", "-o", "a.png"],
            ["--grab", "1,2,3,4", "-o", "a.webp"],
            ["--grab", "1,2,3,4"],
            ["--grab", "5000,5000,10,10", "-o", "a.png"],  # wholly off the screen
            ["--record", "1,2,3,4", "-o", "a.png"],
            ["--record", "1,2,3,4", "-o", "a.gif", "--seconds", "0"],
        ]
        for args in cases:
            with self.subTest(" ".join(args)):
                result = self.tarnwick(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("Usage: tarnwick", result.stderr)
                self.assertEqual(result.stdout, "")
        self.assertEqual(list(self.desktop.dir.glob("a.*")), [], "bad usage writes nothing")


    def test_without_a_session_bus_none_is_launched(self):
        # D-Bus autolaunch (dbus-launch) notes the bus it starts in
        # ~/.dbus/session-bus; the accessibility bus it brings lives in
        # $XDG_RUNTIME_DIR/at-spi.
        home = self.desktop.dir / "home-without-bus"
        runtime = self.desktop.dir / "runtime-without-bus"
        home.mkdir()
        runtime.mkdir(mode=0o700)
        env = {k: v for k, v in self.desktop.env.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update(HOME=str(home), XDG_RUNTIME_DIR=str(runtime))
        launched = home / ".dbus" / "session-bus"

        def stop_launched_buses():
            for note in launched.glob("*") if launched.exists() else []:
                for line in note.read_text().splitlines():
                    if line.startswith("DBUS_SESSION_BUS_PID="):
                        kill_if_alive(line.split("=", 1)[1])
                note.unlink()
        self.addCleanup(stop_launched_buses)
        for args in (["--grab", region_arg(REGION), "-o", self.desktop.dir / "nobus.png"],
                     ["--grab", region_arg(REGION), "--clipboard"],
                     ["--record", region_arg(REGION), "-o", self.desktop.dir / "nobus.gif", "--seconds", "1"]):
            with self.subTest(args[0] + (" --clipboard" if "--clipboard" in args else "")):
                result = subprocess.run([str(PROGRAM), *map(str, args)], env=env, capture_output=True, text=True,
                                        timeout=60, cwd=self.desktop.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                self.assertFalse(launched.exists(), "a session bus was launched")
                self.assertFalse((runtime / "at-spi").exists(), "an accessibility bus was started")
        with Image.open(self.desktop.dir / "nobus.png") as picture:
            self.assert_picture(picture, REGION, lossy=False)
        # The control, last (the bus it launches would be found by the next
        # client): a GLib client in the same place launches one.
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetId"], env=env,
                       capture_output=True, timeout=30)
        self.assertTrue(launched.exists() and any(launched.iterdir()), "the control client launched no bus")


class Record(CommandLineTestCase):
    def test_two_seconds_give_a_gif_of_the_region_with_the_pointer_drawn_in(self):
        x, y, w, h = REGION
        pointer = (60, 50)
        self.desktop.xdotool("mousemove", x + pointer[0], y + pointer[1])
        path = self.desktop.dir / "two.gif"
        result = self.tarnwick("--record", region_arg(REGION), "-o", path, "--seconds", 2)
        self.assertEqual(result.returncode, 0, result.stderr)
        data = path.read_bytes()
        self.assertEqual(data[:6], b"GIF89a")
        self.assertEqual(data[-1:], b";")
        frames = pillow_frames(path)
        self.assertEqual(giflib_frames(path), frames)
        self.assertTrue(20 <= frames <= 27, f"{frames} frames in 2 s of 80 ms ticks")
        self.assertIsNone(recording_file(path))
        with Image.open(path) as gif:
            self.assertEqual(gif.size, (w, h))
            first = gif.convert("RGB")
        wrong = mismatches(first, self.expected(REGION))
        self.assertGreater(len(wrong), 10, "the pointer is drawn in")
        xs, ys = [p[0] for p in wrong], [p[1] for p in wrong]
        self.assertLessEqual(max(xs) - min(xs), 64)
        self.assertTrue(min(xs) - 3 <= pointer[0] <= max(xs) + 3 and min(ys) - 3 <= pointer[1] <= max(ys) + 3)

    def test_ctrl_c_ends_a_recording_with_a_whole_file(self):
        path = self.desktop.dir / "stopped.gif"
        process = subprocess.Popen([str(PROGRAM), "--record", region_arg(REGION), "-o", str(path)],
                                   env=self.desktop.env, stderr=subprocess.PIPE, text=True)
        self.addCleanup(stop_process, process)
        first = wait_until(lambda: recording_file(path) and recording_file(path).stat().st_size,
                           message="the first frame to be written")
        wait_until(lambda: recording_file(path).stat().st_size > 3 * first, message="more frames to be written")
        self.assertFalse(path.exists(), "the file takes its name when the recording ends")
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(20), 0, process.stderr.read())
        self.assertEqual(path.read_bytes()[-1:], b";")
        self.assertGreater(giflib_frames(path), 1)
        self.assertIsNone(recording_file(path))


class RunningInstance(CommandLineTestCase):
    def overlay_opened(self, app):
        # A positive answer from the same program first: the help window.
        wait_until(app.help_shown, message="the help window")
        return app.overlay_geometry() is not None

    def test_select_opens_the_running_instances_overlay(self):
        app = self.start_app()
        self.assertFalse(self.overlay_opened(app))
        result = self.tarnwick("--select")
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(app.overlay_geometry, message="the overlay")
        wait_until(app.control_shown, message="the control window")
        self.assertTrue(app.alive())

    def test_select_starts_an_instance_when_none_runs(self):
        self.held = self.desktop.dir / "held.txt"
        held = open(self.held, "w")
        self.addCleanup(held.close)
        environment = dict(self.desktop.env)
        result = subprocess.run([str(PROGRAM), "--select"], env=environment, capture_output=True, text=True,
                                timeout=40, cwd=self.desktop.dir, pass_fds=(held.fileno(),))
        self.assertEqual(result.returncode, 0, result.stderr)
        # Other tests' programs may run beside this one: only this desktop's counts.
        display = f"DISPLAY={self.desktop.env['DISPLAY']}".encode()
        pids = [pid for pid in self.desktop.run(["pgrep", "-x", "-f", str(PROGRAM)]).stdout.split()
                if display in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")]
        self.assertEqual(len(pids), 1)
        self.addCleanup(kill_if_alive, pids[0])
        app = App(self.desktop)
        app.process = type("Started", (), {"pid": int(pids[0])})()
        wait_until(app.overlay_geometry, message="the new instance's overlay")
        # It holds nothing of the caller's: no descriptor above 2 it did not open, not its folder.
        self.assertEqual(os.readlink(f"/proc/{pids[0]}/cwd"), "/")
        self.assertNotIn(str(self.held), [os.readlink(f"/proc/{pids[0]}/fd/{fd}")
                                          for fd in os.listdir(f"/proc/{pids[0]}/fd")])
        self.assertEqual(self.tarnwick("--quit").returncode, 0)
        wait_until(lambda: not os.path.exists(f"/proc/{pids[0]}"), message="the instance to end")

    def channel(self):
        """The running instance's socket."""
        sockets = list(Path(self.desktop.env["XDG_RUNTIME_DIR"]).glob("*.sock"))
        self.assertEqual(len(sockets), 1, sockets)
        return str(sockets[0])

    def idle_senders(self, count=None):
        """Connections that send half a line and wait: count of them, or as many
        as the listen queue takes."""
        senders = []
        while count is None or len(senders) < count:
            sender = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(sender.close)
            sender.setblocking(False)
            try:
                sender.connect(self.channel())
            except BlockingIOError:
                break  # the queue is full
            sender.send(b"sel")
            senders.append(sender)
            if count is None and len(senders) > 64:
                self.fail("the listen queue never filled")
        return senders

    def test_a_stopped_instance_cannot_hold_quit_or_select(self):
        app = self.start_app()
        wait_until(app.help_shown, message="the help window")
        os.kill(app.process.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, app.process.pid, signal.SIGCONT)
        self.idle_senders()  # and its queue full, so that even connecting would wait
        for verb in ("--quit", "--select"):
            with self.subTest(verb):
                result = self.tarnwick(verb, timeout=30)
                self.assertEqual(result.returncode, 1)
                self.assertIn("in time", result.stderr)
        # The positive control: going on, the instance answers again once the idle ones are dropped.
        os.kill(app.process.pid, signal.SIGCONT)
        result = self.tarnwick("--select", timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(app.overlay_geometry, message="the overlay")

    def test_eight_idle_senders_do_not_keep_select_out(self):
        app = self.start_app()
        self.assertFalse(self.overlay_opened(app))
        senders = self.idle_senders(8)
        result = self.tarnwick("--select", timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(app.overlay_geometry, message="the overlay")
        # The idle ones were dropped without an answer.
        for sender in senders:
            sender.setblocking(True)
            sender.settimeout(10)
            self.assertEqual(sender.recv(16), b"")
        self.assertIn("no whole line in time", app.log())
        self.assertTrue(app.alive())

    def test_quit_without_an_instance_exits_1(self):
        result = self.tarnwick("--quit")
        self.assertEqual(result.returncode, 1)
        self.assertIn("no instance runs", result.stderr)

    def test_quit_mid_recording_leaves_a_whole_gif_and_ends_the_instance(self):
        app = self.start_app()
        app.open_control_window(aside=(900, 600))
        self.desktop.drag((100, 100), (300, 260))
        app.choose_mode("Gif")
        app.click("push button", "Start")
        path = self.desktop.dir / "quit.gif"
        app.save_as(path)
        wait_until(lambda: recording_file(path) and recording_file(path).stat().st_size > 2000,
                   message="frames to be written")
        result = self.tarnwick("--quit")
        self.assertEqual(result.returncode, 0, result.stderr)
        # --quit returns once the instance has ended.
        self.assertEqual(app.process.wait(5), 0)
        self.assertEqual(path.read_bytes()[-1:], b";")
        self.assertGreater(giflib_frames(path), 1)
        self.assertIsNone(recording_file(path))

    def test_a_second_start_without_a_tray_brings_the_help_window_back(self):
        app = self.start_app()
        app.open_control_window()
        wait_until(app.help_hidden, message="the hot key to hide the help window")
        result = subprocess.run([str(PROGRAM)], env=app.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 255)
        self.assertEqual(result.stderr, "tarnwick: already running on this display\n")
        wait_until(app.help_shown, message="the help window to come back")

    def test_another_user_or_display_cannot_reach_the_instance(self):
        app = self.start_app()
        # Another display: its --select starts that display's own instance.
        with Desktop() as other:
            result = subprocess.run([str(PROGRAM), "--select"], env=other.env, capture_output=True, text=True,
                                    timeout=40)
            self.assertEqual(result.returncode, 0, result.stderr)
            result = subprocess.run([str(PROGRAM), "--quit"], env=other.env, capture_output=True, text=True,
                                    timeout=40)
            self.assertEqual(result.returncode, 0, "the other display had an instance of its own: " + result.stderr)
        if os.geteuid() == 0:
            # Another user on this display, with a home of its own.
            nobody = pwd.getpwnam("nobody")
            home = self.desktop.dir / "nobody-home"
            home.mkdir()
            os.chown(home, nobody.pw_uid, nobody.pw_gid)
            env = dict(self.desktop.env, HOME=str(home))
            env.pop("XDG_RUNTIME_DIR", None)
            result = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                     str(PROGRAM), "--quit"], env=env, capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 1, "another user finds no instance of its own")
            self.assertIn("no instance runs", result.stderr)
            self.assertTrue(app.alive())
        self.assertFalse(self.overlay_opened(app), "nothing reached this display's instance")
        # The positive control: this user on this display does reach it.
        self.assertEqual(self.tarnwick("--select").returncode, 0)
        wait_until(app.overlay_geometry, message="the overlay")


if __name__ == "__main__":
    unittest.main()
