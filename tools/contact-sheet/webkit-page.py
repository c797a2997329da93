#!/usr/bin/python3
"""Loads a page in WebKitGTK, the engine the program's pages run in, and either saves a snapshot of
the whole page as PNG or prints the text of one element once the page has filled it in.

    webkit-page.py URL --png OUT [--size WIDTHxHEIGHT] [--scale S] [--dark]
    webkit-page.py URL --text ELEMENT_ID [--dark]

--size is the view's size in CSS pixels; --scale zooms the page, so the snapshot has S times as
many pixels each way; --dark asks for the dark appearance (prefers-color-scheme: dark).

Needs a display (run it under xvfb-run -a when there is none) and Debian's python3-gi,
python3-gi-cairo and gir1.2-webkit2-4.1.
"""

import argparse
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

TIMEOUT_MS = 20000


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--png")
    parser.add_argument("--size", default="1024x768")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--dark", action="store_true")
    parser.add_argument("--text")
    args = parser.parse_args()
    if bool(args.png) == bool(args.text):
        parser.error("give exactly one of --png and --text")

    width, height = (int(v) for v in args.size.split("x"))
    # WebKitGTK answers prefers-color-scheme from the toolkit's dark preference.
    Gtk.Settings.get_default().set_property("gtk-application-prefer-dark-theme", args.dark)
    window = Gtk.OffscreenWindow()
    view = WebKit2.WebView()
    view.set_zoom_level(args.scale)
    view.set_size_request(round(width * args.scale), round(height * args.scale))
    window.add(view)
    window.show_all()
    outcome = {"status": 1}

    def finish(status: int) -> bool:
        outcome["status"] = status
        Gtk.main_quit()
        return False

    def saved(source, result) -> None:
        source.get_snapshot_finish(result).write_to_png(args.png)
        finish(0)

    def snapshot() -> bool:
        view.get_snapshot(WebKit2.SnapshotRegion.FULL_DOCUMENT, WebKit2.SnapshotOptions.NONE, None, saved)
        return False

    def read_text() -> bool:
        script = f"(document.getElementById({args.text!r}) || {{}}).textContent || ''"
        view.evaluate_javascript(script, -1, None, None, None, text_read)
        return False

    def text_read(source, result) -> None:
        text = source.evaluate_javascript_finish(result).to_string()
        if text in ("", "pending"):
            GLib.timeout_add(100, read_text)
            return
        print(text)
        finish(0)

    def load_changed(_view, event) -> None:
        if event != WebKit2.LoadEvent.FINISHED:
            return
        # A short pause lets the first frame with the frozen drawings be painted.
        GLib.timeout_add(300, read_text if args.text else snapshot)

    view.connect("load-changed", load_changed)
    GLib.timeout_add(TIMEOUT_MS, lambda: finish(2))
    view.load_uri(args.url)
    Gtk.main()
    if outcome["status"] == 2:
        print("webkit-page: timed out", file=sys.stderr)
    return outcome["status"]


if __name__ == "__main__":
    sys.exit(main())
