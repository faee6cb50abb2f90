"""End-to-end harness for Wayland: a private headless sway per test.

sway refuses to run as root, so a Sway session runs everything as an
unprivileged user (nobody, or $TARNWICK_E2E_WAYLAND_USER): its own folder and
XDG_RUNTIME_DIR (mode 0700, the user's), its own session bus, sway on the
headless backend with the pixman renderer, a fixture picture on every output
(swaybg), a long-lived virtual pointer (vpointer, built with the tests), keys
through wtype, the screen read back with grim, the clipboard with wl-paste and
the windows through swaymsg. Every process is started here and stopped by its
process id; the session folder goes at the end.

Environment:
  TARNWICK_BIN        the program to test (default: build/tarnwick)
  TARNWICK_VPOINTER   the virtual pointer client (default: build/tests/wayland/vpointer)
  TARNWICK_WAYLAND_PROBE  the backend's pieces on their own (default: build/tests/wayland/wayland_probe)
  TARNWICK_PWSOURCE   a picture as a PipeWire video source (default: build/tests/wayland/pwsource)
"""
import io
import json
import os
import pwd
import re
import shutil
import struct
import subprocess
import time
import unittest
from pathlib import Path

from PIL import Image

from harness import (ATSPI_QUERY, FAIL_ON_ASSERT, PROGRAM, PYTHON, ROOT, Session, act_until, gradient_fixture,
                     load_factor, read_line, scaled, stop_process, wait_until)

VPOINTER = Path(os.environ.get("TARNWICK_VPOINTER", ROOT / "build" / "tests" / "wayland" / "vpointer"))
PROBE = Path(os.environ.get("TARNWICK_WAYLAND_PROBE", ROOT / "build" / "tests" / "wayland" / "wayland_probe"))
PWSOURCE = Path(os.environ.get("TARNWICK_PWSOURCE", ROOT / "build" / "tests" / "wayland" / "pwsource"))
SNI_WATCHER = Path(__file__).with_name("sni_watcher.py")
FAKE_PORTAL = Path(__file__).with_name("fake_portal.py")
USER = os.environ.get("TARNWICK_E2E_WAYLAND_USER", "nobody")
TOOLS = ("sway", "swaybg", "grim", "wtype", "wl-paste", "swaymsg", "dbus-daemon")


def missing_tools():
    """What a Sway session needs and this machine lacks."""
    missing = [t for t in TOOLS if shutil.which(t) is None]
    missing += [str(p) for p in (VPOINTER, PROBE, PWSOURCE) if not p.exists()]
    return missing


# The name the Wayland tests (and gnome.py) know it by.
_read_line = read_line


