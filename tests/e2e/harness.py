"""End-to-end harness: a private X desktop per test, the built program in it.

Each Desktop starts its own Xvfb (a free display through -displayfd, so
parallel runs never collide), a session bus, openbox, and on request a
compositing manager and a tray host; it stops every one of them by process id.
App starts the built program on a Desktop and drives it the way a user does:
the hot key and clicks through xdotool, the widgets found over the
accessibility bus, the screen and the clipboard read back with ImageMagick
and xclip.

Environment:
  TARNWICK_BIN              the program to test (default: build/tarnwick)
  TARNWICK_E2E_COMPOSITOR   "xcompmgr" to run every desktop with a compositor
"""
import ctypes
import ctypes.util
import io
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image, ImageChops

ROOT = Path(__file__).resolve().parents[2]
PROGRAM = Path(os.environ.get("TARNWICK_BIN", ROOT / "build" / "tarnwick"))
COMPOSITOR = os.environ.get("TARNWICK_E2E_COMPOSITOR", "")
PYTHON = "/usr/bin/python3"  # Debian's, which has pyatspi and PIL
ATSPI_QUERY = Path(__file__).with_name("atspi_query.py")

# Every program a test starts, here or under Wine, ends at a toolkit assertion
# with this line on its stderr, instead of going on (as a user's copy does):
# the test that tripped it fails, App.stop says why.
FAIL_ON_ASSERT = "TARNWICK_FAIL_ON_ASSERT"
ASSERTION_LINE = "tarnwick: toolkit assertion failed"
os.environ.setdefault(FAIL_ON_ASSERT, "1")


def check_no_assertion(log_text, what="the program"):
    """Fails when a program's output holds a toolkit assertion's line."""
    lines = [line for line in log_text.splitlines() if ASSERTION_LINE in line]
    if lines:
        raise AssertionError(f"{what} tripped a toolkit assertion: " + " | ".join(lines[:3]))


def load_factor():
    """How many times slower than on an idle machine things run now: the
    runnable processes per core over the last minute, at least 1 (at most 10,
    so that a wait that never ends still ends)."""
    try:
        load = os.getloadavg()[0]
    except OSError:
        return 1.0
    return min(10.0, max(1.0, load / (os.cpu_count() or 1)))


def scaled(seconds):
    """A wait of seconds on an idle machine, stretched by the load now."""
    return seconds * load_factor()


def wait_until(predicate, timeout=20.0, interval=0.05, message="condition"):
    """Polls predicate until it returns something truthy; returns that value.
    The timeout is for an idle machine and grows with the load: a passing
    wait returns at once, and CI runs two desktops side by side on two cores."""
    limit = scaled(timeout)
    deadline = time.monotonic() + limit
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {limit:.0f}s waiting for {message}")
        time.sleep(interval)


def act_until(act, predicate, attempts=3, timeout=10.0, message="condition", between=None):
    """Does act and waits for predicate, as a user tries again when nothing
    came of it: up to attempts times, with between (undoing a half-done act)
    before each new try. Returns the predicate's value; the last wait's
    failure is raised."""
    for attempt in range(attempts):
        act()
        try:
            return wait_until(predicate, timeout=timeout, message=message)
        except AssertionError:
            if attempt == attempts - 1:
                raise
            if between:
                between()


_XLIB = None


def _xlib():
    global _XLIB
    if _XLIB is None:
        _XLIB = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        _XLIB.XOpenDisplay.restype = ctypes.c_void_p
        _XLIB.XOpenDisplay.argtypes = [ctypes.c_char_p]
        _XLIB.XInternAtom.restype = ctypes.c_ulong
        _XLIB.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        _XLIB.XGetSelectionOwner.restype = ctypes.c_ulong
        _XLIB.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _XLIB.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _XLIB.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        _XLIB.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return _XLIB


class _ClientMessage(ctypes.Structure):
    # XClientMessageEvent, padded to the size of an XEvent.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


