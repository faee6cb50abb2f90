"""tarnwick.exe end to end under Wine 8, in Xvfb with openbox and trayer: start-up
and the single instance, the window sizes, the autostart value, the hot key, a
drag, the clipboard, the five image formats, a GIF recording (from the control
window and from the command line, with the cursor), WebM and WebP recordings
(from the save dialog's filter and the command line; MP4 only where Windows has
an H.264 encoder), Quit from the tray menu and
during a recording, and the installer and uninstaller (also while the program
runs). No test may see a toolkit alert: every test watches for one the whole
time. Wine's differences from Windows that a test tolerates are named where it
does."""
import io
import math
import struct
import subprocess
import sys
import time
import unittest
from pathlib import Path

from PIL import Image, ImageChops, ImageSequence, ImageStat

from harness import Desktop, check_no_assertion, differing_pixels, gradient_fixture, stop_process, wait_until
from wine import EXE, INSTALLER, WINPROBE, AlertWatch, WineApp, WinePrefix

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import recording_probe  # noqa: E402
import test_video  # noqa: E402  (its photo-like fixture; the module, so that its tests do not run here)

HELP_TEXT = ('Press   "Alt+Shift+A"  to select region ,\n'
             'then click buttons"start" and "done" to  \n'
             'start/stop capture')

PREFIX = None


def setUpModule():
    global PREFIX
    if not EXE.exists() or not WINPROBE.exists():
        raise unittest.SkipTest(f"{EXE} or {WINPROBE} not built (make windows)")
    PREFIX = WinePrefix()


def tearDownModule():
    if PREFIX:
        PREFIX.remove()


WS_SYSMENU = 0x00080000


