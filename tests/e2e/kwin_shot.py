#!/usr/bin/python3
"""KWin's own picture of the screen, as the reference a capture is held to:
org.kde.KWin.ScreenShot2.CaptureWorkspace writes raw pixels into a pipe,
read here while the call runs (KWin writes only once the reader drains it).
KWin serves only programs a desktop entry names: kde.py runs this under a
copy of Python that its entry names.
  kwin_shot.py OUT.png [--cursor]"""
import os
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
from PIL import Image  # noqa: E402

# QImage::Format values KWin answers with, as Pillow's raw modes (little-endian words).
MODES = {4: ("RGBX", "BGRX"), 5: ("RGBA", "BGRA"), 6: ("RGBA", "BGRa")}


def main(out, cursor):
    read_end, write_end = os.pipe()
    chunks = []
    # A daemon: a refused call leaves it waiting on the pipe, and ends nothing.
    reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(read_end, 1 << 16), b"")), daemon=True)
    reader.start()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    fds = Gio.UnixFDList.new()
    fds.append(write_end)
    os.close(write_end)
    options = {"include-cursor": GLib.Variant("b", cursor), "native-resolution": GLib.Variant("b", True)}
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
        GLib.Variant("(a{sv}h)", (options, 0)), GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 30000, fds)
    del fds
    reader.join(30)
    info = reply.unpack()[0]
    mode, raw = MODES[info["format"]]
    data = b"".join(chunks)
    image = Image.frombuffer(mode, (info["width"], info["height"]), data, "raw", raw, info["stride"], 1)
    image.convert("RGB").save(out)


if __name__ == "__main__":
    main(sys.argv[1], "--cursor" in sys.argv[2:])