class WindowManager:
    """How to start one window manager on a Desktop and know that it runs."""

    def __init__(self, name, argv, composites=False, config=None, env=None, paints_root=True):
        self.name = name
        self.argv = argv
        self.env = env or {}
        # False for a compositor that leaves the root's picture out: the
        # fixture then goes into a desktop window.
        self.paints_root = paints_root
        self.composites = composites  # it is its own compositing manager
        self.config = config  # (file name, text) written to the desktop's folder; {config} in argv

    def available(self):
        return shutil.which(self.argv[0]) is not None

    def start(self, desktop):
        argv = list(self.argv)
        if self.config:
            path = desktop.dir / self.config[0]
            path.write_text(self.config[1])
            argv = [a.replace("{config}", str(path)) for a in argv]
        desktop.spawn(argv, env=dict(desktop.env, **self.env))
        # Every EWMH window manager names itself on the root once it manages the screen.
        wait_until(lambda: "window id" in desktop.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout,
                   timeout=30, message=self.name)
        if self.composites:
            wait_until(lambda: desktop.selection_owner("_NET_WM_CM_S0"), timeout=30,
                       message=f"{self.name}'s compositor")

    def __repr__(self):
        return self.name


OPENBOX = WindowManager("openbox", ["openbox", "--sm-disable"])


def stop_process(process, timeout=5.0):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def read_line(fd, timeout, what):
    """The next line from a pipe, read a byte at a time (the lines after it
    stay in the pipe), within timeout seconds on an idle machine."""
    data = b""
    deadline = time.monotonic() + scaled(timeout)
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            raise AssertionError(f"timed out waiting for {what}")
        chunk = os.read(fd, 1)
        if not chunk:
            raise AssertionError(f"{what}: closed")
        data += chunk
    return data.decode().strip()


class Session:
    """The life of every desktop the tests start, X or Wayland: a private
    folder with a log, the processes started for it, each registered as it
    starts and stopped by process id in reverse order (so that stop() ends
    whatever a failed start left running), a session bus, and the folder
    removed at the end. A subclass's start() makes the folder and starts its
    display server; process_options() says as whom and where its processes run."""

    def __init__(self, env=None):
        self.extra_env = env or {}
        self.processes = []
        self.dir = None
        self.log = None
        self.env = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        raise NotImplementedError

    def make_folder(self, prefix, log_name):
        self.dir = Path(tempfile.mkdtemp(prefix=prefix))
        self.log = open(self.dir / log_name, "wb")

    def log_size(self):
        """Where the session's log ends now (for log_since)."""
        return os.fstat(self.log.fileno()).st_size if self.log else 0

    def log_since(self, offset, limit=20000):
        """What the session's processes logged after offset (its last limit bytes)."""
        if not self.log:
            return ""
        with open(self.log.name, "rb") as log:
            log.seek(max(offset, self.log_size() - limit))
            return log.read().decode(errors="replace")

    def start_bus(self):
        """A session bus of the desktop's own; its address goes into self.env."""
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout.fileno(), 10.0, "the session bus")
        bus.stdout.close()

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process)
            for stream in (process.stdin, process.stdout):
                if stream is not None:
                    try:
                        stream.close()
                    except OSError:
                        pass
        self.processes = []
        if self.log:
            self.log.close()
            self.log = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def process_options(self):
        """Popen's options for every process of the session (user, cwd)."""
        return {}

    def spawn(self, argv, env=None, **kwargs):
        """Starts argv in the session; stopped at the end of the session."""
        kwargs.setdefault("stdout", self.log)
        kwargs.setdefault("stderr", self.log)
        options = self.process_options()
        options.update(kwargs)
        process = subprocess.Popen(argv, env=env or self.env, **options)
        self.processes.append(process)
        return process

    def run(self, argv, input=None, timeout=20, binary=False, env=None):
        return subprocess.run(argv, env=env or self.env, input=input, capture_output=True, timeout=scaled(timeout),
                              text=not binary, **self.process_options())


