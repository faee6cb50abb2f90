"""End-to-end harness for GNOME: headless gnome-shell as an unprivileged user
(as sway.py runs sway: its own folder, runtime folder and session bus, plus a
second bus as the system bus, without which the shell dies at start),
PipeWire with WirePlumber, xdg-desktop-portal with its GNOME backend, and a
picture shown fullscreen. The shell's own screenshot reads the screen back
and its remote desktop interface gives the pointer and keys
(gnome_shell_helper.py); the ScreenCast portal runs on mutter's screen cast in
shared memory (no GPU here) and asks through its dialog, answered over the
accessibility bus; the screenshot consent dialog is the shell's own, answered
with keys. Mutter on its own (no shell) remains for what needs no screenshot.
"""
import shutil
import subprocess
import time
from pathlib import Path

from PIL import Image

from harness import PYTHON, wait_until
from sway import Sway, _read_line

FIXTURE_WINDOW = Path(__file__).with_name("fixture_window.py")
SHELL_HELPER = Path(__file__).with_name("gnome_shell_helper.py")
SHELL_TOOLS = ("gnome-shell", "pipewire", "wireplumber", "/usr/libexec/xdg-desktop-portal",
               "/usr/libexec/xdg-desktop-portal-gnome", "dbus-daemon", "wl-paste")
TOOLS = ("mutter", "pipewire", "wireplumber", "/usr/libexec/xdg-desktop-portal",
         "/usr/libexec/xdg-desktop-portal-gnome", "dbus-daemon")

# Answers the portal's "Screen Share" dialog: the first monitor, then Share,
# pressed again while the dialog stays (a press before the dialog took the
# choice goes nowhere, and the portal would wait for ever).
SHARE = """
import sys, time, pyatspi
ours = lambda app: app is not None and app.name == "xdg-desktop-portal-gnome"
showing = lambda a: a.getState().contains(pyatspi.STATE_SHOWING)
def dialog():
    # GTK 4 marks only the window as showing, its widgets as visible.
    for app in pyatspi.Registry.getDesktop(0):
        if not ours(app):
            continue
        for window in app:
            if window is None or not showing(window):
                continue
            listed = pyatspi.findDescendant(window, lambda a: a.getRoleName() == "list")
            button = pyatspi.findDescendant(window, lambda a: a.getRoleName() == "push button" and a.name.endswith("Share"))
            if listed is not None and button is not None and listed.childCount > 0:
                return listed, button
    return None
pressed = False
deadline = time.monotonic() + 20
while time.monotonic() < deadline:
    shown = dialog()
    if shown is None and pressed:
        print("shared")
        sys.exit(0)
    if shown is not None:
        listed, button = shown
        # Share is insensitive until a monitor is chosen.
        listed.querySelection().selectChild(0)
        if button.getState().contains(pyatspi.STATE_SENSITIVE):
            button.queryAction().doAction(0)
            pressed = True
            time.sleep(1)
    time.sleep(0.2)
print("shown and pressed, still there" if pressed else "no dialog to press")
def dump(node, depth=0):
    states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
    print("  " * depth + f"{node.getRoleName()} {node.name!r} {' '.join(states)}")
    for child in node:
        if child is not None and depth < 12:
            dump(child, depth + 1)
for app in pyatspi.Registry.getDesktop(0):
    if ours(app):
        dump(app)
sys.exit(1)
"""

# Answers xdg-desktop-portal's consent question ("Allow Applications to Take
# Screenshots?", served by whichever backend offers the Access interface)
# with the button named in argv[1].
CONSENT = """
import sys, time, pyatspi
deadline = time.monotonic() + 20
while time.monotonic() < deadline:
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        try:
            asked = pyatspi.findDescendant(app, lambda a: a.getRoleName() == "label" and "Screenshots" in a.name)
            button = pyatspi.findDescendant(app, lambda a: a.getRoleName() == "push button" and a.name == sys.argv[1])
        except Exception:
            continue
        if asked is not None and button is not None:
            print(asked.name)
            button.queryAction().doAction(0)
            sys.exit(0)
    time.sleep(0.2)
sys.exit(1)
"""


