"""End-to-end harness for GNOME's desktop portals: headless mutter as an
unprivileged user (as sway.py runs sway: its own folder, runtime folder and
session bus), PipeWire with WirePlumber, xdg-desktop-portal with its GNOME
backend, and a picture shown fullscreen. Without gnome-shell there is no
Screenshot portal (it calls org.gnome.Shell.Screenshot); the ScreenCast
portal runs on mutter's own screen cast, in shared memory (no GPU here), and
asks through its dialog, which the tests answer over the accessibility bus.
"""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from harness import FAIL_ON_ASSERT, PYTHON, ROOT, stop_process, wait_until
from sway import Sway, _read_line

FIXTURE_WINDOW = Path(__file__).with_name("fixture_window.py")
TOOLS = ("mutter", "pipewire", "wireplumber", "/usr/libexec/xdg-desktop-portal",
         "/usr/libexec/xdg-desktop-portal-gnome", "dbus-daemon")

# Answers the portal's "Screen Share" dialog: the first monitor, then Share.
SHARE = """
import sys, time, pyatspi
pid = int(sys.argv[1])
deadline = time.monotonic() + 20
while time.monotonic() < deadline:
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.get_process_id() != pid:
            continue
        listed = pyatspi.findDescendant(app, lambda a: a.getRoleName() == "list")
        button = pyatspi.findDescendant(app, lambda a: a.getRoleName() == "push button" and a.name.endswith("Share"))
        if listed is not None and button is not None and listed.childCount > 0:
            listed.querySelection().selectChild(0)
            button.queryAction().doAction(0)
            print("shared")
            sys.exit(0)
    time.sleep(0.2)
print("no dialog")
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


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


class Mutter(Sway):
    """Headless mutter with one virtual monitor of width x height pixels."""

    def __init__(self, width=1280, height=800):
        super().__init__(width=width, height=height)

    def start(self):
        self.dir = Path(tempfile.mkdtemp(prefix="tarnwick-mutter-"))
        os.chown(self.dir, self.uid, self.gid)
        runtime = self.dir / "run"
        runtime.mkdir(mode=0o700)
        os.chown(runtime, self.uid, self.gid)
        bin_dir = self.dir / "bin"
        bin_dir.mkdir()
        copy = bin_dir / self.program.name
        shutil.copy(self.program, copy)
        os.chmod(copy, 0o755)
        self.program = copy
        self.log = open(self.dir / "session.log", "wb")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            # A toolkit assertion ends the program (its line in the log), failing the test.
            FAIL_ON_ASSERT: "1",
            "HOME": str(self.dir),
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CONFIG_HOME": str(self.dir / "config"),
            "XDG_CURRENT_DESKTOP": "GNOME",
            "LANG": "C.UTF-8",
        }
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = _read_line(bus.stdout.fileno(), 10.0, "the session bus")
        bus.stdout.close()
        self.spawn(["mutter", "--headless", "--virtual-monitor", f"{self.width}x{self.height}", "--wayland", "--no-x11"])
        self.env["WAYLAND_DISPLAY"] = wait_until(
            lambda: next((p.name for p in runtime.glob("wayland-*") if p.is_socket()), None),
            timeout=30, message="mutter's Wayland socket")
        wait_until(lambda: self.bus_has("org.gnome.Mutter.ScreenCast"), timeout=30, message="mutter's screen cast")
        self.start_pipewire(session_manager=True)
        # Started here with the Wayland display, which bus activation would not pass on.
        self.portal_backend = self.spawn(["/usr/libexec/xdg-desktop-portal-gnome", "-r"])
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
        """Answers the ScreenCast portal's dialog; True once it was shown and answered."""
        result = self.run([PYTHON, "-c", SHARE, str(self.portal_backend.pid)], timeout=40)
        return result.returncode == 0
