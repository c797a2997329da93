#!/usr/bin/env python3
"""Stands in for a desktop's presence services on the session bus it is started on.

    fake_session.py [--screensaver] [--kde] [--paths PATH...] [--no-idle]
                    [--mutter] [--notifications] [--power-management] [--gnome-session]

--screensaver  owns org.freedesktop.ScreenSaver and serves the interface at
               /org/freedesktop/ScreenSaver and /ScreenSaver (as KDE does):
               GetSessionIdleTime in seconds, GetActive, and ActiveChanged sent
               from every path it serves
--kde          also owns org.kde.screensaver, and answers GetSessionIdleTime in
               milliseconds, as KDE's screen locker does
--paths        serves the screen saver at these paths only
--no-idle      answers neither GetSessionIdleTime nor GetActive (Xfce's power
               manager owns the name only to inhibit the screen saver)
--mutter       owns org.gnome.Mutter.IdleMonitor at
               /org/gnome/Mutter/IdleMonitor/Core: GetIdletime, AddIdleWatch,
               AddUserActiveWatch, RemoveWatch; WatchFired goes to the watch's
               owner alone, when a test fires it
--notifications owns org.freedesktop.Notifications with its Inhibited property
--power-management owns org.freedesktop.PowerManagement, as KDE and Xfce serve it:
               HasInhibit and HasInhibitChanged at /org/freedesktop/PowerManagement/Inhibit
--gnome-session owns org.gnome.SessionManager at /org/gnome/SessionManager:
               IsInhibited, InhibitorAdded and InhibitorRemoved

It prints "ready" once it owns its names, then answers one JSON request per
line on standard input with one JSON line on standard output:

    {"op": "idle", "ms": N}         the last input was N ms ago (idle grows from there)
    {"op": "active", "value": B}    the screen saver starts (true) or ends (false)
    {"op": "fire", "kind": K}       fires every "idle" watch (the last input then was
                                    the longest interval ago) or every "active" watch
                                    (input now; those watches are then gone)
    {"op": "watches"}               -> {"ok": true, "watches": [{id, kind, interval, owner}]}
    {"op": "calls"}                 -> {"ok": true, "calls": {method: count}}
    {"op": "inhibit", "value": B}   Inhibited from now on, with PropertiesChanged
    {"op": "keep-awake", "value": B} a program inhibits idle (true) or no longer does:
                                    HasInhibit with HasInhibitChanged, IsInhibited for
                                    the idle flag (8) with InhibitorAdded or InhibitorRemoved
    {"op": "quit"}
"""

import argparse
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
from stand_in import answer_next_request  # noqa: E402

SCREENSAVER_XML = """<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="GetSessionIdleTime"><arg type="u" direction="out"/></method>
    <method name="GetActive"><arg type="b" direction="out"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="out"/>
    </method>
    <signal name="ActiveChanged"><arg type="b"/></signal>
  </interface>
</node>"""

MUTTER_XML = """<node>
  <interface name="org.gnome.Mutter.IdleMonitor">
    <method name="GetIdletime"><arg type="t" direction="out"/></method>
    <method name="AddIdleWatch">
      <arg name="interval" type="t" direction="in"/><arg name="id" type="u" direction="out"/>
    </method>
    <method name="AddUserActiveWatch"><arg name="id" type="u" direction="out"/></method>
    <method name="RemoveWatch"><arg name="id" type="u" direction="in"/></method>
    <signal name="WatchFired"><arg name="id" type="u"/></signal>
  </interface>
</node>"""

POWER_MANAGEMENT_XML = """<node>
  <interface name="org.freedesktop.PowerManagement.Inhibit">
    <method name="HasInhibit"><arg type="b" direction="out"/></method>
    <signal name="HasInhibitChanged"><arg type="b"/></signal>
  </interface>
</node>"""

GNOME_SESSION_XML = """<node>
  <interface name="org.gnome.SessionManager">
    <method name="IsInhibited">
      <arg name="flags" type="u" direction="in"/><arg type="b" direction="out"/>
    </method>
    <signal name="InhibitorAdded"><arg type="o"/></signal>
    <signal name="InhibitorRemoved"><arg type="o"/></signal>
  </interface>
</node>"""

