"""End-to-end tests of the popup's new reminder form, settings view and
statistics view, driven the way a user drives them: the panel opened from the
harness's tray host, the pointer moved and clicked and the keys pressed through
xdotool. e2e.py merges GROUPS into its own groups ("views")."""

import json
import os

from desktop import Desktop, Program, wait_for
from steps import (BUILT_IN_KEYS, CATALOG, FAST, TRICKY_TITLE, card_in_place, check, click,
                   custom_item, drag, field_value, heading, map_keys, move_to, open_panel,
                   open_view, page, panel, panel_on_screen, saved, saved_or_none, settings_with,
                   slider_point, type_into_title, wait_for_home, wait_for_item)

with open(CATALOG, encoding="utf-8") as catalog:
    TITLES = {item["key"]: item["title"] for item in json.load(catalog)}

CUSTOM_FONT_COLOR = "rgba(255, 255, 255, 0.92)"


def shot(desk, program, args, name):
    desk.screenshot(os.path.join(args.out, f"views-{name}.png"), panel(program)["xid"])


def grid_titles(program):
    return page(program, """
        return [...document.querySelectorAll('[data-slot=tile]')].map((tile) => ({
          key: tile.dataset.key,
          tooltip: tile.querySelector('[role=switch]').title,
          name: tile.querySelector('[data-slot=name]').textContent,
          remove: tile.querySelector('[data-slot=delete]')?.getAttribute('aria-label') ?? null,
        }))""")


# -- the new reminder form ---------------------------------------------------

def test_add_custom_items_typed_into_the_form(args):
    with Desktop() as desk:
        map_keys(desk, ["\U0001F375", "\u2028"])
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        open_panel(desk, program, item)

        click(desk, program, "[data-slot=add]")
        wait_for(lambda: page(program, "return document.activeElement?.id") == "new-title",
                 what="the form with its title field focused")
        check(page(program, "return document.querySelector('header > div:last-child button').disabled"),
              "Add is enabled before a title is typed")
        how = type_into_title(desk, program, TRICKY_TITLE)
        print(f"  the line separator was {how}", flush=True)
        check(field_value(program, "new-title") == TRICKY_TITLE,
              f"the title field holds {field_value(program, 'new-title')!r}")
        desk.xdotool("key", "Tab")
        desk.xdotool("type", "--delay", "15", "Green, no sugar")
        shot(desk, program, args, "form-typed")
        desk.xdotool("key", "Return")

        wait_for_home(desk, program)
        tiles = wait_for(lambda: (t := grid_titles(program)) and len(t) == len(BUILT_IN_KEYS) + 1
                         and t, what="the new tile")
        new = tiles[-1]
        check(new["key"].startswith("custom-"), new)
        check(new["tooltip"] == TRICKY_TITLE and new["name"] == TRICKY_TITLE,
              f"the tile shows {new!r}")
        check(new["remove"] == "删除 " + TRICKY_TITLE, new)
        check(page(program, "return document.querySelectorAll('main script').length") == 0,
              "the title became markup")
        custom = saved(desk)["custom_items"]
        check(len(custom) == 1, custom)
        check(custom[0]["title"] == {"zh": TRICKY_TITLE, "en": TRICKY_TITLE}, custom[0])
        check(custom[0]["subtitle"] == {"zh": "Green, no sugar", "en": "Green, no sugar"},
              custom[0])
        check(custom[0]["backgroundColor"] == "#3F9A7A", custom[0])
        check(custom[0]["fontColor"] == CUSTOM_FONT_COLOR, custom[0])
        shot(desk, program, args, "grid-with-the-new-item")

        # 41 emoji typed: the field keeps 40 (80 UTF-16 units), and the
        # program, which counts code points, takes them.
        click(desk, program, "[data-slot=add]")
        wait_for(lambda: page(program, "return document.activeElement?.id") == "new-title",
                 what="the form again")
        check(field_value(program, "new-title") == "", "the form kept the last title")
        click(desk, program, "[role=radio][aria-label=墨]")
        click(desk, program, "#new-title")
        desk.xdotool("type", "--delay", "15", "\U0001F375" * 41)
        wait_for(lambda: field_value(program, "new-title") == "\U0001F375" * 40,
                 what="40 emoji in the title field")
        desk.xdotool("key", "Return")
        wait_for(lambda: len(saved(desk)["custom_items"]) == 2, what="the second item saved")
        second = saved(desk)["custom_items"][1]
        check(second["title"]["zh"] == "\U0001F375" * 40, second["title"])
        check(second["backgroundColor"] == "#3A3F44", second)
        wait_for(lambda: heading(program) is None, what="the home view after the second add")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_a_refused_item_keeps_the_form_and_says_why(args):
    with Desktop() as desk:
        # A hundred custom items already: the program refuses a 101st.
        items = [{"key": f"custom-{i:026d}", "title": {"zh": f"Item {i}", "en": f"Item {i}"},
                  "subtitle": {"zh": "", "en": ""}, "enabled": False,
                  "backgroundColor": "#3F9A7A", "fontColor": CUSTOM_FONT_COLOR,
                  "isCustom": True} for i in range(100)]
        desk.write_settings(settings_with(custom_items=items, interval=25, language="zh"))
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        open_panel(desk, program, item)
        page(program, "document.querySelector('[data-slot=add]').scrollIntoView(); return null")
        click(desk, program, "[data-slot=add]")
        wait_for(lambda: page(program, "return document.activeElement?.id") == "new-title",
                 what="the form")
        desk.xdotool("type", "--delay", "15", "One too many")
        desk.xdotool("key", "Return")
        alert = wait_for(lambda: page(program, """
            return document.querySelector('[role=alert]')?.textContent ?? null"""),
            what="the refusal")
        check(alert == "自定义提醒最多 100 个", alert)
        check(heading(program) == "新提醒", "the form closed")
        check(field_value(program, "new-title") == "One too many", "the title was lost")
        check(len(saved(desk)["custom_items"]) == 100, "a 101st item was saved")
        shot(desk, program, args, "form-refused")
        program.stop()


