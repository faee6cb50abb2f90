"""End-to-end harness for KDE Plasma's Wayland desktop: headless KWin
(kwin_wayland --virtual) as an unprivileged user, as sway.py runs sway (its
own folder, runtime folder and session bus), PipeWire with WirePlumber,
xdg-desktop-portal with its KDE backend, and a picture shown fullscreen.

The installed kwin_wayland carries file capabilities (CAP_SYS_NICE) that an
unprivileged process cannot take up here: a plain copy of it runs. KWin's
screenshot interface goes, as on a real desktop, to the programs a desktop
entry names (the user's entries, written before KWin starts, as KWin reads
them once): the program and the tests' reader (kwin_shot.py). Its Wayland
permission checks are off, for the mouse: vpointer over
org_kde_kwin_fake_input.
"""
import os
import shutil
import time
from pathlib import Path

from PIL import Image

from harness import PYTHON, differing_pixels, wait_until
from sway import Sway

FIXTURE_WINDOW = Path(__file__).with_name("fixture_window.py")
KWIN_SHOT = Path(__file__).with_name("kwin_shot.py")
PORTAL_KDE = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"
TOOLS = ("kwin_wayland", "pipewire", "wireplumber", "/usr/libexec/xdg-desktop-portal", PORTAL_KDE, "dbus-daemon",
         "wl-paste")


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


class KWin(Sway):
    """Headless KWin with one virtual output of width x height pixels."""

    def __init__(self, width=1280, height=800, **kwargs):
        super().__init__(width=width, height=height, **kwargs)
        self.kwin = None

    def start(self):
        # The tests' reader of KWin's screenshots: Python under a name of its
        # own, as KWin knows a caller by its executable's desktop entry.
        runtime, copies = self.make_session_folder(
            "tarnwick-kwin-",
            (self.program, self.vpointer, Path(shutil.which("kwin_wayland")), Path(os.path.realpath(PYTHON))))
        self.program, self.vpointer, kwin, self.reader = copies
        self.env.update({
            "XDG_CURRENT_DESKTOP": "KDE",
            "XDG_SESSION_TYPE": "wayland",
            "KDE_FULL_SESSION": "true",
            "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1",
        })
        # KWin's screenshot interface goes to the programs a desktop entry
        # names, as on a real desktop: the tests' reader, and the program
        # (a test that takes its entry away meets the portal instead).
        self.applications = self.dir / ".local" / "share" / "applications"
        self.applications.mkdir(parents=True)
        self.grant_screenshots("tests-reader", self.reader)
        self.grant_screenshots("tarnwick", self.program)
        for folder in (self.dir / ".local", self.dir / ".local" / "share", self.applications):
            self.own(folder)
        self.env.update(self.extra_env)
        # The user's own folders, as a new account has them (a test may take one away).
        (self.dir / "Pictures").mkdir()
        self.own(self.dir / "Pictures")
        self.start_bus()
        # PipeWire first: KWin's screen cast connects to it as it starts.
        self.start_pipewire(session_manager=True)
        self.kwin = self.spawn([str(kwin), "--virtual", "--width", str(self.width), "--height", str(self.height),
                                "--no-lockscreen", "--socket", "wayland-kde"])
        self.env["WAYLAND_DISPLAY"] = "wayland-kde"
        wait_until(lambda: (runtime / "wayland-kde").is_socket(), timeout=60, message="KWin's Wayland socket")
        wait_until(lambda: self.bus_has("org.kde.KWin"), timeout=60, message="KWin on the session bus")
        self.portal_backend = self.spawn([PORTAL_KDE], env=dict(self.env, QT_QPA_PLATFORM="wayland"))
        wait_until(lambda: self.bus_has("org.freedesktop.impl.portal.desktop.kde"), timeout=60,
                   message="the KDE portal backend")
        self.spawn(["/usr/libexec/xdg-desktop-portal", "-r"])
        wait_until(lambda: self.bus_has("org.freedesktop.portal.Desktop"), message="xdg-desktop-portal")

    def grant_screenshots(self, name, executable):
        entry = self.applications / f"{name}.desktop"
        entry.write_text("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + str(executable) +
                         "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
        self.own(entry)
        return entry

    def alive(self):
        return self.kwin is not None and self.kwin.poll() is None

    def show_picture(self, image):
        """image fullscreen on the output (a GTK client); returns its process."""
        path = self.dir / f"picture{len(self.processes)}.png"
        image.save(path)
        self.own(path)
        return self.spawn([PYTHON, str(FIXTURE_WINDOW), "--fullscreen", str(path)],
                          env=dict(self.env, GDK_BACKEND="wayland"))

    def screenshot(self, cursor=False):
        """KWin's own picture of the screen (RGB)."""
        path = self.dir / f"kwin{len(self.processes)}-{os.urandom(4).hex()}.png"
        result = self.run([str(self.reader), str(KWIN_SHOT), str(path)] + (["--cursor"] if cursor else []), timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"KWin's screenshot: {result.stderr}")
        with Image.open(path) as image:
            picture = image.convert("RGB")
        path.unlink()
        return picture

    def runtime_entries(self):
        return sorted(p.name for p in Path(self.env["XDG_RUNTIME_DIR"]).iterdir())

    def share_screen(self, before):
        """Answers xdg-desktop-portal-kde's "Screen Sharing" dialog: the
        output's card (the second; the first makes a new virtual output),
        then Share. The dialog is the portal's own window, centred."""
        wait_until(lambda: differing_pixels(self.screenshot(), before) > 100000, timeout=30,
                   message="the portal's dialog")
        time.sleep(1)
        self.click_at(self.width // 2 + 127, self.height // 2 - 20)
        self.pointer_command("sleep 500")
        self.click_at(self.width // 2 + 139, self.height // 2 + 243)
