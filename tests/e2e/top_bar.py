#!/usr/bin/env python3
"""A top bar of the harness's own, as GNOME's is: a dock along the top edge of
the screen that the window manager keeps out of the work area, with a pretend
tray icon drawn at a given x. It holds no real item: the tests drive the item
over the bus (tray_host.py) and only point and click where this bar shows it.

    top_bar.py HEIGHT ICON_X

It prints "ready <xid>" once the bar is on screen, then answers one JSON
request per line on standard input with one JSON line on standard output:

    {"op": "quit"}
"""

import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401 - GdkX11 gives get_xid
from stand_in import answer_next_request  # noqa: E402

ICON_SIZE = 16


class TopBar:
    def __init__(self, height, icon_x):
        self.height = height
        self.icon_x = icon_x
        display = Gdk.Display.get_default()
        monitor = display.get_primary_monitor() or display.get_monitor(0)
        width = monitor.get_geometry().width
        self.window = Gtk.Window(title="e2e-top-bar")
        self.window.set_type_hint(Gdk.WindowTypeHint.DOCK)
        self.window.set_decorated(False)
        self.window.set_default_size(width, height)
        self.window.move(0, 0)
        area = Gtk.DrawingArea()
        area.connect("draw", self.on_draw)
        self.window.add(area)
        self.window.connect("map-event", self.on_mapped)
        # The strip the window manager leaves out of the work area, set before
        # the bar maps so that the work area never includes it.
        self.window.realize()
        xid = str(self.window.get_window().get_xid())
        for name, value in (("_NET_WM_STRUT", f"0, 0, {height}, 0"),
                            ("_NET_WM_STRUT_PARTIAL", f"0, 0, {height}, 0, 0, 0, 0, 0, 0, "
                                                      f"{width - 1}, 0, 0")):
            subprocess.run(["xprop", "-id", xid, "-f", name, "32c", "-set", name, value],
                           check=True)
        self.window.show_all()
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.on_input)

    def on_draw(self, widget, cr):
        cr.set_source_rgb(0.1, 0.1, 0.1)
        cr.paint()
        # The pretend icon: a light ring centred at icon_x.
        cr.set_source_rgb(0.9, 0.9, 0.9)
        cr.set_line_width(2)
        cr.arc(self.icon_x, self.height / 2, ICON_SIZE / 2 - 1, 0, 2 * 3.14159265)
        cr.stroke()
        return False

    def on_mapped(self, *_):
        print(f"ready {self.window.get_window().get_xid()}", flush=True)
        return False

    def handle(self, request):
        if request.get("op") == "quit":
            Gtk.main_quit()
            return {}
        raise ValueError(f"unknown op {request.get('op')!r}")

    def on_input(self, fd, condition):
        return answer_next_request(self.handle, Gtk.main_quit)


if __name__ == "__main__":
    TopBar(int(sys.argv[1]), int(sys.argv[2]))
    Gtk.main()
