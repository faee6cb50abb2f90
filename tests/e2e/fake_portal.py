"""A desktop portal on the session bus for the tests: org.freedesktop.portal.Desktop
with the Screenshot interface, answering as xdg-desktop-portal does (a Request
object per call, its Response signal later), from a folder of its own.

Usage: fake_portal.py FOLDER

Prints "ready" once it owns the name, then for each call
"screenshot <interactive> <modal>", and "closed" when a Request was withdrawn. Takes lines on stdin:
  picture PATH   answer with a copy of the picture at PATH (the default: grim's
                 picture of the screen at the moment of the call)
  grim           answer with grim's picture again
  refuse N       answer the next calls with response N (1 cancelled, 2 other)
  accept         answer with a picture again
  hold           keep the next calls waiting (no Response) until "release"
  release        answer the waiting calls now
Each answer is also said on stdout: "answered <response> [<file> <bytes>]".
"""
import itertools
import shutil
import subprocess
import sys
from pathlib import Path

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
XML = """
<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
REQUEST_XML = """
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response"><arg type="u" name="response"/><arg type="a{sv}" name="results"/></signal>
  </interface>
</node>
"""

folder = Path(sys.argv[1])
state = {"picture": None, "refuse": 0, "hold": False}
waiting = []  # (connection, path, registration id, sender) held back
counter = itertools.count(1)
request_info = Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0]


def say(line):
    print(line, flush=True)


def make_file():
    target = folder / f"screenshot-{next(counter)}.png"
    if state["picture"]:
        shutil.copy(state["picture"], target)
    else:
        subprocess.run(["grim", str(target)], check=True)
    return target


def answer(connection, path, registration, sender):
    connection.unregister_object(registration)
    if state["refuse"]:
        response, results, told = state["refuse"], {}, ""
    else:
        made = make_file()
        response, results = 0, {"uri": GLib.Variant("s", made.as_uri())}
        told = f" {made} {made.stat().st_size}"
    connection.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                           GLib.Variant("(ua{sv})", (response, results)))
    say(f"answered {response}{told}")
    return False


def on_request_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "Close":
        for entry in list(waiting):
            if entry[1] == path:
                waiting.remove(entry)
                connection.unregister_object(entry[2])
        invocation.return_value(None)
        say("closed")


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method != "Screenshot":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
        return
    parent, options = parameters.unpack()
    token = options.get("handle_token", f"t{next(counter)}")
    request = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
    registration = connection.register_object(request, request_info, on_request_call, None, None)
    invocation.return_value(GLib.Variant("(o)", (request,)))
    say(f"screenshot {str(options.get('interactive', False)).lower()} {str(options.get('modal', True)).lower()}")
    entry = (connection, request, registration, sender)
    if state["hold"]:
        waiting.append(entry)
    else:
        # After the reply, as the real portal answers.
        GLib.timeout_add(30, answer, *entry)


def on_get(connection, sender, path, interface, name):
    return GLib.Variant("u", 1) if name == "version" else None


def on_line(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    verb, _, rest = line.strip().partition(" ")
    if verb == "picture":
        state["picture"] = rest
    elif verb == "grim":
        state["picture"] = None
    elif verb == "refuse":
        state["refuse"] = int(rest)
    elif verb == "accept":
        state["refuse"] = 0
    elif verb == "hold":
        state["hold"] = True
    elif verb == "release":
        state["hold"] = False
        while waiting:
            answer(*waiting.pop(0))
    say(f"ok {verb}")
    return True


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object(PATH, info.interfaces[0], on_call, on_get, None)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *a: say("ready"), lambda *a: (say("lost"), loop.quit()))
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
loop.run()
