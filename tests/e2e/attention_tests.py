"""End-to-end tests of the platform's presence and quiet on a private desktop:
the idle time from each source the program knows (GNOME's Mutter, the
freedesktop screen saver as KDE and others serve it, the X server), the lock
from logind and from the screen saver, a full-screen window, the desktop's
do-not-disturb, calls (a real PulseAudio server started for the test, with
parecord and a volume meter recording from it) and programs keeping the
screen awake. The desktop's services are the harness's stand-ins
(fake_session.py on the session bus, calmora_e2e_fake_logind on a private
system bus, fullscreen_window.py on the display, peak_meter.py on the audio
server); the program is read and driven through its control channel
(presence, quiet, onceActive, onceQuietEnds, attention). The program runs the
harness's faster clock, so an absence counts from one second, the idle time
is read every second while a handler waits, and a call holds half a second
after it ends. e2e.py merges GROUPS into its own groups ("attention")."""

import os
import signal
import subprocess
import time

import desktop
from desktop import Desktop, Program, wait_for
from steps import FAST, check, settings_with

# Reminders so far off that the scheduler sets no handler of its own.
NO_REMINDERS = settings_with("look-away", interval=100_000)

# With the clock 60 times as fast: the idle time is read every second while a
# handler waits, and an absence counts from one second.
CHECK_S = 1.0
AWAY_AT_LEAST_MS = 1000
# Half a minute, scaled: how long a call holds after the microphone stops.
CALL_GRACE_S = 0.5


class StandIn(desktop.StandIn):
    def calls(self, method):
        return self.request("calls")["calls"].get(method, 0)


