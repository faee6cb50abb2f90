#!/usr/bin/python3
"""A long-lived client of headless gnome-shell for the tests, reading one
command a line on stdin and answering "ok ..." or "error ..." on stdout:
  screenshot PATH CURSOR   the shell's own screenshot (CURSOR 0 or 1) into PATH
  overview                 leaves the overview (the shell opens in it)
  move X Y                 the pointer to X,Y (screen pixels)
  press BUTTON / release BUTTON   a pointer button (1 = left)
  key KEYSYM               a key pressed and released (X keysym, e.g. 0xff0d)
  clipboard PATH TYPE      the clipboard's TYPE into PATH ("ok clipboard none"
                           when nothing of that type is offered)
The shell serves its screenshot only to listed callers, so this process owns
org.gnome.Screenshot; input goes through org.gnome.Mutter.RemoteDesktop,
and so does reading the clipboard, which a Wayland client such as wl-paste
can do only with the keyboard focus, taking it from the program offering.
  gnome_shell_helper.py [CONNECTOR]   the monitor pointer places are on"""
import os
import select
import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111}  # evdev BTN_LEFT, BTN_MIDDLE, BTN_RIGHT


def call(bus, name, path, interface, method, args=None, reply=None):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, 20000, None)


def read_all(fd, timeout=20.0):
    """Everything written into fd until its writer closes it."""
    data = b""
    try:
        while select.select([fd], [], [], timeout)[0]:
            chunk = os.read(fd, 65536)
            if not chunk:
                return data
            data += chunk
        raise TimeoutError("the clipboard's owner sent no end")
    finally:
        os.close(fd)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    owned = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                 GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), "(u)").unpack()[0]
    if owned != 1:
        print(f"error org.gnome.Screenshot not owned ({owned})", flush=True)
        return 1
    remote = call(bus, "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                  "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)").unpack()[0]
    session = "org.gnome.Mutter.RemoteDesktop.Session"

    def input_call(method, args):
        call(bus, "org.gnome.Mutter.RemoteDesktop", remote, session, method, args)

    # Absolute pointer motion is given within a screen cast stream of the
    # session: one of the monitor, cast by mutter while the session runs.
    session_id = call(bus, "org.gnome.Mutter.RemoteDesktop", remote, "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", (session, "SessionId")), "(v)").unpack()[0]
    cast = call(bus, "org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast",
                "CreateSession", GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                "(o)").unpack()[0]
    stream = call(bus, "org.gnome.Mutter.ScreenCast", cast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                  GLib.Variant("(sa{sv})", (sys.argv[1] if len(sys.argv) > 1 else "", {})), "(o)").unpack()[0]
    input_call("Start", None)
    input_call("EnableClipboard", GLib.Variant("(a{sv})", ({},)))
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "screenshot":
                ok, used = call(bus, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                "org.gnome.Shell.Screenshot", "Screenshot",
                                GLib.Variant("(bbs)", (words[2] == "1", False, words[1])), "(bs)").unpack()
                print(f"ok screenshot {used}" if ok else "error screenshot refused", flush=True)
            elif words[0] == "overview":
                call(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
                     GLib.Variant("(ssv)", ("org.gnome.Shell", "OverviewActive", GLib.Variant("b", False))))
                print("ok overview", flush=True)
            elif words[0] == "move":
                input_call("NotifyPointerMotionAbsolute",
                           GLib.Variant("(sdd)", (stream, float(words[1]), float(words[2]))))
                print("ok move", flush=True)
            elif words[0] in ("press", "release"):
                input_call("NotifyPointerButton", GLib.Variant("(ib)", (BUTTONS[int(words[1])], words[0] == "press")))
                print(f"ok {words[0]}", flush=True)
            elif words[0] == "key":
                keysym = int(words[1], 0)
                for down in (True, False):
                    input_call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, down)))
                print("ok key", flush=True)
            elif words[0] == "clipboard":
                try:
                    handle, fds = bus.call_with_unix_fd_list_sync(
                        "org.gnome.Mutter.RemoteDesktop", remote, session, "SelectionRead",
                        GLib.Variant("(s)", (words[2],)), GLib.VariantType("(h)"), Gio.DBusCallFlags.NONE, 20000,
                        None, None)
                except GLib.Error:
                    # No owner, or none offering that type.
                    print("ok clipboard none", flush=True)
                    continue
                data = read_all(fds.get(handle.unpack()[0]))
                with open(words[1], "wb") as out:
                    out.write(data)
                print(f"ok clipboard {len(data)}", flush=True)
            else:
                print(f"error unknown {words[0]}", flush=True)
        except GLib.Error as error:
            print(f"error {words[0]} {error.message}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
