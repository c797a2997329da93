#!/usr/bin/env python3
"""A window of the harness's own that goes full screen when a test says so,
the way a film player or a slide show does (through the window manager).

It shows a window titled "e2e-fullscreen", prints "ready <xid>" once the
window is mapped, then answers one JSON request per line on standard input
with one JSON line on standard output:

    {"op": "fullscreen"}     asks the window manager for full screen
    {"op": "unfullscreen"}   and back
    {"op": "present"}        asks to be the active window again
    {"op": "quit"}
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401 - GdkX11 gives get_xid
from stand_in import answer_next_request  # noqa: E402


class FullScreenWindow:
    def __init__(self):
        self.window = Gtk.Window(title="e2e-fullscreen")
        self.window.set_default_size(320, 200)
        self.window.connect("map-event", self.on_mapped)
        self.window.show_all()
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.on_input)

    def on_mapped(self, *_):
        print(f"ready {self.window.get_window().get_xid()}", flush=True)
        return False

    def handle(self, request):
        op = request.get("op")
        if op == "fullscreen":
            self.window.fullscreen()
        elif op == "unfullscreen":
            self.window.unfullscreen()
        elif op == "present":
            self.window.present()
        elif op == "quit":
            Gtk.main_quit()
        else:
            raise ValueError(f"unknown op {op!r}")
        return {}

    def on_input(self, fd, condition):
        return answer_next_request(self.handle, Gtk.main_quit)


if __name__ == "__main__":
    FullScreenWindow()
    Gtk.main()
