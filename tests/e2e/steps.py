"""What the end-to-end tests share: the program's constants as the tests see
them, and the steps that drive it (pages, the card, the tray and its panel)."""

import json
import os
import re

from desktop import SCREEN_HEIGHT, SCREEN_WIDTH, HarnessError, processes, wait_for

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


def system_cjk_faces(pid):
    """The system's Noto CJK collections that the process has mapped."""
    with open(f"/proc/{pid}/maps", encoding="utf-8") as f:
        return sorted({os.path.basename(line.split()[-1]) for line in f
                       if "CJK" in line and line.rstrip().endswith((".ttc", ".otf"))})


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


# -- the panel driven with the pointer and the keyboard -------------------------

# The panel window's height while the home or the statistics view is open.
PANEL_HEIGHT = 623

# Where the tray host says the icon was clicked: the panel opens under it.
ICON = (SCREEN_WIDTH - 40, 12)

# A title with what must arrive unchanged: quotes, markup, an emoji outside the
# basic plane and a line separator (U+2028), which JSON and JavaScript treat
# specially. 32 code points, under the 40 the program takes.
TRICKY_TITLE = '"Tea" <script>x</script> \U0001F375\u2028ok'


def page(program, script):
    return program.eval("Calmora", script)


def open_panel(desk, program, item):
    """Opens the panel from the tray icon and waits until it has the focus and
    its page shows the home view with the program's items."""
    desk.tray.request("activate", item=item, x=ICON[0], y=ICON[1])
    wait_for(lambda: panel_on_screen(program, desk), what="the panel on screen")
    # Mapped, it stays covered until its page has drawn (a cold panel's a
    # while under load): a screenshot before then shows nothing of it.
    wait_for(lambda: (w := panel(program)) and w["uncoveredAt"] >= w["mappedAt"] > 0,
             what="the panel uncovered")
    wait_for(lambda: desk.active_window() == panel(program)["xid"], what="the panel's focus")
    wait_for(lambda: page(program, "return !!document.querySelector('[data-slot=tile]')"),
             what="the home view with its items")


def point_of(desk, program, selector, fraction=0.5):
    """The screen point inside the first element matching `selector`, at
    `fraction` of its width and half its height."""
    rect = wait_for(lambda: page(program, """
        const e = document.querySelector(%s);
        if (!e) return null;
        const r = e.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height]""" % json.dumps(selector)),
        what=f"{selector} in the panel")
    window = desk.geometry(panel(program)["xid"])
    return (int(window["x"] + rect[0] + rect[2] * fraction),
            int(window["y"] + rect[1] + rect[3] / 2))


def move_to(desk, x, y):
    # A --sync move waits for the pointer to move, which it never does when it
    # is there already.
    if f"X={x}\nY={y}\n" not in desk.xdotool("getmouselocation", "--shell") + "\n":
        desk.xdotool("mousemove", "--sync", str(x), str(y))


def click(desk, program, selector):
    move_to(desk, *point_of(desk, program, selector))
    desk.xdotool("click", "1")


def wait_for_home(desk, program):
    """Waits for the home view and for the window to take its full height
    again (a click while the window still grows can be lost)."""
    wait_for(lambda: heading(program) is None, what="the home view")
    wait_for(lambda: desk.geometry(panel(program)["xid"])["height"] == PANEL_HEIGHT,
             what="the panel's full height")


def heading(program):
    return page(program, "return document.querySelector('h1')?.textContent ?? null")


def open_view(desk, program, button_label, title):
    click(desk, program, "button[aria-label=\"%s\"]" % button_label)
    wait_for(lambda: heading(program) == title, what=f"the {title} view")


def saved(desk):
    with open(desk.settings_path, encoding="utf-8") as f:
        return json.load(f)


def saved_or_none(desk):
    try:
        return saved(desk)
    except (FileNotFoundError, json.JSONDecodeError):
        return None


def field_value(program, field_id):
    return page(program, "return document.getElementById(%s).value" % json.dumps(field_id))


def type_into_title(desk, program, text):
    """Types `text` into the title field with real key presses, waiting for
    each piece to arrive (xdotool types a character the keyboard map lacks by
    mapping it to a spare key first, which takes a moment). Returns how the line
    separator went in: "typed" like any other character, or "inserted" through
    the page's editing (an insertText command, which fires the same beforeinput
    and input events as typing) where xdotool cannot type it."""
    how = "typed"
    expected = ""
    pieces = text.split("\u2028")
    for i, piece in enumerate(pieces):
        if i > 0:
            desk.xdotool("type", "\u2028")
            expected += "\u2028"
            if not arrives(program, expected):
                how = "inserted"
                page(program, "document.execCommand('insertText', false, '\\u2028'); return null")
        if piece:
            desk.xdotool("type", "--delay", "15", piece)
            expected += piece
        check(arrives(program, expected),
              f"the title field holds {field_value(program, 'new-title')!r}, not {expected!r}")
    return how


def arrives(program, expected):
    try:
        return wait_for(lambda: field_value(program, "new-title") == expected, timeout=10,
                        what="the typed text")
    except HarnessError:
        return False


def map_keys(desk, characters):
    """Gives each of `characters` a key of its own in the desktop's keyboard
    map, as a keyboard layout with those characters would, so that xdotool
    presses that key. Left to itself, xdotool maps a spare key just before each
    such press and takes the mapping back right after, and the program at times
    reads the key once the mapping is gone: the character is lost. Call it
    before the program starts, so that the toolkit reads the map once."""
    table = desk.run(["xmodmap", "-pke"]).stdout
    free = [int(code) for code in re.findall(r"^keycode\s+(\d+) =\s*$", table, re.M)]
    check(len(free) >= len(characters), f"only {len(free)} free keys")
    for code, character in zip(free, characters):
        result = desk.run(["xmodmap", "-e", f"keycode {code} = U{ord(character):04X}"])
        check(result.returncode == 0, f"xmodmap: {result.stderr.strip()}")


def slider_point(desk, program, minutes):
    """The screen point of the slider's thumb centre at `minutes`: WebKit moves
    the thumb's centre from half a thumb in from the left end to half a thumb
    in from the right end."""
    left, y = point_of(desk, program, "input[type=range]", 0)
    right, _ = point_of(desk, program, "input[type=range]", 1)
    thumb = 18
    span = right - left - thumb
    return int(left + thumb / 2 + span * (minutes - 5) / 55), y


def drag(desk, start, xs, end_x):
    """Presses the button at `start`, moves the pointer along its row through
    each of `xs` (each move waited for, so that a slider's thumb passes every
    stop on the way) and releases it at `end_x`."""
    move_to(desk, *start)
    desk.xdotool("mousedown", "1")
    for x in xs:
        desk.xdotool("mousemove", "--sync", str(x), str(start[1]))
    move_to(desk, end_x, start[1])
    desk.xdotool("mouseup", "1")