class Sway(Session):
    """Headless sway with one output of width x height logical pixels at the
    given scale, run as an unprivileged user. second=(width, height, scale)
    adds HEADLESS-2 right of it (second_left: left of it, so that HEADLESS-1
    does not start at 0,0)."""

    def __init__(self, width=1280, height=800, scale=1, bindings=None, program=PROGRAM, second=None, env=None,
                 second_left=False):
        # env: more environment for sway and every client (e.g. XCURSOR_PATH).
        super().__init__(env)
        self.width, self.height, self.scale = width, height, scale
        self.second = second
        # Where each output starts in the layout (logical x).
        self.first_x = second[0] if second and second_left else 0
        self.second_x = 0 if second_left else width
        # The layout in logical pixels, as the virtual pointer spans it.
        self.layout_width = width + (second[0] if second else 0)
        self.layout_height = max(height, second[1] if second else 0)
        self.program = Path(program)
        # Extra sway config lines, e.g. key bindings; the program's own is always there.
        self.bindings = bindings or []
        self.pointer = None
        self.vpointer = VPOINTER
        self.probe = PROBE
        self.watcher = None
        self.portal = None
        entry = pwd.getpwnam(USER)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    # -- life cycle -------------------------------------------------------
    def make_session_folder(self, prefix, executables):
        """The session's folder, owned by its user, with a private runtime
        folder and copies of the executables; self.env gets what every
        desktop's session shares. Returns the runtime folder and the copies."""
        self.make_folder(prefix, "session.log")
        os.chown(self.dir, self.uid, self.gid)
        runtime = self.dir / "run"
        runtime.mkdir(mode=0o700)
        os.chown(runtime, self.uid, self.gid)
        # The executables go into the session's folder: the build folder may
        # be one the session's user cannot read (a clone under /root).
        bin_dir = self.dir / "bin"
        bin_dir.mkdir()
        copies = []
        for path in executables:
            copy = bin_dir / path.name
            shutil.copy(path, copy)
            os.chmod(copy, 0o755)
            copies.append(copy)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            # A toolkit assertion ends the program (its line in the log), failing the test.
            FAIL_ON_ASSERT: "1",
            "HOME": str(self.dir),
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CONFIG_HOME": str(self.dir / "config"),
            "LANG": "C.UTF-8",
        }
        return runtime, copies

    def start(self):
        runtime, copies = self.make_session_folder("tarnwick-sway-", (self.program, self.vpointer, self.probe))
        self.program, self.vpointer, self.probe = copies
        config = self.dir / "sway.config"
        config.write_text("\n".join([
            "xwayland disable",
            f"output HEADLESS-1 resolution {self.width * self.scale}x{self.height * self.scale} scale {self.scale}"
            f" position {self.first_x} 0",
        ] + ([
            f"output HEADLESS-2 resolution {self.second[0] * self.second[2]}x{self.second[1] * self.second[2]}"
            f" scale {self.second[2]} position {self.second_x} 0",
        ] if self.second else []) + [
            "default_border none",
            "focus_follows_mouse no",
            # What the help window tells sway users to add.
            f"bindsym Mod1+Shift+a exec {self.program} --select",
        ] + self.bindings) + "\n")
        self.env.update({
            "WLR_BACKENDS": "headless",
            "WLR_RENDERER": "pixman",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_HEADLESS_OUTPUTS": "2" if self.second else "1",
        })
        self.env.update(self.extra_env)
        self.start_bus()

        self.spawn(["sway", "--config", str(config)])
        socket = wait_until(lambda: next((p.name for p in runtime.glob("wayland-*") if p.is_socket()), None),
                            timeout=20, message="sway's Wayland socket")
        self.env["WAYLAND_DISPLAY"] = socket
        self.env["SWAYSOCK"] = str(wait_until(lambda: next(runtime.glob("sway-ipc.*.sock"), None),
                                              message="sway's IPC socket"))
        count = 2 if self.second else 1
        wait_until(lambda: len(self.outputs() or []) == count, message="sway's outputs")

    def process_options(self):
        """Every process runs as the session's user, in the session's folder."""
        return {"user": self.uid, "group": self.gid, "extra_groups": [], "cwd": self.dir}

    def own(self, path):
        """Gives path (in the session folder) to the session's user."""
        os.chown(path, self.uid, self.gid)
        return path

    # -- the screen -------------------------------------------------------
    def show_fixture(self, image=None):
        """Puts a picture of the output's own pixels on it (swaybg, centred:
        no scaling) and waits until the screen shows it. Returns the picture."""
        image = image or gradient_fixture(self.width * self.scale, self.height * self.scale)
        path = self.dir / "fixture.png"
        image.save(path)
        self.own(path)
        self.spawn(["swaybg", "--output", "*", "--image", str(path), "--mode", "center"])
        wait_until(lambda: self.grab().tobytes() == image.tobytes(), message="the fixture on the screen")
        return image

    def show_fixtures(self):
        """With a second output: a picture of each output's own pixels on it,
        different ones; waits until each output shows its own. Returns both."""
        w2, h2, s2 = self.second
        images = [gradient_fixture(self.width * self.scale, self.height * self.scale),
                  gradient_fixture(w2 * s2, h2 * s2, seed=97)]
        argv = ["swaybg"]
        for i, image in enumerate(images):
            path = self.dir / f"fixture{i + 1}.png"
            image.save(path)
            self.own(path)
            argv += ["--output", f"HEADLESS-{i + 1}", "--image", str(path), "--mode", "center"]
        self.spawn(argv)
        for i, image in enumerate(images):
            wait_until(lambda: self.grab(output=f"HEADLESS-{i + 1}").tobytes() == image.tobytes(),
                       message=f"the fixture on HEADLESS-{i + 1}")
        return images

    def grab(self, x=None, y=None, width=None, height=None, cursor=False, output=None):
        """The screen (or a region in logical pixels, or one output) as grim
        reads it, in the output's pixels."""
        argv = ["grim", "-t", "ppm"]
        if cursor:
            argv.append("-c")
        if output is not None:
            argv += ["-o", output]
        if x is not None:
            argv += ["-g", f"{x},{y} {width}x{height}"]
        result = self.run(argv + ["-"], binary=True)
        if result.returncode != 0:
            raise AssertionError(f"grim: {result.stderr.decode(errors='replace')}")
        return Image.open(io.BytesIO(result.stdout)).convert("RGB")

    def save_screenshot(self, name):
        """Keeps a screenshot for a person to look at ($TARNWICK_E2E_SHOTS)."""
        folder = os.environ.get("TARNWICK_E2E_SHOTS")
        if folder:
            Path(folder).mkdir(parents=True, exist_ok=True)
            self.grab().save(Path(folder) / f"{name}.png")

    # -- sway -------------------------------------------------------------
    def swaymsg(self, *args):
        result = self.run(["swaymsg", "--raw", *args])
        if result.returncode != 0:
            return None
        return json.loads(result.stdout) if result.stdout.strip() else None

    def outputs(self):
        return self.swaymsg("-t", "get_outputs")

    def windows(self, pid=None):
        """Every view sway shows (toplevels, floating or tiled), as
        {"name", "app_id", "pid", "rect", "visible", "focused"}."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        tree = self.swaymsg("-t", "get_tree")
        if not tree:
            # An empty list must mean "no window", never "sway did not answer".
            raise AssertionError("swaymsg get_tree gave no tree")
        walk(tree)
        return [w for w in found if pid is None or w["pid"] == pid]

    # -- input ------------------------------------------------------------
    def _pointer(self):
        if self.pointer is None or self.pointer.poll() is not None:
            self.pointer = self.spawn([str(self.vpointer), str(self.layout_width), str(self.layout_height)],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        return self.pointer

    def pointer_command(self, line):
        pointer = self._pointer()
        pointer.stdin.write((line + "\n").encode())
        pointer.stdin.flush()
        answer = _read_line(pointer.stdout.fileno(), 10.0, f"vpointer's answer to {line!r}")
        if answer != "ok":
            raise AssertionError(f"vpointer: {answer!r} for {line!r}")

    def move(self, x, y):
        self.pointer_command(f"move {x} {y}")

    def click_at(self, x, y):
        self.move(x, y)
        # A surface that appeared under a still pointer learns of it from the
        # move; GTK drops a press in the same moment.
        self.pointer_command("sleep 100")
        self.pointer_command("click")

    def drag(self, start, end, steps=4):
        """Presses at start, moves in steps, releases at end (logical pixels)."""
        self.move(*start)
        self.pointer_command("sleep 100")
        self.pointer_command("down")
        for i in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
            self.pointer_command("sleep 20")
        # GTK takes motion at the compositor's frame pace: the last move
        # reaches the program before the button comes up.
        self.pointer_command("sleep 150")
        self.pointer_command("up")

    def press_hotkey(self):
        """Alt+Shift+A, as a keyboard sends it."""
        result = self.run(["wtype", "-M", "alt", "-M", "shift", "a", "-m", "shift", "-m", "alt"])
        if result.returncode != 0:
            raise AssertionError(f"wtype: {result.stderr}")

    def type_text(self, *args):
        """Keys through wtype: a new virtual keyboard each time, whose first
        key the focused client may miss while it takes the keymap; a Shift
        tap goes first."""
        result = self.run(["wtype", "-k", "Shift_L", "-s", "100", *args])
        if result.returncode != 0:
            raise AssertionError(f"wtype: {result.stderr}")

    def answer_save_dialog(self, app, path):
        """Types the full path into the save dialog's focused name field and
        saves."""
        def shown():
            return any(w["role"] == "file chooser" and w["showing"] for w in app.widgets())
        wait_until(shown, message="the save dialog")
        self.type_text("-M", "ctrl", "a", "-m", "ctrl")
        self.type_text(str(path))
        # wtype returns once the compositor has the keys, not once GTK has
        # read them; the Save action comes over another socket and could
        # overtake them.
        wait_until(lambda: any(w["role"] == "text" and w["showing"] and w["text"] == str(path)
                               for w in app.widgets()), message=f"the name field to read {path}")
        # The dialog's own button, through its accessible action: Return
        # from a fresh virtual keyboard did not reach GTK's default button.
        app.act("push button", "Save")
        try:
            wait_until(lambda: not shown(), timeout=10, message="the dialog to close")
            return
        except AssertionError:
            pass
        raise AssertionError("the save dialog stayed open")

    # -- clipboard --------------------------------------------------------
    def clipboard_types(self):
        result = self.run(["wl-paste", "--list-types"])
        return result.stdout.split() if result.returncode == 0 else []

    def clipboard(self, mime):
        result = self.run(["wl-paste", "--no-newline", "--type", mime], binary=True)
        return result.stdout if result.returncode == 0 else None

    # -- the tray ---------------------------------------------------------
    def start_tray_watcher(self):
        """A StatusNotifierWatcher (and host) on the session bus, as a panel has."""
        self.watcher = self.spawn([PYTHON, str(SNI_WATCHER)], stdout=subprocess.PIPE)
        if _read_line(self.watcher.stdout.fileno(), 15.0, "the tray watcher") != "ready":
            raise AssertionError("the tray watcher did not start")
        return self.watcher

    # -- the desktop portal -----------------------------------------------
    def start_fake_portal(self):
        """The Screenshot portal of fake_portal.py on the session bus; its
        files go to self.portal_dir. Answers with grim's picture until told
        otherwise (portal_command)."""
        self.portal_dir = self.dir / "portal"
        self.portal_dir.mkdir(exist_ok=True)
        self.own(self.portal_dir)
        self.portal = self.spawn([PYTHON, str(FAKE_PORTAL), str(self.portal_dir)], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE)
        if _read_line(self.portal.stdout.fileno(), 15.0, "the fake portal") != "ready":
            raise AssertionError("the fake portal did not start")
        return self.portal

    def start_real_portal(self):
        """xdg-desktop-portal with its wlroots backend (and the GTK one, which
        serves the Access interface the Screenshot portal needs), PipeWire
        first, each started here with the session's Wayland display rather
        than activated by the bus, which does not know it."""
        env = dict(self.env, XDG_CURRENT_DESKTOP="sway")
        self.start_pipewire()
        for argv, name in ((["/usr/libexec/xdg-desktop-portal-wlr"], "org.freedesktop.impl.portal.desktop.wlr"),
                           (["/usr/libexec/xdg-desktop-portal-gtk", "-r"], "org.freedesktop.impl.portal.desktop.gtk"),
                           (["/usr/libexec/xdg-desktop-portal"], "org.freedesktop.portal.Desktop")):
            self.spawn(argv, env=env)
            wait_until(lambda: self.bus_has(name), message=f"{name} on the session bus")

    def start_pipewire(self, session_manager=False):
        """PipeWire on the session's runtime folder; with session_manager,
        WirePlumber too, which links a stream to the node it asks for."""
        self.spawn(["pipewire"])
        wait_until(lambda: (Path(self.env["XDG_RUNTIME_DIR"]) / "pipewire-0").exists(), message="PipeWire's socket")
        if session_manager:
            self.spawn(["wireplumber"])

    def start_cast_source(self, picture, cursor=None):
        """picture (a PIL image) as a PipeWire video source (pwsource), with
        the pointer at cursor=(x, y) as metadata; returns its node id."""
        path = self.dir / f"cast{len(self.processes)}.ppm"
        picture.save(path)
        self.own(path)
        copy = self.dir / "bin" / "pwsource"
        if not copy.exists():
            shutil.copy(PWSOURCE, copy)
            os.chmod(copy, 0o755)
        argv = [str(copy), str(path)] + (["cursor", str(cursor[0]), str(cursor[1])] if cursor else [])
        source = self.spawn(argv, stdout=subprocess.PIPE)
        said = _read_line(source.stdout.fileno(), 15.0, "the cast source's node")
        if not said.startswith("node "):
            raise AssertionError(f"pwsource: {said}")
        self.cast_source = source
        return int(said.split()[1])

    def share_with_activated_services(self, *names):
        """Passes the variables names of self.env to the services the session
        bus starts from now on, as a desktop session does once its display is
        up: a portal backend that ends is started again by the bus, and
        without WAYLAND_DISPLAY it has no screen to show its dialogs on."""
        variables = ", ".join(f"'{name}': '{self.env[name]}'" for name in names)
        result = self.bus_call("UpdateActivationEnvironment", "{" + variables + "}")
        if result.returncode != 0:
            raise AssertionError(f"the bus's activation environment: {result.stderr}")

    def bus_has(self, name):
        result = self.bus_call("NameHasOwner", name)
        return result.returncode == 0 and "true" in result.stdout

    def bus_call(self, method, *arguments):
        """method of the session bus itself, through gdbus."""
        return self.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                         "/org/freedesktop/DBus", "--method", f"org.freedesktop.DBus.{method}", *arguments])

    def portal_command(self, line):
        self.portal.stdin.write((line + "\n").encode())
        self.portal.stdin.flush()
        return self.portal_said(f"ok {line.split()[0]}")

    def portal_said(self, prefix, timeout=20.0):
        """The fake portal's next line that starts with prefix (earlier ones skipped)."""
        deadline = time.monotonic() + scaled(timeout)
        while True:
            # The time left is already stretched.
            line = _read_line(self.portal.stdout.fileno(), max(0.1, deadline - time.monotonic()) / load_factor(),
                              f"the portal's {prefix!r}")
            if line.startswith(prefix):
                return line