# -- the settings view ---------------------------------------------------------

def test_drag_the_interval_slider(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        open_panel(desk, program, item)
        open_view(desk, program, "设置", "设置")
        # Every state the program broadcasts from here on.
        page(program, """
            window.intervals = [];
            __calmora.on('state:changed', (s) => window.intervals.push(s.intervalMinutes));
            return null""")
        check(page(program, "return document.querySelector('input[type=range]').value") == "25",
              "the slider does not start at 25")

        start = slider_point(desk, program, 25)
        end = slider_point(desk, program, 60)
        rest = slider_point(desk, program, 40)
        # Small steps, so that the thumb passes every stop on the way.
        drag(desk, start,
             list(range(start[0] + 3, end[0] + 6, 3)) + list(range(end[0] + 3, rest[0], -3)),
             rest[0])

        wait_for(lambda: (saved_or_none(desk) or {}).get("interval_minutes") == 40,
                 what="40 minutes in the settings file")
        shown = page(program, "return document.querySelector('[data-slot=value]').textContent")
        check(shown == "40分钟", f"the view shows {shown!r}")
        # The program broadcasts its state once per call, and once more when
        # the new interval's fresh draw restarts the countdown sooner: the
        # stops were sent in the order the thumb took them, up to 60 and back
        # to 40, and none again while the pointer moved within a stop. (A
        # loaded machine merges pointer motions, so the thumb may leap a stop.)
        intervals = page(program, "return window.intervals")
        calls = [v for i, v in enumerate(intervals) if i == 0 or intervals[i - 1] != v]
        top = calls.index(60) if 60 in calls else -1
        up, down = calls[:top + 1], calls[top:]
        check(top >= 0 and calls[-1] == 40 and all(v % 5 == 0 for v in calls) and
              calls[0] > 25 and all(a < b for a, b in zip(up, up[1:])) and
              all(a > b for a, b in zip(down, down[1:])) and len(calls) >= 8,
              f"the stops sent: {intervals}")
        lit = page(program, "return document.querySelectorAll('[data-slot=stops] .bg-accent').length")
        check(lit == 8, f"{lit} dots lit at 40")
        shot(desk, program, args, "settings-at-40")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def tray_labels(desk, item):
    return [e["label"] if e["type"] != "separator" else "-"
            for e in desk.tray.request("menu", item=item)["entries"]]


def test_english_switches_the_panel_and_the_tray_menu(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        check(tray_labels(desk, item) == ["打开 Calmora", "暂停提醒", "暂停 30 分钟", "暂停 1 小时",
                                          "暂停到明天", "-", "退出"], tray_labels(desk, item))
        open_panel(desk, program, item)
        open_view(desk, program, "设置", "设置")
        click(desk, program, "[role=radio]:nth-child(2)")
        wait_for(lambda: heading(program) == "Settings", what="the view in English")
        texts = page(program, """
            return [document.querySelector('header button').getAttribute('aria-label'),
                    document.querySelector('[data-slot=interval] label').textContent,
                    document.querySelector('[data-slot=language] > span').textContent,
                    [...document.querySelectorAll('button')].at(-1).textContent]""")
        check(texts == ["Back", "Interval", "Language", "Quit Calmora"], texts)
        wait_for(lambda: tray_labels(desk, item) == [
            "Open Calmora", "Pause reminders", "Pause for 30 minutes", "Pause for an hour",
            "Pause until tomorrow", "-", "Quit"], what="the tray menu in English")
        wait_for(lambda: (saved_or_none(desk) or {}).get("language") == "en",
                 what="English in the settings file")
        shot(desk, program, args, "settings-en")
        # Back on the home view every text is English too.
        click(desk, program, "header button")
        wait_for_home(desk, program)
        labels = page(program, """
            return [...document.querySelectorAll('header button')].map((b) => b.title)""")
        check(labels == ["Stats", "Settings"], labels)
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_quit_from_the_settings_view(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        open_panel(desk, program, item)
        open_view(desk, program, "设置", "设置")
        click(desk, program, "[data-slot=interval] ~ button")
        check(program.wait() == 0, f"exit status {program.proc.returncode}")
        check(program.stderr() == "", f"stderr: {program.stderr()!r}")
        wait_for(lambda: desk.tray.items() == [], what="the item to leave the bus")


# -- the statistics view -------------------------------------------------------

def test_statistics_show_a_completed_reminder(args):
    with Desktop() as desk:
        # Today as the program sees it: the same clock and zone.
        today = desk.run(["date", "+%Y-%m-%d"]).stdout.strip()
        document = json.loads(settings_with("look-away", language="zh"))
        document["stats_data"] = {"daily": {today: {"look-away": 2, "custom-gone": 1}},
                                  "total": {"look-away": 5, "custom-gone": 1}}
        desk.write_settings(json.dumps(document))
        program = Program(desk, args.calmora_test, env=FAST)
        item = wait_for_item(desk)

        # One more, done on a real card.
        card = card_in_place(program)
        done = program.eval("Notification", """
            const r = document.querySelector('[data-slot=done]').getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]""")
        move_to(desk, int(card["x"] + done[0]), int(card["y"] + done[1]))
        desk.xdotool("click", "1")
        wait_for(lambda: (saved_or_none(desk) or {}).get("stats_data", {}).get("total", {})
                 .get("look-away") == 6, what="the completion in the settings file")
        open_panel(desk, program, item)
        # No more reminders while the pointer works in the panel.
        page(program, "await __calmora.call('Calmora.Stop'); return null")

        open_view(desk, program, "统计", "统计")
        figures = page(program, """
            return [...document.querySelectorAll('[data-slot=figure]')]
                .map((f) => f.firstElementChild.textContent)""")
        check(figures == ["4", "4", "7"], f"figures {figures}")
        chart = page(program, "return document.querySelector('[role=img]').getAttribute('aria-label')")
        check(chart == "近 7 天: 0, 0, 0, 0, 0, 0, 4", chart)
        rows = page(program, """
            return [...document.querySelectorAll('[data-slot=row]')].map((row) => [
                row.querySelector('[data-slot=name]').textContent,
                row.querySelector('[data-slot=count]').textContent])""")
        check(rows == [[TITLES["look-away"]["zh"], "3"], ["已删除", "1"]], f"rows {rows}")
        shot(desk, program, args, "stats-today")
        click(desk, program, "[role=radio]:nth-child(2)")
        wait_for(lambda: page(program, """
            return document.querySelector('[data-slot=row] [data-slot=count]').textContent""") == "6",
            what="the all-time list")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


# -- keyboard and undo -------------------------------------------------------

def focused(program):
    """What has the focus in the panel's page: its slot, label or id, and
    whether it is the page's body (the focus lost)."""
    return page(program, """
        const e = document.activeElement;
        return {body: !e || e === document.body,
                name: e && (e.dataset.slot || e.getAttribute('aria-label') || e.id ||
                            e.textContent.trim().slice(0, 20))}""")


def test_tab_goes_round_every_view_and_the_panel_stays(args):
    with Desktop() as desk:
        desk.write_settings(settings_with("look-away", interval=25, language="en"))
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        open_panel(desk, program, item)
        panel_xid = panel(program)["xid"]
        # Every view, opened by its button; the home view first (no heading).
        for button, title in ((None, None), ("Settings", "Settings"), ("Stats", "Stats"),
                              ("New Reminder", "New Reminder")):
            if button:
                open_view(desk, program, button, title)
            count = page(program, """
                return [...document.querySelectorAll(
                    'button, input, select, textarea, [tabindex]:not([tabindex="-1"])')]
                    .filter((e) => !e.disabled && e.getClientRects().length).length""")
            desk.xdotool("key", "Tab")
            first = focused(program)
            check(not first["body"], f"{title}: Tab focused nothing")
            # Round the whole view and once more: the focus never leaves it.
            seen = [first["name"]]
            for _ in range(count + 1):
                desk.xdotool("key", "Tab")
                now = focused(program)
                check(not now["body"], f"{title}: the focus fell out after {seen}")
                seen.append(now["name"])
            check(first["name"] in seen[1:], f"{title}: Tab never came back round: {seen}")
            check(heading(program) == title, f"{title}: the view changed to {heading(program)}")
            check(panel_on_screen(program, desk) and desk.active_window() == panel_xid,
                  f"{title}: the panel lost the focus or closed")
            desk.xdotool("key", "shift+Tab")
            check(not focused(program)["body"], f"{title}: Shift+Tab focused nothing")
            if button and title != "New Reminder":  # the form has Cancel instead
                click(desk, program, "button[aria-label=Back]")
                wait_for_home(desk, program)
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_undo_puts_a_deleted_item_back_with_its_counts(args):
    keep = dict(custom_item("Tea", "A cup of green tea"), key="custom-" + "t" * 26)
    other = dict(custom_item("Walk", "Round the block"), key="custom-" + "w" * 26)
    with Desktop() as desk:
        document = json.loads(settings_with(custom_items=[keep, other], interval=25,
                                            language="en"))
        document["stats_data"] = {"daily": {}, "total": {keep["key"]: 3}}
        desk.write_settings(json.dumps(document))
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        open_panel(desk, program, item)

        def keys():
            return [t["key"] for t in grid_titles(program)]

        before = keys()
        click(desk, program, "[aria-label=\"Delete Tea\"]")
        wait_for(lambda: keep["key"] not in keys(), what="the tile to go")
        wait_for(lambda: keep["key"] not in [i["key"] for i in saved(desk)["custom_items"]],
                 what="the deletion saved")
        check(not focused(program)["body"], "the focus fell to the page after the delete")
        bar = page(program, "return document.querySelector('[data-slot=undo]').textContent")
        check("Deleted" in bar and "Undo" in bar, bar)
        click(desk, program, "[data-slot=undo-button]")
        wait_for(lambda: keys() == before, what="the tile back in its place")
        back = saved(desk)
        check([i["key"] for i in back["custom_items"]] == [keep["key"], other["key"]],
              back["custom_items"])
        check(back["stats_data"]["total"].get(keep["key"]) == 3, back["stats_data"])
        restored = next(i for i in back["custom_items"] if i["key"] == keep["key"])
        check(restored["backgroundColor"] == keep["backgroundColor"] and
              restored["title"] == keep["title"], restored)
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


GROUPS = {
    "views": [test_add_custom_items_typed_into_the_form,
              test_a_refused_item_keeps_the_form_and_says_why,
              test_drag_the_interval_slider,
              test_english_switches_the_panel_and_the_tray_menu,
              test_quit_from_the_settings_view,
              test_statistics_show_a_completed_reminder,
              test_tab_goes_round_every_view_and_the_panel_stays,
              test_undo_puts_a_deleted_item_back_with_its_counts],
}
