#!/usr/bin/env python3
"""End-to-end tests of the real program on a private desktop.

    e2e.py --calmora build/calmora --calmora-test build/calmora-test \
           --fake-logind build/tests/e2e/calmora_e2e_fake_logind <group>...

Groups: startup, signals, quit, bridge, windows, wake, notification, tray,
popup (popup_tests.py), views (views_tests.py), attention
(attention_tests.py) and gnome (gnome_tests.py, in GNOME Shell; not run by
`make test`).
`calmora` is the release program; `calmora-test` is the same program with the
harness's control channel (see shell/gtk/harness/test_hooks.h), which also takes
CALMORA_TEST_TIME_SCALE: the reminder tests run its clock 60 times as fast.
Screenshots go to --out (a temporary folder when not given).
"""

import argparse
import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import (SCREEN_HEIGHT, SCREEN_WIDTH, Desktop, HarnessError,  # noqa: E402
                     Program, StandIn, near, pixel, processes, wait_for)
from steps import (ACCENT, BACKGROUND, BACKGROUND_RGB, CARD_PLACE, FAST, ICON,  # noqa: E402
                   ONE_MINUTE_SETTINGS, PANEL, PANEL_WIDTH, TIME_SCALE, button_point,
                   card_in_place, check, custom_item, expected_place, fatal_message, open_page,
                   panel, panel_on_screen, popup_lines, settings_with, system_cjk_faces,
                   wait_for_card, wait_for_item, web_processes)
import attention_tests  # noqa: E402
import commands_tests  # noqa: E402
import crash_tests  # noqa: E402
import gnome_tests  # noqa: E402
import hostile_bridge_tests  # noqa: E402
import hostile_files_tests  # noqa: E402
import journey_tests  # noqa: E402
import package_tests  # noqa: E402
import popup_tests  # noqa: E402
import views_tests  # noqa: E402


# -- startup: fatal lines and exit codes of the release program -------------

def test_damaged_settings_file(args):
    with Desktop() as desk:
        damaged = '{"interval_minutes": 25, "language": "en"'
        desk.write_settings(damaged)
        before = os.stat(desk.settings_path)
        result = desk.run([args.calmora], timeout=60)
        check(result.returncode == 1, f"exit status {result.returncode}")
        check(fatal_message(result.stderr).startswith("settings: "), result.stderr)
        with open(desk.settings_path, encoding="utf-8") as f:
            check(f.read() == damaged, "the damaged file was changed")
        check(os.stat(desk.settings_path).st_mtime_ns == before.st_mtime_ns, "file touched")
        check(not os.path.exists(desk.settings_path + ".tmp"), "a temporary file was left")


def test_no_home(args):
    with Desktop() as desk:
        result = desk.run([args.calmora], timeout=60, env=desk.env(HOME=None))
        check(result.returncode == 1, f"exit status {result.returncode}")
        check(fatal_message(result.stderr).startswith("settings: "), result.stderr)


def test_no_display(args):
    with Desktop() as desk:
        result = desk.run([args.calmora], timeout=60, env=desk.env(DISPLAY=None))
        check(result.returncode == 1, f"exit status {result.returncode}")
        check(fatal_message(result.stderr) == "cannot open display: DISPLAY is not set",
              result.stderr)
        result = desk.run([args.calmora], timeout=60, env=desk.env(DISPLAY=":4242"))
        check(result.returncode == 1, f"exit status {result.returncode}")
        check(fatal_message(result.stderr) == "cannot open display :4242", result.stderr)


