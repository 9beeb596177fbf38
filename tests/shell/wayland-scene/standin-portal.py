#!/usr/bin/python3
# A stand-in for the desktop portal's global shortcuts on the scene's session bus: the interface
# org.freedesktop.portal.GlobalShortcuts (version 1) at org.freedesktop.portal.Desktop, with its
# request and session objects as the portal documents them. Every method answers with the request
# object's path at once; the result comes afterwards as that request's Response signal.
#
# The test drives it on standard input, one command a line:
#   activate        emits Activated (and then Deactivated) for the shortcut bound last
# and reads on standard output:
#   ready
#   bound ID TRIGGER         a BindShortcuts call asked for TRIGGER as the preferred trigger
#   closed SESSION           the application closed a session
#   activated SESSION ID     Activated was sent
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"


def say(line):
    print(line, flush=True)


def sender_element(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.path = path
        self.portal = portal

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        say("closed " + self.path)
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.sessions = {}
        self.bound = None  # (session path, shortcut id)
        self.count = 0

    def respond(self, sender, options, results):
        token = str(options.get("handle_token", "")) or "t%d" % self.count
        self.count += 1
        path = "%s/request/%s/%s" % (PATH, sender_element(sender), token)
        request = Request(self.bus, path)

        def answer():
            request.Response(dbus.UInt32(0), results)
            request.remove_from_connection()
            return False

        # After the method's reply, as a portal that asks the user would.
        GLib.timeout_add(5, answer)
        return dbus.ObjectPath(path)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == "version":
            return dbus.UInt32(1, variant_level=1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(1)} if interface == SHORTCUTS else {}

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        token = str(options.get("session_handle_token", "")) or "s%d" % self.count
        session_path = "%s/session/%s/%s" % (PATH, sender_element(sender), token)
        self.sessions[session_path] = Session(self.bus, session_path, self)
        return self.respond(sender, options, {"session_handle": dbus.String(session_path)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        results = []
        for shortcut_id, properties in shortcuts:
            trigger = str(properties.get("preferred_trigger", ""))
            say("bound %s %s" % (shortcut_id, trigger))
            self.bound = (str(session), str(shortcut_id))
            # What a desktop shows the user: the trigger in its own words.
            description = "Press " + trigger.replace("LOGO", "Super").replace("+", " ")
            results.append(dbus.Struct((shortcut_id, {
                "description": properties.get("description", ""),
                "trigger_description": dbus.String(description),
            }), signature="sa{sv}"))
        return self.respond(sender, options, {"shortcuts": dbus.Array(results, signature="(sa{sv})")})

    @dbus.service.method(SHORTCUTS, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def ListShortcuts(self, session, options, sender=None):
        return self.respond(sender, options, {"shortcuts": dbus.Array([], signature="(sa{sv})")})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    # Held for the whole run: the name goes with the object.
    name = dbus.service.BusName(PORTAL, bus)  # noqa: F841

    def command(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        if line.strip() == "activate" and portal.bound:
            session, shortcut_id = portal.bound
            stamp = dbus.UInt64(int(time.monotonic() * 1000))
            portal.Activated(dbus.ObjectPath(session), shortcut_id, stamp, {})
            portal.Deactivated(dbus.ObjectPath(session), shortcut_id, stamp, {})
            say("activated %s %s" % (session, shortcut_id))
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say("ready")
    loop.run()


main()