NOTIFICATIONS_XML = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <property name="Inhibited" type="b" access="read"/>
  </interface>
</node>"""

MUTTER_PATH = "/org/gnome/Mutter/IdleMonitor/Core"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
POWER_MANAGEMENT_PATH = "/org/freedesktop/PowerManagement/Inhibit"
GNOME_SESSION_PATH = "/org/gnome/SessionManager"
INHIBITOR_PATH = "/org/gnome/SessionManager/Inhibitor1"
INHIBIT_IDLE = 8


def interface(xml):
    return Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]


class Session:
    def __init__(self, args):
        self.args = args
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.loop = GLib.MainLoop()
        self.last_input = time.monotonic()
        self.active = False
        self.inhibited = False
        self.keep_awake = False
        self.calls = {}
        self.notes = []  # the notifications sent, as the server got them
        self.watches = {}  # id -> {kind, interval, owner}
        self.next_watch = 0
        self.names = []
        self.owned = 0
        if args.screensaver:
            self.screensaver_paths = args.paths or ["/org/freedesktop/ScreenSaver", "/ScreenSaver"]
            for path in self.screensaver_paths:
                self.bus.register_object(path, interface(SCREENSAVER_XML), self.on_screensaver,
                                         None, None)
            self.names.append("org.freedesktop.ScreenSaver")
            if args.kde:
                self.names.append("org.kde.screensaver")
        if args.mutter:
            self.bus.register_object(MUTTER_PATH, interface(MUTTER_XML), self.on_mutter, None, None)
            self.names.append("org.gnome.Mutter.IdleMonitor")
        if args.notifications:
            self.bus.register_object(NOTIFICATIONS_PATH, interface(NOTIFICATIONS_XML),
                                     self.on_notifications, self.on_notifications_property, None)
            self.names.append("org.freedesktop.Notifications")
        if args.power_management:
            self.bus.register_object(POWER_MANAGEMENT_PATH, interface(POWER_MANAGEMENT_XML),
                                     self.on_power_management, None, None)
            self.names.append("org.freedesktop.PowerManagement")
        if args.gnome_session:
            self.bus.register_object(GNOME_SESSION_PATH, interface(GNOME_SESSION_XML),
                                     self.on_gnome_session, None, None)
            self.names.append("org.gnome.SessionManager")
        for name in self.names:
            Gio.bus_own_name_on_connection(self.bus, name, Gio.BusNameOwnerFlags.NONE,
                                           self.on_owned, None)
        if not self.names:
            print("ready", flush=True)
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.on_input)

    def on_owned(self, *_):
        self.owned += 1
        if self.owned == len(self.names):
            print("ready", flush=True)

    def idle_ms(self):
        return int((time.monotonic() - self.last_input) * 1000)

    def count(self, method):
        self.calls[method] = self.calls.get(method, 0) + 1

    # -- the services --------------------------------------------------------

    def on_screensaver(self, connection, sender, path, iface, method, params, invocation):
        self.count(method)
        if self.args.no_idle and method in ("GetSessionIdleTime", "GetActive"):
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod",
                                         f"no method {method}")
        elif method == "GetSessionIdleTime":
            idle = self.idle_ms() if self.args.kde else self.idle_ms() // 1000
            invocation.return_value(GLib.Variant("(u)", (idle,)))
        elif method == "GetActive":
            invocation.return_value(GLib.Variant("(b)", (self.active,)))
        else:
            invocation.return_value(GLib.Variant("(u)", (1,)))

    def on_mutter(self, connection, sender, path, iface, method, params, invocation):
        self.count(method)
        if method == "GetIdletime":
            invocation.return_value(GLib.Variant("(t)", (self.idle_ms(),)))
        elif method in ("AddIdleWatch", "AddUserActiveWatch"):
            self.next_watch += 1
            self.watches[self.next_watch] = {
                "id": self.next_watch, "owner": sender,
                "kind": "idle" if method == "AddIdleWatch" else "active",
                "interval": params.unpack()[0] if method == "AddIdleWatch" else 0}
            invocation.return_value(GLib.Variant("(u)", (self.next_watch,)))
        elif method == "RemoveWatch":
            self.watches.pop(params.unpack()[0], None)
            invocation.return_value(None)

    def on_notifications(self, connection, sender, path, iface, method, params, invocation):
        self.count(method)
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            self.notes.append({"app": app, "icon": icon, "summary": summary, "body": body,
                               "actions": actions, "hints": hints, "timeout": timeout})
            invocation.return_value(GLib.Variant("(u)", (len(self.notes),)))
            return
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "calmora-e2e", "1", "1.2")))

    def on_notifications_property(self, connection, sender, path, iface, name):
        self.count("Get " + name)
        return GLib.Variant("b", self.inhibited)

    def on_power_management(self, connection, sender, path, iface, method, params, invocation):
        self.count(method)
        invocation.return_value(GLib.Variant("(b)", (self.keep_awake,)))

    def on_gnome_session(self, connection, sender, path, iface, method, params, invocation):
        self.count(method)
        flags = params.unpack()[0]
        invocation.return_value(GLib.Variant("(b)", (self.keep_awake and
                                                     bool(flags & INHIBIT_IDLE),)))

    def set_keep_awake(self, value):
        self.keep_awake = value
        if self.args.power_management:
            self.bus.emit_signal(None, POWER_MANAGEMENT_PATH,
                                 "org.freedesktop.PowerManagement.Inhibit", "HasInhibitChanged",
                                 GLib.Variant("(b)", (value,)))
        if self.args.gnome_session:
            self.bus.emit_signal(None, GNOME_SESSION_PATH, "org.gnome.SessionManager",
                                 "InhibitorAdded" if value else "InhibitorRemoved",
                                 GLib.Variant("(o)", (INHIBITOR_PATH,)))
        self.bus.flush_sync(None)

    # -- the tests' requests ---------------------------------------------------

    def fire(self, kind):
        fired = [w for w in self.watches.values() if w["kind"] == kind]
        if kind == "idle" and fired:
            self.last_input = min(self.last_input,
                                  time.monotonic() - max(w["interval"] for w in fired) / 1000)
        if kind == "active":
            self.last_input = time.monotonic()
            for w in fired:
                del self.watches[w["id"]]
        for w in fired:
            self.bus.emit_signal(w["owner"], MUTTER_PATH, "org.gnome.Mutter.IdleMonitor",
                                 "WatchFired", GLib.Variant("(u)", (w["id"],)))
        self.bus.flush_sync(None)
        return {"fired": len(fired)}

    def handle(self, request):
        op = request.get("op")
        if op == "idle":
            self.last_input = time.monotonic() - request["ms"] / 1000
            return {}
        if op == "active":
            self.active = bool(request["value"])
            for path in self.screensaver_paths:
                self.bus.emit_signal(None, path, "org.freedesktop.ScreenSaver", "ActiveChanged",
                                     GLib.Variant("(b)", (self.active,)))
            self.bus.flush_sync(None)
            return {}
        if op == "fire":
            return self.fire(request["kind"])
        if op == "watches":
            return {"watches": sorted(self.watches.values(), key=lambda w: w["id"])}
        if op == "calls":
            return {"calls": dict(self.calls)}
        if op == "notes":
            return {"notes": self.notes}
        if op == "inhibit":
            self.inhibited = bool(request["value"])
            self.bus.emit_signal(None, NOTIFICATIONS_PATH, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged",
                                 GLib.Variant("(sa{sv}as)", ("org.freedesktop.Notifications",
                                                             {"Inhibited": GLib.Variant(
                                                                 "b", self.inhibited)}, [])))
            self.bus.flush_sync(None)
            return {}
        if op == "keep-awake":
            self.set_keep_awake(bool(request["value"]))
            return {}
        if op == "quit":
            self.loop.quit()
            return {}
        raise ValueError(f"unknown op {op!r}")

    def on_input(self, fd, condition):
        return answer_next_request(self.handle, self.loop.quit)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--screensaver", action="store_true")
    parser.add_argument("--kde", action="store_true")
    parser.add_argument("--paths", nargs="+")
    parser.add_argument("--no-idle", action="store_true")
    parser.add_argument("--mutter", action="store_true")
    parser.add_argument("--notifications", action="store_true")
    parser.add_argument("--power-management", action="store_true")
    parser.add_argument("--gnome-session", action="store_true")
    session = Session(parser.parse_args())
    session.loop.run()


if __name__ == "__main__":
    main()
