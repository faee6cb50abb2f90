"""A desktop portal with only the GlobalShortcuts interface, for the tests,
on the session bus: org.freedesktop.portal.Desktop at
/org/freedesktop/portal/desktop answers CreateSession and BindShortcuts as the
documented interface does (a Request object per call, its Response signal),
and prints what it was asked:
  ready
  session <session path>
  bind <shortcut id> <preferred_trigger> <description>
Commands on stdin, one a line:
  activate <id>   emits Activated for the session, from the portal
  forge <id>      emits the same signal from another connection of the bus
  (with --forger-only the name is never taken: only "forge" works)
"""
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
import gi

gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402

PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"


def say(line):
    print(line, flush=True)


def sender_element(sender):
    return sender.lstrip(":").replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        say("closed")


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.session = None
        self.objects = []

    def respond(self, sender, options, results):
        token = str(options.get("handle_token", f"t{len(self.objects)}"))
        path = f"{PATH}/request/{sender_element(sender)}/{token}"
        request = Request(self.bus, path)
        self.objects.append(request)
        # After the method's reply, as a real portal answers later.
        GLib.timeout_add(50, lambda: request.Response(dbus.UInt32(0), dbus.Dictionary(results, signature="sv")) and False)
        return dbus.ObjectPath(path)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = str(options.get("session_handle_token", "s"))
        self.session = f"{PATH}/session/{sender_element(sender)}/{token}"
        self.objects.append(Session(self.bus, self.session))
        say(f"session {self.session}")
        return self.respond(sender, options, {"session_handle": dbus.String(self.session)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        bound = []
        for shortcut_id, properties in shortcuts:
            trigger = str(properties.get("preferred_trigger", ""))
            say(f"bind {shortcut_id} {trigger} {properties.get('description', '')}")
            bound.append(dbus.Struct((shortcut_id, dbus.Dictionary({"trigger_description": dbus.String(trigger)},
                                                                   signature="sv")), signature="sa{sv}"))
        return self.respond(sender, options, {"shortcuts": dbus.Array(bound, signature="(sa{sv})")})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException(f"no property {interface}.{name}",
                                            name="org.freedesktop.DBus.Error.UnknownProperty")


def main():
    DBusGMainLoop(set_as_default=True)
    forger_only = "--forger-only" in sys.argv
    bus = dbus.SessionBus()
    portal = None
    if not forger_only:
        name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)  # noqa: F841 (kept)
        portal = Portal(bus)
    # Another connection: the same signal from a sender that is not the portal.
    forger = dbus.bus.BusConnection(dbus.bus.BUS_SESSION)

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        verb, _, shortcut_id = line.strip().partition(" ")
        session = portal.session if portal and portal.session else f"{PATH}/session/forged/s"
        args = (dbus.ObjectPath(session), dbus.String(shortcut_id), dbus.UInt64(int(time.time() * 1000)),
                dbus.Dictionary({}, signature="sv"))
        if verb == "activate" and portal:
            portal.Activated(*args)
        elif verb == "forge":
            message = dbus.lowlevel.SignalMessage(PATH, SHORTCUTS, "Activated")
            message.append(*args, signature="osta{sv}")
            forger.send_message(message)
        else:
            say(f"unknown {line.strip()}")
            return True
        bus.flush()
        forger.flush()
        say("sent")
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    loop.run()


if __name__ == "__main__":
    main()