def write_cursor_theme(folder, theme, argb, width, height, nominal=24):
    """An Xcursor theme whose "default" and "left_ptr" are one picture
    (width x height premultiplied 0xAARRGGBB values, hot spot at its
    top-left), as libXcursor and wlroots read them."""
    cursors = Path(folder) / theme / "cursors"
    cursors.mkdir(parents=True, exist_ok=True)
    image_type = 0xfffd0002
    header = struct.pack("<4sIII", b"Xcur", 16, 0x10000, 1) + struct.pack("<III", image_type, nominal, 28)
    chunk = struct.pack("<9I", 36, image_type, nominal, 1, width, height, 0, 0, 0)
    data = header + chunk + struct.pack(f"<{width * height}I", *argb)
    for name in ("default", "left_ptr"):
        (cursors / name).write_bytes(data)


def menu_items(layout):
    """{label: (id, toggle-state or None)} of a dbusmenu GetLayout answer as
    gdbus prints it."""
    items = {}
    for match in re.finditer(r"\(([0-9]+), \{([^}]*)\}", layout):
        props = match.group(2)
        label = re.search(r"'label': <'([^']*)'>", props)
        if label:
            state = re.search(r"'toggle-state': <([0-9]+)>", props)
            items[label.group(1)] = (int(match.group(1)), int(state.group(1)) if state else None)
    return items


