#!/usr/bin/env python3
"""Stands in for the desktop portal's settings on the session bus it is started on.

    fake_portal.py [--color-scheme N] [--animations true|false] [--no-read-one]

It owns org.freedesktop.portal.Desktop and serves org.freedesktop.portal.Settings
at /org/freedesktop/portal/desktop with two settings: org.freedesktop.appearance
color-scheme (u: 0 no preference, 1 dark, 2 light) and org.gnome.desktop.interface
enable-animations (b). ReadOne answers the value, Read the value wrapped in one
more variant (as portals before version 2 did, which have no ReadOne: so
--no-read-one leaves ReadOne out), ReadAll what matches its namespaces.

It prints "ready" once it owns its name, then answers one JSON request per line
on standard input with one JSON line on standard output:

    {"op": "color-scheme", "value": N}   the setting changes, with SettingChanged
    {"op": "animations", "value": B}     the same for enable-animations
    {"op": "calls"}                      -> {"ok": true, "calls": {method: count}}
    {"op": "quit"}
"""

import argparse
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
from stand_in import answer_next_request  # noqa: E402

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Settings"
APPEARANCE = ("org.freedesktop.appearance", "color-scheme")
ANIMATIONS = ("org.gnome.desktop.interface", "enable-animations")


def settings_xml(read_one):
    read_one_xml = """
    <method name="ReadOne">
      <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>""" if read_one else ""
    return f"""<node>
  <interface name="{INTERFACE}">
    <method name="ReadAll">
      <arg name="namespaces" type="as" direction="in"/>
      <arg name="value" type="a{{sa{{sv}}}}" direction="out"/>
    </method>
    <method name="Read">
      <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>{read_one_xml}
    <signal name="SettingChanged">
      <arg name="namespace" type="s"/><arg name="key" type="s"/><arg name="value" type="v"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""


class Portal:
    def __init__(self, args):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.loop = GLib.MainLoop()
        self.read_one = not args.no_read_one
        self.values = {APPEARANCE: GLib.Variant("u", args.color_scheme),
                       ANIMATIONS: GLib.Variant("b", args.animations == "true")}
        self.calls = {}
        node = Gio.DBusNodeInfo.new_for_xml(settings_xml(self.read_one))
        self.bus.register_object(PATH, node.interfaces[0], self.on_call, self.on_property, None)
        Gio.bus_own_name_on_connection(self.bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: print("ready", flush=True), None)
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.on_input)

    def on_call(self, connection, sender, path, iface, method, params, invocation):
        self.calls[method] = self.calls.get(method, 0) + 1
        if method == "ReadAll":
            (spaces,) = params.unpack()
            found = {}
            for (space, key), value in self.values.items():
                if not spaces or space in spaces:
                    found.setdefault(space, {})[key] = value
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
            return
        value = self.values.get(tuple(params.unpack()))
        if value is None:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                         "Requested setting not found")
        elif method == "ReadOne":
            invocation.return_value(GLib.Variant("(v)", (value,)))
        else:
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))

    def on_property(self, connection, sender, path, iface, name):
        return GLib.Variant("u", 2 if self.read_one else 1)

    def change(self, setting, value):
        self.values[setting] = value
        self.bus.emit_signal(None, PATH, INTERFACE, "SettingChanged",
                             GLib.Variant("(ssv)", (*setting, value)))

    def handle(self, request):
        op = request.get("op")
        if op == "color-scheme":
            self.change(APPEARANCE, GLib.Variant("u", int(request["value"])))
            return {}
        if op == "animations":
            self.change(ANIMATIONS, GLib.Variant("b", bool(request["value"])))
            return {}
        if op == "calls":
            return {"calls": self.calls}
        if op == "quit":
            self.loop.quit()
            return {}
        raise ValueError(f"unknown op {op!r}")

    def on_input(self, fd, condition):
        return answer_next_request(self.handle, self.loop.quit)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--color-scheme", type=int, default=0)
    parser.add_argument("--animations", choices=["true", "false"], default="true")
    parser.add_argument("--no-read-one", action="store_true")
    portal = Portal(parser.parse_args())
    portal.loop.run()


if __name__ == "__main__":
    main()
