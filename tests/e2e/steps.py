"""What the end-to-end tests share: the program's constants as the tests see
them, and the steps that drive it (pages, the card, the tray and its panel)."""

import json
import os
import re

from desktop import SCREEN_HEIGHT, SCREEN_WIDTH, processes, wait_for

FATAL_LINE = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.+)\n$")

CATALOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "store",
                       "catalog.json")
with open(CATALOG, encoding="utf-8") as catalog:
    BUILT_IN_KEYS = [item["key"] for item in json.load(catalog)]

# The reminder tests' clock runs 60 times as fast: a one-minute interval
# brings the first card 51 to 69 scaled seconds, 0.85 to 1.15 s, after start.
TIME_SCALE = 60
FAST = {"CALMORA_TEST_TIME_SCALE": str(TIME_SCALE)}

# The light theme's colours of the card: its panel and the Done button.
PANEL = (246, 241, 231)
ACCENT = (189, 90, 58)
BACKGROUND = "#3c8f5a"
BACKGROUND_RGB = (60, 143, 90)


def settings_with(enabled_key=None, custom_items=(), interval=1, language="en"):
    """A settings file with only `enabled_key` (or only the custom items)
    switched on."""
    return json.dumps({
        "item_states": {key: key == enabled_key for key in BUILT_IN_KEYS},
        "custom_items": list(custom_items),
        "interval_minutes": interval,
        "language": language,
    })


ONE_MINUTE_SETTINGS = settings_with("look-away")

PANEL_WIDTH = 340


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def fatal_message(stderr):
    match = FATAL_LINE.match(stderr)
    check(match, f"stderr is not one fatal line: {stderr!r}")
    return match.group(1)


def open_page(program, title="Calmora", page="/", **options):
    program.open(title=title, page=page, width=340, height=623, **options)
    # Before the page commits, a script would run in the initial empty document.
    wait_for(lambda: program.eval(title, "return location.protocol === 'calmora:' && "
                                         "document.readyState === 'complete' && "
                                         "typeof window.__calmora === 'object'"),
             what=f"{page} to load")


def web_processes(pid):
    """The WebKit web processes started by the program."""
    return sorted(child for child, (parent, name) in processes().items()
                  if parent == pid and name.startswith("WebKitWebProces"))


def wait_for_card(program, timeout=30):
    """Polls as fast as the X server answers, so that the caller sees the card
    within a few milliseconds of its window being mapped on screen."""
    window = wait_for(lambda: (w := program.window("Notification")) and w["visible"] and
                      w["xid"] and w, timeout=timeout, interval=0.005,
                      what="the notification window")
    wait_for(lambda: program.desktop.viewable(window["xid"]), interval=0.002,
             what="the notification window on screen")
    return window


# Where the card goes on the harness's screen: centred, its top at 35 % of the
# height minus half its nominal 300 points.
CARD_PLACE = ((SCREEN_WIDTH - 300) // 2, SCREEN_HEIGHT * 35 // 100 - 150)


def card_in_place(program):
    """The card's window once its place on screen is known (a window that
    has just mapped may still report where it was asked to be)."""
    wait_for_card(program)
    return wait_for(lambda: (w := program.window("Notification")) and
                    (w["x"], w["y"]) == CARD_PLACE and w, what="the card's place")


def button_point(program, slot, fraction=0.15):
    """A point inside a card button, away from its label, in page coordinates."""
    return program.eval("Notification", """
        const r = document.querySelector('[data-slot=%s]').getBoundingClientRect();
        return [r.left + r.width * %f, r.top + r.height / 2]""" % (slot, fraction))


def custom_item(title, subtitle, colour="#3F9A7A"):
    return {"key": "custom-" + "a" * 26, "title": {"zh": title, "en": title},
            "subtitle": {"zh": subtitle, "en": subtitle}, "enabled": True,
            "backgroundColor": colour, "fontColor": "#FFFFFF", "isCustom": True}


def wait_for_item(desk, count=1):
    return wait_for(lambda: len(items := desk.tray.items()) == count and items,
                    what=f"{count} tray item(s) on the bus")[0]


def panel(program):
    return program.window("Calmora")


def panel_on_screen(program, desk):
    window = panel(program)
    return window is not None and window["xid"] and desk.viewable(window["xid"])


def popup_lines(desk):
    return [l.split("] ", 1)[1] for l in desk.log_lines() if "] popup " in l]


def expected_place(point, panel_height, work=(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT)):
    """Where the panel goes for a click at `point`: under the small square
    around it, kept 8 points inside the work area."""
    x, y, w, h = point[0] - 12, point[1] - 12, 24, 24
    wx, wy, ww, wh = work
    px = max(min(x + int((w - PANEL_WIDTH) / 2), wx + ww - PANEL_WIDTH - 8), wx + 8)
    py = max(min(y + h, wy + wh - panel_height - 8), wy)
    return px, py