class WaylandApp:
    """The built program on a Sway session, as its user: its own folder with
    cap.ico, its output in a log, the autostart folders inside the session's."""

    def __init__(self, sway, env=None):
        self.sway = sway
        self.cwd = sway.dir / f"cwd{len(sway.processes)}"
        self.cwd.mkdir()
        shutil.copy(ROOT / "cap.ico", self.cwd / "cap.ico")
        sway.own(self.cwd)
        self.env = dict(sway.env, TARNWICK_AUTOSTART_DIR=str(sway.dir / "autostart"))
        self.env.update(env or {})
        self.log_path = self.cwd / "tarnwick.log"
        self.process = None
        # The output (logical x, y, width, height) where the control window
        # shows: the compositor's focused one.
        self.control_output = (0, 0, sway.width, sway.height)

    def start(self, argv=None, wait_for_help=True):
        with open(self.log_path, "wb") as log:
            self.process = self.sway.spawn(argv or [str(self.sway.program)], cwd=self.cwd, env=self.env,
                                           stdout=log, stderr=subprocess.STDOUT)
        if wait_for_help:
            wait_until(self.help_shown, timeout=30, message="the help window")
        return self

    @property
    def pid(self):
        return self.process.pid

    def log(self):
        return self.log_path.read_text(errors="replace")

    def answer(self):
        """(answered, widgets): one query of the accessibility bus; answered
        only when the program itself answered it."""
        result = self.sway.run([PYTHON, str(ATSPI_QUERY), str(self.pid)], timeout=30)
        if result.returncode != 0 or not result.stdout.strip():
            return False, []
        answer = json.loads(result.stdout)
        return answer["answered"], answer["widgets"]

    def widgets(self):
        return self.answer()[1]

    def shows_text(self, text):
        return any(w["showing"] and text in w["name"] for w in self.widgets())

    def help_shown(self):
        return self.shows_text("Alt+Shift+A") and self.sway.windows(self.pid)

    def widget(self, role, name):
        return next((w for w in self.widgets() if w["role"] == role and w["name"] == name and w["showing"]), None)

    def control_frame(self):
        """The control window's frame widget (its title is the region)."""
        return next((w for w in self.widgets() if w["role"] == "frame" and w["showing"]
                     and (w["name"].startswith("X:") or any(c["role"] == "push button" and c["name"] == "Start"
                                                            and c["window"] == w["name"] for c in self.widgets()))), None)

    def control_origin(self):
        """Where the control window lies, in logical pixels: the compositor
        centres it (a layer surface without anchors) on the output."""
        frame = wait_until(self.control_frame, message="the control window")
        x, y, width, height = self.control_output
        # sway: half the output less half the surface, each rounded down.
        return (x + width // 2 - frame["width"] // 2, y + height // 2 - frame["height"] // 2)

    def click(self, role, name):
        """Clicks a control window's widget at its centre."""
        w = wait_until(lambda: self.widget(role, name), message=f"{role} {name!r}")
        ox, oy = self.control_origin()
        self.sway.click_at(ox + w["x"] + w["width"] // 2, oy + w["y"] + w["height"] // 2)
        return w

    def act(self, role, name):
        result = self.sway.run([PYTHON, str(ATSPI_QUERY), str(self.pid), "act", role, name], timeout=30)
        if result.returncode != 0:
            raise AssertionError(f"no {role} {name!r} to act on")

    def choose_mode(self, item):
        """Opens the mode choice with a click and picks an item, as a user does."""
        modes = ("Bitmap to clipboard", "Image", "Gif")
        if self.widget("combo box", item):
            return
        combo = wait_until(lambda: next((w for w in self.widgets() if w["role"] == "combo box" and w["showing"]
                                         and w["name"] in modes), None), message="the mode choice")
        ox, oy = self.control_origin()
        self.sway.click_at(ox + combo["x"] + combo["width"] // 2, oy + combo["y"] + combo["height"] // 2)
        wait_until(lambda: self.widget("menu item", item), message=f"the item {item!r} in the open popup")
        self.act("menu item", item)
        wait_until(lambda: self.widget("combo box", item), message=f"the choice to read {item!r}")

    def drag_until_titled(self, start, end, title, attempts=3):
        """Presses at start, moves to end in steps and waits for the title,
        moving again as a user watching it does (GTK may merge the last moves
        into one later); the button stays down. A press made before a loaded
        machine showed the overlay went to what was under it: the user lets
        go and drags again."""
        def titled():
            if self.widget("frame", title):
                return True
            self.sway.move(end[0] - 1, end[1])
            self.sway.move(*end)
            return False

        def press_and_drag():
            self.sway.move(*start)
            self.sway.pointer_command("sleep 100")
            self.sway.pointer_command("down")
            for i in range(1, 5):
                self.sway.move(start[0] + (end[0] - start[0]) * i // 4, start[1] + (end[1] - start[1]) * i // 4)
                self.sway.pointer_command("sleep 30")

        act_until(press_and_drag, titled, attempts=attempts, message=f"the title {title}",
                  between=lambda: self.sway.pointer_command("up"))

    def open_control_window(self):
        """Alt+Shift+A through the compositor's binding (tarnwick --select)."""
        self.sway.press_hotkey()
        return wait_until(self.control_frame, message="the control window")

    def stop(self):
        stop_process(self.process)


class SwayTestCase(unittest.TestCase):
    """A headless sway per test (self.sway). scripts/install-deps installs
    every tool, so a missing one fails the test."""

    sway_options = {}

    def setUp(self):
        missing = missing_tools()
        if missing:
            self.fail("missing: " + ", ".join(missing))
        self.sway = Sway(**self.sway_options)
        self.sway.start()
        self.addCleanup(self.sway.stop)