class Desktop(Session):
    """A private X server with a window manager, torn down by process id."""

    def __init__(self, width=1280, height=800, compositor=COMPOSITOR, tray=False, depth=24,
                 window_manager=None, monitors=None, env=None, tcp=False):
        super().__init__(env)
        self.width, self.height, self.depth = width, height, depth
        self.tcp = tcp  # the server also listens on TCP (DISPLAY=localhost:N reaches it)
        self.compositor = compositor
        self.tray = tray
        self.window_manager = window_manager or OPENBOX
        self.monitors = monitors
        self.apps = []  # the programs started on it, which settle() waits for

    # -- life cycle -------------------------------------------------------
    def start(self):
        self.make_folder("tarnwick-e2e-", "desktop.log")
        read_end, write_end = os.pipe()
        try:
            self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.width}x{self.height}x{self.depth}",
                        "-listen" if self.tcp else "-nolisten", "tcp", "-noreset"], env=os.environ,
                       pass_fds=[write_end])
            os.close(write_end)
            write_end = None
            display = read_line(read_end, 10.0, "Xvfb's display number")
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

        runtime = self.dir / "run"
        runtime.mkdir(mode=0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in ("NO_AT_BRIDGE", "WAYLAND_DISPLAY")}
        self.env.update(DISPLAY=f":{display}", XDG_RUNTIME_DIR=str(runtime), GDK_BACKEND="x11",
                        HOME=str(self.dir), XDG_CONFIG_HOME=str(self.dir / "config"))
        self.env.update(self.extra_env)
        self.start_bus()
        for name, geometry in self.monitors or ():
            # RandR monitors over the one screen, as a desk with several displays has.
            result = self.run(["xrandr", "--setmonitor", name, geometry, "none"])
            if result.returncode != 0:
                raise AssertionError(f"xrandr --setmonitor {name}: {result.stderr}")

        self.window_manager.start(self)
        # xcompmgr paints grey over a root that had no published background when it started.
        self.run(["hsetroot", "-solid", "#303030"])
        if self.compositor:
            # A command line: "picom --shadow --fading" draws shadows and fades.
            self.spawn(self.compositor.split())
            # It claims the compositing manager's selection once it composites.
            wait_until(lambda: self.selection_owner("_NET_WM_CM_S0"), message="the compositor")
        if self.tray:
            self.start_tray()

    def start_tray(self):
        """Starts the tray host (trayer) at the top right and waits for it."""
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                    "--height", "24", "--SetDockType", "true", "--expand", "false"])
        wait_until(lambda: self.run(["xdotool", "search", "--onlyvisible", "--class", "trayer"]).stdout.strip(),
                   message="the tray host")

    def send_close_request(self, wid):
        """Asks a window to close (WM_DELETE_WINDOW), as a window manager's
        close button does, straight to the window."""
        xlib = _xlib()
        display = xlib.XOpenDisplay(self.env["DISPLAY"].encode())
        try:
            event = _ClientMessage(type=33, send_event=1, window=int(wid), format=32,
                                   message_type=xlib.XInternAtom(display, b"WM_PROTOCOLS", 0))
            event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            xlib.XSendEvent(display, int(wid), 0, 0, ctypes.byref(event))
            xlib.XSync(display, 0)
        finally:
            xlib.XCloseDisplay(display)

    def selection_owner(self, name):
        """The X window that owns a selection (0 for none), asked through Xlib."""
        xlib = _xlib()
        display = xlib.XOpenDisplay(self.env["DISPLAY"].encode())
        if not display:
            return 0
        try:
            return xlib.XGetSelectionOwner(display, xlib.XInternAtom(display, name.encode(), 0))
        finally:
            xlib.XCloseDisplay(display)

    # -- running things ---------------------------------------------------
    def xdotool(self, *args):
        return self.run(["xdotool", *map(str, args)]).stdout

    # -- the screen -------------------------------------------------------
    def show_fixture(self, image, covered=False):
        """Puts a picture on the root window, pixel for pixel, and waits until
        it shows; with covered (a window lies over the whole screen), only
        puts it there."""
        path = self.dir / "fixture.png"
        image.convert("RGB").save(path)
        expected = image.convert("RGB").crop((0, 0, 8, 8)).tobytes()
        if not self.window_manager.paints_root:
            self._show_fixture_window(path)
            if not covered:
                wait_until(lambda: self.grab(0, 0, 8, 8).tobytes() == expected, timeout=10,
                           message="the fixture window")
            return
        # A screen of fewer than 24 bits cannot show the picture exactly.
        if covered or self.depth != 24:
            result = self.run(["hsetroot", "-center", str(path)])
            if result.returncode != 0:
                raise AssertionError(f"hsetroot: {result.stderr}")
            return
        # hsetroot also publishes the pixmap (_XROOTPMAP_ID), which a compositor
        # paints; xcompmgr now and then misses the change, so try again.
        act_until(lambda: self.run(["hsetroot", "-center", str(path)]),
                  lambda: self.grab(0, 0, 8, 8).tobytes() == expected, attempts=4, timeout=3,
                  message="the fixture on the screen")

    def _show_fixture_window(self, path):
        previous = getattr(self, "fixture_window", None)
        self.fixture_window = self.spawn([PYTHON, str(Path(__file__).with_name("fixture_window.py")), str(path)])
        if previous is not None:
            # The new picture first, then the old window goes: no gap shows the root.
            wait_until(lambda: self.run(["xdotool", "search", "--onlyvisible", "--pid",
                                         str(self.fixture_window.pid)]).stdout.strip(),
                       message="the new fixture window")
            stop_process(previous)

    def grab(self, x=0, y=0, width=None, height=None):
        """The screen as it is now (an RGB image), optionally a part of it."""
        out = self.run(["import", "-window", "root", "png:-"], binary=True).stdout
        image = Image.open(io.BytesIO(out)).convert("RGB")
        if width is not None:
            image = image.crop((x, y, x + width, y + height))
        return image

    def clipboard_targets(self):
        result = self.run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"], timeout=10)
        return result.stdout.split() if result.returncode == 0 else []

    def clipboard_image(self, target="image/png"):
        """The clipboard's bitmap as other programs read it (image/png, or
        another target such as image/bmp), or None."""
        result = self.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], binary=True, timeout=10)
        if result.returncode != 0 or not result.stdout:
            return None
        return Image.open(io.BytesIO(result.stdout)).convert("RGB")

    def tray_icons(self):
        """The windows embedded in the tray host (the plugs inside its sockets),
        as decimal X window ids, as xdotool prints them."""
        icons = []
        for host in self.xdotool("search", "--onlyvisible", "--class", "trayer").split():
            tree = self.run(["xwininfo", "-tree", "-id", host]).stdout
            for line in tree.splitlines():
                # socket at depth 1 (5 spaces), plug at depth 2 (8 spaces)
                if line.startswith("        0x") and not line.startswith("         "):
                    wid, size = line.split()[0], line.split(")")[-1].split()[0]
                    if size != "1x1+-1+-1":
                        icons.append(str(int(wid, 16)))
        return icons

    def put_text_on_clipboard(self, text):
        """Another program takes the clipboard; xclip keeps serving it in the background."""
        process = self.spawn(["xclip", "-selection", "clipboard", "-i", "-quiet"], stdin=subprocess.PIPE)
        process.stdin.write(text.encode())
        process.stdin.close()
        wait_until(lambda: self.run(["xclip", "-selection", "clipboard", "-o"], timeout=5).stdout == text,
                   message="the other program's clipboard text")

    def press_hotkey(self):
        self.xdotool("key", "alt+shift+a")

    def move_pointer(self, x, y):
        """Moves the pointer and returns once the server has it there
        (xdotool's --sync waits for a move, so none is asked for where it is)."""
        out = self.xdotool("getmouselocation", "--shell")
        here = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if (int(here.get("X", -1)), int(here.get("Y", -1))) != (int(x), int(y)):
            self.xdotool("mousemove", "--sync", x, y)

    def settle(self):
        """Returns once every program running on the desktop has answered an
        accessibility query asked after the input sent so far: by then its
        main loop has read that input."""
        for app in self.apps:
            if app.process is not None and app.alive():
                wait_until(lambda: app.settled(), timeout=30, message="the program to answer after the input")

    def drag(self, start, end, button=1, steps=4):
        """Moves to start as a hand would (so a motion without a button arrives
        there), presses, moves to end in a few steps, releases."""
        self.move_pointer(start[0] + 1 if start[0] == 0 else start[0] - 1, start[1])
        self.move_pointer(*start)
        self.xdotool("mousedown", button)
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            self.move_pointer(x, y)
        self.xdotool("mouseup", button)
        self.settle()

    def click_at(self, x, y, button=1):
        self.move_pointer(x, y)
        self.xdotool("click", button)
        self.settle()


