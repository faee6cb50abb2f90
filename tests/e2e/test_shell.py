"""The shell as a user meets it: the tray icon and its menu, the help window,
the autostart entry, and Quit."""
import os
import time
import unittest
from pathlib import Path

from PIL import Image, ImageSequence

from harness import PROGRAM, DesktopTestCase, wait_until


def running(program):
    """Whether a process runs program (a path) as its command or its script."""
    wanted = str(program).encode()
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                if wanted in (entry / "cmdline").read_bytes().split(b"\0"):
                    return True
            except OSError:
                continue
    return False

HELP_TEXT = ('Press   "Alt+Shift+A"  to select region ,\n'
             'then click buttons"start" and "done" to  \n'
             'start/stop capture')


class ShellTestCase(DesktopTestCase):
    desktop_options = {"tray": True}

    def checkbox(self, app):
        return wait_until(lambda: app.widget("check box", "Run on startup"), message="the startup box")

    def close_help(self, app):
        """Closes the help window the way the window manager does (Alt+F4)."""
        wid = wait_until(lambda: next(iter(app.x_windows()), None), message="the help window's X window")
        self.desktop.xdotool("windowactivate", "--sync", wid)
        self.desktop.xdotool("key", "alt+F4")
        wait_until(app.help_hidden, message="the help window to hide")

    def quit_item(self, app):
        return app.widget("menu item", "Quit")

    def open_menu(self, app):
        app.click_tray(3)
        return wait_until(lambda: self.quit_item(app), message="the tray menu")

    def choose_quit(self, app):
        item = self.open_menu(app)
        self.desktop.click_at(item["x"] + item["width"] // 2, item["y"] + item["height"] // 2)
        status = wait_until(lambda: app.process.poll() is not None, timeout=10, message="the process to end")
        self.assertTrue(status)
        return app.process.returncode


class StartUp(ShellTestCase):
    def test_the_tray_icon_and_the_help_window_show_and_nothing_else(self):
        app = self.start_app()
        wait_until(app.tray_icon, message="the icon in the tray")
        self.assertEqual(len(self.desktop.tray_icons()), 1)
        self.assertEqual(len(app.x_windows()), 1, "only the help window is mapped")
        wait_until(app.control_hidden, message="no control window")

        label = app.widget("label", HELP_TEXT)
        self.assertIsNotNone(label, [w["name"] for w in app.widgets() if w["role"] == "label"])
        self.assertTrue(self.checkbox(app)["checked"], "the box starts checked")
        self.assertIsNotNone(app.widget("push button", "Click this to buy"))

        # Fixed size: the window manager is told the same minimum and maximum.
        wid = app.x_windows()[0]
        hints = self.desktop.run(["xprop", "-id", wid, "WM_NORMAL_HINTS"]).stdout
        minimum = hints.split("minimum size:")[1].split("\n")[0].strip()
        maximum = hints.split("maximum size:")[1].split("\n")[0].strip()
        self.assertEqual(minimum, maximum)
        self.assertIn("_NET_WM_STATE_ABOVE", self.desktop.run(["xprop", "-id", wid, "_NET_WM_STATE"]).stdout)
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", self.desktop.run(["xprop", "-id", wid, "_NET_WM_STATE"]).stdout)

    def test_the_tooltip_shows_when_the_pointer_rests_on_the_icon(self):
        # GTK exposes neither the tray icon nor its tooltip over the accessibility
        # bus, and X carries no text for it: what is checked is that hovering maps
        # a window of the process (the tooltip) next to the icon, and nothing else.
        app = self.start_app()
        icon = wait_until(app.tray_icon, message="the icon in the tray")
        x, y, w, h = app.geometry(icon)
        before = set(self.desktop.xdotool("search", "--onlyvisible", "--pid", app.pid).split())
        self.desktop.xdotool("mousemove", x + w // 2, y + h // 2)
        tip = wait_until(lambda: set(self.desktop.xdotool("search", "--onlyvisible", "--pid", app.pid).split()) - before,
                         message="the tooltip")
        tx, ty, tw, th = app.geometry(next(iter(tip)))
        self.assertLess(abs(ty - (y + h)), 40, "the tooltip sits by the icon")
        self.assertTrue(app.alive())

    def test_without_cap_ico_the_program_runs_with_empty_icons(self):
        app = self.start_app(icon=False)
        self.assertFalse((app.cwd / "cap.ico").exists())
        wait_until(app.tray_icon, message="the icon in the tray")
        self.assertEqual(len(app.x_windows()), 1, "no message box, only the help window")
        app.open_control_window(aside=None)
        self.assertIn("cap.ico", app.log(), "the failure goes to the log on stderr")


class HelpWindow(ShellTestCase):
    def test_closing_hides_it_and_a_left_press_on_the_icon_shows_it_as_it_was(self):
        app = self.start_app()
        (self.desktop.dir / "autostart").mkdir()
        app.click("check box", "Run on startup")
        wait_until(lambda: not self.checkbox(app)["checked"], message="the box to uncheck")

        self.close_help(app)
        self.assertTrue(app.alive())
        self.assertEqual(app.x_windows(), [])

        app.click_tray(1)
        wait_until(app.help_shown, message="the help window again")
        self.assertFalse(self.checkbox(app)["checked"], "the box as the user left it")
        before = app.visible_geometries()

        app.click_tray(1)  # returns once the program has read the press
        self.assertEqual(app.visible_geometries(), before, "a second press changes nothing")
        self.assertEqual(len(app.x_windows()), 1)
        wait_until(app.control_hidden, message="no control window")

    def test_the_link_opens_the_browser_once(self):
        # Both ways the toolkit may start a browser end in the same logging script:
        # GIO's handler for https, and xdg-open on the PATH.
        fake = self.desktop.dir / "browser"
        (fake / "bin").mkdir(parents=True)
        (fake / "applications").mkdir()
        opened = self.desktop.dir / "opened.txt"
        script = fake / "bin" / "xdg-open"
        script.write_text(f'#!/bin/sh\necho "$1" >> {opened}\n')
        script.chmod(0o755)
        (fake / "applications" / "fakebrowser.desktop").write_text(
            f"[Desktop Entry]\nType=Application\nName=Fake\nExec={script} %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        (fake / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/https=fakebrowser.desktop\n"
            "x-scheme-handler/http=fakebrowser.desktop\n")
        env = {"PATH": f"{fake / 'bin'}:{os.environ['PATH']}", "XDG_DATA_HOME": str(fake),
               "XDG_CONFIG_HOME": str(fake), "BROWSER": str(script)}
        app = self.start_app(env=env)

        app.click("push button", "Click this to buy")
        wait_until(opened.exists, message="the browser to start")
        # A second launch would come from the same click: once the program has
        # answered again and no browser runs, every launch has written its line.
        self.desktop.settle()
        wait_until(lambda: not running(script), message="the browser to end")
        lines = opened.read_text().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("http"), lines)
        self.assertTrue(app.alive())


class Autostart(ShellTestCase):
    def entry(self):
        return self.desktop.dir / "autostart" / "Tarnwick.desktop"

    def test_unchecking_removes_the_entry_and_checking_writes_it(self):
        (self.desktop.dir / "autostart").mkdir()
        self.entry().write_text("left from an earlier run\n")
        app = self.start_app()
        self.desktop.settle()  # start-up is over
        self.assertEqual(self.entry().read_text(), "left from an earlier run\n", "nothing is touched at start")

        app.click("check box", "Run on startup")
        wait_until(lambda: not self.entry().exists(), message="the entry to go")
        self.assertFalse(self.checkbox(app)["checked"])

        app.click("check box", "Run on startup")
        wait_until(self.entry().exists, message="the entry to be written")
        executable = os.path.realpath(PROGRAM)
        self.assertEqual(self.entry().read_text(),
                         f'[Desktop Entry]\nType=Application\nName=Tarnwick\nIcon=tarnwick\nExec="{executable}"\n')
        self.assertTrue(self.checkbox(app)["checked"])
        self.assertEqual(sorted(p.name for p in self.entry().parent.iterdir()), ["Tarnwick.desktop"])

    def test_without_the_right_to_write_the_machine_wide_folder_the_users_own_list_is_used(self):
        # The tests run as root, whom a read-only mode does not stop: a folder
        # below a regular file cannot be written by anyone.
        blocker = self.desktop.dir / "not-a-folder"
        blocker.write_text("")
        app = self.start_app(env={"TARNWICK_AUTOSTART_DIR": str(blocker / "autostart")})
        user_entry = self.desktop.dir / "config" / "autostart" / "Tarnwick.desktop"
        app.click("check box", "Run on startup")
        wait_until(lambda: not self.checkbox(app)["checked"], message="the box to uncheck")
        app.click("check box", "Run on startup")
        wait_until(user_entry.exists, message="the entry in the user's folder")
        self.assertTrue(self.checkbox(app)["checked"])
        self.assertIn(f'Exec="{os.path.realpath(PROGRAM)}"', user_entry.read_text())
        app.click("check box", "Run on startup")
        wait_until(lambda: not user_entry.exists(), message="the entry to go from the user's folder")
        self.assertFalse(self.checkbox(app)["checked"])
        self.assertTrue(app.alive())
        self.assertEqual(blocker.read_text(), "")
        self.assertEqual(len(app.x_windows()), 1, "nothing to report")


class TrayMenu(ShellTestCase):
    def test_the_menu_offers_the_smaller_gif_choice_and_quit_and_escape_dismisses_it(self):
        app = self.start_app()
        for _ in range(2):
            item = self.open_menu(app)
            items = [(w["role"], w["name"]) for w in app.widgets() if "menu item" in w["role"] and w["showing"]]
            self.assertEqual(items, [("check menu item", "Smaller GIF files"), ("menu item", "Quit")])
            # The pointer rests on the tray icon, whose tooltip may cover the menu: onto the other item.
            check = app.widget("check menu item", "Smaller GIF files")
            self.desktop.xdotool("mousemove", check["x"] + check["width"] // 2, check["y"] + check["height"] // 2)
            self.assert_reads_quit_alone(item)
            self.desktop.xdotool("key", "Escape")
            wait_until(lambda: not self.quit_item(app), message="the menu to close")
            self.assertTrue(app.alive())
        self.assertTrue(app.help_shown(), "dismissing the menu changes nothing")

    def smaller_item(self, app):
        self.open_menu(app)
        return wait_until(lambda: app.widget("check menu item", "Smaller GIF files"), message="the check item")

    def test_smaller_gif_files_shows_its_state_and_is_kept_across_starts(self):
        settings = self.desktop.dir / "config" / "tarnwick" / "settings"
        app = self.start_app()
        item = self.smaller_item(app)
        self.assertFalse(item["checked"], "off by default")
        self.assertFalse(settings.exists())
        self.desktop.click_at(item["x"] + item["width"] // 2, item["y"] + item["height"] // 2)
        wait_until(settings.exists, message="the setting to be kept")
        self.assertEqual(settings.read_text(), "smaller-gif=yes\n")
        self.assertTrue(self.smaller_item(app)["checked"])
        self.desktop.xdotool("key", "Escape")
        wait_until(lambda: not self.quit_item(app), message="the menu to close")
        self.assertEqual(self.choose_quit(app), 0)

        again = self.start_app()
        item = self.smaller_item(again)
        self.assertTrue(item["checked"], "the choice survives the restart")
        self.desktop.click_at(item["x"] + item["width"] // 2, item["y"] + item["height"] // 2)
        wait_until(lambda: settings.read_text() == "smaller-gif=no\n", message="the choice turned off")
        self.assertFalse(self.smaller_item(again)["checked"])
        self.desktop.xdotool("key", "Escape")
        self.assertTrue(again.alive())

    def test_a_settings_file_of_garbage_reads_as_the_default(self):
        settings = self.desktop.dir / "config" / "tarnwick" / "settings"
        settings.parent.mkdir(parents=True)
        settings.write_bytes(b"\xff\xfe smaller-gif\x00=yes\n=\n")
        app = self.start_app()
        self.assertFalse(self.smaller_item(app)["checked"])
        self.desktop.xdotool("key", "Escape")
        # Positive control: a well-formed file is read.
        self.assertEqual(self.choose_quit(app), 0)
        settings.write_text("smaller-gif=yes\n")
        self.assertTrue(self.smaller_item(self.start_app())["checked"])

    def assert_reads_quit_alone(self, item):
        """No shortcut is drawn beside the label: the item's ink is one short word.
        (wxGTK draws "Ctrl+Q" for id 5006, which is wxID_EXIT.)"""
        def ink():
            box = self.desktop.grab(item["x"], item["y"], item["width"], item["height"]).convert("L")
            background = box.getpixel((1, 1))
            return box.point(lambda v: 255 if abs(v - background) > 60 else 0).getbbox()

        # The menu paints its label once it has mapped.
        ink = wait_until(ink, message="the item's label on the screen")
        self.assertLess(ink[2] - ink[0], 3 * (ink[3] - ink[1]), f"only 'Quit' is drawn (ink {ink})")

    def test_quit_ends_with_status_0_and_takes_the_icon_and_our_bitmap_along(self):
        app = self.start_app()
        app.open_control_window()
        app.click("push button", "Start")
        wait_until(self.desktop.clipboard_image, message="our bitmap on the clipboard")

        self.assertEqual(self.choose_quit(app), 0)
        self.assertEqual(self.desktop.tray_icons(), [], "the icon leaves the tray")
        self.assertIsNone(self.desktop.clipboard_image(), "our bitmap does not outlive us")
        self.assertEqual(self.desktop.clipboard_targets(), [])

    def test_quit_leaves_another_programs_clipboard_data_alone(self):
        app = self.start_app()
        app.open_control_window()
        app.click("push button", "Start")
        wait_until(self.desktop.clipboard_image, message="our bitmap on the clipboard")
        self.desktop.put_text_on_clipboard("copied later elsewhere")

        self.assertEqual(self.choose_quit(app), 0)
        self.assertEqual(self.desktop.run(["xclip", "-selection", "clipboard", "-o"]).stdout,
                         "copied later elsewhere")

    def test_a_recording_that_cannot_be_saved_at_quit_is_told_and_read_before_the_end(self):
        app = self.start_app()
        app.open_control_window()
        app.choose_mode("Gif")
        app.click("push button", "Start")
        path = self.desktop.dir / "blocked.gif"
        app.save_as(path)
        recording = wait_until(lambda: list(self.desktop.dir.glob(".blocked.gif.*")),
                               message="the recording's temporary file")
        wait_until(lambda: recording[0].stat().st_size > 13 + 768, message="a frame in the file")
        path.mkdir()  # the name is taken by a folder: the file cannot take it at the end

        item = self.open_menu(app)
        self.desktop.click_at(item["x"] + item["width"] // 2, item["y"] + item["height"] // 2)
        note = wait_until(lambda: next((w for w in app.widgets() if w["showing"] and "Could not save" in w["name"]),
                                       None), message="the note, before the program ends")
        kept = self.desktop.dir / "blocked (kept).gif"
        self.assertIn(str(kept), " ".join(note["name"].split()))
        self.assertTrue(app.alive(), "the program waits for the note to be read")
        with Image.open(kept) as gif:
            self.assertGreaterEqual(sum(1 for _ in ImageSequence.Iterator(gif)), 1)
        app.click("push button", "OK")
        wait_until(lambda: app.process.poll() is not None, timeout=10, message="the process to end")
        self.assertEqual(app.process.returncode, 0)

    def test_quit_during_a_recording_finishes_its_file_with_the_frames_so_far(self):
        app = self.start_app()
        app.open_control_window()
        app.choose_mode("Gif")
        app.click("push button", "Start")
        path = self.desktop.dir / "unfinished.gif"
        asked = time.monotonic()
        app.save_as(path)
        recording = wait_until(lambda: list(self.desktop.dir.glob(".unfinished.gif.*")),
                               message="the recording's temporary file")
        started = time.monotonic()
        # A few ticks written: the file grows past its header, and again.
        header = 13 + 768
        first = wait_until(lambda: (lambda size: size if size > header else 0)(recording[0].stat().st_size),
                           message="the first frame in the file")
        wait_until(lambda: recording[0].stat().st_size > first, message="a later frame in the file")
        self.assertFalse(path.exists(), "the file appears whole, when the recording ends")

        quitting = time.monotonic()
        self.assertEqual(self.choose_quit(app), 0)
        ended = time.monotonic()
        data = path.read_bytes()
        self.assertEqual(data[:6], b"GIF89a")
        self.assertEqual(data[-1:], b";", "the file ends with the GIF trailer")
        with Image.open(path) as gif:
            frames = 0
            for frame in ImageSequence.Iterator(gif):
                frame.load()
                frames += 1
        # One frame a tick (80 ms) from the dialog's close to the Quit click, give or take
        # a busy machine's slower ticks and the menu's time.
        self.assertGreaterEqual(frames, int((quitting - started) / 0.08 * 0.5))
        self.assertLessEqual(frames, int((ended - asked) / 0.08) + 2)
        self.assertFalse(any(p.exists() for p in recording), "no temporary file is left")


if __name__ == "__main__":
    unittest.main()
