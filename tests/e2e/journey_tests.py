"""A new user's whole journey in one run of the real program, driven the way a
person drives it: the tray host's click on the icon, then the pointer and the
keyboard through xdotool. On a fresh HOME the program starts and its tray item
registers; in the panel an item is switched off, a custom item is typed in,
the interval is dragged to its shortest and the language set to English; a
reminder comes and its Done is clicked while another window has the focus;
the statistics show it; the program quits from the settings view. A second
start on the same HOME finds every change kept, on screen and in the settings
file. Each step leaves a screenshot in the output folder, numbered in order.
e2e.py merges GROUPS into its own groups ("journey")."""

import json
import os
import time
from datetime import datetime, timezone

from desktop import Desktop, Program, wait_for
from steps import (BUILT_IN_KEYS, CATALOG, FAST, TIME_SCALE, TRICKY_TITLE, button_point,
                   card_in_place, check, click, drag, field_value, heading, map_keys, move_to,
                   open_panel, open_view, page, panel, saved, saved_or_none,
                   slider_point, type_into_title, wait_for_home, wait_for_item)

with open(CATALOG, encoding="utf-8") as catalog:
    TITLES = {item["key"]: item["title"] for item in json.load(catalog)}

# The item the user switches off, and the interval the slider is dragged to:
# its shortest, five minutes, which the harness's clock turns into five
# seconds (4.25 to 5.75 s, as the interval is drawn between 85 % and 115 %).
SWITCHED_OFF = "stair-climb"
INTERVAL = 5

# A flat desktop colour: what a window leaves uncovered (the rounded corners)
# shows it in the cropped screenshots.
DESKTOP_COLOUR = "#c9ccd1"


class Shots:
    """Screenshots numbered in the order they are taken, each cropped to one
    window as the screen shows it."""

    def __init__(self, desk, folder):
        self.desk = desk
        self.folder = folder
        self.count = 0
        self.taken = []
        self.started = time.monotonic()

    def path(self, name):
        self.count += 1
        path = os.path.join(self.folder, f"{self.count:02d}-{name}.png")
        self.taken.append(path)
        print(f"  {os.path.basename(path)} at {time.monotonic() - self.started:.1f} s", flush=True)
        return path

    def window(self, name, xid):
        g = self.desk.geometry(xid)
        path = self.path(name)
        result = self.desk.run(["import", "-window", "root", "-crop",
                                f"{g['width']}x{g['height']}+{g['x']}+{g['y']}", "+repage",
                                path])
        check(result.returncode == 0, f"import: {result.stderr.strip()}")

    def panel(self, name, program):
        self.window(name, panel(program)["xid"])

    def tray_icon(self, name, props):
        """The icon as a tray that draws pixmaps shows it: the 22 px pixmap
        (ARGB, as the item sends it) on a dark bar."""
        sizes = props["IconPixmap"]
        index = next(i for i, (w, _, _) in enumerate(sizes) if w == 22)
        argb = bytes(props["IconPixmapData"][index])
        rgba = b"".join(argb[i + 1:i + 4] + argb[i:i + 1] for i in range(0, len(argb), 4))
        raw = os.path.join(self.desk.tmp, "icon.rgba")
        with open(raw, "wb") as f:
            f.write(rgba)
        path = self.path(name)
        result = self.desk.run(["convert", "-size", "96x28", "xc:#2e3238", "(", "-size", "22x22",
                                "-depth", "8", "rgba:" + raw, ")", "-geometry", "+64+3",
                                "-composite", path])
        check(result.returncode == 0, f"convert: {result.stderr.strip()}")


def focus_other_window(desk):
    """Starts a small window of another program, the one the person types in
    while the reminder comes; returns its X window."""
    desk.spawn(["xmessage", "-name", "journey-other", "-geometry", "+40+40", "typing here"],
               env=desk.env())
    return int(wait_for(
        lambda: desk.run(["xdotool", "search", "--onlyvisible", "--classname", "^journey-other$"])
        .stdout.split()[:1] or None, what="the other window")[0])


def activate(desk, xid):
    desk.xdotool("windowactivate", "--sync", str(xid))
    wait_for(lambda: desk.active_window() == xid, what="the other window's focus")


def switch_state(program, key):
    return page(program, """
        return document.querySelector('[data-slot=tile][data-key=%s] [role=switch]')
            ?.getAttribute('aria-checked') ?? null""" % json.dumps(key))


def state(program):
    return page(program, "return await __calmora.call('Calmora.State')")


def today_count(program):
    return page(program, """
        return document.querySelector('[data-slot=count] span')?.textContent ?? null""")