class App:
    """The built program running on a Desktop."""

    def __init__(self, desktop, icon=True, env=None, wait_for_help=True):
        self.desktop = desktop
        self.cwd = desktop.dir / f"cwd{len(desktop.processes)}"
        self.cwd.mkdir()
        if icon:
            shutil.copy(ROOT / "cap.ico", self.cwd / "cap.ico")
        # Both autostart folders inside the desktop's: never the machine's or root's own.
        # The recordings' notes (for recovery after a crash) in the desktop's folder too.
        self.env = dict(desktop.env, TARNWICK_AUTOSTART_DIR=str(desktop.dir / "autostart"),
                        XDG_CONFIG_HOME=str(desktop.dir / "config"), XDG_STATE_HOME=str(desktop.dir / "state"))
        # A value of None removes the variable.
        for name, value in (env or {}).items():
            if value is None:
                self.env.pop(name, None)
            else:
                self.env[name] = value
        self.log_path = self.cwd / "tarnwick.log"
        # Under GDK_SCALE the accessibility bus counts in the toolkit's larger units.
        self.scale = int(self.env.get("GDK_SCALE", "1") or 1)
        self.process = None
        self.wait_for_help = wait_for_help

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self, argv=None):
        """Starts the program (or argv, which runs it some other way) in its
        own folder, its output going to the log."""
        with open(self.log_path, "wb") as log:  # the child keeps its own copy
            self.process = self.desktop.spawn(argv or [str(PROGRAM)], cwd=self.cwd, env=self.env,
                                              stdout=log, stderr=subprocess.STDOUT)
        if self not in self.desktop.apps:
            self.desktop.apps.append(self)
        if self.wait_for_help:
            wait_until(lambda: self.shows_text("Alt+Shift+A"), timeout=15, message="the help window")
        return self

    def stop(self):
        stop_process(self.process)
        if self.log_path.exists():
            check_no_assertion(self.log())

    @property
    def pid(self):
        return self.process.pid

    def log(self):
        return self.log_path.read_text(errors="replace")

    # -- widgets over the accessibility bus -------------------------------
    def answer(self):
        """(answered, widgets): one query of the accessibility bus; answered is
        true only when the program itself answered it."""
        result = self.desktop.run([PYTHON, str(ATSPI_QUERY), str(self.pid)], timeout=30)
        if result.returncode != 0 or not result.stdout.strip():
            return False, []
        answer = json.loads(result.stdout)
        return answer["answered"], answer["widgets"]

    def widgets(self):
        return self.answer()[1]

    def settled(self):
        """Whether the program answered a query now (or has ended)."""
        return not self.alive() or self.answer()[0]

    def answered_without(self, unwanted):
        """A negative check that can fail: true only when the program answered
        the query and no widget of the answer is unwanted (a predicate). An
        empty answer from a busy program proves nothing."""
        answered, widgets = self.answer()
        return answered and not any(unwanted(w) for w in widgets)

    def shows_no_text(self, text):
        return self.answered_without(lambda w: w["showing"] and text in w["name"])

    def shows_no_widget(self, role, name):
        return self.answered_without(lambda w: w["showing"] and w["role"] == role and w["name"] == name)

    def help_hidden(self):
        return self.shows_no_text("Alt+Shift+A")

    def control_hidden(self):
        return self.shows_no_widget("push button", "Start")

    def widget(self, role, name, showing=True):
        for w in self.widgets():
            if w["role"] == role and w["name"] == name and (w["showing"] or not showing):
                return w
        return None

    def shows_text(self, text):
        """Whether a showing widget's name or text contains text."""
        return any(w["showing"] and text in w["name"] for w in self.widgets())

    def help_shown(self):
        return self.shows_text("Alt+Shift+A")

    def click(self, role, name):
        w = wait_until(lambda: self.widget(role, name), message=f"{role} {name!r}")
        self.desktop.click_at((w["x"] + w["width"] // 2) * self.scale, (w["y"] + w["height"] // 2) * self.scale)
        return w

    def choose_mode(self, item):
        """Opens the control window's mode choice and picks an item, as a user does."""
        modes = ("Bitmap to clipboard", "Image", "Gif")
        current = wait_until(lambda: next((w["name"] for w in self.widgets() if w["role"] == "combo box"
                                           and w["showing"] and w["name"] in modes), None), message="the mode choice")
        self.pick(current, item)

    def act(self, role, name):
        """Runs a widget's first action over the accessibility bus (not for
        what opens a modal dialog)."""
        result = self.desktop.run([PYTHON, str(ATSPI_QUERY), str(self.pid), "act", role, name], timeout=30)
        if result.returncode != 0:
            raise AssertionError(f"no {role} {name!r} to act on: {result.stderr[-300:]}")

    def pick(self, combo_name_contains, item):
        """Opens a combo box (found by part of its current text) and picks an item."""
        combo = wait_until(lambda: next((w for w in self.widgets() if w["role"] == "combo box" and w["showing"]
                                         and combo_name_contains in w["name"]), None),
                           message=f"a combo box showing {combo_name_contains!r}")
        if combo["name"] == item:
            return
        # Opened with a click as a user does, then the item's own action (clicking
        # into a popup that GTK may have to shift or scroll at the screen's edge is
        # not reliable). An item of a popup never shown must not be activated: GTK
        # then grabs a menu that has no window (a Gdk-CRITICAL on stderr).
        # A loaded machine may close the popup again between the query that saw
        # it and the action (a release taken as a click in it): opened again.
        for attempt in range(3):
            self.desktop.click_at(combo["x"] + combo["width"] // 2, combo["y"] + combo["height"] // 2)
            wait_until(lambda: self.widget("menu item", item), message=f"the item {item!r} in the open popup")
            try:
                self.act("menu item", item)
                break
            except AssertionError:
                if attempt == 2:
                    raise
        wait_until(lambda: any(w["role"] == "combo box" and w["name"] == item for w in self.widgets()),
                   message=f"the combo box to read {item!r}")

    # -- the save dialog ("Choise a file") ---------------------------------
    def save_dialog_shown(self):
        return any(w["role"] == "file chooser" and w["name"] == "Choise a file" and w["showing"]
                   for w in self.widgets())

    def save_dialog_gone(self):
        """Whether the program answered and shows no save dialog: a query that
        fails (an empty answer) says nothing either way."""
        return self.shows_no_widget("file chooser", "Choise a file")

    def dialog_filter(self):
        """The filter selected in the open save dialog."""
        wait_until(self.save_dialog_shown, message="the save dialog")
        return next(w["name"] for w in self.widgets()
                    if w["role"] == "combo box" and w["showing"] and " files (*." in w["name"])

    def save_as(self, path, file_filter=None):
        """Answers the open save dialog: picks the filter, types the full path
        into the focused name field and confirms."""
        wait_until(self.save_dialog_shown, message="the save dialog")
        if file_filter:
            self.pick(" files (*.", file_filter)
            name = wait_until(lambda: next((w for w in self.widgets() if w["role"] == "text" and w["showing"]
                                            and w["window"] == "Choise a file"), None), message="the name field")
            self.desktop.click_at(name["x"] + name["width"] // 2, name["y"] + name["height"] // 2)
        self.desktop.xdotool("key", "ctrl+a")
        self.desktop.xdotool("type", "--delay", "2", str(path))
        for _ in range(3):
            # The first Return may only close the name completion popup.
            self.desktop.xdotool("key", "Return")
            try:
                wait_until(self.save_dialog_gone, timeout=2, message="the dialog to close")
                return
            except AssertionError:
                continue
        raise AssertionError("the save dialog stayed open")

    def cancel_dialog(self):
        wait_until(self.save_dialog_shown, message="the save dialog")
        self.click("push button", "Cancel")
        wait_until(self.save_dialog_gone, message="the dialog to close")

    def control_title(self):
        """The control window's title."""
        start = self.widget("push button", "Start")
        return start["window"] if start else None

    def control_shown(self):
        return self.widget("push button", "Start") is not None

    # -- X windows of the process ------------------------------------------
    def x_windows(self):
        """The process's mapped top-level windows (those the window manager
        manages: they carry WM_STATE), as X window ids."""
        # --pid alone: with a second condition xdotool matches either (--any).
        ids = self.desktop.xdotool("search", "--onlyvisible", "--pid", self.pid).split()
        # Some window managers leave "Withdrawn" on a window they saw withdrawn
        # (the overlay, which they never manage).
        return [w for w in ids if (lambda state: "WM_STATE(" in state and "Withdrawn" not in state)(
            self.desktop.run(["xprop", "-id", w, "WM_STATE"]).stdout)]

    def all_windows(self):
        """Every mapped window of the process, with those no window manager
        manages (the overlay, the ring): X window ids."""
        return self.desktop.xdotool("search", "--onlyvisible", "--pid", self.pid).split()

    def overlay_geometry(self):
        """Where the overlay lies (x, y, width, height), or None when hidden."""
        for wid in self.all_windows():
            if wid not in self.x_windows() and self.geometry(wid)[2:] == (self.desktop.width, self.desktop.height):
                return self.geometry(wid)
        return None

    def ring_geometry(self, region):
        """Whether a window of the process lies one pixel around region
        (x, y, width, height): the border ring. Under GDK_SCALE its pixel is
        one of the toolkit's units."""
        x, y, w, h = region
        t = self.scale
        return any(self.geometry(wid) == (x - t, y - t, w + 2 * t, h + 2 * t) for wid in self.all_windows())

    def geometry(self, wid):
        """(x, y, width, height) of a window's client area on the screen."""
        out = self.desktop.xdotool("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def client_area(self, wid):
        """(x, y, width, height) of a managed window's client area, as the X
        server has it (xdotool shifts a reparented window by its frame)."""
        out = self.desktop.run(["xwininfo", "-id", wid]).stdout
        values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
        return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))

    def visible_geometries(self):
        return sorted(self.geometry(w) for w in self.x_windows())

    def control_window(self):
        """The X window id of the control window (the one holding Start)."""
        start = wait_until(lambda: self.widget("push button", "Start"), message="the Start button")
        cx, cy = start["x"] + start["width"] // 2, start["y"] + start["height"] // 2
        for wid in self.x_windows():
            x, y, w, h = self.geometry(wid)
            if x <= cx < x + w and y <= cy < y + h and (w, h) != (self.desktop.width, self.desktop.height):
                return wid
        raise AssertionError("no control window")

    def open_control_window(self, aside=(900, 650)):
        """Presses the hot key and waits for the control window; then moves it
        aside (out of the regions the tests capture) unless aside is None."""
        self.desktop.press_hotkey()
        wait_until(self.control_shown, message="the control window")
        if aside:
            self.move_control_window(*aside)

    def move_control_window(self, x, y):
        """Moves the control window out of the way, as a user drags it aside."""
        wid = self.control_window()
        self.desktop.xdotool("windowmove", wid, x, y)
        wait_until(lambda: self.geometry(wid)[:2] != (0, 0) and abs(self.geometry(wid)[0] - x) < 20,
                   message="the control window to move")

    def start_and_settle(self):
        """Presses Start and waits for the capture to finish its work: the
        program answers the accessibility bus only between two events."""
        self.click("push button", "Start")
        wait_until(lambda: self.widgets(), message="the program to finish Start")

    def alive(self):
        return self.process.poll() is None

    # -- the tray icon (Desktop(tray=True)) ----------------------------------
    def tray_icon(self):
        """The X window of the process's icon embedded in the tray, or None."""
        mine = set(self.desktop.xdotool("search", "--onlyvisible", "--pid", self.pid).split())
        return next((w for w in self.desktop.tray_icons() if w in mine), None)

    def click_tray(self, button=1):
        """Presses and releases a button over the middle of the tray icon."""
        icon = wait_until(self.tray_icon, message="the tray icon")
        x, y, w, h = self.geometry(icon)
        self.desktop.click_at(x + w // 2, y + h // 2, button)


class SharedDesktopLog:
    """For a TestCase class whose tests share one session (cls.desk): a failed
    test prints what the session's processes logged while it ran. The log
    goes with the session's folder, and a CI run shows only the test output."""

    def run(self, result=None):
        desk = getattr(type(self), "desk", None)
        start = desk.log_size() if desk else 0
        result = super().run(result)
        failed = {id(test) for test, _ in result.failures + result.errors}
        if desk and id(self) in failed:
            print(f"\n--- the session's log during {self.id()} ---\n{desk.log_since(start)}--- end ---",
                  file=sys.stderr)
        return result


class DesktopTestCase(unittest.TestCase):
    """A fresh desktop per test; self.desktop is started, stopped afterwards."""

    desktop_options = {}

    def setUp(self):
        self.desktop = Desktop(**self.desktop_options)
        # Registered first: a start that fails half-way still stops what it started.
        self.addCleanup(self.desktop.stop)
        self.desktop.start()

    def start_app(self, **kwargs):
        app = App(self.desktop, **kwargs)
        app.start()
        self.addCleanup(app.stop)
        return app


class ControlWindowTestCase(DesktopTestCase):
    """A gradient fixture on the screen (self.fixture), the program started
    (self.app) and its control window open, moved aside."""

    def setUp(self):
        super().setUp()
        self.fixture = gradient_fixture(self.desktop.width, self.desktop.height)
        self.desktop.show_fixture(self.fixture)
        self.app = self.start_app()
        self.app.open_control_window()


# The ring's two tones (dark and light dashes), as the program draws them.
RING_TONES = {(64, 64, 64), (255, 255, 255)}


def gradient_fixture(width, height, seed=0):
    """A picture in which neighbouring pixels differ, so any shift or swap shows."""
    row = Image.frombytes("L", (width, 1), bytes((x * 7 + seed) & 255 for x in range(width)))
    column = Image.frombytes("L", (1, height), bytes((y * 5 + seed * 3) & 255 for y in range(height)))
    row3 = Image.frombytes("L", (width, 1), bytes((x * 3 + seed * 11) & 255 for x in range(width)))
    column3 = Image.frombytes("L", (1, height), bytes((y * 3) & 255 for y in range(height)))
    size = (width, height)
    red = row.resize(size, Image.NEAREST)
    green = column.resize(size, Image.NEAREST)
    blue = ImageChops.add_modulo(row3.resize(size, Image.NEAREST), column3.resize(size, Image.NEAREST))
    return Image.merge("RGB", (red, green, blue))


def differing_pixels(a, b):
    """How many pixels of two equal-size images differ in any channel."""
    assert a.size == b.size, (a.size, b.size)
    masks = [band.point(lambda v: 255 if v else 0) for band in ImageChops.difference(a, b).split()]
    combined = ImageChops.lighter(ImageChops.lighter(masks[0], masks[1]), masks[2])
    return combined.histogram()[255]
