#!/usr/bin/env python3
"""A system tray of the harness's own, on the session bus it is started on.

It owns org.kde.StatusNotifierWatcher the way a desktop panel does, records
the items that register, forgets an item when its bus name goes away, and
reads and drives the items for the tests. It prints "ready" once it owns the
name, then answers one JSON request per line on standard input with one JSON
line on standard output:

    {"op": "items"}                            -> {"ok": true, "items": [name, ...]}
    {"op": "registrations"}                    -> {"ok": true, "count": n}
    {"op": "properties", "item": name}         -> {"ok": true, "properties": {...}}
    {"op": "activate", "item": name, "x": X, "y": Y}
    {"op": "menu", "item": name}               -> {"ok": true, "entries": [{id, label, type, enabled}]}
    {"op": "click", "item": name, "id": N}     -> a "clicked" event on menu entry N
    {"op": "quit"}

Pixmaps come back as [width, height, number of bytes]; the first pixel of each
as "firstPixel" (A, R, G, B).
"""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
from stand_in import answer_next_request  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""


class Host:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.items = {}  # service -> (bus name, object path)
        self.registrations = 0
        self.loop = GLib.MainLoop()
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self.on_call, self.on_property,
                                 None)
        Gio.bus_own_name_on_connection(self.bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                       self.on_owned, None)
        self.bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus",
                                  "NameOwnerChanged", "/org/freedesktop/DBus", None,
                                  Gio.DBusSignalFlags.NONE, self.on_owner_changed)
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.on_input)

    def on_owned(self, *_):
        print("ready", flush=True)

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            if service.startswith("/"):
                name, object_path = sender, service
            else:
                name, object_path = service, "/StatusNotifierItem"
            key = name if object_path == "/StatusNotifierItem" else name + object_path
            self.items[key] = (name, object_path)
            self.registrations += 1
            connection.emit_signal(None, "/StatusNotifierWatcher", WATCHER,
                                   "StatusNotifierItemRegistered", GLib.Variant("(s)", (key,)))
        invocation.return_value(None)

    def on_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", list(self.items))
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def on_owner_changed(self, connection, sender, path, interface, signal, params):
        name, _old, new = params.unpack()
        if new:
            return
        for key, (owner, _) in list(self.items.items()):
            if owner == name:
                del self.items[key]

    # -- the tests' requests -------------------------------------------------

    def item(self, key):
        name, path = self.items[key]
        return name, path

    def get_all(self, key, interface):
        name, path = self.item(key)
        reply = self.bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                                   GLib.Variant("(s)", (interface,)), None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def properties(self, key):
        props = self.get_all(key, "org.kde.StatusNotifierItem")
        out = {}
        for k, v in props.items():
            if k.endswith("Pixmap"):
                out[k] = [[w, h, len(data)] for w, h, data in v]
                if v:
                    out[k + "FirstPixel"] = list(v[0][2][:4])
                    out[k + "Data"] = [list(data) for _, _, data in v]
            elif k == "ToolTip":
                out[k] = [v[0], len(v[1]), v[2], v[3]]
            else:
                out[k] = v
        return out

    def menu(self, key):
        name, _ = self.item(key)
        menu_path = self.properties(key)["Menu"]
        reply = self.bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
        _revision, (_id, _props, children) = reply.unpack()
        entries = []
        for child in children:
            cid, props, _ = child
            entries.append({"id": cid, "label": props.get("label", ""),
                            "type": props.get("type", "standard"),
                            "enabled": props.get("enabled", True)})
        return entries

    def handle(self, request):
        op = request.get("op")
        if op == "items":
            return {"items": sorted(self.items)}
        if op == "registrations":
            return {"count": self.registrations}
        if op == "properties":
            return {"properties": self.properties(request["item"])}
        if op == "activate":
            name, path = self.item(request["item"])
            self.bus.call_sync(name, path, "org.kde.StatusNotifierItem", "Activate",
                               GLib.Variant("(ii)", (request["x"], request["y"])), None,
                               Gio.DBusCallFlags.NONE, 5000, None)
            return {}
        if op == "menu":
            return {"entries": self.menu(request["item"])}
        if op == "click":
            name, _ = self.item(request["item"])
            menu_path = self.properties(request["item"])["Menu"]
            self.bus.call_sync(name, menu_path, "com.canonical.dbusmenu", "Event",
                               GLib.Variant("(isvu)", (request["id"], "clicked",
                                                       GLib.Variant("i", 0), 0)),
                               None, Gio.DBusCallFlags.NONE, 5000, None)
            return {}
        if op == "quit":
            self.loop.quit()
            return {}
        raise ValueError(f"unknown op {op!r}")

    def on_input(self, fd, condition):
        return answer_next_request(self.handle, self.loop.quit)


if __name__ == "__main__":
    host = Host()
    host.loop.run()