def figures(program):
    return page(program, """
        return [...document.querySelectorAll('[data-slot=figure]')]
            .map((f) => f.firstElementChild.textContent)""")


def ranked_rows(program):
    return page(program, """
        return [...document.querySelectorAll('[data-slot=row]')].map((row) => [
            row.dataset.key, row.querySelector('[data-slot=name]').textContent,
            row.querySelector('[data-slot=count]').textContent])""")


def custom_tiles(program):
    return page(program, """
        return [...document.querySelectorAll('[data-slot=tile]')]
            .filter((tile) => tile.dataset.key.startsWith('custom-'))
            .map((tile) => [tile.dataset.key, tile.querySelector('[data-slot=name]').textContent])""")


def slider(program):
    return page(program, """
        return [document.querySelector('input[type=range]').value,
                document.querySelector('[data-slot=value]').textContent,
                document.querySelector('[role=radio][aria-checked=true]')?.textContent]""")


def instant(text):
    """Seconds since the epoch of the program's RFC 3339 time (nanoseconds, UTC)."""
    whole, _, fraction = text.rstrip("Z").partition(".")
    return (datetime.fromisoformat(whole).replace(tzinfo=timezone.utc).timestamp() +
            float("0." + (fraction or "0")))


def check_kept(document, today, done_key, custom_key):
    """Every change of the journey, as the settings file holds it."""
    states = document["item_states"]
    check(sorted(states) == sorted(BUILT_IN_KEYS), f"item states {sorted(states)}")
    check([k for k, on in states.items() if not on] == [SWITCHED_OFF], f"item states {states}")
    custom = document["custom_items"]
    check(len(custom) == 1 and custom[0]["key"] == custom_key, f"custom items {custom}")
    check(custom[0]["title"] == {"zh": TRICKY_TITLE, "en": TRICKY_TITLE}, custom[0]["title"])
    check(custom[0]["enabled"] is True, custom[0])
    check(document["interval_minutes"] == INTERVAL, document["interval_minutes"])
    check(document["language"] == "en", document["language"])
    stats = document["stats_data"]
    check(stats["daily"] == {today: {done_key: 1}}, f"daily counts {stats['daily']}")
    check(stats["total"] == {done_key: 1}, f"total counts {stats['total']}")