class FakeLogind:
    def __init__(self, desk, fake_logind, *options):
        address = desk.start_system_bus()
        self.proc = desk.spawn([fake_logind, address, *options], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
        check(self.proc.stdout.readline().strip() == "ready", "the logind stand-in did not start")

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        check(self.proc.stdout.readline().strip() == "sent", f"logind did not send {command}")


def start(desk, args):
    desk.write_settings(NO_REMINDERS)
    program = Program(desk, args.calmora_test, env=FAST)
    program.ok("ping")
    return program


def presence(program):
    return program.ok("presence")


def quiet(program):
    return program.ok("quiet")["quiet"]


def attention(program):
    return program.ok("attention")


def stop(program):
    """Quits the program: cleanly, and without a word on standard error (no
    system bus, no logind or no screen saver is no error)."""
    program.signal(signal.SIGTERM)
    check(program.wait() == 0, f"exit status {program.proc.returncode}")
    check(program.stderr() == "", f"stderr: {program.stderr()!r}")


def set_idle(session, ms):
    """Tells the stand-in that the last input was `ms` ago; returns when that
    was, on the harness's clock."""
    session.request("idle", ms=ms)
    return time.monotonic() - ms / 1000


def wait_for_idle_since(program, input_at, tolerance_ms=1500):
    """Waits until the program's idle time is the time since `input_at`, give
    or take `tolerance_ms` (a screen saver answers in whole seconds): the
    program finds the desktop's services in the background after start, and
    reads the X server's idle time until then."""
    def matches():
        before = time.monotonic()
        idle = presence(program)["idle"]
        after = time.monotonic()
        low = (before - input_at) * 1000 - tolerance_ms
        high = (after - input_at) * 1000 + tolerance_ms
        return low <= idle <= high and {"idle": idle}
    return wait_for(matches, what="the idle time since the last input")["idle"]


# -- org.freedesktop.ScreenSaver -----------------------------------------------

def test_screen_saver_idle_is_read_only_while_a_handler_waits(args):
    with Desktop() as desk:
        saver = StandIn(desk, "fake_session.py", "--screensaver")
        input_at = set_idle(saver, 120_000)
        program = start(desk, args)
        # Whole seconds, as the screen saver answers.
        idle = wait_for_idle_since(program, input_at)
        check(idle % 1000 == 0, f"idle {idle} is not in whole seconds")

        # Nobody waits: nothing reads the idle time, however long it lasts.
        before = saver.calls("GetSessionIdleTime")
        time.sleep(3 * CHECK_S)
        check(saver.calls("GetSessionIdleTime") == before, "the idle time was polled")

        # A handler waits: the idle time is read once a period.
        program.ok("onceActive")
        wait_for(lambda: saver.calls("GetSessionIdleTime") >= before + 2,
                 what="the idle time read while the handler waits")
        check(attention(program)["active"] == [], "the handler ran while nobody was there")

        returned_at = set_idle(saver, 0)  # input
        state = wait_for(lambda: (a := attention(program))["active"] and a,
                         what="the handler after the input")
        check(len(state["active"]) == 1, state)
        # Away from the last input until the last reading that still saw the
        # spell, at most one period before the return.
        away = state["back"][0]["away"] if len(state["back"]) == 1 else None
        longest = (returned_at - input_at) * 1000
        check(away is not None and longest - 1000 * CHECK_S - 1500 <= away <= longest + 1000,
              f"away {away}, the spell lasted {longest:.0f} ms")

        # Answered: the reading stops.
        after = saver.calls("GetSessionIdleTime")
        time.sleep(3 * CHECK_S)
        check(saver.calls("GetSessionIdleTime") == after, "the idle time is still read")
        stop(program)


def test_screen_saver_lock_holds_the_handler_until_it_ends(args):
    with Desktop() as desk:
        saver = StandIn(desk, "fake_session.py", "--screensaver")
        input_at = set_idle(saver, 10_000)
        program = start(desk, args)
        wait_for_idle_since(program, input_at)
        saver.request("active", value=True)
        wait_for(lambda: presence(program)["locked"], what="the screen saver's lock")
        program.ok("onceActive")
        # While the screen is locked nothing is read: only its end counts.
        before = saver.calls("GetSessionIdleTime")
        time.sleep(2 * CHECK_S)
        check(attention(program)["active"] == [], "the handler ran while locked")
        check(saver.calls("GetSessionIdleTime") == before, "the idle time was read while locked")

        unlocked_at = time.monotonic()
        saver.request("active", value=False)
        state = wait_for(lambda: (a := attention(program))["active"] and a,
                         what="the handler at the end of the lock")
        seen_at = time.monotonic()
        check(not presence(program)["locked"], "still locked")
        # From the last input, before the lock, to its end.
        away = state["back"][0]["away"] if len(state["back"]) == 1 else None
        low = (unlocked_at - input_at) * 1000 - 1500
        high = (seen_at - input_at) * 1000 + 500
        check(away is not None and low <= away <= high,
              f"away {away}, not in {low:.0f}..{high:.0f}")
        stop(program)


def test_screen_saver_variants(args):
    # KDE answers in milliseconds and serves both paths; some serve only the
    # short path; Xfce's power manager owns the name but answers neither, and
    # the X server's idle time serves instead.
    cases = [
        ("KDE", ["--screensaver", "--kde"]),
        ("the short path only", ["--screensaver", "--paths", "/ScreenSaver"]),
        ("no idle time", ["--screensaver", "--no-idle"]),
    ]
    for name, options in cases:
        with Desktop() as desk:
            saver = StandIn(desk, "fake_session.py", *options)
            saver_input_at = set_idle(saver, 90_000)
            desk.xdotool("mousemove", "10", "10")  # the X server's last input
            x_input_at = time.monotonic()
            program = start(desk, args)
            if name == "no idle time":
                wait_for(lambda: saver.calls("GetSessionIdleTime") == 2,
                         what="both paths asked")
                wait_for_idle_since(program, x_input_at, tolerance_ms=500)
                check(saver.calls("GetSessionIdleTime") == 2, "asked again after failing")
            else:
                # Read in the wrong unit, 90 s would be 90 ms or 25 hours.
                wait_for_idle_since(program, saver_input_at)
            stop(program)


# -- the X server's screen-saver extension -------------------------------------

def test_x_server_idle_time_and_the_check_while_a_handler_waits(args):
    with Desktop() as desk:
        program = start(desk, args)
        desk.xdotool("mousemove", "100", "100")
        check(presence(program)["idle"] < 1000, presence(program))
        time.sleep(1.5 * CHECK_S)
        idle = presence(program)["idle"]
        check(1400 <= idle <= 5000, f"idle {idle} after 1.5 s without input")
        program.ok("onceActive")
        time.sleep(2.5 * CHECK_S)
        check(attention(program)["active"] == [], "the handler ran without input")
        desk.xdotool("mousemove", "200", "200")
        state = wait_for(lambda: (a := attention(program))["active"] and a, timeout=10,
                         what="the handler after the pointer moved")
        check(len(state["back"]) == 1 and state["back"][0]["away"] >= idle, state)
        stop(program)


def test_under_wayland_the_x_servers_idle_time_is_not_used(args):
    # The program draws through XWayland there, whose X server sees only the
    # input that goes to X11 windows.
    with Desktop() as desk:
        desk.write_settings(NO_REMINDERS)
        program = Program(desk, args.calmora_test, env={**FAST, "WAYLAND_DISPLAY": "wayland-e2e"})
        program.ok("ping")
        time.sleep(1.5 * CHECK_S)
        check(presence(program) == {"ok": True, "idle": 0, "locked": False}, presence(program))
        # Nothing would ever end the wait: the handler runs at once.
        program.ok("onceActive")
        wait_for(lambda: attention(program)["active"], timeout=5, what="the handler at once")
        stop(program)


# -- org.gnome.Mutter.IdleMonitor --------------------------------------------------

def test_mutter_watches_are_heard_and_nothing_is_polled(args):
    with Desktop() as desk:
        # Both services run, as on GNOME: Mutter's watches win.
        session = StandIn(desk, "fake_session.py", "--mutter", "--screensaver")
        session.request("idle", ms=300_000)
        program = start(desk, args)
        watches = wait_for(lambda: session.request("watches")["watches"],
                           what="the program's idle watch")
        check([(w["kind"], w["interval"]) for w in watches] == [("idle", AWAY_AT_LEAST_MS)],
              watches)
        wait_for(lambda: presence(program)["idle"] >= 300_000, what="Mutter's idle time")
        check(session.calls("GetIdletime") >= 1, "Mutter's idle time was not asked")
        polled = session.calls("GetIdletime") + session.calls("GetSessionIdleTime")
        time.sleep(2 * CHECK_S)

        # The idle watch fires; the program asks to hear the next input.
        session.request("fire", kind="idle")
        wait_for(lambda: [w["kind"] for w in session.request("watches")["watches"]] ==
                 ["idle", "active"], what="a user-active watch")
        time.sleep(0.5)
        fired_at = time.monotonic()
        check(session.request("fire", kind="active")["fired"] == 1, "no user-active watch")
        state = wait_for(lambda: (a := attention(program))["back"] and a, what="the return")
        # From the last input, one (scaled) minute before the idle watch fired.
        away = state["back"][0]["away"]
        check(AWAY_AT_LEAST_MS + 400 <= away <= AWAY_AT_LEAST_MS + 500 +
              (time.monotonic() - fired_at) * 1000 + 200, f"away {away}")

        # A handler waits for the next input through a watch of its own.
        program.ok("onceActive")
        wait_for(lambda: "active" in [w["kind"] for w in session.request("watches")["watches"]],
                 what="a user-active watch for the handler")
        session.request("fire", kind="active")
        wait_for(lambda: attention(program)["active"], what="the handler")
        check(len(attention(program)["back"]) == 1, "a second return without an absence")
        check(session.calls("GetIdletime") + session.calls("GetSessionIdleTime") == polled,
              "the idle time was polled")
        stop(program)


# -- logind ---------------------------------------------------------------------------

def test_logind_lock_and_unlock(args):
    # The session comes from GetSessionByPID, or, for a program outside any
    # session, from logind's "auto" session.
    for options in ([], ["--no-session-for-pid"]):
        with Desktop() as desk:
            logind = FakeLogind(desk, args.fake_logind, *options)
            program = start(desk, args)

            def locked():
                # The program finds its session in the background: a lock
                # sent before that is not heard, so send until one is.
                logind.send("lock")
                time.sleep(0.2)
                return presence(program)["locked"]
            wait_for(locked, what=f"the lock {options}")
            locked_at = time.monotonic()
            program.ok("onceActive")
            time.sleep(1.5 * CHECK_S)
            check(attention(program)["active"] == [], f"the handler ran while locked {options}")
            logind.send("unlock")
            state = wait_for(lambda: (a := attention(program))["active"] and a,
                             what=f"the handler at the unlock {options}")
            locked_ms = (time.monotonic() - locked_at) * 1000
            check(len(state["back"]) == 1 and state["back"][0]["away"] >= locked_ms - 300,
                  f"{options}: {state} after a lock of {locked_ms:.0f} ms")
            check(not presence(program)["locked"], f"still locked {options}")

            # LockedHint alone, and the signals alone, say as much.
            for on, off in (("hint-on", "hint-off"), ("lock-signal", "unlock-signal")):
                logind.send(on)
                wait_for(lambda: presence(program)["locked"], what=f"{on} {options}")
                logind.send(off)
                wait_for(lambda: not presence(program)["locked"], what=f"{off} {options}")
            stop(program)


# -- quiet: full screen and do-not-disturb --------------------------------------------

def test_a_full_screen_window_keeps_the_screen_quiet(args):
    with Desktop() as desk:
        program = start(desk, args)
        window = StandIn(desk, "fullscreen_window.py")
        xid = int(window.ready[1])
        wait_for(lambda: desk.active_window() == xid, what="the window active")
        check(quiet(program) == "none", "quiet before full screen")
        window.request("fullscreen")
        wait_for(lambda: quiet(program) == "full-screen", what="full screen")

        program.ok("onceQuietEnds")
        time.sleep(0.5)
        check(attention(program)["quietEnded"] == [], "the handler ran during full screen")
        window.request("unfullscreen")
        wait_for(lambda: len(attention(program)["quietEnded"]) == 1, what="the end of full screen")
        check(quiet(program) == "none", "quiet after full screen")

        # Full screen again; this time another window takes the focus.
        window.request("fullscreen")
        wait_for(lambda: quiet(program) == "full-screen", what="full screen again")
        program.ok("onceQuietEnds")
        time.sleep(0.5)
        check(len(attention(program)["quietEnded"]) == 1, "the handler ran during full screen")
        desk.spawn(["xmessage", "-name", "e2e-other", "-geometry", "+40+40", "another window"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: len(attention(program)["quietEnded"]) == 2,
                 what="the end of quiet as another window becomes active")
        check(quiet(program) == "none", "quiet with another window active")
        stop(program)


def test_do_not_disturb_from_gnome_and_from_the_notification_server(args):
    with Desktop() as desk:
        server = StandIn(desk, "fake_session.py", "--notifications")
        program = start(desk, args)
        check(quiet(program) == "none", "quiet at start")

        def banners(shown):
            result = desk.run(["gsettings", "set", "org.gnome.desktop.notifications",
                               "show-banners", "true" if shown else "false"])
            check(result.returncode == 0, f"gsettings: {result.stderr}")

        # GNOME: the notification banners switched off.
        banners(False)
        wait_for(lambda: quiet(program) == "do-not-disturb", what="GNOME's do-not-disturb")
        program.ok("onceQuietEnds")
        time.sleep(0.5)
        check(attention(program)["quietEnded"] == [], "the handler ran during do-not-disturb")
        banners(True)
        wait_for(lambda: len(attention(program)["quietEnded"]) == 1,
                 what="the end of GNOME's do-not-disturb")
        check(quiet(program) == "none", "quiet after GNOME's do-not-disturb")

        # KDE and others: the notification server's Inhibited property.
        server.request("inhibit", value=True)
        check(quiet(program) == "do-not-disturb", "Inhibited is not heard")
        program.ok("onceQuietEnds")
        time.sleep(0.5)
        check(len(attention(program)["quietEnded"]) == 1, "the handler ran while inhibited")
        server.request("inhibit", value=False)
        wait_for(lambda: len(attention(program)["quietEnded"]) == 2,
                 what="the end of Inhibited")
        check(quiet(program) == "none", "quiet after Inhibited")
        stop(program)


# -- what the reminders do with it --------------------------------------------

ONE_MINUTE = settings_with("look-away")  # the first card 51 to 69 scaled seconds after start
# The first card 4.25 to 5.75 s after start: the program has found the
# desktop's services (the screen saver's idle time, the audio server's
# recordings, the lock) by then.
FIVE_MINUTES = settings_with("look-away", interval=5)


def held_lines(desk):
    return [l.split("] ", 1)[1] for l in desk.log_lines() if "] notification " in l]


def card_open(program):
    return program.window("Notification") is not None


def test_a_card_due_in_full_screen_waits_for_its_end(args):
    with Desktop() as desk:
        window = StandIn(desk, "fullscreen_window.py")
        xid = int(window.ready[1])
        wait_for(lambda: desk.active_window() == xid, what="the window active")
        window.request("fullscreen")
        desk.write_settings(ONE_MINUTE)
        program = Program(desk, args.calmora_test, env=FAST)
        # Due within about a second: held, with one line saying why.
        wait_for(lambda: "notification held: full screen" in held_lines(desk),
                 what="the card held")
        time.sleep(1.5)
        check(not card_open(program), "a card jumped over the full-screen window")
        window.request("unfullscreen")
        wait_for(lambda: card_open(program), what="the card once full screen ended")
        wait_for(lambda: held_lines(desk) == ["notification held: full screen",
                                              "notification sent: Look Away"],
                 what="one held line, then the card")
        stop(program)


def test_a_card_due_while_locked_waits_for_the_unlock(args):
    with Desktop() as desk:
        logind = FakeLogind(desk, args.fake_logind)
        desk.write_settings(FIVE_MINUTES)
        program = Program(desk, args.calmora_test, env=FAST)
        program.ok("ping")
        logind.send("lock")
        wait_for(lambda: presence(program)["locked"], what="the lock")
        wait_for(lambda: "notification held: away" in held_lines(desk), what="the card held")
        time.sleep(1.5)
        check(not card_open(program), "a card showed on a locked screen")
        logind.send("unlock")
        # Locked for a few seconds only: a short absence, so the card comes.
        wait_for(lambda: card_open(program), what="the card after the unlock")
        stop(program)


def test_a_long_absence_restarts_the_countdown_instead(args):
    with Desktop() as desk:
        saver = StandIn(desk, "fake_session.py", "--screensaver")
        # Five minutes, scaled: the card is due 4.25 to 5.75 s after start.
        desk.write_settings(settings_with("look-away", interval=5))
        # The last input was ten minutes ago: the person is away.
        set_idle(saver, 600_000)
        program = Program(desk, args.calmora_test, env=FAST)
        wait_for(lambda: "notification held: away" in held_lines(desk), timeout=60,
                 what="the card held")
        # They come back: that was a break, so no card now, and a new
        # countdown of its full length instead.
        saver.request("idle", ms=0)
        back_at = time.monotonic()
        wait_for(lambda: program.ok("stats") and countdown(program), what="a new countdown")
        while time.monotonic() - back_at < 3:
            check(not card_open(program), "a card came right after a long break")
            time.sleep(0.2)
        check(held_lines(desk) == ["notification held: away"], held_lines(desk))
        stop(program)


# -- calls ------------------------------------------------------------------------

def end(proc):
    proc.terminate()
    proc.wait(timeout=10)


def test_a_card_due_during_a_call_waits_until_half_a_minute_after_it(args):
    with Desktop() as desk:
        desk.start_audio_server()
        call = desk.record("e2e-mic")
        desk.write_settings(FIVE_MINUTES)
        program = Program(desk, args.calmora_test, env=FAST)
        wait_for(lambda: "notification held: call" in held_lines(desk), timeout=60,
                 what="the card held")
        check(quiet(program) == "call", f"quiet during the call: {quiet(program)}")
        time.sleep(4 * CALL_GRACE_S)
        check(not card_open(program), "a card showed during the call")
        end(call)
        ended_at = time.monotonic()
        wait_for(lambda: card_open(program), what="the card after the call")
        waited = time.monotonic() - ended_at
        check(CALL_GRACE_S - 0.1 <= waited <= CALL_GRACE_S + 5,
              f"the card came {waited:.2f} s after the call ended")
        check(held_lines(desk) == ["notification held: call", "notification sent: Look Away"],
              held_lines(desk))
        stop(program)


def test_volume_meters_and_an_outputs_monitor_are_no_call(args):
    with Desktop() as desk:
        desk.start_audio_server()
        # A volume meter on the microphone before the program starts (it finds
        # it in the server's list), a recording of what the speakers play
        # after (it hears of it as an event).
        StandIn(desk, "peak_meter.py", "e2e-mic")
        program = start(desk, args)
        # A real call first: the program is connected and hears the server.
        call = desk.record("e2e-mic")
        wait_for(lambda: quiet(program) == "call", what="the call")
        desk.record("e2e-speaker.monitor")
        end(call)
        ended_at = time.monotonic()
        # It ends half a (scaled) minute later, the meter and the monitor
        # recording still going.
        wait_for(lambda: quiet(program) == "none", what="the end of the call")
        check(time.monotonic() - ended_at >= CALL_GRACE_S - 0.1, "the call ended at once")
        for _ in range(10):
            check(quiet(program) == "none", "a meter or a monitor is taken for a call")
            time.sleep(0.1)
        check(len(desk.recordings()) == 2, desk.recordings())
        stop(program)


def test_without_an_audio_server_there_is_no_call_hold(args):
    with Desktop() as desk:
        desk.write_settings(NO_REMINDERS)
        program = Program(desk, args.calmora_test, env={**FAST, "CALMORA_DEBUG": "1"})
        program.ok("ping")
        # One line at start, asked for: otherwise nothing is said (the other
        # tests run without a server and check that standard error is empty).
        wait_for(lambda: program.stderr(), what="the line on standard error")
        said = program.stderr().splitlines()
        check(len(said) == 1 and said[0].startswith("calmora: no audio server"), said)
        check(quiet(program) == "none", "quiet without an audio server")

        # The server comes: the program looks for it again when asked.
        server = desk.start_audio_server()
        desk.record("e2e-mic")
        wait_for(lambda: quiet(program) == "call", what="the call once the server is there")
        # It goes in the middle of the call: no hold without it, and the
        # program goes on without a word.
        end(server)
        wait_for(lambda: quiet(program) == "none", what="no call once the server is gone")
        program.ok("ping")
        check(program.stderr().splitlines() == said, f"stderr: {program.stderr()!r}")
        program.signal(signal.SIGTERM)
        check(program.wait() == 0, f"exit status {program.proc.returncode}")


# -- watching: a program keeps the screen awake ----------------------------------------

def test_a_card_due_while_watching_waits_for_the_film_to_end_or_input(args):
    cases = [
        ("KDE's and Xfce's power management; the film ends", "--power-management", "ends"),
        ("GNOME's session manager; the film ends", "--gnome-session", "ends"),
        ("someone moves the mouse", "--power-management", "input"),
    ]
    for name, service, how in cases:
        with Desktop() as desk:
            session = StandIn(desk, "fake_session.py", "--screensaver", service)
            session.request("keep-awake", value=True)
            set_idle(session, 600_000)  # ten minutes of a film without input
            desk.write_settings(FIVE_MINUTES)
            program = Program(desk, args.calmora_test, env=FAST)
            wait_for(lambda: "notification held: watching" in held_lines(desk), timeout=60,
                     what=f"the card held: {name}")
            check(quiet(program) == "watching", f"{name}: {quiet(program)}")
            # Watching is being there: not idle.
            check(presence(program)["idle"] == 0, f"{name}: {presence(program)}")
            time.sleep(1.5)
            check(not card_open(program), f"a card showed during the film: {name}")
            if how == "ends":
                session.request("keep-awake", value=False)
            else:
                set_idle(session, 0)
            wait_for(lambda: card_open(program), what=f"the card: {name}")
            check(held_lines(desk) == ["notification held: watching",
                                       "notification sent: Look Away"], f"{name}: {held_lines(desk)}")
            # Ten minutes without input were no absence: no return (which
            # would have restarted the countdown instead of showing the card).
            check(attention(program)["back"] == [], f"{name}: {attention(program)}")
            stop(program)


def test_an_idle_spell_while_watching_is_no_return(args):
    with Desktop() as desk:
        session = StandIn(desk, "fake_session.py", "--mutter", "--power-management")
        program = start(desk, args)
        wait_for(lambda: session.request("watches")["watches"], what="the program's idle watch")

        def spell(keep_awake):
            session.request("keep-awake", value=keep_awake)
            asked = session.calls("HasInhibit")
            session.request("fire", kind="idle")
            wait_for(lambda: "active" in [w["kind"] for w in session.request("watches")["watches"]],
                     what="a user-active watch")
            # The program asks whether something keeps the screen awake as
            # the spell begins; its answer comes before the input below.
            wait_for(lambda: session.calls("HasInhibit") > asked, what="the inhibitor asked")
            time.sleep(0.5)
            session.request("fire", kind="active")

        # A film: no return. Music or nothing at all, without an inhibitor:
        # the same spell is a return.
        spell(True)
        spell(False)
        state = wait_for(lambda: (a := attention(program))["back"] and a, what="the return")
        time.sleep(0.5)
        check(len(attention(program)["back"]) == 1, attention(program))
        check(state["back"][0]["away"] >= AWAY_AT_LEAST_MS, state)
        stop(program)


def countdown(program):
    """Whether a countdown is pending, as the pages see the state."""
    if program.window("Probe") is None:
        program.open(title="Probe", page="/", width=340, height=623, hidden=True)
        wait_for(lambda: program.eval("Probe", "return location.protocol === 'calmora:' && "
                                               "document.readyState === 'complete'"),
                 what="the probe page")
    return program.eval("Probe", "return (await __calmora.call('Calmora.State')).next") is not None


GROUPS = {
    "attention": [
        test_a_card_due_in_full_screen_waits_for_its_end,
        test_a_card_due_while_locked_waits_for_the_unlock,
        test_a_long_absence_restarts_the_countdown_instead,
        test_screen_saver_idle_is_read_only_while_a_handler_waits,
        test_screen_saver_lock_holds_the_handler_until_it_ends,
        test_screen_saver_variants,
        test_x_server_idle_time_and_the_check_while_a_handler_waits,
        test_under_wayland_the_x_servers_idle_time_is_not_used,
        test_mutter_watches_are_heard_and_nothing_is_polled,
        test_logind_lock_and_unlock,
        test_a_full_screen_window_keeps_the_screen_quiet,
        test_do_not_disturb_from_gnome_and_from_the_notification_server,
        test_a_card_due_during_a_call_waits_until_half_a_minute_after_it,
        test_volume_meters_and_an_outputs_monitor_are_no_call,
        test_without_an_audio_server_there_is_no_call_hold,
        test_a_card_due_while_watching_waits_for_the_film_to_end_or_input,
        test_an_idle_spell_while_watching_is_no_return,
    ],
}
