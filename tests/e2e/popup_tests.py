"""End-to-end tests of the popup page's home view in the real program, opened
through the harness's tray host and used with real pointer clicks."""

import json
import math
import os
import time
from datetime import datetime

from desktop import Desktop, Program, StandIn, near, pixel, wait_for
from steps import (FAST, ONE_MINUTE_SETTINGS, card_in_place, check, panel, panel_on_screen,
                   popup_lines, settings_with, system_cjk_faces, wait_for_item, web_processes)

POINT = (1400, 12)  # where the tray host says the click on the icon landed


def open_panel(desk, program, item):
    # The panel's page is made at its first opening (and kept for a while
    # after each hiding): it shows once its page is ready.
    desk.tray.request("activate", item=item, x=POINT[0], y=POINT[1])
    wait_for(lambda: panel_on_screen(program, desk), what="the panel on screen")
    wait_for(lambda: program.eval("Calmora", """
        return location.protocol === 'calmora:' && document.readyState === 'complete' &&
               document.querySelector('[data-slot=tile]') !== null"""), what="the popup page")
    return panel(program)


def element_centre(program, selector):
    """The centre of the first element matching `selector`, in screen
    coordinates of the panel's page."""
    rect = wait_for(lambda: program.eval("Calmora", """
        const element = document.querySelector(%s);
        if (!element) return null;
        const r = element.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2]""" % json.dumps(selector)),
                    what=f"{selector} in the panel")
    window = panel(program)
    return int(window["x"] + rect[0]), int(window["y"] + rect[1])


def click(desk, point):
    # A --sync move waits for the pointer to move, which it never does when it
    # is there already.
    where = desk.xdotool("getmouselocation", "--shell")
    if f"X={point[0]}\nY={point[1]}\n" not in where + "\n":
        desk.xdotool("mousemove", "--sync", str(point[0]), str(point[1]))
    desk.xdotool("click", "1")


def saved(desk):
    with open(desk.settings_path, encoding="utf-8") as f:
        return json.load(f)


def state(program):
    return program.eval("Calmora", "return await __calmora.call('Calmora.State')")