def test_a_new_users_journey(args):
    with Desktop() as desk:
        desk.set_background(DESKTOP_COLOUR)
        shots = Shots(desk, args.out)
        # The title's emoji and line separator get keys of their own before
        # the program reads the keyboard map (see map_keys).
        map_keys(desk, ["\U0001F375", "\u2028"])
        other = focus_other_window(desk)
        today = desk.run(["date", "+%Y-%m-%d"]).stdout.strip()
        check(not os.path.exists(desk.settings_path), "the HOME is not fresh")

        # -- start: the tray item registers --------------------------------
        program = Program(desk, args.calmora_test, env=FAST)
        item = wait_for_item(desk)
        props = desk.tray.request("properties", item=item)["properties"]
        check(props["Status"] == "Active" and props["IconName"] == "calmora-symbolic", props)
        shots.tray_icon("tray", props)

        # -- the panel, in Chinese ------------------------------------------
        open_panel(desk, program, item)
        # The first countdown runs with the default 25 minutes, 21 to 29 s on
        # the fast clock; the pause keeps the reminders away until the
        # journey's settings are made.
        click(desk, program, 'button[aria-label="暂停"]')
        wait_for(lambda: state(program)["running"] is False, what="the reminders to pause")
        check(heading(program) is None and today_count(program) == "0",
              f"home view: heading {heading(program)!r}, today {today_count(program)!r}")
        wait_for(lambda: page(program, "return document.querySelector('[data-slot=status]')"
                                       "?.textContent") == "已暂停", what="the paused dial")
        shots.panel("home-zh", program)

        # -- switch an item off ----------------------------------------------
        check(switch_state(program, SWITCHED_OFF) == "true", "the item is not on at first")
        click(desk, program, '[data-slot=tile][data-key="%s"] [role=switch]' % SWITCHED_OFF)
        wait_for(lambda: (saved_or_none(desk) or {}).get("item_states", {}).get(SWITCHED_OFF)
                 is False, what="the item off in the settings file")
        wait_for(lambda: switch_state(program, SWITCHED_OFF) == "false", what="the tile off")
        shots.panel("item-off-zh", program)

        # -- a custom item, typed in -----------------------------------------
        click(desk, program, "[data-slot=add]")
        wait_for(lambda: page(program, "return document.activeElement?.id") == "new-title",
                 what="the form with its title field focused")
        how = type_into_title(desk, program, TRICKY_TITLE)
        print(f"  the line separator was {how}", flush=True)
        shots.panel("new-reminder-zh", program)
        desk.xdotool("key", "Return")
        wait_for_home(desk, program)
        tiles = wait_for(lambda: custom_tiles(program), what="the custom tile")
        check(len(tiles) == 1 and tiles[0][1] == TRICKY_TITLE, f"custom tiles {tiles}")
        custom_key = tiles[0][0]
        custom = saved(desk)["custom_items"]
        check(len(custom) == 1 and custom[0]["key"] == custom_key and
              custom[0]["title"] == {"zh": TRICKY_TITLE, "en": TRICKY_TITLE}, custom)
        check(page(program, "return document.querySelectorAll('main script').length") == 0,
              "the title became markup")
        shots.panel("custom-item-zh", program)

        # -- the interval, dragged with the pointer ------------------------------
        open_view(desk, program, "设置", "设置")
        check(slider(program)[:2] == ["25", "25分钟"], slider(program))
        start = slider_point(desk, program, 25)
        end = slider_point(desk, program, INTERVAL)
        drag(desk, start, range(start[0] - 6, end[0] - 6, -6), end[0])
        wait_for(lambda: saved(desk)["interval_minutes"] == INTERVAL,
                 what=f"{INTERVAL} minutes in the settings file")
        check(slider(program) == [str(INTERVAL), f"{INTERVAL}分钟", "中文"], slider(program))
        shots.panel("settings-zh", program)

        # -- English -------------------------------------------------------------
        click(desk, program, "[role=radio]:nth-child(2)")
        wait_for(lambda: heading(program) == "Settings", what="the view in English")
        wait_for(lambda: saved(desk)["language"] == "en", what="English in the settings file")
        check(slider(program) == [str(INTERVAL), f"{INTERVAL}min", "English"], slider(program))
        shots.panel("settings-en", program)
        click(desk, program, "header button")
        wait_for_home(desk, program)
        labels = page(program, "return [...document.querySelectorAll('header button')]"
                               ".map((b) => b.title)")
        check(labels == ["Stats", "Settings"], labels)

        # The new reminder form in English, filled in and then cancelled:
        # nothing is added.
        click(desk, program, "[data-slot=add]")
        wait_for(lambda: heading(program) == "New Reminder", what="the form in English")
        wait_for(lambda: page(program, "return document.activeElement?.id") == "new-title",
                 what="the title field focused")
        click(desk, program, "[role=radio][aria-label=浅葱]")
        click(desk, program, "#new-title")
        desk.xdotool("type", "--delay", "15", "Water the plants")
        wait_for(lambda: field_value(program, "new-title") == "Water the plants",
                 what="the typed title")
        desk.xdotool("key", "Tab")
        desk.xdotool("type", "--delay", "15", "And yourself")
        wait_for(lambda: field_value(program, "new-subtitle") == "And yourself",
                 what="the typed description")
        shots.panel("new-reminder-en", program)
        click(desk, program, "header button")
        wait_for_home(desk, program)
        check(len(custom_tiles(program)) == 1, "the cancelled form added an item")
        check(len(saved(desk)["custom_items"]) == 1, "the cancelled form saved an item")

        shots.panel("home-en", program)

        # -- start again: the countdown is the new interval's ---------------------
        # On a machine slow enough for the first countdown to run out before
        # the pause, its card is on screen now: the user skips it.
        if program.window("Notification") is not None:
            print("  the first countdown's card came before the pause: skipped", flush=True)
            early = card_in_place(program)
            skip = button_point(program, "skip", 0.5)
            move_to(desk, int(early["x"] + skip[0]), int(early["y"] + skip[1]))
            desk.xdotool("click", "1")
            wait_for(lambda: program.window("Notification") is None, what="Skip to close it")
        click(desk, program, 'button[aria-label="Start"]')
        started = time.monotonic()
        countdown = wait_for(lambda: (s := state(program))["running"] and s["next"],
                             what="the countdown")
        # The countdown is drawn from the new interval. (Its times are on the
        # harness's fast clock, so the dial's minutes, which the page reckons
        # from the wall clock, are not the interval's here.)
        length = (instant(countdown["at"]) - instant(countdown["since"])) / 60
        check(0.85 * INTERVAL - 0.01 <= length <= 1.15 * INTERVAL + 0.01,
              f"a countdown of {length:.2f} minutes for an interval of {INTERVAL}")
        wait_for(lambda: page(program, "return document.querySelector('[data-slot=minutes]')"
                                       "?.textContent ?? null"), what="the dial's minutes")

        # -- a reminder comes and Done is clicked while another window works -----
        activate(desk, other)
        wait_for(lambda: not (panel(program) or {}).get("visible"), what="the blur to hide the panel")
        card = card_in_place(program)
        waited = time.monotonic() - started
        check(waited >= 0.85 * INTERVAL * 60 / TIME_SCALE - 0.1,
              f"the reminder came {waited:.1f} s after the start, before the interval")
        title = program.eval("Notification", "return document.querySelector('h1').textContent")
        done_label = program.eval("Notification", """
            return document.querySelector('[data-slot=done]').textContent""")
        check(done_label == "Done", f"the card's button says {done_label!r}")
        check(title != TITLES[SWITCHED_OFF]["en"], "the switched-off item came")
        check(desk.active_window() == other, "the reminder took the focus")
        shots.window("card-en", card["xid"])
        done = button_point(program, "done", 0.5)
        move_to(desk, int(card["x"] + done[0]), int(card["y"] + done[1]))
        desk.xdotool("click", "1")
        wait_for(lambda: program.window("Notification") is None, what="Done to close the card")
        check(desk.active_window() == other, "the click moved the focus")
        totals = wait_for(lambda: (saved_or_none(desk) or {}).get("stats_data", {}).get("total"),
                          what="the completion in the settings file")
        check(len(totals) == 1 and list(totals.values()) == [1], f"completions {totals}")
        done_key = next(iter(totals))
        expected_title = TRICKY_TITLE if done_key == custom_key else TITLES[done_key]["en"]
        check(title == expected_title, f"the card said {title!r}, the file counts {done_key}")
        check(done_key != SWITCHED_OFF, "the switched-off item was counted")
        print(f"  the reminder was {done_key} after {waited:.1f} s "
              f"(countdown {countdown['since']} to {countdown['at']})", flush=True)

        # -- the statistics --------------------------------------------------
        open_panel(desk, program, item)
        wait_for(lambda: today_count(program) == "1", what="1 today on the home view")
        open_view(desk, program, "Stats", "Stats")
        check(figures(program) == ["1", "1", "1"], f"figures {figures(program)}")
        check(ranked_rows(program) == [[done_key, expected_title, "1"]],
              f"ranked {ranked_rows(program)}")
        shots.panel("stats-en", program)
        click(desk, program, "header button")
        wait_for_home(desk, program)

        # -- quit from the settings view -------------------------------------
        open_view(desk, program, "Settings", "Settings")
        click(desk, program, "[data-slot=interval] ~ button")
        check(program.wait() == 0, f"exit status {program.proc.returncode}")
        check(program.stderr() == "", f"stderr: {program.stderr()!r}")
        program.stop()
        wait_for(lambda: desk.tray.items() == [], what="the item to leave the bus")
        check_kept(saved(desk), today, done_key, custom_key)

        # -- a second start finds everything kept ------------------------------
        # On the wall clock this time: the dial shows the interval's minutes
        # and no reminder comes while the views are checked.
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        open_panel(desk, program, item)
        countdown = wait_for(lambda: state(program)["next"], what="the countdown")
        length = (instant(countdown["at"]) - instant(countdown["since"])) / 60
        check(0.85 * INTERVAL - 0.01 <= length <= 1.15 * INTERVAL + 0.01,
              f"a countdown of {length:.2f} minutes after the restart")
        minutes = wait_for(lambda: page(program, "return document.querySelector("
                                                 "'[data-slot=minutes]')?.textContent ?? null"),
                           what="the dial's minutes")
        check(minutes in {str(INTERVAL), str(INTERVAL + 1)}, f"the dial says {minutes} min")
        labels = page(program, "return [...document.querySelectorAll('header button')]"
                               ".map((b) => b.title)")
        check(labels == ["Stats", "Settings"], f"the home view after the restart: {labels}")
        check(switch_state(program, SWITCHED_OFF) == "false", "the item is on again")
        check(custom_tiles(program) == [[custom_key, TRICKY_TITLE]], custom_tiles(program))
        wait_for(lambda: today_count(program) == "1", what="1 today after the restart")
        shots.panel("restart-home-en", program)
        open_view(desk, program, "Settings", "Settings")
        check(slider(program) == [str(INTERVAL), f"{INTERVAL}min", "English"], slider(program))
        click(desk, program, "header button")
        wait_for_home(desk, program)
        open_view(desk, program, "Stats", "Stats")
        check(figures(program) == ["1", "1", "1"], f"figures {figures(program)}")
        check(ranked_rows(program) == [[done_key, expected_title, "1"]],
              f"ranked {ranked_rows(program)}")
        shots.panel("restart-stats-en", program)
        check_kept(saved(desk), today, done_key, custom_key)
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")
        print("  screenshots: " + ", ".join(os.path.basename(p) for p in shots.taken), flush=True)


GROUPS = {
    "journey": [test_a_new_users_journey],
}
