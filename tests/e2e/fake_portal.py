"""A desktop portal on the session bus for the tests: org.freedesktop.portal.Desktop
with the Screenshot and ScreenCast interfaces, answering as xdg-desktop-portal
does (a Request object per call, its Response signal later), from a folder of
its own. Its screen cast is a PipeWire node the test names (pwsource).

Usage: fake_portal.py FOLDER

Prints "ready" once it owns the name, then for each call
"screenshot <interactive> <modal>", and "closed" when a Request was withdrawn. Takes lines on stdin:
  picture PATH   answer with a copy of the picture at PATH (the default: grim's
                 picture of the screen at the moment of the call)
  grim           answer with grim's picture again
  given PATH     answer with PATH itself, not a copy (a file the portal did not make)
  refuse N       answer the next calls with response N (1 cancelled, 2 other)
  accept         answer with a picture again
  hold           keep the next calls (Screenshot, ScreenCast's Start) waiting
                 (no Response) until "release"
  release        answer the waiting calls now
  stream NODE W H   cast the PipeWire node NODE, a monitor of W x H at 0,0
  cursor-modes N    the AvailableCursorModes to offer (default 2, embedded)
ScreenCast calls are said as "cast <method> <options>" (SelectSources:
cursor_mode, persist_mode, restore_token), "session closed" when the program
closes its session; a refusal comes at Start, where a desktop asks the user.
Each answer is also said on stdout: "answered <response> [<file> <bytes>]".
"""
import itertools
import os
import shutil
import socket
import subprocess
import sys
from pathlib import Path

import gi

gi.require_version("GLib", "2.0")
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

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
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SelectSources">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="OpenPipeWireRemote">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="h" name="fd" direction="out"/>
    </method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
SESSION_XML = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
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
state = {"picture": None, "given": None, "refuse": 0, "hold": False, "node": 0, "size": (0, 0), "cursor_modes": 2}
waiting = []  # (connection, path, registration id, sender) held back
held = []  # ScreenCast Start answers held back: respond_later's arguments
counter = itertools.count(1)
request_info = Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0]
session_info = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]
sessions = {}  # path -> registration id


def say(line):
    print(line, flush=True)


def make_file():
    if state["given"]:
        return Path(state["given"])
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


def on_session_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "Close" and path in sessions:
        connection.unregister_object(sessions.pop(path))
        say("session closed")
    invocation.return_value(None)


def make_request(connection, sender, options):
    token = options.get("handle_token", f"t{next(counter)}")
    request = f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"
    return request, connection.register_object(request, request_info, on_request_call, None, None)


def respond_later(connection, request, registration, sender, response, results):
    def respond():
        connection.unregister_object(registration)
        connection.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (response, results)))
        return False
    GLib.timeout_add(30, respond)


def on_cast_call(connection, sender, path, interface, method, parameters, invocation):
    args = parameters.unpack()
    if method == "OpenPipeWireRemote":
        remote = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        remote.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], "pipewire-0"))
        fds = Gio.UnixFDList.new_from_array([remote.detach()])
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)
        say("cast OpenPipeWireRemote")
        return
    options = args[-1]
    request, registration = make_request(connection, sender, options)
    invocation.return_value(GLib.Variant("(o)", (request,)))
    response, results = 0, {}
    if method == "CreateSession":
        session = f"{PATH}/session/{sender[1:].replace('.', '_')}/{options.get('session_handle_token', 's')}"
        sessions[session] = connection.register_object(session, session_info, on_session_call, None, None)
        results = {"session_handle": GLib.Variant("s", session)}
        say("cast CreateSession")
    elif method == "SelectSources":
        said = " ".join(f"{k}={options.get(k, '-')}" for k in ("types", "cursor_mode", "persist_mode", "restore_token"))
        say(f"cast SelectSources {said}")
    elif method == "Start":
        if state["refuse"]:
            response = state["refuse"]
            say("cast Start refused")
        else:
            token = f"token-{next(counter)}"
            say(f"cast Start restore_token={token}")
            width, height = state["size"]
            stream = (state["node"], {"position": GLib.Variant("(ii)", (0, 0)),
                                      "size": GLib.Variant("(ii)", (width, height)),
                                      "source_type": GLib.Variant("u", 1)})
            results = {"streams": GLib.Variant("a(ua{sv})", [stream]),
                       "restore_token": GLib.Variant("s", token)}
    if method == "Start" and state["hold"]:
        held.append((connection, request, registration, sender, response, results))
    else:
        respond_later(connection, request, registration, sender, response, results)


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if interface == "org.freedesktop.portal.ScreenCast":
        on_cast_call(connection, sender, path, interface, method, parameters, invocation)
        return
    if method != "Screenshot":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
        return
    parent, options = parameters.unpack()
    request, registration = make_request(connection, sender, options)
    invocation.return_value(GLib.Variant("(o)", (request,)))
    say(f"screenshot {str(options.get('interactive', False)).lower()} {str(options.get('modal', True)).lower()}")
    entry = (connection, request, registration, sender)
    if state["hold"]:
        waiting.append(entry)
    else:
        # After the reply, as the real portal answers.
        GLib.timeout_add(30, answer, *entry)


def on_get(connection, sender, path, interface, name):
    if name == "AvailableCursorModes":
        return GLib.Variant("u", state["cursor_modes"])
    if name == "AvailableSourceTypes":
        return GLib.Variant("u", 1)
    return GLib.Variant("u", 4 if interface.endswith("ScreenCast") else 1)


def on_line(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    verb, _, rest = line.strip().partition(" ")
    if verb == "picture":
        state["picture"], state["given"] = rest, None
    elif verb == "given":
        state["given"] = rest
    elif verb == "grim":
        state["picture"], state["given"] = None, None
    elif verb == "refuse":
        state["refuse"] = int(rest)
    elif verb == "accept":
        state["refuse"] = 0
    elif verb == "hold":
        state["hold"] = True
    elif verb == "stream":
        node, width, height = map(int, rest.split())
        state["node"], state["size"] = node, (width, height)
    elif verb == "cursor-modes":
        state["cursor_modes"] = int(rest)
    elif verb == "release":
        state["hold"] = False
        while waiting:
            answer(*waiting.pop(0))
        while held:
            respond_later(*held.pop(0))
    say(f"ok {verb}")
    return True


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    for interface in info.interfaces:
        connection.register_object(PATH, interface, on_call, on_get, None)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda *a: say("ready"), lambda *a: (say("lost"), loop.quit()))
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
loop.run()
