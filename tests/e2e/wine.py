"""The Windows program under Wine, on a harness Desktop.

WinePrefix makes one prefix per test run with `wineboot -i` (fresh, in a
temporary folder; the tests of a run share it and undo what they change in
its registry). WineApp starts tarnwick.exe in it and sees its windows through
winprobe.exe, since no accessibility bus reaches Wine's controls.

Environment: TARNWICK_EXE, TARNWICK_WINPROBE, TARNWICK_INSTALLER (from CTest).
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from harness import ROOT, check_no_assertion, stop_process, wait_until

EXE = Path(os.environ.get("TARNWICK_EXE", ROOT / "build-windows" / "tarnwick.exe"))
WINPROBE = Path(os.environ.get("TARNWICK_WINPROBE", ROOT / "build-windows" / "tests" / "winprobe.exe"))
INSTALLER = Path(os.environ.get("TARNWICK_INSTALLER", ""))
RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"


class WinePrefix:
    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="tarnwick-wine-"))
        self.path = self.dir / "prefix"
        # No Mono or Gecko installers: the program needs neither, and they would ask.
        self.env = dict(os.environ, WINEPREFIX=str(self.path), WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)
        result = subprocess.run(["wineboot", "-i"], env=self.env, capture_output=True, timeout=300)
        if result.returncode != 0:
            raise AssertionError(f"wineboot -i: {result.stderr[-2000:]}")
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120)

    def drive_c(self):
        return self.path / "drive_c"

    def windows_path(self, path):
        """The Windows name of a file inside drive C:."""
        return "C:\\" + str(Path(path).relative_to(self.drive_c())).replace("/", "\\")

    def remove(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
        shutil.rmtree(self.dir, ignore_errors=True)


class WineApp:
    """tarnwick.exe (copied with cap.ico into a folder whose name is not
    ASCII, as a user's may be) on a Desktop, in a WinePrefix."""

    FOLDER = "Programme \u00c4rger \u043a\u0430\u0440\u0442\u0438\u043d\u043a\u0438"

    def __init__(self, desktop, prefix):
        self.desktop, self.prefix = desktop, prefix
        self.env = dict(desktop.env, **{k: prefix.env[k] for k in
                                        ("WINEPREFIX", "WINEARCH", "WINEDEBUG", "WINEDLLOVERRIDES")})
        # Wine's desktop windows go to the test's X server, not a virtual desktop.
        self.folder = prefix.drive_c() / self.FOLDER
        self.folder.mkdir(exist_ok=True)
        shutil.copy(EXE, self.folder / "tarnwick.exe")
        shutil.copy(ROOT / "cap.ico", self.folder / "cap.ico")
        self.exe = self.folder / "tarnwick.exe"
        self.log_path = desktop.dir / f"wine-{len(desktop.processes)}.log"
        self.process = None

    def start(self, wait=True):
        with open(self.log_path, "wb") as log:
            self.process = self.desktop.spawn(["wine", str(self.exe)], cwd=self.folder, env=self.env,
                                              stdout=log, stderr=subprocess.STDOUT)
        if wait:
            wait_until(self.help_window, timeout=60, message="the help window under Wine")
        return self

    def run(self, argv, timeout=60):
        """Runs a command in the prefix and waits for it, not for its output's
        end: the first Wine program to need the desktop starts explorer.exe,
        which keeps the output it was given open for as long as it runs."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(argv, env=self.env, stdout=out, stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(argv, result.returncode, out.read().decode(errors="replace"),
                                               err.read().decode(errors="replace"))

    def stop(self):
        stop_process(self.process)
        if self.process is not None and self.log_path.exists():
            check_no_assertion(self.log(), "tarnwick.exe")

    def log(self):
        return self.log_path.read_text(errors="replace")

    # -- what winprobe sees -------------------------------------------------
    def windows(self, everyone=False):
        result = self.run(["wine", str(WINPROBE), "list", *([] if everyone else ["tarnwick.exe"])])
        found = []
        for line in result.stdout.splitlines():
            line = line.strip()
            if line.startswith("{"):
                window = json.loads(line)
                if everyone or window["exe"].lower().endswith("tarnwick.exe"):
                    found.append(window)
        return found

    def shown(self):
        return [w for w in self.windows() if w["visible"]]

    def help_window(self):
        return next((w for w in self.shown() if any("Alt+Shift+A" in c["text"] for c in w["children"])), None)

    def control_window(self):
        return next((w for w in self.shown() if any(c["text"] == "Start" for c in w["children"])), None)

    def overlay(self):
        """The shown window at opacity 10: the selection overlay."""
        return next((w for w in self.shown() if w["alpha"] == 10), None)

    def child(self, window, text=None, cls=None):
        for c in window["children"]:
            if (text is None or c["text"] == text) and (cls is None or c["class"] == cls):
                return c
        return None

    def probe(self, *args):
        return self.run(["wine", str(WINPROBE), *map(str, args)])

    def click(self, control):
        """Clicks the middle of a control with the X pointer, as a user does."""
        left, top, right, bottom = control["rect"]
        self.desktop.click_at((left + right) // 2, (top + bottom) // 2)

    def reg_query(self, key=RUN_KEY, value="Tarnwick"):
        """A string value's data (through winprobe, in UTF-8), or None."""
        result = self.run(["wine", str(WINPROBE), "value", key, value])
        if result.returncode == 1:
            return None
        if result.returncode != 0:
            raise AssertionError(f"winprobe value {key} {value}: status {result.returncode} {result.stderr[-300:]}")
        return result.stdout
        for line in result.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[0] == value:
                return parts[2]
        return None


# The titles of the toolkit's modal alerts on Windows (wxMSW's assert box
# "wxWidgets Debug Alert", wxLogError's "<program> Error", a fatal error) and
# of Wine's crash dialog: each a message box (#32770) of any process.
ALERT_TITLE = re.compile(r"alert|error|warning|fatal", re.IGNORECASE)


def is_alert(window):
    return window["visible"] and window["class"] == "#32770" and bool(ALERT_TITLE.search(window["text"]))


class AlertWatch:
    """Looks at every top-level window of the prefix every few seconds, for as
    long as it runs, and keeps each alert it sees (a modal alert stays up until
    someone answers it)."""

    def __init__(self, desktop, prefix, interval=2.0):
        self.env = dict(desktop.env, **{k: prefix.env[k] for k in
                                        ("WINEPREFIX", "WINEARCH", "WINEDEBUG", "WINEDLLOVERRIDES")})
        self.interval = interval
        self.alerts = {}  # hwnd: the window as first seen
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def look(self):
        """One look now; returns the alerts seen so far."""
        # Output through a file: a pipe would stay open in explorer.exe (see WineApp.run).
        with tempfile.TemporaryFile() as out:
            try:
                subprocess.run(["wine", str(WINPROBE), "list"], env=self.env, stdout=out,
                               stderr=subprocess.DEVNULL, timeout=60)
            except subprocess.TimeoutExpired:
                return dict(self.alerts)
            out.seek(0)
            text = out.read().decode(errors="replace")
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("{"):
                window = json.loads(line)
                if is_alert(window):
                    self.alerts.setdefault(window["hwnd"], window)
        return dict(self.alerts)

    def _run(self):
        while not self._stop.is_set():
            self.look()
            self._stop.wait(self.interval)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=90)
        return self.look()