def missing_tools(tools=TOOLS):
    return [t for t in tools if shutil.which(t) is None]


class Mutter(Sway):
    """Headless mutter with one virtual monitor of width x height pixels."""

    def __init__(self, width=1280, height=800):
        super().__init__(width=width, height=height)

    def start(self):
        runtime, (self.program,) = self.make_session_folder("tarnwick-mutter-", (self.program,))
        self.env["XDG_CURRENT_DESKTOP"] = "GNOME"
        self.start_bus()
        self.spawn(["mutter", "--headless", "--virtual-monitor", f"{self.width}x{self.height}", "--wayland", "--no-x11"])
        self.env["WAYLAND_DISPLAY"] = wait_until(
            lambda: next((p.name for p in runtime.glob("wayland-*") if p.is_socket()), None),
            timeout=30, message="mutter's Wayland socket")
        self.share_with_activated_services("WAYLAND_DISPLAY")
        wait_until(lambda: self.bus_has("org.gnome.Mutter.ScreenCast"), timeout=30, message="mutter's screen cast")
        self.start_pipewire(session_manager=True)
        # Started here with the Wayland display, which bus activation would not pass on.
        self.spawn(["/usr/libexec/xdg-desktop-portal-gnome", "-r"])
        wait_until(lambda: self.bus_has("org.freedesktop.impl.portal.desktop.gnome"), message="the GNOME portal backend")
        self.spawn(["/usr/libexec/xdg-desktop-portal", "-r"])
        wait_until(lambda: self.bus_has("org.freedesktop.portal.Desktop"), message="xdg-desktop-portal")

    def show_picture(self, image):
        """image fullscreen on the monitor (a GTK client)."""
        path = self.dir / "picture.png"
        image.save(path)
        self.own(path)
        self.spawn([PYTHON, str(FIXTURE_WINDOW), "--fullscreen", str(path)])

    def answer_consent(self, button):
        """Presses button in the portal's consent question; its text, or None
        when no such question showed."""
        result = self.run([PYTHON, "-c", CONSENT, button], timeout=40)
        return result.stdout.strip() if result.returncode == 0 else None

    def share_screen(self):
        """Answers the ScreenCast portal's dialog; None once it was shown,
        answered and gone, else what was seen of it."""
        result = self.run([PYTHON, "-c", SHARE], timeout=40)
        return None if result.returncode == 0 else result.stdout + result.stderr


KEY_RIGHT, KEY_RETURN = 0xff53, 0xff0d