def test_switch_an_item_off_and_pause_with_real_clicks(args):
    with Desktop() as desk:
        desk.write_settings(settings_with("look-away", interval=25, language="en"))
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        open_panel(desk, program, item)

        # The tile is a switch; a click on it switches the item, as the file says.
        tile = '[data-slot=tile][data-key="look-away"] [role=switch]'
        checked = "return document.querySelector(%s)?.getAttribute('aria-checked')" % json.dumps(tile)
        wait_for(lambda: program.eval("Calmora", checked) == "true", what="look-away on")
        click(desk, element_centre(program, tile))
        wait_for(lambda: saved(desk)["item_states"]["look-away"] is False,
                 what="look-away off in the settings file")
        wait_for(lambda: program.eval("Calmora", checked) == "false",
                 what="the tile to follow the broadcast")
        # It was the only one on: nothing is left to remind of, and the dial says so.
        wait_for(lambda: program.eval("Calmora", """
            return document.querySelector('[data-slot=status]')?.textContent""") ==
                 "All reminders are off", what="the all-off text")
        check(state(program)["running"] is True and state(program)["next"] is None,
              f"a countdown runs with every item off: {state(program)['next']}")
        desk.screenshot(os.path.join(args.out, "popup-home-item-off.png"))
        # Switched on again, it counts down afresh.
        click(desk, element_centre(program, tile))
        wait_for(lambda: state(program)["next"], what="a countdown with the item on")

        # The round button pauses: the next state has no countdown, the page says so.
        pause = 'button[aria-label="Pause"]'
        click(desk, element_centre(program, pause))
        wait_for(lambda: state(program)["running"] is False, what="the reminders to pause")
        check(state(program)["next"] is None, "a countdown is still pending")
        wait_for(lambda: program.eval("Calmora", """
            return document.querySelector('[data-slot=status]')?.textContent""") == "Paused",
                 what="the paused text")
        desk.screenshot(os.path.join(args.out, "popup-home-paused.png"))

        # And starts again.
        click(desk, element_centre(program, 'button[aria-label="Start"]'))
        wait_for(lambda: state(program)["running"] is True and state(program)["next"],
                 what="the reminders to start again")

        # The dial's minutes are those of the scheduler's countdown.
        nxt = state(program)["next"]
        due = datetime.fromisoformat(nxt["at"][:26] + nxt["at"][-6:]
                                     if "." in nxt["at"] else nxt["at"]).timestamp()
        shown = int(wait_for(lambda: program.eval("Calmora", """
            return document.querySelector('[data-slot=minutes]')?.textContent"""),
                             what="the minutes on the dial"))
        expected = max(1, math.ceil((due - time.time()) / 60))
        check(shown in (expected, expected - 1), f"the dial says {shown}, the countdown {expected}")
        check(popup_lines(desk) == ["popup shown"], popup_lines(desk))
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_a_hidden_panel_draws_nothing(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        open_panel(desk, program, item)
        # Every animation frame the page gets, from now on.
        program.eval("Calmora", """
            window.frameTimes = [];
            const tick = (t) => { window.frameTimes.push(performance.now()); requestAnimationFrame(tick); };
            requestAnimationFrame(tick);
            return null""")
        time.sleep(0.3)
        desk.tray.request("activate", item=item, x=POINT[0], y=POINT[1])
        wait_for(lambda: not panel_on_screen(program, desk), what="the panel to hide")
        time.sleep(2)
        time.sleep(0.5)  # past the blur guard
        open_panel(desk, program, item)
        # While hidden the page drew no frame at all: the longest pause
        # between two frames spans the time it was hidden.
        gap = wait_for(lambda: program.eval("Calmora", """
            const t = window.frameTimes;
            let gap = 0;
            for (let i = 1; i < t.length; i++) gap = Math.max(gap, t[i] - t[i - 1]);
            return t.length > 2 && gap"""), what="frames after showing again")
        check(gap >= 2000, f"the longest pause between frames was {gap:.0f} ms")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_the_panel_draws_on_a_display_without_a_gpu(args):
    """The other tests run with WebKit's compositing switched off (the
    harness's X server has no GPU); this one runs as a user's session would,
    without that switch, and the panel must show its page."""
    with Desktop() as desk:
        program = Program(desk, args.calmora_test, env={"WEBKIT_DISABLE_COMPOSITING_MODE": None})
        item = wait_for_item(desk)
        window = open_panel(desk, program, item)
        shot = os.path.join(args.out, "panel-without-a-gpu.png")
        # The page's first frame may come a moment after the window maps.
        def painted():
            desk.screenshot(shot, window["xid"])
            return all(near(pixel(shot, x, y), (0xF6, 0xF1, 0xE7), tolerance=6)
                       for x, y in ((8, 150), (170, 205), (300, 150), (170, 612)))
        wait_for(painted, timeout=10, interval=0.2, what="the panel's background on screen")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_the_pages_set_their_text_in_their_own_faces(args):
    """The pages carry their own cuts of the CJK faces: with the built-in
    items, in either language and in every view, the web process maps none of
    the system's CJK collections. A character outside the cut (in a custom
    item's title) still comes from the system's face."""
    rare = {"key": "custom-" + "0" * 26, "title": {"zh": "龘茶", "en": "龘茶"},
            "subtitle": {"zh": "", "en": ""}, "enabled": False, "backgroundColor": "#3F9A7A",
            "fontColor": "rgba(255, 255, 255, 0.92)", "isCustom": True}
    for language, custom, expect_system in (("zh", [], False), ("en", [], False),
                                            ("zh", [rare], True)):
        with Desktop() as desk:
            desk.write_settings(settings_with(custom_items=custom, interval=25, language=language))
            program = Program(desk, args.calmora_test)
            item = wait_for_item(desk)
            open_panel(desk, program, item)
            # Every view once: each sets text in its own faces and weights.
            for index, view in enumerate(("stats", "settings")):
                program.eval("Calmora", "document.querySelectorAll('header button')[%d].click();"
                                        " return null" % index)
                wait_for(lambda: program.eval("Calmora", "return document.querySelector('h1') !== null"),
                         what=f"the {view} view")
                # Back: the view's header starts with it.
                program.eval("Calmora", "document.querySelector('header button').click(); return null")
                wait_for(lambda: program.eval("Calmora", "return document.querySelector('h1') === null"),
                         what="the home view")
            (web,) = web_processes(program.pid)
            faces = system_cjk_faces(web)
            check(bool(faces) == expect_system,
                  f"{language}, {len(custom)} custom item(s): system CJK faces mapped: {faces}")
            program.stop()
            check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


# -- the desktop's dark style and reduced motion, from its settings portal -------

# The sheet's --panel token in each scheme (frontend/shared/theme.css).
PANEL_LIGHT = (0xF6, 0xF1, 0xE7)
PANEL_DARK = (0x22, 0x20, 0x1B)


def sheet_colour(desk, program, args, name):
    """A pixel of the panel's bare sheet as the screen shows it: inside its
    edge, left of every view's content, halfway down."""
    window = panel(program)
    shot = desk.screenshot(os.path.join(args.out, f"popup-{name}.png"), window["xid"])
    return pixel(shot, 5, 300)


def media(program, query):
    return program.eval("Calmora", "return matchMedia(%s).matches" % json.dumps(query))


def test_the_panel_follows_the_desktops_dark_style_live(args):
    with Desktop() as desk:
        portal = StandIn(desk, "fake_portal.py", "--color-scheme", "0")
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        open_panel(desk, program, item)
        wait_for(lambda: portal.request("calls")["calls"].get("ReadOne", 0) >= 2,
                 what="the program reading the portal")
        check(near(sheet_colour(desk, program, args, "scheme-none"), PANEL_LIGHT),
              "no preference: the panel is not light")
        check(media(program, "(prefers-reduced-motion: reduce)") is False,
              "reduced motion without anyone asking for it")

        portal.request("color-scheme", value=1)
        wait_for(lambda: near(sheet_colour(desk, program, args, "scheme-dark"), PANEL_DARK),
                 timeout=10, what="the open panel turning dark")
        check(media(program, "(prefers-color-scheme: dark)") is True, "the page is not dark")

        portal.request("color-scheme", value=2)
        wait_for(lambda: near(sheet_colour(desk, program, args, "scheme-light"), PANEL_LIGHT),
                 timeout=10, what="the open panel turning light again")
        check(panel_on_screen(program, desk), "the panel closed on the way")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_an_older_portal_and_reduced_motion(args):
    """A portal without ReadOne is read with Read (its value wrapped once
    more); the desktop's wish for less motion reaches the pages."""
    with Desktop() as desk:
        portal = StandIn(desk, "fake_portal.py", "--no-read-one", "--color-scheme", "1",
                         "--animations", "false")
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        open_panel(desk, program, item)
        wait_for(lambda: media(program, "(prefers-color-scheme: dark)") is True,
                 what="the page dark from the start")
        wait_for(lambda: media(program, "(prefers-reduced-motion: reduce)") is True,
                 what="reduced motion in the page")
        check(near(sheet_colour(desk, program, args, "read-dark"), PANEL_DARK),
              "the panel is not dark")
        calls = portal.request("calls")["calls"]
        check(calls.get("Read", 0) >= 2 and "ReadOne" not in calls, calls)

        # The panel's transitions end at once.
        check(program.eval("Calmora", """
            return getComputedStyle(document.querySelector('[data-slot=tile] [role=switch]'))
                .transitionDuration""") == "0s", "the tiles still take their time")

        portal.request("animations", value=True)
        wait_for(lambda: media(program, "(prefers-reduced-motion: reduce)") is False,
                 timeout=10, what="motion back in the page")
        check(program.eval("Calmora", """
            return getComputedStyle(document.querySelector('[data-slot=tile] [role=switch]'))
                .transitionDuration""") != "0s", "the tiles' transitions did not come back")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


# The state of the card's line drawing: whether each of its animations is
# paused, and where.
DRAWING_STATE = """
    const svg = document.querySelector('[data-slot=animation] svg');
    const animations = svg ? svg.getAnimations({subtree: true}) : [];
    return animations.map((a) => [a.playState, Math.round(a.currentTime)])"""


def test_a_card_rests_its_drawing_where_less_motion_is_asked(args):
    with Desktop() as desk:
        portal = StandIn(desk, "fake_portal.py", "--animations", "false")
        desk.write_settings(ONE_MINUTE_SETTINGS)
        program = Program(desk, args.calmora_test, env=FAST)
        card_in_place(program)
        wait_for(lambda: program.eval(
            "Notification", "return matchMedia('(prefers-reduced-motion: reduce)').matches"),
            what="reduced motion in the card")
        states = wait_for(lambda: (s := program.eval("Notification", DRAWING_STATE)) and s,
                          what="the drawing's animations")
        check(all(state == ["paused", 0] for state in states),
              f"the drawing is not at rest: {states}")
        portal.request("animations", value=True)
        wait_for(lambda: all(state == "running" for state, _ in
                             program.eval("Notification", DRAWING_STATE)),
                 timeout=10, what="the drawing to play again")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")

GROUPS = {
    "popup": [test_switch_an_item_off_and_pause_with_real_clicks,
              test_a_hidden_panel_draws_nothing,
              test_the_panel_draws_on_a_display_without_a_gpu,
              test_the_pages_set_their_text_in_their_own_faces,
              test_the_panel_follows_the_desktops_dark_style_live,
              test_an_older_portal_and_reduced_motion,
              test_a_card_rests_its_drawing_where_less_motion_is_asked],
}