class WineTestCase(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(tray=True)
        self.addCleanup(self.desktop.stop)
        self.desktop.start()
        # Ends the prefix's processes between tests: each starts the way a login does.
        self.addCleanup(lambda: subprocess.run(["wineserver", "-k"], env=PREFIX.env, timeout=60))
        # No toolkit alert, ever, while a test runs (AlertShown shows that one would be seen).
        self.alerts = AlertWatch(self.desktop, PREFIX).start()
        self.addCleanup(self.no_alert_was_shown)

    def no_alert_was_shown(self):
        seen = self.alerts.stop()
        self.assertEqual([(w["exe"], w["text"]) for w in seen.values()], [], "toolkit alerts were shown")

    def start_app(self):
        app = WineApp(self.desktop, PREFIX)
        self.addCleanup(app.stop)
        app.start()
        return app


class StartUp(WineTestCase):
    def test_help_window_tray_icon_and_a_second_start(self):
        app = self.start_app()
        help_window = app.help_window()
        texts = [c["text"] for c in help_window["children"]]
        # Windows controls keep the line feeds; Wine's static control shows them as breaks.
        self.assertIn(HELP_TEXT, [t.replace("\r\n", "\n") for t in texts])
        box = app.child(help_window, "Run on Windows startup", "Button")
        self.assertIsNotNone(box, texts)
        self.assertEqual(box["checked"], 1, "the box starts checked")
        self.assertTrue(any(t == "Click this to buy" for t in texts), texts)
        # The help window's size is the whole window's, as the toolkit counts it on Windows.
        left, top, right, bottom = help_window["rect"]
        self.assertEqual((right - left, bottom - top), (275, 142))
        self.assertTrue(help_window["style"] & WS_SYSMENU, "the help window has its system menu and close box")
        self.assertIsNone(app.control_window(), "the control window is hidden at start")
        self.assertIsNone(app.overlay())
        wait_until(lambda: self.desktop.tray_icons(), timeout=30, message="the icon embedded in trayer")

        # A second start in the same logon ends at once with -1 (255), before any window.
        before = len(app.windows())
        second = app.run(["wine", str(app.exe)], timeout=60)
        self.assertEqual(second.returncode, 255, second.stdout + second.stderr)
        self.assertEqual(len(app.windows()), before)
        self.assertIsNotNone(app.help_window(), "the first instance runs on")


class AlertShown(WineTestCase):
    def test_an_alert_on_the_screen_is_seen(self):
        # Positive control of every test's watch: a message box as wxMSW shows
        # its assertions, from another program.
        self.assertEqual(self.alerts.look(), {}, "none before")
        app = WineApp(self.desktop, PREFIX)
        shown = self.desktop.spawn(["wine", str(WINPROBE), "alert", "wxWidgets Debug Alert", "assert failed"],
                                   env=app.env)
        self.addCleanup(stop_process, shown)
        seen = wait_until(self.alerts.look, timeout=60, message="the watch to see the alert")
        self.assertEqual([w["text"] for w in seen.values()], ["wxWidgets Debug Alert"])
        stop_process(shown)
        self.alerts.alerts.clear()


class TrayMenu(WineTestCase):
    def open_tray_menu(self, app):
        wait_until(lambda: self.desktop.tray_icons(), timeout=30, message="the icon in the tray")
        # Wine's tray in trayer passes no xdotool press on to the icon's owner
        # here: the icon's window gets what the shell sends it on a right press.
        # Only the icon's hidden window knows the message; the others ignore it.
        for window in app.windows():
            if not window["visible"] and window["class"] == "wxWindowNR" and window["text"] == "":
                app.run(["wine", str(WINPROBE), "trayclick", str(window["hwnd"]), "right"])
        return wait_until(lambda: next((m for m in app.shown() if m["class"] == "#32768"), None), timeout=30,
                          message="the tray menu")

    def quit_from_the_tray(self, app):
        menu = self.open_tray_menu(app)
        # Two items: "Smaller GIF files", then "Quit" in the lower half.
        left, top, right, bottom = menu["rect"]
        self.desktop.click_at((left + right) // 2, top + (bottom - top) * 3 // 4)

    def test_quit_from_the_tray_menu_ends_the_program_and_it_starts_again(self):
        app = self.start_app()
        self.quit_from_the_tray(app)
        status = wait_until(lambda: app.process.poll() is not None and [app.process.returncode], timeout=60,
                            message="the program to end after Quit")
        self.assertEqual(status, [0], app.log())
        self.assertEqual(app.windows(), [], "no window left behind")
        self.assertEqual(app.run(["wine", str(app.exe), "--quit"]).returncode, 1, "no instance runs any more")

        # A new start is the only instance, and its own Quit works the same way.
        again = self.start_app()
        self.assertNotIn("already running", again.log())
        self.quit_from_the_tray(again)
        wait_until(lambda: again.process.poll() is not None, timeout=60, message="the second start to end")
        self.assertEqual(again.process.returncode, 0, again.log())


    def test_quit_from_the_command_line_while_the_tray_menu_is_open(self):
        # The quit arrives inside the menu's own loop (as from an uninstaller
        # or a logout): the menu closes and the program ends cleanly.
        app = self.start_app()
        self.open_tray_menu(app)
        result = app.run(["wine", str(app.exe), "--quit"], timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        status = wait_until(lambda: app.process.poll() is not None and [app.process.returncode], timeout=60,
                            message="the program to end after --quit")
        self.assertEqual(status, [0], app.log())
        check_no_assertion(app.log(), "tarnwick.exe")
        self.assertEqual(app.windows(), [], "no window left behind")


class Autostart(WineTestCase):
    def test_the_box_deletes_and_writes_the_run_value(self):
        # An entry from before: the first click (unchecking) removes it.
        app = WineApp(self.desktop, PREFIX)
        self.addCleanup(app.stop)
        self.addCleanup(lambda: app.run(["wine", "reg", "delete", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run",
                                         "/v", "Tarnwick", "/f"]))
        app.run(["wine", "reg", "add", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run", "/v", "Tarnwick",
                 "/d", "C:\\old.exe", "/f"])
        self.assertEqual(app.reg_query(), "C:\\old.exe", "positive control: reg query reads the value")
        app.start()
        box = lambda: app.child(app.help_window(), "Run on Windows startup", "Button")

        app.click(box())
        wait_until(lambda: box()["checked"] == 0, message="the box unchecked")
        wait_until(lambda: app.reg_query() is None, message="the value deleted")

        app.click(box())
        wait_until(lambda: box()["checked"] == 1, message="the box checked")
        # The quoted path of the running exe, so a path with spaces cannot start another program.
        expected = '"' + PREFIX.windows_path(app.exe) + '"'
        wait_until(lambda: app.reg_query() == expected, message=f"the value {expected}")
        self.assertIsNone(app.reg_query(r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"),
                          "one entry only, the machine's")

        app.click(box())
        wait_until(lambda: app.reg_query() is None, message="the value deleted again")


class Installer(WineTestCase):
    def test_silent_install_start_and_uninstall(self):
        # Built before this test by `make windows-test`: a missing one is a failure.
        self.assertTrue(INSTALLER.is_file(), f"{INSTALLER} not built (make windows-installer)")
        app = WineApp(self.desktop, PREFIX)
        result = app.run(["wine", str(INSTALLER), "/S"], timeout=180)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        folder = PREFIX.drive_c() / "Program Files" / "Tarnwick"
        link = PREFIX.drive_c() / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Tarnwick.lnk"
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["cap.ico", "tarnwick.exe", "uninstall.exe"])
        self.assertEqual((folder / "tarnwick.exe").read_bytes(), EXE.read_bytes())
        self.assertTrue(link.is_file(), link)
        uninstall_key = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick"
        self.assertEqual(app.reg_query(uninstall_key, "DisplayName"), "Tarnwick")

        # The installed program starts (its icon from beside it) and writes its Run value.
        app.exe = folder / "tarnwick.exe"
        app.folder = folder
        app.start()
        box = lambda: app.child(app.help_window(), "Run on Windows startup", "Button")
        app.click(box())
        wait_until(lambda: box()["checked"] == 0, message="the box unchecked")
        app.click(box())
        wait_until(lambda: app.reg_query() == '"C:\\Program Files\\Tarnwick\\tarnwick.exe"',
                   message="the installed program's Run value")
        app.stop()
        subprocess.run(["wineserver", "-k"], env=PREFIX.env, timeout=60)

        # A setting the program keeps for the user, which the uninstaller removes too.
        app.run(["wine", "reg", "add", r"HKCU\Software\Tarnwick", "/v", "smaller-gif", "/t", "REG_DWORD", "/d", "1",
                 "/f"])
        self.assertEqual(app.run(["wine", "reg", "query", r"HKCU\Software\Tarnwick"]).returncode, 0,
                         "positive control: the settings key is there")
        # The uninstaller runs a copy of itself from the temporary folder and returns.
        result = app.run(["wine", str(folder / "uninstall.exe"), "/S"], timeout=180)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        wait_until(lambda: not folder.exists(), timeout=60, message="the program's folder removed")
        self.assertFalse(link.exists())
        self.assertIsNone(app.reg_query(), "the Run value removed")
        self.assertIsNone(app.reg_query(uninstall_key, "DisplayName"))
        self.assertNotEqual(app.run(["wine", "reg", "query", r"HKCU\Software\Tarnwick"]).returncode, 0,
                            "the settings removed")


class UninstallWhileRunning(WineTestCase):
    UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick"

    def install(self):
        self.assertTrue(INSTALLER.is_file(), f"{INSTALLER} not built (make windows-installer)")
        app = WineApp(self.desktop, PREFIX)
        result = app.run(["wine", str(INSTALLER), "/S"], timeout=180)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.folder = PREFIX.drive_c() / "Program Files" / "Tarnwick"
        app.exe = self.folder / "tarnwick.exe"
        app.folder = self.folder
        self.addCleanup(app.stop)
        return app

    def uninstall(self, app):
        # It runs a copy of itself from the temporary folder and returns at once.
        result = app.run(["wine", str(self.folder / "uninstall.exe"), "/S"], timeout=180)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])

    def test_the_uninstaller_quits_the_program_first(self):
        app = self.install()
        app.start()
        self.uninstall(app)
        wait_until(lambda: app.process.poll() is not None, timeout=120, message="the program to quit")
        self.assertEqual(app.process.returncode, 0, app.log())
        wait_until(lambda: not self.folder.exists(), timeout=60, message="the program's folder removed")
        self.assertIsNone(app.reg_query(self.UNINSTALL_KEY, "DisplayName"))

    def test_the_uninstaller_changes_nothing_while_an_instance_will_not_quit(self):
        app = self.install()
        # One that holds the single instance's mutex and answers no --quit.
        holder = self.desktop.spawn(["wine", str(WINPROBE), "hold", "capture", "600"], env=app.env,
                                    stdout=subprocess.PIPE)
        self.addCleanup(stop_process, holder)
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        self.uninstall(app)
        installed = ["cap.ico", "tarnwick.exe", "uninstall.exe"]
        # The uninstaller's copy gives up after --quit and about ten seconds more.
        time.sleep(25)
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), installed)
        self.assertEqual(app.reg_query(self.UNINSTALL_KEY, "DisplayName"), "Tarnwick", "still installed")
        # Positive control: once nothing runs, the same uninstaller removes it all.
        stop_process(holder)
        wait_until(lambda: holder.poll() is not None, message="the holder to end")
        self.uninstall(app)
        wait_until(lambda: not self.folder.exists(), timeout=60, message="the program's folder removed")
        self.assertIsNone(app.reg_query(self.UNINSTALL_KEY, "DisplayName"))