class GnomeShell(Mutter):
    """Headless gnome-shell 43 with one virtual monitor, out of its overview."""

    def start(self):
        runtime, (self.program,) = self.make_session_folder("tarnwick-gnome-", (self.program,))
        (runtime / "doc").touch()
        self.env.update({"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "wayland"})
        # GLib's keyfile settings, shared by the shell and every client: no
        # notification banner over the picture ("Screen Lock disabled", as no
        # display manager runs) and no blanking.
        settings = self.dir / "config" / "glib-2.0" / "settings"
        settings.mkdir(parents=True)
        (settings / "keyfile").write_text("[org/gnome/desktop/notifications]\nshow-banners=false\n\n"
                                          "[org/gnome/desktop/session]\nidle-delay=uint32 0\n")
        for folder in (self.dir / "config", settings.parent, settings):
            self.own(folder)
        self.own(settings / "keyfile")
        self.env["GSETTINGS_BACKEND"] = "keyfile"
        # No document portal: its FUSE folder in the runtime folder cannot be
        # measured here, and GTK's file chooser warns about it.
        services = self.dir / ".local" / "share" / "dbus-1" / "services"
        services.mkdir(parents=True)
        (services / "org.freedesktop.portal.Documents.service").write_text(
            "[D-BUS Service]\nName=org.freedesktop.portal.Documents\nExec=/bin/false\n")
        for folder in (self.dir / ".local", services.parent.parent, services.parent, services):
            self.own(folder)
        # Nor its mount point (a file), should it be started all the same.
        self.own(runtime / "doc")
        for variable in ("session", "system"):
            bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
            address = _read_line(bus.stdout.fileno(), 10.0, f"the {variable} bus")
            bus.stdout.close()
            self.env[f"DBUS_{variable.upper()}_BUS_ADDRESS"] = address
        self.spawn(["gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                    f"{self.width}x{self.height}"])
        self.env["WAYLAND_DISPLAY"] = wait_until(
            lambda: next((p.name for p in runtime.glob("wayland-*") if p.is_socket()), None),
            timeout=60, message="gnome-shell's Wayland socket")
        # xdg-desktop-portal-gnome 43 can end when a request is withdrawn
        # while its dialog shows; the bus starts it again.
        self.share_with_activated_services("WAYLAND_DISPLAY")
        wait_until(lambda: self.bus_has("org.gnome.Shell.Screenshot"), timeout=60, message="gnome-shell's screenshot")
        self.start_pipewire(session_manager=True)
        self.spawn(["/usr/libexec/xdg-desktop-portal-gnome", "-r"])
        wait_until(lambda: self.bus_has("org.freedesktop.impl.portal.desktop.gnome"), message="the GNOME portal backend")
        self.spawn(["/usr/libexec/xdg-desktop-portal", "-r"])
        wait_until(lambda: self.bus_has("org.freedesktop.portal.Desktop"), message="xdg-desktop-portal")
        self.helper = self.spawn([PYTHON, str(SHELL_HELPER)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if _read_line(self.helper.stdout.fileno(), 30.0, "the shell helper") != "ready":
            raise AssertionError("the shell helper did not start")
        self.shell("overview")

    def shell(self, line, timeout=30.0):
        """One command to gnome_shell_helper.py; its answer after "ok"."""
        self.helper.stdin.write((line + "\n").encode())
        self.helper.stdin.flush()
        said = _read_line(self.helper.stdout.fileno(), timeout, f"the shell helper's answer to {line!r}")
        if not said.startswith("ok "):
            raise AssertionError(f"{line}: {said}")
        return said[3:]

    def grab(self, x=None, y=None, width=None, height=None, cursor=False, output=None):
        """The screen (or a region) as the shell's own screenshot shows it."""
        path = self.dir / f"shot{time.monotonic_ns()}.png"
        self.shell(f"screenshot {path} {int(cursor)}")
        with Image.open(path) as shot:
            image = shot.convert("RGB")
        path.unlink()
        if x is not None:
            image = image.crop((x, y, x + width, y + height))
        return image

    def show_picture(self, image):
        """image fullscreen on the monitor; returns once the screen shows it."""
        super().show_picture(image)
        wait_until(lambda: self.grab().tobytes() == image.convert("RGB").tobytes(), timeout=30,
                   message="the picture on the screen")

    def clipboard(self, mime_type):
        """The clipboard's bytes of mime_type, or None, read through the
        compositor: no Wayland client takes the keyboard focus to read it."""
        path = self.dir / f"clipboard{time.monotonic_ns()}"
        if self.shell(f"clipboard {path} {mime_type}") == "clipboard none":
            return None
        data = path.read_bytes()
        path.unlink()
        return data

    def move(self, x, y):
        self.shell(f"move {x} {y}")

    def click(self, x, y, button=1):
        self.move(x, y)
        self.shell(f"press {button}")
        self.shell(f"release {button}")

    def drag(self, start, end, steps=4):
        self.move(*start)
        self.shell("press 1")
        for i in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
        self.shell("release 1")

    def allow_screenshots(self):
        """The shell's consent dialog: Right then Return chooses Allow."""
        self.shell(f"key {KEY_RIGHT}")
        self.shell(f"key {KEY_RETURN}")