def test_no_session_bus_means_no_tray(args):
    with Desktop(tray=False) as desk:
        result = desk.run([args.calmora], timeout=60,
                          env=desk.env(DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"))
        check(result.returncode == 1, f"exit status {result.returncode}")
        check(fatal_message(result.stderr).startswith("tray: "), result.stderr)


# -- signals -----------------------------------------------------------------

def test_sigterm_quits_with_status_0(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        program.ok("ping")  # start-up has run
        program.open(title="Calmora", page="/", width=340, height=623)
        wait_for(lambda: program.window("Calmora")["visible"], what="the window")
        program.signal(signal.SIGTERM)
        check(program.wait() == 0, f"exit status {program.proc.returncode}")
        check(program.stderr() == "", f"stderr: {program.stderr()!r}")


def signal_pending(pid, signo):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("ShdPnd:", "SigPnd:")) and int(line.split()[1], 16) >> (signo - 1) & 1:
                return True
    return False


def test_release_program_starts_and_quits_on_sigterm(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora, hooks=False)
        # GTK's client leader window shows that the toolkit has started.
        wait_for(lambda: desk.run(["xdotool", "search", "--classname", "^calmora$"]).stdout.strip()
                 or program.proc.poll() is not None, what="the program to connect to X")
        check(program.proc.poll() is None, f"the program ended: {program.stderr()!r}")
        program.signal(signal.SIGTERM)
        check(program.wait() == 0, f"exit status {program.proc.returncode}")
        check(program.stderr() == "", f"stderr: {program.stderr()!r}")


def test_second_signal_ends_at_once(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        program.ok("ping")
        # Keep the main thread busy so that the first signal's quit cannot
        # finish before the second signal arrives.
        program.ok("stall", ms=20000)
        program.signal(signal.SIGTERM)
        # Two signals pending together would be taken lowest number first:
        # send the second only once the first has reached the handler.
        wait_for(lambda: not signal_pending(program.pid, signal.SIGTERM),
                 what="SIGTERM to be taken")
        program.signal(signal.SIGINT)
        check(program.wait(timeout=10) == 130, f"exit status {program.proc.returncode}")


def running_copies(binary):
    """The pids of the copies of `binary` that this harness started and that
    run now (not those that have ended and wait to be reaped)."""
    name = os.path.basename(binary)[:15]
    alive = []
    for pid, (parent, command) in processes().items():
        if command != name or parent != os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state not in ("Z", "X"):
            alive.append(pid)
    return sorted(alive)


def test_a_start_while_the_running_copy_quits_takes_its_place(args):
    """The copy that runs is busy (its main thread held up for 0.5 to 3 s) as a
    new start asks it to show its panel, and it gets SIGTERM meanwhile: having
    begun to quit, it must not answer as the copy that runs, and the new start
    runs in its place. Twenty times on one desktop, each new copy the running
    one of the next round: after each, exactly one copy runs."""
    rng = random.Random()
    with Desktop() as desk:
        current = Program(desk, args.calmora_test, name="copy-0")
        current.ok("ping")
        wait_for_item(desk)
        for round_ in range(1, 21):
            busy = rng.uniform(0.5, 3.0)
            current.ok("stall", ms=int(busy * 1000))
            since = time.monotonic()
            new = Program(desk, args.calmora_test, name=f"copy-{round_}")
            # At some moment of the busy time, before its end.
            time.sleep(max(0.0, since + rng.uniform(0.1, busy - 0.2) - time.monotonic()))
            current.signal(signal.SIGTERM)
            sent = time.monotonic() - since
            check(sent < busy, f"round {round_}: SIGTERM {sent:.2f} s into {busy:.2f} s")
            check(current.wait(timeout=30) == 0,
                  f"round {round_}: the quitting copy ended with {current.proc.returncode}")
            try:
                new.ok("ping")
            except HarnessError as e:
                raise AssertionError(f"round {round_} (busy {busy:.2f} s, SIGTERM at "
                                     f"{sent:.2f} s): the new start does not run: {e}") from None
            check(running_copies(args.calmora_test) == [new.pid],
                  f"round {round_}: copies running: {running_copies(args.calmora_test)}")
            check(new.stderr() == "", f"round {round_}: the new start said {new.stderr()!r}")
            wait_for_item(desk)
            current = new
        current.stop()
        check(current.proc.returncode == 0, f"exit status {current.proc.returncode}")


def test_quit_from_a_page(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        open_page(program)
        # The answer reaches the page before the windows close, but the
        # harness cannot hear back from a page that is gone.
        try:
            program.eval("Calmora", "window.__calmora.call('Calmora.Quit'); return null")
        except HarnessError:
            pass  # the program may be gone before the answer
        check(program.wait() == 0, f"exit status {program.proc.returncode}")
        check(program.stderr() == "", f"stderr: {program.stderr()!r}")


def test_quit_while_page_calls_are_in_flight(args):
    with Desktop() as desk:
        desk.write_settings(ONE_MINUTE_SETTINGS)
        program = Program(desk, args.calmora_test, env=FAST)
        card = wait_for_card(program)
        check(card["visible"], card)
        # Calls that each save the settings file, a Dismiss that waits for
        # the main thread, and the quit right behind them.
        program.eval("Notification", """
            for (let i = 0; i < 24; i++) {
              __calmora.call('Calmora.SetIntervalMinutes', 5 + i).catch(() => {});
            }
            __calmora.call('Calmora.Dismiss', 'done').catch(() => {});
            return null""")
        program.signal(signal.SIGTERM)
        check(program.wait() == 0, f"exit status {program.proc.returncode}")
        check(program.stderr() == "", f"stderr: {program.stderr()!r}")
        with open(desk.settings_path, encoding="utf-8") as f:
            saved = json.load(f)
        check(5 <= saved["interval_minutes"] <= 28, saved)


def test_quit_while_the_notification_is_open(args):
    with Desktop() as desk:
        desk.write_settings(ONE_MINUTE_SETTINGS)
        program = Program(desk, args.calmora_test, env=FAST)
        wait_for_card(program)
        try:
            program.eval("Notification", "window.__calmora.call('Calmora.Quit'); return null")
        except HarnessError:
            pass  # the program may be gone before the answer
        check(program.wait() == 0, f"exit status {program.proc.returncode}")
        check(program.stderr() == "", f"stderr: {program.stderr()!r}")
        lines = desk.log_lines()
        check(any(l.endswith("notification sent: Look Away") for l in lines), lines)
        check(not any("notification done" in l or "notification skipped" in l for l in lines),
              lines)


def own_lines(stderr):
    """The program's own lines on standard error: a web process started as the
    X server went has its own say about the display."""
    return [line for line in stderr.splitlines()
            if line and not line.startswith("(WebKitWebProcess:")]


def test_losing_the_x_server_quits_as_sigterm_does(args):
    """The X server ends under the program: one line on standard error, and
    the quit sequence as on SIGTERM, with every change saved and status 0.
    The test program after a change; the release program while it starts up
    (the loss may then come in the middle of the toolkit's work) and once it
    has."""
    lost = ["calmora: display: connection lost"]
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        open_page(program)
        program.eval("Calmora", "await __calmora.call('Calmora.SetIntervalMinutes', 42); "
                     "return null")
        xvfb = desk.processes[0]
        xvfb.kill()
        xvfb.wait()
        check(program.wait(timeout=30) == 0, f"exit status {program.proc.returncode}")
        check(own_lines(program.stderr()) == lost, repr(program.stderr()))
        with open(desk.settings_path, encoding="utf-8") as f:
            check(json.load(f)["interval_minutes"] == 42, "the change was lost")
        check(not os.path.exists(desk.settings_path + ".tmp"), "a temporary file was left")
    for after in (0.0, 0.1, 0.3, 2.0):
        with Desktop() as desk:
            program = Program(desk, args.calmora, hooks=False)
            wait_for_item(desk)
            wait_for(lambda: desk.run(["xdotool", "search", "--classname", "^calmora$"])
                     .stdout.strip(), what="the program to connect to X")
            time.sleep(after)
            xvfb = desk.processes[0]
            xvfb.kill()
            xvfb.wait()
            status = program.wait(timeout=30)
            check(status == 0, f"{after} s after start-up: exit status {status}")
            check(own_lines(program.stderr()) == lost,
                  f"{after} s after start-up: {program.stderr()!r}")


# -- bridge: calls, events, origin -------------------------------------------

def test_page_call_reaches_the_service(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        open_page(program)
        state = program.eval("Calmora", "return await __calmora.call('Calmora.State')")
        check(isinstance(state["items"], list) and state["items"], "no items in the state")
        check(state["running"] is True, "the scheduler is not running")
        check(set(state["stats"]) == {"daily", "total"}, f"stats: {state['stats']}")

        program.eval("Calmora", """
            window.states = [];
            __calmora.on('state:changed', (s) => window.states.push(s));
            return null""")
        failure = program.eval("Calmora", """
            try { await __calmora.call('Calmora.SetIntervalMinutes', 4); return 'resolved'; }
            catch (e) { return {message: e.message, method: e.method, isError: e instanceof Error}; }""")
        check(failure == {"message": "interval out of range",
                          "method": "Calmora.SetIntervalMinutes", "isError": True}, failure)
        # A failed change still broadcasts the unchanged state.
        states = wait_for(lambda: program.eval("Calmora", "return window.states"),
                          what="state:changed after the failed call")
        check(states[-1]["intervalMinutes"] == state["intervalMinutes"], states[-1])

        ok = program.eval("Calmora", "return await __calmora.call('Calmora.SetIntervalMinutes', 30)")
        check(ok is None, f"SetIntervalMinutes(30) resolved with {ok!r}")
        wait_for(lambda: program.eval("Calmora", "return window.states.at(-1).intervalMinutes") == 30,
                 what="the broadcast of the new interval")
        with open(desk.settings_path, encoding="utf-8") as f:
            check(json.load(f)["interval_minutes"] == 30, "the interval was not saved")

        bad = program.eval("Calmora", """
            try { await __calmora.call('Calmora.NoSuchMethod'); return 'resolved'; }
            catch (e) { return e.method; }""")
        check(bad == "Calmora.NoSuchMethod", bad)
        program.stop()


def test_every_wrapper_method_reaches_its_native_method(args):
    """The pages' service wrapper against the real service: each wrapper
    method names a method the service has and passes arguments it accepts."""
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        open_page(program)
        # The wrapper is an export of the pages' shared module; find it there.
        program.eval("Calmora", """
            const link = document.querySelector('link[rel=modulepreload]');
            const shared = await import(link.href);
            window.wrapper = Object.values(shared).find((value) =>
                value && typeof value === 'object' && typeof value.toggleItem === 'function' &&
                typeof value.state === 'function');
            window.run = async (name, ...args) => {
              try { return {ok: true, value: await window.wrapper[name](...args)}; }
              catch (e) { return {ok: false, error: String(e && e.message), method: e && e.method}; }
            };
            return null""")
        names = program.eval("Calmora", "return Object.keys(window.wrapper).sort()")
        expected = ["addCustomItem", "deleteItem", "dismiss", "quit", "restoreItem", "setActiveHours",
                    "setIntervalMinutes", "setLanguage", "start", "state", "stop", "toggleItem"]
        check(names == expected, f"wrapper methods: {names}")

        def run(name, *call_args):
            result = program.eval("Calmora", "return await window.run(%s)" %
                                  ", ".join(json.dumps(a) for a in (name, *call_args)))
            check(result["ok"], f"{name}{call_args}: {result}")
            return result["value"]

        def state():
            return run("state")

        first = state()
        key = first["items"][0]["key"]
        run("toggleItem", key)
        check(state()["items"][0]["enabled"] != first["items"][0]["enabled"], "toggleItem")
        run("setIntervalMinutes", 45)
        check(state()["intervalMinutes"] == 45, "setIntervalMinutes")
        run("setLanguage", "en")
        check(state()["language"] == "en", "setLanguage")
        run("setActiveHours", "mon,fri", "09:00", "17:30")
        check(state()["activeHours"] == {"days": "mon,fri", "from": "09:00", "to": "17:30"},
              f"setActiveHours: {state()['activeHours']}")
        run("setActiveHours", "sun,mon,tue,wed,thu,fri,sat", "00:00", "00:00")
        run("addCustomItem", {"title": "Contract", "subtitle": "checked",
                              "backgroundColor": "#3F9A7A", "fontColor": "#FFFFFF"})
        added = [i for i in state()["items"] if i.get("isCustom")]
        check(len(added) == 1 and added[0]["title"]["en"] == "Contract", f"addCustomItem: {added}")
        run("deleteItem", added[0]["key"])
        check(not any(i.get("isCustom") for i in state()["items"]), "deleteItem")
        run("restoreItem", added[0]["key"])
        check([i for i in state()["items"] if i.get("isCustom")] == added, "restoreItem")
        run("deleteItem", added[0]["key"])
        run("stop")
        check(state()["running"] is False, "stop")
        run("start")
        check(state()["running"] is True, "start")
        check(run("dismiss", "skip") is None, "dismiss")  # no card is open: nothing happens
        try:
            program.eval("Calmora", "window.wrapper.quit(); return null")
        except HarnessError:
            pass  # the program may be gone before the answer
        check(program.wait() == 0, f"quit: exit status {program.proc.returncode}")


def test_events_reach_pages_in_order_and_wait_for_loading(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        program.ok("ping")
        # Sent while the page is still loading: held and delivered once it is ready.
        program.open(title="Fit", page="/__test/fit.html", width=300, height=300)
        for i in range(5):
            program.ok("broadcast", event="test:event", payload=json.dumps({"n": i, "s": "\u2028<&>"}))
        try:
            received = wait_for(lambda: (r := program.eval("Fit", "return window.received")) and
                                len(r) == 5 and r, what="five events")
        except HarnessError:
            raise HarnessError("five events did not arrive; the page has " + json.dumps(
                program.eval("Fit", "return [location.href, document.readyState, "
                                    "typeof window.__calmora, window.received]")))
        check([r["n"] for r in received] == list(range(5)), received)
        check(received[0]["s"] == "\u2028<&>", received[0])
        program.stop()


def test_foreign_origins_are_refused(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        open_page(program, title="Fit", page="/__test/fit.html")
        # The page's inline script is not ours to run.
        check(program.eval("Fit", "return window.inlineScriptRan === undefined"),
              "an inline script ran")
        count = len(program.windows())
        program.eval("Fit", "window.open('calmora://app/index.html'); return null")
        program.eval("Fit", "location.href = 'https://example.com/'; return null")
        program.eval("Fit", """
            const frame = document.createElement('iframe');
            frame.src = 'calmora://app/index.html';
            document.body.append(frame);
            return null""")
        program.ok("ping")
        time.sleep(1)  # give a navigation, were it allowed, time to commit
        check(program.window("Fit")["uri"] == "calmora://app/__test/fit.html",
              program.window("Fit")["uri"])
        check(len(program.windows()) == count, "a page opened a window")
        check(program.eval("Fit", "return typeof window.__calmora.call") == "function",
              "the page lost the bridge")
        missing = program.eval("Fit", "return (await fetch('/assets/missing.js').then(r => r.status, e => 'failed'))")
        check(missing == "failed", f"a missing file gave {missing!r}")
        served = program.eval("Fit", """
            const r = await fetch('/__test/fit.js');
            return [r.headers.get('content-type'), r.headers.get('content-security-policy')]""")
        check(served[0] == "text/javascript", served)
        check("script-src 'self'" in served[1] and "frame-src 'none'" in served[1], served)
        program.stop()


# -- windows: fit to content, escape, displays -------------------------------

def test_fit_to_content_and_escape(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        displays = program.ok("displays")
        check(displays["primary"]["bounds"] == {"x": 0, "y": 0, "width": SCREEN_WIDTH,
                                                "height": SCREEN_HEIGHT}, displays)
        program.open(title="Fit", page="/__test/fit.html", width=300, height=300, minWidth=300,
                     maxWidth=300, fitContent=True, frameless=True, transparent=True, panel=True,
                     x=100, y=50)
        wait_for(lambda: (w := program.window("Fit")) and w["height"] == 200,
                 what="the window to take the content's height")
        program.eval("Fit", "setContentHeight(260); return null")
        wait_for(lambda: program.window("Fit")["height"] == 260, what="the window to grow")
        window = program.window("Fit")
        # The width keeps its limits and the top-left corner stays in place.
        expected = {"x": 100, "y": 50, "width": 300, "height": 260}
        check({k: window[k] for k in expected} == expected, window)
        check(desk.geometry(window["xid"]) == expected, "the X11 geometry differs")
        program.eval("Fit", "setContentHeight(5000); return null")
        work_height = displays["primary"]["workArea"]["height"]
        wait_for(lambda: program.window("Fit")["height"] == work_height,
                 what="the height to stop at the work area")
        # A shown panel has the focus; Escape not handled by the page closes it.
        wait_for(lambda: desk.active_window() == window["xid"], what="the panel to take the focus")
        desk.xdotool("key", "Escape")
        wait_for(lambda: program.window("Fit") is None, what="Escape to close the panel")
        program.stop()


def test_windows_share_one_web_process(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        wait_for_item(desk)
        program.ok("ping")
        # Nothing is loaded at start: no panel, no web process.
        time.sleep(1)
        check(panel(program) is None, "a panel was made at start")
        check(webkit_children(program.pid) == [], f"at start: {webkit_children(program.pid)}")
        open_page(program)
        wait_for(lambda: len(web_processes(program.pid)) == 1, what="the first page's web process")
        open_page(program, title="Fit", page="/__test/fit.html")
        check(len(web_processes(program.pid)) == 1, f"web processes: {web_processes(program.pid)}")
        program.stop()


def webkit_children(pid):
    """The program's WebKit web and network processes, by name (as /proc
    cuts it: "WebKitWebProces", "WebKitNetworkPr")."""
    return sorted((child, name) for child, (parent, name) in processes().items()
                  if parent == pid and name.startswith("WebKit"))


def test_no_page_stays_loaded_once_nothing_is_on_screen(args):
    # The panel's page is made at its first opening and kept for the keep
    # period after it hides (here 3 minutes on a clock 60 times as fast: 3 s);
    # a card's window and page go with it. Once no window is left, the web
    # engine goes, and with it the web and network processes.
    with Desktop() as desk:
        desk.set_background(BACKGROUND)
        desk.write_settings(ONE_MINUTE_SETTINGS)
        program = Program(desk, args.calmora_test, env=FAST)
        item = wait_for_item(desk)
        card = wait_for_card(program)
        check(len(web_processes(program.pid)) == 1, f"with the card: {webkit_children(program.pid)}")
        # The next card far off (60 scaled minutes, its prewarm 2 s before),
        # then Done.
        program.eval("Notification", "await __calmora.call('Calmora.SetIntervalMinutes', 60); "
                                     "return null")
        # A moment later, so that the answer to this look comes back first.
        program.eval("Notification", "setTimeout(() => "
                                     "document.querySelector('[data-slot=done]').click(), 50); "
                                     "return null")
        wait_for(lambda: program.window("Notification") is None, what="Done to close the card")
        wait_for(lambda: webkit_children(program.pid) == [], timeout=10,
                 what="the web and network processes to end after the card")
        check(not program.ok("stats")["engine"], "the web engine is still there")
        del card

        # A cold opening: the panel shows once its page has drawn its items.
        desk.tray.request("activate", item=item, x=ICON[0], y=ICON[1])
        window = wait_for(lambda: (w := panel(program)) and w["uncoveredAt"] and w,
                          what="the panel uncovered")
        shot = desk.screenshot(os.path.join(args.out, "cold-panel-at-uncover.png"))
        check(program.eval("Calmora", "return !!document.querySelector('[data-slot=tile]')"),
              "the panel showed before its items")
        geometry = desk.geometry(window["xid"])
        centre = (geometry["x"] + geometry["width"] // 2, geometry["y"] + 40)
        check(near(pixel(shot, *centre), PANEL), f"no panel at {centre} ({shot})")
        check(len(web_processes(program.pid)) == 1, f"with the panel: {webkit_children(program.pid)}")
        # Hidden: kept for the keep period, then closed, and the engine goes.
        desk.tray.request("activate", item=item, x=ICON[0], y=ICON[1])
        wait_for(lambda: not panel_on_screen(program, desk), what="the panel to hide")
        hidden_at = time.monotonic()
        time.sleep(1)
        check(panel(program) is not None, "the panel closed at once")
        wait_for(lambda: panel(program) is None, timeout=15, what="the keep period to close the panel")
        check(time.monotonic() - hidden_at >= 2.5, "the panel closed before its keep period")
        wait_for(lambda: webkit_children(program.pid) == [], timeout=10,
                 what="the web and network processes to end after the panel")
        check(popup_lines(desk) == ["popup shown", "popup hidden"], popup_lines(desk))
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_clicks_while_the_cold_panel_loads_open_it_once(args):
    # A second start during the cold load asks for the same opening: one
    # panel, shown once. Two clicks in a row take the opening back; the next
    # click shows the panel, which is still the same window.
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        program.ok("ping")
        desk.tray.request("activate", item=item, x=ICON[0], y=ICON[1])
        second = desk.run([args.calmora], timeout=60)
        check(second.returncode == 0, f"the second start ended with {second.returncode}")
        wait_for(lambda: panel_on_screen(program, desk), what="the panel on screen")
        time.sleep(0.5)
        check(len(program.windows("Calmora")) == 1, program.windows("Calmora"))
        check(popup_lines(desk) == ["popup shown"], popup_lines(desk))
        program.stop()
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        program.ok("ping")
        desk.tray.request("activate", item=item, x=ICON[0], y=ICON[1])
        desk.tray.request("activate", item=item, x=ICON[0], y=ICON[1])
        wait_for(lambda: panel(program) and program.eval(
            "Calmora", "return !!document.querySelector('[data-slot=tile]')"),
                 what="the panel's page")
        time.sleep(0.5)
        check(not panel(program)["visible"], "the second click did not take the opening back")
        check(popup_lines(desk) == [], popup_lines(desk))
        xid_before = len(program.windows("Calmora"))
        desk.tray.request("activate", item=item, x=ICON[0], y=ICON[1])
        wait_for(lambda: panel_on_screen(program, desk), what="the panel on the third click")
        check(len(program.windows("Calmora")) == xid_before == 1, program.windows("Calmora"))
        check(popup_lines(desk) == ["popup shown"], popup_lines(desk))
        program.stop()


def writable_code(pid):
    """The process's anonymous mappings that are both writable and executable:
    where a JIT puts the machine code it writes."""
    with open(f"/proc/{pid}/maps", encoding="utf-8") as f:
        rows = [line.split() for line in f]
    return [row[0] for row in rows if len(row) < 6 and "w" in row[1] and "x" in row[1]]


def test_pages_run_without_a_jit_unless_asked(args):
    # The pages' scripts run in the interpreter: the web process holds no
    # memory that is writable and executable. A value the user set for
    # JavaScriptCore is theirs: with the JIT asked for, it is there.
    for env, expect_jit in (({}, False), ({"JSC_useJIT": "1"}, True)):
        with Desktop() as desk:
            program = Program(desk, args.calmora_test, env=env)
            program.ok("ping")
            open_page(program)
            wait_for(lambda: len(web_processes(program.pid)) == 1, what="the web process")
            (web,) = web_processes(program.pid)
            # The page works: its script answers.
            check(program.eval("Calmora", "return 6 * 7") == 42, "the panel's page did not answer")
            found = writable_code(web)
            check(bool(found) == expect_jit,
                  f"with {env or 'the defaults'}: writable code in the web process: {found}")
            program.stop()


def test_the_heap_goes_back_once_pages_are_up(args):
    # Loading a page and closing a window free most of what they took; the
    # program hands the C heap's free pages back itself, so trimming it at
    # idle finds little left to give.
    with Desktop() as desk:
        desk.write_settings(ONE_MINUTE_SETTINGS)
        program = Program(desk, args.calmora_test, env=FAST)
        program.ok("ping")
        open_page(program)
        wait_for(lambda: program.eval("Calmora", """
            return document.readyState === 'complete' &&
                   document.querySelector('[data-slot=tile]') !== null"""), what="the panel's page")
        time.sleep(0.5)
        released = program.ok("trim")["releasedKiB"]
        check(released < 512, f"after start, trimming gave back {released} KiB")
        # A card comes and goes.
        wait_for_card(program)
        program.eval("Notification", "document.querySelector('[data-slot=done]').click(); "
                     "return null")
        wait_for(lambda: program.window("Notification") is None, what="the card to close")
        time.sleep(0.5)
        released = program.ok("trim")["releasedKiB"]
        check(released < 512, f"after a card, trimming gave back {released} KiB")
        program.stop()


def test_a_window_stays_covered_until_its_page_has_painted(args):
    # On a busy machine a page can take far longer than usual to draw its
    # first frame. Its window stays cut to nothing until then: neither black
    # nor empty where the page goes. Here the shared web process is held busy
    # for a while, as the other programs of a loaded machine would hold it.
    # The page is held up for longer than the shell's last-resort wait (2 s
    # from the page's ready report, which a page held up this long has not
    # even sent), and the window is looked at well before that.
    busy_ms, look_after, look_by = 2500, 0.8, 1.9
    with Desktop() as desk:
        desk.set_background(BACKGROUND)
        program = Program(desk, args.calmora_test)
        program.ok("ping")
        # A page (hidden, as the panel's was at start) whose script holds the
        # shared web process busy. Its page itself, not the empty document
        # before it: a timer set there would go with that document.
        open_page(program, hidden=True)
        for attempt in range(3):
            # Each attempt in a place of its own: a window left from a slow
            # attempt must not be taken for this one.
            title, x = f"Slow{attempt}", 100 + 350 * attempt
            # A message, not a timer: a hidden page's timers may wait up to a second.
            program.eval("Calmora", f"""
                const channel = new MessageChannel();
                channel.port1.onmessage = () => {{
                    const end = Date.now() + {busy_ms};
                    while (Date.now() < end);
                }};
                channel.port2.postMessage(null);
                return null""")
            busy_from = time.monotonic()
            program.open(title=title, page="/__test/fit.html", width=300, height=300, x=x,
                         y=50, frameless=True, transparent=True)
            window = wait_for(lambda: (w := program.window(title)) and w["xid"] and w,
                              what="the window")
            wait_for(lambda: desk.mapped(window["xid"]), interval=0.005, what="the window mapped")
            time.sleep(max(0.0, busy_from + look_after - time.monotonic()))
            covered = not desk.viewable(window["xid"])
            shot = desk.screenshot(os.path.join(args.out, "covered-while-busy.png"))
            if time.monotonic() - busy_from < look_by:
                break
            # Too slow to have looked while the page was still held up.
        else:
            raise HarnessError("never looked at the window while its page was held up")
        check(covered, "the window was uncovered before its page painted")
        check(near(pixel(shot, x + 150, 150), BACKGROUND_RGB), "the window showed before its page")
        # Once the page has painted, the window shows it.
        wait_for(lambda: desk.viewable(window["xid"]), what="the window uncovered")
        shot = os.path.join(args.out, "uncovered-after-paint.png")
        wait_for(lambda: near(pixel(desk.screenshot(shot), x + 150, 150), (0x88, 0xAA, 0xCC)),
                 what="the page's block on screen")
        program.stop()


def test_a_panel_opened_while_its_page_loads_shows_once_drawn(args):
    # The first click makes the panel: its page begins after the click. The
    # panel is shown once the page is ready and uncovered once it has drawn
    # its content, not after the wait kept for pages that never say so.
    for attempt in range(3):
        with Desktop() as desk:
            desk.set_background(BACKGROUND)
            program = Program(desk, args.calmora_test)
            item = wait_for_item(desk)
            desk.tray.request("activate", item=item, x=ICON[0], y=ICON[1])
            clicked = time.monotonic()
            window = wait_for(lambda: (w := panel(program)) and w["uncoveredAt"] and w,
                              what="the panel uncovered")
            started = program.eval("Calmora", "return performance.now()")
            if started >= (time.monotonic() - clicked) * 1000:
                # The page had begun before the click: not the case here.
                program.stop()
                continue
            waited_ms = (window["uncoveredAt"] - window["mappedAt"]) / 1000
            check(waited_ms < 1500, f"the panel showed {waited_ms:.0f} ms after it mapped")
            check(program.eval("Calmora", "return !!document.querySelector('[data-slot=tile]')"),
                  "the panel showed before its items")
            shot = desk.screenshot(os.path.join(args.out, "panel-opened-while-loading.png"))
            geometry = desk.geometry(window["xid"])
            centre = (geometry["x"] + geometry["width"] // 2, geometry["y"] + 40)
            check(near(pixel(shot, *centre), PANEL), f"no panel at {centre} ({shot})")
            # No compositing manager: the page draws an edge instead of a
            # shadow, and the window has no room around the sheet for one.
            check(program.eval("Calmora", "return document.documentElement.dataset.composited")
                  == "false", "the page was not told that the screen does not composite")
            check(geometry["width"] == PANEL_WIDTH and window["width"] == PANEL_WIDTH,
                  f"the panel's window is {geometry['width']} wide: {window}")
            program.stop()
            return
    raise HarnessError("the panel's page had always begun before the click")


def test_under_a_compositing_manager_the_sheets_cast_shadows_that_clicks_go_through(args):
    """With a compositing manager the card's and the panel's windows are larger
    by the room for the shadow their pages cast; the program still places the
    sheets where it does without one, and the pointer on that room is over
    what is below."""
    room = 20  # the windows' shadowRoom in contract/contract.json

    def window_under(x, y):
        if f"X={x}\nY={y}\n" not in desk.xdotool("getmouselocation", "--shell") + "\n":
            desk.xdotool("mousemove", "--sync", str(x), str(y))
        return int(re.search(r"WINDOW=(\d+)", desk.xdotool("getmouselocation", "--shell")).group(1))

    def frames(xid):
        """The window and the window manager's frame around it."""
        tree = desk.run(["xwininfo", "-tree", "-id", str(xid)]).stdout
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
        return {xid, int(parent.group(1), 16)} if parent else {xid}

    def composited(title):
        return program.eval(title, "return document.documentElement.dataset.composited")

    with Desktop() as desk:
        desk.start_compositor()
        desk.write_settings(ONE_MINUTE_SETTINGS)
        program = Program(desk, args.calmora_test, env=FAST)

        card = card_in_place(program)
        check(card["width"] == 300, card)
        check(composited("Notification") == "true", "the card was not told of the manager")
        geometry = desk.geometry(card["xid"])
        check((geometry["x"], geometry["y"], geometry["width"]) ==
              (CARD_PLACE[0] - room, CARD_PLACE[1] - room, 300 + 2 * room), geometry)
        sheet = program.eval("Notification", """
            const r = document.querySelector('[data-slot=card]').getBoundingClientRect();
            return [r.left, r.top, r.width, r.height]""")
        check(sheet[:3] == [room, room, 300], f"the card is at {sheet} in its window")
        check(abs(geometry["height"] - sheet[3] - 2 * room) <= 1,
              f"a {geometry['height']}px window for a {sheet[3]}px card")
        card_frames = frames(card["xid"])
        check(window_under(CARD_PLACE[0] + 150, CARD_PLACE[1] + 60) in card_frames,
              "the pointer on the card is not over it")
        for x, y in ((geometry["x"] + room // 2, geometry["y"] + geometry["height"] // 2),
                     (CARD_PLACE[0] + 150, geometry["y"] + geometry["height"] - room // 2)):
            check(window_under(x, y) not in card_frames,
                  f"the card's shadow at {x},{y} takes the pointer")

        item = wait_for_item(desk)
        desk.tray.request("activate", item=item, x=ICON[0], y=ICON[1])
        wait_for(lambda: panel_on_screen(program, desk), what="the panel on screen")
        wait_for(lambda: desk.active_window() == panel(program)["xid"], what="the panel's focus")
        bounds = wait_for(lambda: (w := panel(program)) and
                          (w["x"], w["y"]) == expected_place(ICON, w["height"]) and w,
                          what="the panel in its place")
        check(bounds["width"] == PANEL_WIDTH, bounds)
        check(composited("Calmora") == "true", "the panel was not told of the manager")
        geometry = desk.geometry(bounds["xid"])
        # Room to the sides and below; above, the arrow's room takes the shadow.
        check((geometry["x"], geometry["y"], geometry["width"], geometry["height"]) ==
              (bounds["x"] - room, bounds["y"], PANEL_WIDTH + 2 * room, bounds["height"] + room),
              f"{geometry} for a panel at {bounds}")
        # A click on the shadow's room is a click outside, which closes the panel.
        x, y = geometry["x"] + room // 2, geometry["y"] + 300
        if f"X={x}\nY={y}\n" not in desk.xdotool("getmouselocation", "--shell") + "\n":
            desk.xdotool("mousemove", "--sync", str(x), str(y))
        desk.xdotool("click", "1")
        wait_for(lambda: not panel_on_screen(program, desk), what="the panel to close")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


# -- wake from sleep ---------------------------------------------------------

def test_wake_restarts_the_countdown(args):
    with Desktop() as desk:
        address = desk.start_system_bus()
        logind = desk.spawn([args.fake_logind, address], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
        check(logind.stdout.readline().strip() == "ready", "the logind stand-in did not start")
        program = Program(desk, args.calmora_test)
        open_page(program)
        first = program.eval("Calmora", "return (await __calmora.call('Calmora.State')).next")
        check(first is not None, "no countdown after start")
        program.eval("Calmora", """
            window.states = [];
            __calmora.on('state:changed', (s) => window.states.push(s));
            return null""")

        def woken():
            # The program subscribes to the system bus in the background, so
            # a wake sent before that is not heard: send until one is.
            logind.stdin.write("sleep\nwake\n")
            logind.stdin.flush()
            time.sleep(0.5)
            return program.eval("Calmora", """
                return window.states.some((s) => s.next && s.next.since !== %s)""" %
                                json.dumps(first["since"]))
        wait_for(woken, timeout=60, interval=0.5, what="a new countdown after the wake")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_a_timed_pause_that_ends_in_a_sleep_ends_on_waking(args):
    """A pause for an hour, and the computer sleeps for two: the reminders
    are back as it wakes, not an hour of waking time later. The program's
    clock runs 600 times as fast (an hour is 6 s); the harness's "suspend"
    moves its wall clock on while its monotonic clock stands still, as a
    sleep does."""
    with Desktop() as desk:
        address = desk.start_system_bus()
        logind = desk.spawn([args.fake_logind, address], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
        check(logind.stdout.readline().strip() == "ready", "the logind stand-in did not start")
        desk.write_settings(settings_with("look-away", interval=25, language="en"))
        program = Program(desk, args.calmora_test, env={"CALMORA_TEST_TIME_SCALE": "600"})
        item = wait_for_item(desk)
        open_page(program, title="Probe", page="/")

        def running():
            return program.eval("Probe", "return (await __calmora.call('Calmora.State')).running")

        entry = next(e["id"] for e in desk.tray.request("menu", item=item)["entries"]
                     if e["label"] == "Pause for an hour")
        desk.tray.request("click", item=item, id=entry)
        wait_for(lambda: running() is False, what="the pause")
        logind.stdin.write("sleep\n")
        logind.stdin.flush()
        program.ok("suspend", ms=2 * 3600 * 1000)
        logind.stdin.write("wake\n")
        logind.stdin.flush()
        woke = time.monotonic()
        wait_for(lambda: running() is True, timeout=20, what="the reminders after the wake")
        waited = time.monotonic() - woke
        check(waited < 3, f"the reminders came back {waited:.1f} s after the wake")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


# -- the notification window -------------------------------------------------

def test_notification_cycle(args):
    with Desktop() as desk:
        desk.set_background(BACKGROUND)
        desk.write_settings(ONE_MINUTE_SETTINGS)
        # The user is typing into another window, which must keep the focus.
        other = desk.spawn(["xmessage", "-name", "e2e-focus", "-geometry", "+40+40",
                            "typing here"], env=desk.env())
        other_xid = int(wait_for(
            lambda: desk.run(["xdotool", "search", "--onlyvisible", "--classname", "^e2e-focus$"])
            .stdout.split()[:1] or None, what="the other window")[0])
        desk.xdotool("windowactivate", "--sync", str(other_xid))
        wait_for(lambda: desk.active_window() == other_xid, what="the other window's focus")
        del other

        program = Program(desk, args.calmora_test, env=FAST)
        program.ok("ping")
        started = time.monotonic()
        window = wait_for_card(program)
        # The moment the window maps, the screen already shows the whole card.
        at_map = desk.screenshot(os.path.join(args.out, "notification-at-map.png"))
        mapped_height = desk.geometry(window["xid"])["height"]
        # Due 51 to 69 scaled seconds after start; showing it adds the start
        # of the web engine (about a second of real time, a minute scaled).
        waited = time.monotonic() - started
        check(45 / TIME_SCALE <= waited <= 15, f"the notification came after {waited:.1f} s")
        wait_for(lambda: any(l.endswith("notification sent: Look Away") for l in desk.log_lines()),
                 what="the sent line in the event log")
        # The card sets its text in the pages' own faces, as the panel does.
        (web,) = web_processes(program.pid)
        check(not system_cjk_faces(web), f"system CJK faces mapped: {system_cjk_faces(web)}")

        # Centred on the primary display, its top at 35 % of the height minus 150.
        expected_x = (SCREEN_WIDTH - 300) // 2
        expected_y = SCREEN_HEIGHT * 35 // 100 - 150
        window = wait_for(lambda: (w := program.window("Notification")) and
                          (w["x"], w["y"]) == (expected_x, expected_y) and w,
                          what="the window's place to be known")
        check(window["width"] == 300, window)
        check(program.eval("Notification", "return document.documentElement.dataset.composited")
              == "false", "the card was not told that the screen does not composite")
        geometry = desk.geometry(window["xid"])
        check((geometry["x"], geometry["y"], geometry["width"]) == (expected_x, expected_y, 300),
              geometry)
        # It mapped at the card's own height, with both buttons drawn.
        card = program.eval("Notification", """
            return document.querySelector('[data-slot=card]').getBoundingClientRect().height""")
        check(abs(mapped_height - card) <= 1,
              f"the window mapped {mapped_height}px tall for a {card}px card")
        for slot, colour in (("done", ACCENT), ("skip", PANEL)):
            x, y = button_point(program, slot)
            seen = pixel(at_map, expected_x + x, expected_y + y)
            check(near(seen, colour), f"{slot} at map: {seen} instead of {colour} ({at_map})")
        # Without a compositing manager the window is cut to the card's
        # rounded corners: the background shows there, not black.
        corner = pixel(at_map, expected_x + 1, expected_y + 1)
        check(near(corner, BACKGROUND_RGB), f"corner pixel {corner} ({at_map})")
        check(near(pixel(at_map, expected_x + 150, expected_y + 6), PANEL), "card top edge")
        check(desk.active_window() == other_xid, "the notification took the focus")

        # One click on Done, although the window is not active, answers it.
        done = button_point(program, "done", 0.5)
        window = program.window("Notification")
        desk.xdotool("mousemove", "--sync", str(int(window["x"] + done[0])),
                     str(int(window["y"] + done[1])))
        desk.xdotool("click", "1")
        wait_for(lambda: program.window("Notification") is None, what="Done to close the window")
        wait_for(lambda: any(l.endswith("notification done: Look Away") for l in desk.log_lines()),
                 what="the done line in the event log")
        # The completion is saved after the window has closed.
        def completions():
            with open(desk.settings_path, encoding="utf-8") as f:
                return (json.load(f).get("stats_data") or {}).get("total", {})
        wait_for(lambda: completions().get("look-away") == 1,
                 what="the completion in the settings file")
        check(desk.active_window() == other_xid, "the click moved the focus")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_the_next_card_gets_a_window_of_its_own(args):
    """A card's window and web view go with it: the next card, of another
    item and another height, shows in a new X window, mapped at its own
    height with its own buttons drawn, never with what the previous card drew."""
    short = dict(custom_item("Short one", "Blink"), key="custom-" + "a" * 26)
    tall = dict(custom_item("Stand up and stretch your back " * 6, "Slowly " * 60),
                key="custom-" + "b" * 26, enabled=False)
    with Desktop() as desk:
        desk.set_background(BACKGROUND)
        desk.write_settings(settings_with(custom_items=[short, tall]))
        program = Program(desk, args.calmora_test, env=FAST)
        first = wait_for_card(program)
        first_height = program.eval("Notification", """
            return document.querySelector('[data-slot=card]').getBoundingClientRect().height""")
        # Only the tall item is left for the next card; switched from a page
        # of the harness's (the panel is not made, and the card may close as
        # its item goes off).
        open_page(program, title="Probe", page="/", hidden=True)
        for key in (tall["key"], short["key"]):
            program.eval("Probe", "await __calmora.call('Calmora.ToggleItem', %s); return null"
                         % json.dumps(key))
        # Escape answers Skip (the card claims the key before the shell sees
        # it, so the window never closes unanswered).
        program.eval("Notification", """
            window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', cancelable: true}));
            return null""")
        wait_for(lambda: (w := program.window("Notification")) is None or
                 w["mappedAt"] != first["mappedAt"], what="Escape to close the first card")
        wait_for(lambda: any(l.endswith("notification skipped: Short one")
                             for l in desk.log_lines()), what="the skipped line in the event log")

        second = wait_for_card(program)
        at_map = desk.screenshot(os.path.join(args.out, "next-card-at-map.png"))
        mapped_height = desk.geometry(second["xid"])["height"]
        check(second["xid"] != first["xid"],
              f"the next card took over the previous window ({first['xid']})")
        check(len(program.windows("Notification")) == 1, program.windows("Notification"))
        card = program.eval("Notification", """
            const card = document.querySelector('[data-slot=card]');
            return {height: card.getBoundingClientRect().height,
                    title: document.querySelector('h1').textContent}""")
        check(card["title"].startswith("Stand up"), f"the next card shows {card['title']!r}")
        check(card["height"] > first_height + 40,
              f"the cards are {first_height}px and {card['height']}px tall")
        check(abs(mapped_height - card["height"]) <= 1,
              f"the next card mapped {mapped_height}px tall for a {card['height']}px card")
        place = wait_for(lambda: (w := program.window("Notification")) and
                         desk.geometry(w["xid"]), what="the next card's place")
        for slot, colour in (("done", ACCENT), ("skip", PANEL)):
            x, y = button_point(program, slot)
            seen = pixel(at_map, place["x"] + x, place["y"] + y)
            check(near(seen, colour), f"{slot} at map: {seen} instead of {colour} ({at_map})")
        sent = [line.split("notification sent: ", 1)[1] for line in desk.log_lines()
                if "notification sent: " in line]
        check(len(sent) == 2 and sent[0] == "Short one" and sent[1].startswith("Stand up"),
              f"sent lines: {sent}")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_a_screen_reader_hears_the_card(args):
    """With the accessibility bus running (at-spi2-core's launcher on the
    desktop's session bus), the card reaches AT-SPI as an alert named by its
    title and described by its text, which is what a screen reader says as it
    comes."""
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not os.path.exists(launcher):
        raise AssertionError(f"{launcher} is missing (at-spi2-core)")
    with Desktop() as desk:
        desk.spawn([launcher, "--launch-immediately"], env=desk.env(NO_AT_BRIDGE=None),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: desk.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                                   "--object-path", "/org/a11y/bus", "--method",
                                   "org.a11y.Bus.GetAddress"]).returncode == 0,
                 what="the accessibility bus")
        desk.write_settings(settings_with("neck-stretch", interval=1, language="en"))
        program = Program(desk, args.calmora_test, env={**FAST, "NO_AT_BRIDGE": None})
        wait_for_card(program)
        reader = StandIn(desk, "atspi_reader.py")
        found = wait_for(lambda: [n for n in reader.request("find", app="calmora",
                                                            name="Neck Stretch")["found"]
                                  if n["role"] == "alert"],
                         what="the card's alert in the accessibility tree")
        check(found[0]["description"] ==
              "Slowly rotate your head, stretch each side for 10 seconds", found)
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_long_titles_keep_the_card_on_screen(args):
    cases = [
        ("long-word", "en", "W" * 200, "x" * 300),
        ("long-chinese", "zh", "请站起来走一走" * 20, "伸展一下你的肩膀和后背，然后喝一杯温水" * 30),
        ("emoji", "en", "Tea time 🍵☕", "A cup of green tea 🌿"),
    ]
    for name, language, title, subtitle in cases:
        with Desktop() as desk:
            desk.write_settings(settings_with(custom_items=[custom_item(title, subtitle)],
                                              language=language))
            program = Program(desk, args.calmora_test, env=FAST)
            window = wait_for_card(program)
            card = wait_for(lambda: program.eval("Notification", """
                const card = document.querySelector('[data-slot=card]');
                const done = document.querySelector('[data-slot=done]').getBoundingClientRect();
                const skip = document.querySelector('[data-slot=skip]').getBoundingClientRect();
                const h1 = document.querySelector('h1');
                return card && {height: card.getBoundingClientRect().height,
                        bottom: Math.max(done.bottom, skip.bottom),
                        scrollWidth: document.documentElement.scrollWidth,
                        clientWidth: document.documentElement.clientWidth,
                        fullTitle: h1.title || h1.getAttribute('title')}"""),
                what="the card")
            desk.screenshot(os.path.join(args.out, f"card-{name}.png"))
            work_height = program.ok("displays")["primary"]["workArea"]["height"]
            check(card["height"] <= work_height, f"{name}: card {card['height']}px tall")
            check(card["bottom"] <= card["height"], f"{name}: buttons below the card: {card}")
            check(window["y"] + card["height"] <= SCREEN_HEIGHT, f"{name}: card off screen")
            check(card["scrollWidth"] <= card["clientWidth"], f"{name}: scrolls sideways: {card}")
            if name != "emoji":
                check(card["fullTitle"] == title, f"{name}: the full title is not kept")
            program.stop()
            check(program.proc.returncode == 0, f"{name}: exit status {program.proc.returncode}")


# -- the tray item and its panel ----------------------------------------------


def test_tray_item_registers_with_its_properties(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        props = desk.tray.request("properties", item=item)["properties"]
        check(props["Id"] == "main", props["Id"])
        check(props["Category"] == "ApplicationStatus" and props["Status"] == "Active", props)
        check(props["Title"] == "Calmora" and props["ToolTip"][2] == "Calmora", props)
        check(props["ItemIsMenu"] is False, props["ItemIsMenu"])
        check(props["IconName"] == "calmora-symbolic", props["IconName"])
        icon = os.path.join(props["IconThemePath"], "hicolor", "scalable", "apps",
                            "calmora-symbolic.svg")
        check(os.path.isfile(icon), f"no icon at {icon}")
        check(props["IconPixmap"] == [[s, s, s * s * 4] for s in (22, 32, 64)], props["IconPixmap"])
        # Not an empty picture: some pixels are opaque.
        check(any(data[i] == 255 for data in props["IconPixmapData"]
                  for i in range(0, len(data), 4)), "the pixmaps are empty")
        check(props["Menu"] == "/MenuBar", props["Menu"])
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_activate_shows_and_hides_the_panel(args):
    with Desktop() as desk:
        other = desk.spawn(["xmessage", "-name", "e2e-other", "-geometry", "+40+500", "elsewhere"],
                           env=desk.env())
        del other
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        program.ok("ping")
        # Nothing is made before the first click: no panel, no web process.
        check(panel(program) is None, "a panel was made before the first click")
        check(web_processes(program.pid) == [], "a web process before the first click")

        point = (SCREEN_WIDTH - 40, 12)
        desk.tray.request("activate", item=item, x=point[0], y=point[1])
        wait_for(lambda: panel_on_screen(program, desk), what="the panel on screen")
        window = panel(program)
        geometry = wait_for(lambda: (g := desk.geometry(window["xid"])) and
                            (g["x"], g["y"]) == expected_place(point, g["height"]) and g,
                            what="the panel under the icon")
        check(geometry["width"] == PANEL_WIDTH, geometry)
        wait_for(lambda: desk.active_window() == window["xid"], what="the panel to take the focus")
        # Kept 8 points inside the screen's right edge, the panel is not centred
        # under the icon: its arrow points at the icon all the same.
        arrow = point[0] - geometry["x"]
        wait_for(lambda: (program.eval("Calmora", """
            const sheet = document.querySelector('main');
            return sheet && getComputedStyle(sheet).getPropertyValue('--arrow-x')""") or "")
                 .strip() == f"{arrow}px", what=f"the arrow at {arrow}px")
        desk.screenshot(os.path.join(args.out, "panel-under-the-icon.png"))

        # A second click on the icon hides it.
        desk.tray.request("activate", item=item, x=point[0], y=point[1])
        wait_for(lambda: not panel_on_screen(program, desk), what="the panel to hide")
        check(popup_lines(desk) == ["popup shown", "popup hidden"], popup_lines(desk))

        # Open again, then the focus goes elsewhere: hidden; a click on the
        # icon right after that (the same click, for the tray) does nothing.
        time.sleep(0.5)
        desk.tray.request("activate", item=item, x=point[0], y=point[1])
        wait_for(lambda: desk.active_window() == panel(program)["xid"], what="the focus again")
        other_xid = int(desk.run(["xdotool", "search", "--classname", "^e2e-other$"])
                        .stdout.split()[0])
        desk.xdotool("windowactivate", str(other_xid))
        wait_for(lambda: not panel_on_screen(program, desk), what="the blur to hide the panel")
        desk.tray.request("activate", item=item, x=point[0], y=point[1])
        program.ok("ping")
        check(not panel(program)["visible"], "a click within 400 ms of the blur reopened the panel")
        time.sleep(0.5)
        desk.tray.request("activate", item=item, x=point[0], y=point[1])
        wait_for(lambda: panel_on_screen(program, desk), what="the panel after 400 ms")
        check(popup_lines(desk) == ["popup shown", "popup hidden"] * 2 + ["popup shown"],
              popup_lines(desk))
        # Escape, which the page leaves to the shell, hides it too.
        wait_for(lambda: desk.active_window() == panel(program)["xid"], what="the focus again")
        desk.xdotool("key", "Escape")
        wait_for(lambda: not panel_on_screen(program, desk), what="Escape to hide the panel")
        # Kept, hidden, for the keep period: the next click shows the same page.
        check(panel(program) is not None, "Escape closed the panel instead of hiding it")
        time.sleep(0.5)
        desk.tray.request("activate", item=item, x=point[0], y=point[1])
        wait_for(lambda: panel_on_screen(program, desk), what="the panel once more")

        # Quitting with the panel open: no "popup hidden", the item leaves the bus.
        program.signal(signal.SIGTERM)
        check(program.wait() == 0, f"exit status {program.proc.returncode}")
        check(popup_lines(desk) == ["popup shown", "popup hidden"] * 3 + ["popup shown"],
              popup_lines(desk))
        wait_for(lambda: desk.tray.items() == [], what="the item to leave the bus")


def test_tray_menu_opens_pauses_and_quits(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)

        def labels():
            return [e["label"] if e["type"] != "separator" else "-"
                    for e in desk.tray.request("menu", item=item)["entries"]]

        def entry(label):
            return next(e["id"] for e in desk.tray.request("menu", item=item)["entries"]
                        if e["label"] == label)

        check(labels() == ["打开 Calmora", "暂停提醒", "暂停 30 分钟", "暂停 1 小时", "暂停到明天",
                           "-", "退出"], labels())
        desk.tray.request("click", item=item, id=entry("暂停提醒"))
        wait_for(lambda: labels() == ["打开 Calmora", "开始提醒", "-", "退出"],
                 what="the menu to offer to start again")
        open_page(program, title="Probe", page="/")
        check(program.eval("Probe", "return (await __calmora.call('Calmora.State')).running")
              is False, "the reminders still run")
        program.eval("Probe", "await __calmora.call('Calmora.SetLanguage', 'en'); return null")
        wait_for(lambda: labels() == ["Open Calmora", "Start reminders", "-", "Quit"],
                 what="the menu in English")

        # "Open" shows the panel. No tray has said where the icon is; the
        # pointer has, as the menu hangs from the icon: near the bottom edge
        # here, as under a bottom panel's icon, so the panel stands 8 above
        # that edge at the pointer's x.
        pointer = (300, SCREEN_HEIGHT - 10)
        desk.xdotool("mousemove", "--sync", str(pointer[0]), str(pointer[1]))
        desk.tray.request("click", item=item, id=entry("Open Calmora"))
        wait_for(lambda: panel_on_screen(program, desk), what="the panel from the menu")
        window = panel(program)
        wait_for(lambda: (g := desk.geometry(window["xid"])) and
                 (g["x"], g["y"] + g["height"]) == (pointer[0] - PANEL_WIDTH // 2,
                                                    SCREEN_HEIGHT - 8),
                 what="the panel on the bottom edge at the pointer's x")

        desk.tray.request("click", item=item, id=entry("Quit"))
        check(program.wait() == 0, f"exit status {program.proc.returncode}")
        wait_for(lambda: desk.tray.items() == [], what="the item to leave the bus")


# The height of the pretend top bar (top_bar.py) that stands for GNOME's.
BAR_HEIGHT = 28


def test_the_menu_opens_the_panel_under_the_icon_and_a_click_outside_closes_it(args):
    """GNOME's tray opens the item's menu on a click and calls Activate only
    on a double click: "Open Calmora" there opens the panel under the icon all
    the same, at the pointer's x. A click on the bare desktop, where no window
    takes the focus, closes it; a click on the card goes to the card."""
    with Desktop(still_background=True) as desk:
        desk.set_background(BACKGROUND)
        icon_x = SCREEN_WIDTH - 60
        bar = StandIn(desk, "top_bar.py", str(BAR_HEIGHT), str(icon_x))
        desk.write_settings(ONE_MINUTE_SETTINGS)
        program = Program(desk, args.calmora_test, env=FAST)
        item = wait_for_item(desk)
        open_entry = desk.tray.request("menu", item=item)["entries"][0]
        check(open_entry["label"] == "Open Calmora", open_entry)

        # The menu hangs from the icon: its first entry is right under it.
        pointer = (icon_x, BAR_HEIGHT + 12)
        desk.xdotool("mousemove", "--sync", str(pointer[0]), str(pointer[1]))
        desk.tray.request("click", item=item, id=open_entry["id"])
        wait_for(lambda: panel_on_screen(program, desk), what="the panel from the menu")
        window = panel(program)
        # Under the icon (kept 8 inside the screen's right edge), its top at
        # the work area's top, right under the bar.
        want_x = max(min(pointer[0] - PANEL_WIDTH // 2, SCREEN_WIDTH - PANEL_WIDTH - 8), 8)
        geometry = wait_for(lambda: (g := desk.geometry(window["xid"])) and
                            (g["x"], g["y"]) == (want_x, BAR_HEIGHT) and g,
                            what="the panel under the bar at the pointer's x")
        check(geometry["x"] <= pointer[0] < geometry["x"] + geometry["width"], geometry)
        arrow = pointer[0] - geometry["x"]
        wait_for(lambda: (program.eval("Calmora", """
            const sheet = document.querySelector('main');
            return sheet && getComputedStyle(sheet).getPropertyValue('--arrow-x')""") or "")
                 .strip() == f"{arrow}px", what=f"the arrow at {arrow}px")
        wait_for(lambda: desk.active_window() == window["xid"], what="the panel to take the focus")
        desk.screenshot(os.path.join(args.out, "panel-from-the-menu.png"))

        # While the panel is open a click on a card still reaches the card,
        # and leaves the panel open.
        card = card_in_place(program)
        done = button_point(program, "done", 0.5)
        desk.xdotool("mousemove", "--sync", str(int(card["x"] + done[0])),
                     str(int(card["y"] + done[1])))
        desk.xdotool("click", "1")
        wait_for(lambda: any(l.endswith("notification done: Look Away") for l in desk.log_lines()),
                 what="Done on the card")
        check(panel_on_screen(program, desk), "the click on the card closed the panel")

        # A click on the bare desktop closes it, although the focus stays.
        # (Once the panel holds the pointer, as it does soon after it shows.)
        wait_for(lambda: panel(program)["holdsPointer"], what="the panel to hold the pointer")
        desk.xdotool("mousemove", "--sync", "200", str(SCREEN_HEIGHT - 100))
        desk.xdotool("click", "1")
        wait_for(lambda: not panel_on_screen(program, desk), what="the click outside to hide it")
        check(popup_lines(desk) == ["popup shown", "popup hidden"], popup_lines(desk))

        # Opened again from the menu, the tray's own Activate (past the 400 ms
        # after the click outside) closes it, once.
        desk.xdotool("mousemove", "--sync", str(pointer[0]), str(pointer[1]))
        desk.tray.request("click", item=item, id=open_entry["id"])
        wait_for(lambda: panel_on_screen(program, desk), what="the panel from the menu again")
        time.sleep(0.5)
        desk.tray.request("activate", item=item, x=icon_x, y=BAR_HEIGHT // 2)
        wait_for(lambda: not panel_on_screen(program, desk), what="Activate to hide it")
        time.sleep(0.3)
        program.ok("ping")
        check(not panel(program)["visible"], "the panel opened again")
        check(popup_lines(desk) == ["popup shown", "popup hidden"] * 2, popup_lines(desk))
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")
        bar.request("quit")


def test_tray_menu_pauses_for_a_while(args):
    with Desktop() as desk:
        # The test program's clock runs 600 times as fast: half an hour is 3 s.
        desk.write_settings(settings_with("look-away", interval=25, language="en"))
        program = Program(desk, args.calmora_test, env={"CALMORA_TEST_TIME_SCALE": "600"})
        item = wait_for_item(desk)
        open_page(program, title="Probe", page="/")

        def labels():
            return [e["label"] if e["type"] != "separator" else "-"
                    for e in desk.tray.request("menu", item=item)["entries"]]

        def entry(label):
            return next(e["id"] for e in desk.tray.request("menu", item=item)["entries"]
                        if e["label"] == label)

        def running():
            return program.eval("Probe", "return (await __calmora.call('Calmora.State')).running")

        # An hour's pause, cancelled by "resume now".
        desk.tray.request("click", item=item, id=entry("Pause for an hour"))
        wait_for(lambda: running() is False, what="the pause")
        menu = wait_for(lambda: (m := labels())[1].startswith("Reminders resume at") and m,
                        what="the menu to say when")
        check(menu[2:] == ["Resume now", "-", "Quit"], menu)
        desk.tray.request("click", item=item, id=entry("Resume now"))
        wait_for(lambda: running() is True, what="the reminders to resume now")
        check(labels()[1] == "Pause reminders", labels())

        # Half an hour's pause ends by itself: 30 scaled minutes are 3 s here.
        desk.tray.request("click", item=item, id=entry("Pause for 30 minutes"))
        wait_for(lambda: running() is False, what="the pause")
        started = time.monotonic()
        wait_for(lambda: running() is True, timeout=60, what="the reminders to come back")
        check(time.monotonic() - started >= 2, "the pause ended early")
        wait_for(lambda: labels()[1] == "Pause reminders", what="the menu to follow")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")



def test_the_tooltip_says_what_comes_and_the_icon_shows_a_pause(args):
    with Desktop() as desk:
        desk.write_settings(settings_with("look-away", interval=25, language="en"))
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)

        def tray():
            props = desk.tray.request("properties", item=item)["properties"]
            return props["ToolTip"][3], props["IconName"], props["IconPixmapData"]

        tooltip, icon, running_pixmaps = wait_for(
            lambda: (t := tray())[0].startswith("Next break in") and t, what="the countdown")
        check(re.fullmatch(r"Next break in \d+ min", tooltip), tooltip)
        check(icon == "calmora-symbolic", icon)
        entry = next(e["id"] for e in desk.tray.request("menu", item=item)["entries"]
                     if e["label"] == "Pause reminders")
        desk.tray.request("click", item=item, id=entry)
        tooltip, icon, paused_pixmaps = wait_for(
            lambda: (t := tray())[1] == "calmora-paused-symbolic" and t, what="the paused icon")
        check(tooltip == "Paused", tooltip)
        check(paused_pixmaps != running_pixmaps, "the paused icon draws as the running one")
        theme = desk.tray.request("properties", item=item)["properties"]["IconThemePath"]
        check(os.path.isfile(os.path.join(theme, "hicolor", "scalable", "apps",
                                          "calmora-paused-symbolic.svg")), "no paused icon file")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_the_first_start_says_where_it_lives(args):
    with Desktop() as desk:
        server = StandIn(desk, "fake_session.py", "--notifications")
        program = Program(desk, args.calmora_test, env={"LANG": "en_GB.UTF-8"})
        wait_for_item(desk)
        notes = wait_for(lambda: server.request("notes")["notes"], timeout=30,
                         what="the first start's notification")
        check(len(notes) == 1, notes)
        note = notes[0]
        check(note["summary"] == "Calmora" and note["app"] == "Calmora", note)
        check(note["body"] == "Calmora is running in the tray. Click its icon to see the next "
              "break.", note["body"])
        check(note["hints"].get("transient") is True and
              note["hints"].get("suppress-sound") is True, note["hints"])
        check(note["actions"] == [], note["actions"])
        check(not os.path.exists(desk.settings_path), "the first start wrote the settings")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")
        # A second start finds its settings and says nothing.
        program = Program(desk, args.calmora_test)
        wait_for_item(desk)
        time.sleep(5)
        check(len(server.request("notes")["notes"]) == 1, "the second start said it again")
        program.stop()


def test_a_restarted_tray_gets_the_item_again(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        item = wait_for_item(desk)
        desk.tray.stop()
        desk.start_tray()
        check(wait_for_item(desk) == item, "the item registered under another name")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_without_a_tray_it_runs_and_registers_once_one_starts(args):
    with Desktop(tray=False) as desk:
        program = Program(desk, args.calmora_test)
        program.ok("ping")
        wait_for(lambda: "no system tray found" in program.stderr(), what="the no-tray line")
        check(program.stderr().count("\n") == 1, program.stderr())
        check(program.proc.poll() is None, "the program ended")
        desk.start_tray()
        wait_for_item(desk)
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_a_second_start_shows_the_first_ones_panel(args):
    with Desktop() as desk:
        program = Program(desk, args.calmora_test)
        wait_for_item(desk)
        program.ok("ping")
        settings = desk.settings_path
        before = os.stat(settings).st_mtime_ns if os.path.exists(settings) else None
        second = desk.run([args.calmora], timeout=60)
        check(second.returncode == 0, f"the second start ended with {second.returncode}")
        check(second.stderr == "", f"the second start said {second.stderr!r}")
        wait_for(lambda: panel_on_screen(program, desk), what="the first one's panel")
        after = os.stat(settings).st_mtime_ns if os.path.exists(settings) else None
        check(before == after, "the second start touched the settings file")
        check(len(desk.tray.items()) == 1, desk.tray.items())
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


def test_without_a_session_bus_the_lock_alone_decides(args):
    with Desktop(tray=False) as desk:
        # The first copy holds the lock; the second, without a bus to ask the
        # first over, says that one runs and leaves.
        program = Program(desk, args.calmora_test)
        program.ok("ping")
        second = desk.run([args.calmora], timeout=60,
                          env=desk.env(DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"))
        check(second.returncode == 0, f"the second start ended with {second.returncode}")
        check(second.stderr == "calmora: Calmora is already running\n", repr(second.stderr))
        program.stop()


GROUPS = {
    "startup": [test_damaged_settings_file, test_no_home, test_no_display,
                test_no_session_bus_means_no_tray],
    "signals": [test_release_program_starts_and_quits_on_sigterm,
                test_second_signal_ends_at_once,
                test_a_start_while_the_running_copy_quits_takes_its_place,
                test_losing_the_x_server_quits_as_sigterm_does],
    # Every way out of the program; also run on a leak-checked build.
    "quit": [test_sigterm_quits_with_status_0, test_quit_from_a_page,
             test_quit_while_page_calls_are_in_flight, test_quit_while_the_notification_is_open],
    "bridge": [test_page_call_reaches_the_service,
               test_every_wrapper_method_reaches_its_native_method,
               test_events_reach_pages_in_order_and_wait_for_loading,
               test_foreign_origins_are_refused],
    "windows": [test_fit_to_content_and_escape, test_windows_share_one_web_process,
                test_pages_run_without_a_jit_unless_asked,
                test_the_heap_goes_back_once_pages_are_up,
                test_a_window_stays_covered_until_its_page_has_painted,
                test_a_panel_opened_while_its_page_loads_shows_once_drawn,
                test_under_a_compositing_manager_the_sheets_cast_shadows_that_clicks_go_through,
                test_no_page_stays_loaded_once_nothing_is_on_screen,
                test_clicks_while_the_cold_panel_loads_open_it_once],
    "wake": [test_wake_restarts_the_countdown,
             test_a_timed_pause_that_ends_in_a_sleep_ends_on_waking],
    "notification": [test_notification_cycle, test_the_next_card_gets_a_window_of_its_own,
                     test_a_screen_reader_hears_the_card, test_long_titles_keep_the_card_on_screen],
    "tray": [test_tray_item_registers_with_its_properties,
             test_activate_shows_and_hides_the_panel, test_tray_menu_opens_pauses_and_quits,
             test_the_menu_opens_the_panel_under_the_icon_and_a_click_outside_closes_it,
             test_tray_menu_pauses_for_a_while,
             test_the_tooltip_says_what_comes_and_the_icon_shows_a_pause,
             test_the_first_start_says_where_it_lives,
             test_a_restarted_tray_gets_the_item_again,
             test_without_a_tray_it_runs_and_registers_once_one_starts,
             test_a_second_start_shows_the_first_ones_panel,
             test_without_a_session_bus_the_lock_alone_decides],
}


# The popup page's tests live in modules of their own, each with its groups.
GROUPS.update(popup_tests.GROUPS)
GROUPS.update(views_tests.GROUPS)
GROUPS.update(commands_tests.GROUPS)
GROUPS.update(attention_tests.GROUPS)
GROUPS.update(hostile_files_tests.GROUPS)
GROUPS.update(hostile_bridge_tests.GROUPS)
GROUPS.update(crash_tests.GROUPS)
GROUPS.update(package_tests.GROUPS)
GROUPS.update(journey_tests.GROUPS)
GROUPS.update(gnome_tests.GROUPS)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--calmora", required=True)
    parser.add_argument("--calmora-test", required=True)
    parser.add_argument("--fake-logind", help="the logind stand-in (for the wake group)")
    parser.add_argument("--out", help="where screenshots go (default: a temporary folder)")
    parser.add_argument("groups", nargs="+", choices=sorted(GROUPS))
    args = parser.parse_args()
    args.calmora = os.path.abspath(args.calmora)
    args.calmora_test = os.path.abspath(args.calmora_test)
    if args.fake_logind:
        args.fake_logind = os.path.abspath(args.fake_logind)
    args.out = os.path.abspath(args.out) if args.out else tempfile.mkdtemp(prefix="calmora-shots-")
    os.makedirs(args.out, exist_ok=True)

    failed = 0
    for group in args.groups:
        for test in GROUPS[group]:
            started = time.monotonic()
            try:
                test(args)
                print(f"PASS {test.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
            except Exception as e:  # noqa: BLE001 - every failure is reported, the rest still run
                failed += 1
                print(f"FAIL {test.__name__}: {e}", flush=True)
                traceback.print_exc()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