class CaptureTestCase(WineTestCase):
    """A gradient on the screen, the program started, a region selected."""

    REGION = (100, 120, 300, 200)  # x, y, width, height: clear of the control window in the middle

    def setUp(self):
        super().setUp()
        self.fixture = gradient_fixture(self.desktop.width, self.desktop.height)
        self.desktop.show_fixture(self.fixture)
        self.app = self.start_app()

    def focus_a_wine_window(self):
        # Wine delivers a RegisterHotKey key only while one of its own windows
        # has the focus (Windows delivers it whatever has the focus).
        help_window = self.app.help_window()
        self.app.probe("activate", help_window["hwnd"])
        left, top, right, bottom = help_window["client"]
        self.desktop.click_at((left + right) // 2, top + 3)

    def select(self, region=None):
        x, y, width, height = region or self.REGION
        self.focus_a_wine_window()
        self.desktop.press_hotkey()
        wait_until(self.app.overlay, timeout=30, message="the overlay after Alt+Shift+A")
        wait_until(self.app.control_window, message="the control window")
        self.assertIsNone(self.app.help_window(), "the hot key hides the help window")
        self.desktop.drag((x, y), (x + width, y + height))
        title = f"X:{x},Y:{y},Width:{width},Height:{height}"
        wait_until(lambda: self.app.control_window()["text"] == title, message=f"the title {title}")

    def region_of_fixture(self, region=None):
        x, y, width, height = region or self.REGION
        return self.fixture.crop((x, y, x + width, y + height))

    def press(self, label):
        control = self.app.control_window()
        self.app.click(self.app.child(control, label, "Button"))

    def choose_mode(self, index):
        combo = self.app.child(self.app.control_window(), cls="ComboBox")
        self.app.probe("choose", combo["hwnd"], index)
        wait_until(lambda: self.app.child(self.app.control_window(), cls="ComboBox")["selected"] == index,
                   message=f"mode {index}")


class Clipboard(CaptureTestCase):
    def test_hot_key_drag_and_the_bitmap_on_the_clipboard(self):
        self.select()
        control = self.app.control_window()
        left, top, right, bottom = control["rect"]
        self.assertEqual((right - left, bottom - top), (380, 73), "the whole control window")
        self.assertFalse(control["style"] & WS_SYSMENU, "no system menu, so no close box")
        overlay = self.app.overlay()
        # Over the whole screen (the virtual screen: here one monitor at 0,0).
        self.assertEqual(overlay["rect"], [0, 0, self.desktop.width, self.desktop.height])
        self.press("Start")
        # Wine offers the CF_DIB as image/bmp to X programs.
        image = wait_until(lambda: self.desktop.clipboard_image("image/bmp"), timeout=30,
                           message="a bitmap on the clipboard")
        expected = self.region_of_fixture()
        self.assertEqual(image.size, expected.size)
        self.assertEqual(differing_pixels(image, expected), 0, "the clipboard holds exactly the screen")
        self.press("Done")
        wait_until(lambda: self.app.control_window() is None, message="Done hides the control window")


FORMATS = [
    # filter index, extension the program adds, what Pillow calls it, lossy
    (0, ".bmp", "BMP", False),
    (1, ".jpeg", "JPEG", True),
    (2, ".png", "PNG", False),
    (3, ".tif", "TIFF", True),
    (4, ".tga", "TGA", False),
]


class SaveDialogTestCase(CaptureTestCase):
    def save_dialog(self):
        return next((w for w in self.app.shown() if w["class"] == "#32770" and w["text"] == "Choise a file"), None)

    def save_as(self, path, filter_index=None):
        """Answers the save dialog as a user does: the file type, the name, Save."""
        dialog = wait_until(self.save_dialog, timeout=30, message="the save dialog")
        if filter_index is not None:
            combo = next(c for c in dialog["children"] if c["class"] == "ComboBox" and c["visible"])
            self.app.probe("choose", combo["hwnd"], filter_index)
        name = next(c for c in dialog["children"] if c["class"] == "Edit" and c["visible"])
        self.app.probe("settext", name["hwnd"], PREFIX.windows_path(path))
        self.app.probe("click", next(c for c in dialog["children"] if c["text"] == "Save")["hwnd"])
        wait_until(lambda: self.save_dialog() is None, message="the save dialog to close")


class ImageFile(SaveDialogTestCase):
    def test_every_format_equal_to_the_screen(self):
        self.select()
        self.choose_mode(1)
        expected = self.region_of_fixture()
        for index, extension, pillow_format, lossy in FORMATS:
            with self.subTest(pillow_format):
                self.press("Start")
                target = PREFIX.drive_c() / f"shot {index} \u00e9t\u00e9"
                self.save_as(target, index)
                path = target.with_name(target.name + extension)
                wait_until(lambda: path.exists() and path.stat().st_size > 0, message=f"{path.name}")
                with Image.open(path) as picture:
                    self.assertEqual(picture.format, pillow_format)
                    self.assertEqual(picture.size, expected.size)
                    difference = ImageChops.difference(picture.convert("RGB"), expected)
                if lossy:
                    self.assertLess(max(ImageStat.Stat(difference).mean), 16)
                else:
                    self.assertIsNone(difference.getbbox(), "a lossless format keeps every pixel")
        self.press("Done")


class ImageThenGif(SaveDialogTestCase):
    def test_the_gif_dialog_after_a_png_and_a_tga(self):
        self.select()
        self.choose_mode(1)
        # The last filters of the image dialog; then the GIF dialog's own.
        for index, extension in ((2, ".png"), (4, ".tga")):
            self.press("Start")
            target = PREFIX.drive_c() / f"first{index}"
            self.save_as(target, index)
            wait_until(lambda: target.with_name(target.name + extension).exists(), message=extension)
        self.choose_mode(2)
        self.press("Start")
        dialog = wait_until(self.save_dialog, timeout=30, message="the GIF save dialog")
        combo = next(c for c in dialog["children"] if c["class"] == "ComboBox" and c["visible"])
        # GIF first, then the video formats this Windows can write (MP4 where it has an
        # H.264 encoder, which Wine has not).
        h264 = int(self.app.probe("h264").stdout.split()[0]) > 0
        self.assertEqual(combo["items"], ["GIF files (*.gif)", "WebM video (*.webm)"] +
                         (["MP4 video (*.mp4)"] if h264 else []) + ["WebP animation (*.webp)"])
        self.assertEqual(combo["selected"], 0, "the GIF dialog opens on its own filter")
        target = PREFIX.drive_c() / "after"
        self.save_as(target)
        time.sleep(1.5)
        self.press("Done")
        gif = target.with_name("after.gif")
        wait_until(gif.exists, timeout=30, message="the GIF")
        with Image.open(gif) as picture:
            self.assertEqual(picture.format, "GIF")
            self.assertEqual(picture.size, self.REGION[2:])


class Recording(SaveDialogTestCase):
    def record(self, target):
        self.select()
        self.choose_mode(2)
        self.press("Start")
        self.save_as(target)
        # The pointer goes into the region and moves there while it records.
        x, y, _, _ = self.REGION
        for i in range(15):
            self.desktop.xdotool("mousemove", x + 40 + i * 10, y + 60)
            time.sleep(0.2)
        self.desktop.xdotool("mousemove", self.desktop.width - 5, 5)
        time.sleep(0.5)

    def frames(self, path):
        with Image.open(path) as gif:
            self.assertEqual(gif.format, "GIF")
            return [f.convert("RGB") for f in ImageSequence.Iterator(gif)]

    def test_gif_of_the_region_with_the_cursor(self):
        target = PREFIX.drive_c() / "clip.gif"
        self.record(target)
        self.press("Done")
        wait_until(lambda: target.exists(), timeout=30, message="the GIF")
        frames = self.frames(target)
        self.assertGreater(len(frames), 15)  # about 3.5 s at 80 ms a frame; Wine's timers are coarse
        self.assertEqual(frames[0].size, self.REGION[2:])
        # The pointer is drawn in: frames differ from the last (pointer gone)
        # only around its path, 60 pixels below the region's top.
        moving = [f for f in frames if differing_pixels(f, frames[-1]) > 0]
        self.assertGreater(len(moving), 5)
        for frame in moving:
            left, top, right, bottom = ImageChops.difference(frame, frames[-1]).getbbox()
            self.assertGreaterEqual(top, 55)
            self.assertLessEqual(bottom, 60 + 40)

    def test_quit_from_the_command_line_mid_recording_leaves_a_whole_gif(self):
        target = PREFIX.drive_c() / "quit.gif"
        self.record(target)
        self.assertFalse(target.exists(), "positive control: nothing written before the end")
        # Through the channel to the running instance (a named pipe).
        result = self.app.run(["wine", str(self.app.exe), "--quit"], timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        wait_until(lambda: self.app.process.poll() is not None, timeout=30, message="the instance to end")
        frames = self.frames(target)
        self.assertGreater(len(frames), 10)
        # Once it has ended there is no instance to reach.
        again = self.app.run(["wine", str(self.app.exe), "--quit"], timeout=60)
        self.assertEqual(again.returncode, 1, again.stdout + again.stderr)


class CommandLine(CaptureTestCase):
    def test_select_reaches_the_running_instance(self):
        self.assertIsNone(self.app.overlay(), "positive control: no overlay before")
        result = self.app.run(["wine", str(self.app.exe), "--select"], timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        wait_until(self.app.overlay, timeout=30, message="the overlay after --select")

    def record_from_the_command_line(self, name):
        x, y, w, h = self.REGION
        target = PREFIX.drive_c() / name
        result = self.app.run(["wine", str(self.app.exe), "--record", f"{x},{y},{w},{h}", "-o",
                               PREFIX.windows_path(target), "--seconds", "2"], timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        check_no_assertion(result.stderr, "tarnwick.exe --record")
        with Image.open(target) as gif:
            frames = [f.convert("RGB") for f in ImageSequence.Iterator(gif)]
        self.assertGreater(len(frames), 3)
        return frames

    def test_record_draws_the_cursor_parked_in_the_region(self):
        x, y, w, h = self.REGION
        # The screen without the pointer, as the recording's palette shows it:
        # the pointer parked far outside the region, over no window of Wine's.
        self.desktop.move_pointer(self.desktop.width - 5, self.desktop.height - 5)
        without = self.record_from_the_command_line("without.gif")
        for frame in without:
            self.assertEqual(differing_pixels(frame, without[0]), 0, "nothing moves on the screen")
        # The pointer rests inside the region: every frame shows it there, and
        # differs from the screen without it around the pointer and nowhere else.
        pointer = (x + 120, y + 70)
        self.desktop.move_pointer(*pointer)
        near = (pointer[0] - x - 8, pointer[1] - y - 8, pointer[0] - x + 40, pointer[1] - y + 40)
        for frame in self.record_from_the_command_line("with.gif"):
            box = ImageChops.difference(frame, without[0]).getbbox()
            self.assertIsNotNone(box, "the cursor in every frame")
            self.assertTrue(box[0] >= near[0] and box[1] >= near[1] and box[2] <= near[2] and box[3] <= near[3],
                            f"a difference at {box}, away from the pointer at {pointer}")
            self.assertGreater(differing_pixels(frame, without[0]), 30, "more of the cursor than a dot")

    def test_grab_to_a_file_and_to_the_clipboard(self):
        x, y, w, h = self.REGION
        target = PREFIX.drive_c() / "grab.png"
        result = self.app.run(["wine", str(self.app.exe), "--grab", f"{x},{y},{w},{h}", "-o",
                               PREFIX.windows_path(target)], timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with Image.open(target) as picture:
            self.assertEqual(differing_pixels(picture.convert("RGB"), self.region_of_fixture()), 0)
        # The command returns and Windows keeps the picture on the clipboard.
        result = self.app.run(["wine", str(self.app.exe), "--grab", f"{x},{y},{w},{h}", "--clipboard"], timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        image = wait_until(lambda: self.desktop.clipboard_image("image/bmp"), timeout=30, message="the clipboard")
        self.assertEqual(differing_pixels(image, self.region_of_fixture()), 0)
        # Bad usage: status 2 and the reason on the console.
        bad = self.app.run(["wine", str(self.app.exe), "--grab", "1,2,3"], timeout=60)
        self.assertEqual(bad.returncode, 2)


class VideoRecording(SaveDialogTestCase):
    """WebM and WebP recordings (and MP4 where Windows has an H.264 encoder) from
    the command line, read back by Linux's ffprobe/ffmpeg and libwebp/Pillow."""

    def offered(self):
        """The extensions --record takes, as its refusal of a .png lists them."""
        result = self.app.run(["wine", str(self.app.exe), "--record", "0,0,8,8", "-o", "C:\\x.png"], timeout=60)
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        text = result.stdout + result.stderr
        self.assertIn(".gif", text, "the refusal names what --record takes")
        return text

    def record(self, name, seconds=2):
        x, y, w, h = self.REGION
        target = PREFIX.drive_c() / name
        began = time.monotonic()
        result = self.app.run(["wine", str(self.app.exe), "--record", f"{x},{y},{w},{h}", "-o",
                               PREFIX.windows_path(target), "--seconds", str(seconds)], timeout=180)
        passed = time.monotonic() - began
        check_no_assertion(result.stderr, "tarnwick.exe --record")
        return target, result, passed

    def test_webm_and_webp_of_the_region_and_mp4_only_where_windows_codes_h264(self):
        # A photo-like screen, as the Linux recordings' test has: the gradient's hard edges of
        # saturated colours lose their chroma to 4:2:0 (24 dB there, 38.6 dB in luma alone).
        self.fixture = test_video.photo_fixture(self.desktop.width, self.desktop.height, 1)
        self.desktop.show_fixture(self.fixture)
        # The pointer parked outside the region: the frames are the screen itself.
        self.desktop.move_pointer(self.desktop.width - 5, self.desktop.height - 5)
        # Wine 8 has no H.264 encoder: MP4 is then neither taken nor listed, while WebM
        # and WebP are (the positive control, in the same run).
        encoders = self.app.probe("h264")
        self.assertEqual(encoders.returncode, 0, encoders.stdout + encoders.stderr)
        h264 = int(encoders.stdout.split()[0]) > 0
        offered = self.offered()
        self.assertIn(".webm", offered)
        self.assertIn(".webp", offered)
        self.assertEqual(".mp4" in offered, h264, offered)
        formats = [(".webm", "vp9"), (".webp", "webp")]
        if h264:
            formats.append((".mp4", "h264"))
        else:
            target, result, _ = self.record("refused.mp4")
            self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
            self.assertFalse(target.exists())

        x, y, w, h = self.REGION
        screen = self.region_of_fixture().tobytes()
        for ext, codec in formats:
            with self.subTest(ext):
                target, result, passed = self.record(f"clip{ext}")
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                probe = recording_probe.probe_webp if ext == ".webp" else recording_probe.probe_video
                info, frames = probe(str(target))
                self.assertEqual(info["codec"], codec)
                self.assertEqual((info["width"], info["height"]), (w, h))
                self.assertEqual(info["decoder_errors"], "")
                # Two seconds of ticks: at least most of them, never more than the time that passed.
                self.assertGreaterEqual(info["duration_ms"], 1500, info)
                self.assertLessEqual(info["duration_ms"], passed * 1000, info)
                self.assertEqual(len(frames), info["frames"])
                self.assertGreaterEqual(info["frames"], 1)
                self.assertLessEqual(info["frames"], info["duration_ms"] // 80 + 1, info)
                self.assertAlmostEqual(sum(info["durations_ms"]), info["duration_ms"], delta=2)
                # The still screen, in full colour: the last frame against the screen.
                self.assertGreaterEqual(psnr(frames[-1], screen), 35, info)
                # The comparison's positive control: another picture is far from it.
                self.assertLess(psnr(frames[-1], bytes(255 - b for b in screen)), 20)


    def test_the_webm_filter_of_the_gif_dialog_gives_a_webm(self):
        # The filter chosen for a name without an extension: a WebM of that name.
        self.select()
        self.choose_mode(2)
        self.press("Start")
        target = PREFIX.drive_c() / "from the dialog"
        self.save_as(target, 1)
        time.sleep(1.5)
        self.press("Done")
        webm = target.with_name(target.name + ".webm")
        wait_until(webm.exists, timeout=30, message="the WebM")
        self.assertFalse(target.with_name(target.name + ".gif").exists())
        info, frames = recording_probe.probe_video(str(webm))
        self.assertEqual((info["codec"], info["width"], info["height"]), ("vp9", *self.REGION[2:]), info)
        self.assertGreaterEqual(info["duration_ms"], 1000, info)
        self.assertEqual(info["decoder_errors"], "")
        self.assertEqual(len(frames), info["frames"])


def psnr(a, b):
    total = sum((p - q) * (p - q) for p, q in zip(a, b))
    return 99.0 if total == 0 else 10 * math.log10(255 * 255 * len(a) / total)
