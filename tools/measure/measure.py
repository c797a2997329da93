#!/usr/bin/env python3
"""Start-up time, memory and idle cost of Calmora beside a bare floor and its
peers (Workrave, Safe Eyes), with the panel's and the card's latency.

    tools/measure/measure.py [--build build] [--seconds 60] [--settle 5] [--cards 7]
                             [--cases floor calmora "calmora+10 opens" workrave safeeyes]
                             [--compositing]

Each case runs on a desktop of its own (tests/e2e/desktop.py: a private Xvfb
display of the same size with Openbox, a private session bus, a temporary HOME
and the harness's tray host, tray_host.py, which speaks StatusNotifierItem
only: there is no XEmbed tray), one case after another. For each case it
prints:

  - time to ready: from start to the program's tray item registered with the
    tray host (seen by polling the host every 5 ms); for a program that shows
    no item on this host, to its first window mapped (Openbox listing it in
    _NET_CLIENT_LIST, seen through `xprop -spy`, which prints every change);
    the table says which. For Calmora also the first state broadcast (the
    program's own time of it);
  - RSS, USS (Private_Clean + Private_Dirty) and PSS of the whole process tree
    (the program and its children, from /proc/<pid>/smaps_rollup) at the end
    of the idle period, in total and per process, with the number of other
    programs' WebKit processes running then (they share library pages with
    the tree and so lower its PSS and USS), and the services the session bus
    started for the program (listed apart, not counted in its figures);
  - the CPU time the tree used during the idle period (the sum of its
    threads' run times in nanoseconds, /proc/<pid>/task/<tid>/schedstat, or,
    when the processes' clock ticks show more than one tick of 10 ms beyond
    that, which threads that ended during the period carried away, the
    ticks), and its context
    switches per second ("wake-ups": voluntary and involuntary, summed over
    every thread of every process of the tree), in total, per process and per
    thread (the threads that switched at all, voluntary and involuntary apart).

Cases (the default is all of them, in this order):
  floor             a bare GTK program with two related WebKitGTK views
                    (floor.c); ready when its first window is mapped
  calmora           started, tray item registered, panel loaded hidden; idle
  calmora+10 opens  the same after opening and closing the panel ten times
                    through the tray item; idle
  workrave          Workrave (Debian package workrave), started as `workrave`
                    with a fresh HOME: it has no first-run dialog. It shows
                    its tray icon through an XEmbed tray only, so on this host
                    it shows no item and opens its timer window instead: its
                    ready time is that window's
  safeeyes          Safe Eyes (Debian packages safeeyes and
                    gir1.2-ayatanaappindicator3-0.1: without the latter, a
                    recommended package, its tray plugin fails to load and it
                    has no tray item at all), with a fresh HOME: it writes its
                    own configuration there and shows no dialog. It needs a
                    system bus (it ends at start without one), so it gets the
                    harness's private stand-in. Its tree is the Python process
                    and its children. It is started as /usr/bin/python3 -c
                    running the same entry point as /usr/bin/safeeyes: at
                    start, Safe Eyes counts the Python processes with the word
                    "safeeyes" in their command line and quits as "already
                    running" at two, and this script's own command line holds
                    that word whenever the case is named in --cases.

A missing Debian package is installed first (`apt-get install -y
--no-install-recommends`, through sudo when not root), with a line saying so.

After the idle period of the first Calmora case, the panel is opened 20 times
through the tray item (the tray host calls the item's Activate), each opening
followed by a hide, and the script prints the median and the maximum of the
time from Activate to the panel on screen, three ways: the program's own
figures from the item's clickedAt to the window mapped (mappedAt) and to the
window shown (uncoveredAt: a window is mapped covered, and uncovered once its
page reports a drawn frame; this is when the person sees the panel), all
CLOCK_MONOTONIC, and the harness's wall time from sending the activate request
to xwininfo seeing the window viewable (less precise: it includes the D-Bus
round trip and polling xwininfo, a few milliseconds per look; for the very
first opening, before the panel's window exists, `xdotool search --onlyvisible`
looks for it).

Then, on a desktop of its own (so that no card falls into an idle period), the
first Calmora case's cards: the program runs with the harness's clock 60 times
as fast (CALMORA_TEST_TIME_SCALE, as the end-to-end tests' notification group)
and one reminder switched on every minute, so a card is due about a second
after start and about a second after each answer; each card is answered with
its Done button, --cards of them. The control channel gives no due time, so
the figure is from the event log's "notification sent" line to the card's
window mapped (its mappedAt, CLOCK_MONOTONIC). The line's own time has whole
seconds only, so the line's time is the log file's modification time, read as
soon as the line appears (the harness polls the file every millisecond; a
sample is dropped when another line followed before the look). The kernel
stamps files from its coarse clock, up to one tick (1 to 10 ms, by its HZ)
before the write. The line is written after the card's window has been made
(hidden, its page loading), so the figure leaves out the time from due to that
window made; it covers the page's load and the showing.

At the end, one table with a row per case, and the verdicts as ratios within
the run: Calmora's whole-tree PSS and USS against the floor's (at most 1 is
met), its idle CPU time and wake-ups against Workrave's (at most 1 is met),
fewer than one wake-up per second once settled, and the panel shown within
50 ms of Activate (median of the program's own figure to uncoveredAt).

Uses build/calmora-test, which differs from build/calmora only by the
harness's control channel (needed to read the first broadcast's time, the
windows' map times and the item's click time). Not part of `make test`.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop import (SCREEN_WIDTH, Desktop, HarnessError, Program,  # noqa: E402
                     processes, wait_for)
from steps import FAST, ONE_MINUTE_SETTINGS  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
CASES = ["floor", "calmora", "calmora keep", "calmora after use", "workrave", "safeeyes"]
PANEL_TITLE = "Calmora"
# Where the tray host says the click was: near the top right corner, where a
# panel's tray usually sits.
CLICK_AT = (SCREEN_WIDTH - 40, 12)
OPENINGS = 20
OPENINGS_BEFORE_IDLE = 10
# Cold openings timed (each after the keep period has closed the panel and
# the web engine has gone), and the keep period used for them and for the
# "after use" case (CALMORA_TEST_PANEL_KEEP_MS; the real one is 3 minutes).
COLD_OPENINGS = 7
SHORT_KEEP_MS = 1000
# Between a hide and the next opening: longer than the program's guard against
# a click that follows a blur (400 ms), so that no click is ever swallowed,
# and long enough for the hide's own work to be over.
PAUSE_S = 0.5
# Cards timed in the first Calmora case.
CARDS = 7
CARD_TITLE = "Notification"
# The cards' clock runs this many times as fast: a card is due every 10 s or
# so, and the card's prewarm, 2 s of that clock before it is due, comes a
# third of a second ahead of it, not 33 ms as on the end-to-end tests' clock.
CARD_TIME_SCALE = 6
SENT = "] notification sent: "
# How long a program that has mapped a window may still take to register a
# tray item before its window counts as its ready sign.
ITEM_GRACE_S = 10
# Targets.
WAKEUPS_PER_S = 1.0
SHOWN_WITHIN_MS = 50.0
COLD_SHOWN_WITHIN_MS = 400.0
CARD_SHOWN_WITHIN_MS = 250.0
AFTER_USE_ANON_MIB = 30.0
AFTER_USE_RSS_MIB = 160.0

# The peers: the Debian packages each needs, how it is started, and whether it
# needs a system bus. Safe Eyes' launcher is its entry point without the word
# "safeeyes" in the command line (see the docstring); argv[0] is set as its
# own script sets it, since GTK names the program after it.
SAFEEYES_LAUNCHER = ("import signal, sys; sys.argv[0] = '/usr/bin/safeeyes'; "
                     "signal.signal(signal.SIGINT, signal.SIG_DFL); "
                     "from safeeyes.__main__ import main; sys.exit(main())")
PEERS = {
    "workrave": {"packages": ["workrave"], "argv": ["workrave"], "system_bus": False},
    "safeeyes": {"packages": ["safeeyes", "gir1.2-ayatanaappindicator3-0.1"],
                 "argv": ["/usr/bin/python3", "-c", SAFEEYES_LAUNCHER], "system_bus": True},
}


# -- the process tree and its figures ----------------------------------------

def children_of():
    """Maps each pid to its child pids."""
    tree = {}
    for pid, (parent, _) in processes().items():
        tree.setdefault(parent, []).append(pid)
    return tree


def process_tree(root):
    tree = children_of()
    pids, todo = [], [root]
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo.extend(tree.get(pid, []))
    return pids


def read_kb(path, keys):
    values = dict.fromkeys(keys, 0)
    try:
        with open(path) as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in values:
                    values[name] = int(rest.split()[0])
    except OSError:
        pass
    return values


def read_text(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return "?"


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except OSError:
        return 0


def threads_of(pid):
    """{tid: (name, voluntary switches so far, involuntary ones, nanoseconds on
    a CPU so far)}. A thread that ends during a period takes its counts with
    it, so the figures can only be too low by what such threads did."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        task = f"/proc/{pid}/task/{tid}"
        values = read_kb(f"{task}/status",
                         ["voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"])
        run_ns = read_text(f"{task}/schedstat").split()[0]
        threads[int(tid)] = (read_text(f"{task}/comm"), values["voluntary_ctxt_switches"],
                             values["nonvoluntary_ctxt_switches"],
                             int(run_ns) if run_ns.isdigit() else 0)
    return threads


def cpu_seconds(by_ticks, by_threads):
    """The clock ticks count every thread, those that ended during the period
    too, but a difference of whole ticks is off by up to one either way; the
    threads' own run times are exact but miss the threads that ended. The run
    times stand unless the ticks show more than a tick beyond them."""
    return by_ticks if by_ticks - by_threads > 1 / TICKS else by_threads


def snapshot(root):
    """{pid: (name, CPU ticks, threads)} for the tree under `root`."""
    return {pid: (read_text(f"/proc/{pid}/comm"), cpu_ticks(pid), threads_of(pid))
            for pid in process_tree(root)}


def idle_figures(root, seconds):
    """Watches the tree for `seconds`, then reads its memory."""
    before = snapshot(root)
    time.sleep(seconds)
    after = snapshot(root)
    per_process, per_thread = [], []
    for pid, (name, ticks, threads) in after.items():
        _, ticks_before, threads_before = before.get(pid, (name, 0, {}))
        switches = run_ns = 0
        for tid, (thread_name, voluntary, involuntary, ran) in threads.items():
            _, voluntary_before, involuntary_before, ran_before = threads_before.get(
                tid, ("", 0, 0, 0))
            waits = voluntary - voluntary_before
            preempted = involuntary - involuntary_before
            switches += waits + preempted
            run_ns += ran - ran_before
            if waits + preempted:
                per_thread.append({"process": f"{name} {pid}", "thread": f"{thread_name} {tid}",
                                   "switches_per_s": (waits + preempted) / seconds,
                                   "voluntary_per_s": waits / seconds,
                                   "involuntary_per_s": preempted / seconds})
        memory = read_kb(f"/proc/{pid}/smaps_rollup",
                         ["Rss", "Pss", "Private_Clean", "Private_Dirty", "Anonymous"])
        per_process.append({
            "name": f"{name} {pid}",
            "rss_mib": memory["Rss"] / 1024,
            "anon_mib": memory["Anonymous"] / 1024,
            "uss_mib": (memory["Private_Clean"] + memory["Private_Dirty"]) / 1024,
            "pss_mib": memory["Pss"] / 1024,
            "cpu_s": cpu_seconds((ticks - ticks_before) / TICKS, run_ns / 1e9),
            "switches_per_s": switches / seconds,
        })
    per_thread.sort(key=lambda t: -t["switches_per_s"])
    # WebKit processes of other programs share library pages with this tree
    # and so lower its PSS (and its USS): their number is printed beside it.
    others = sum(1 for pid, (_, name) in processes().items()
                 if pid not in after and name.startswith("WebKit"))
    total = {key: sum(p[key] for p in per_process)
             for key in ("rss_mib", "uss_mib", "pss_mib", "anon_mib", "cpu_s", "switches_per_s")}
    total["cpu_pct"] = 100 * total["cpu_s"] / seconds
    return {**total, "processes": per_process, "threads": per_thread, "other_webkit": others}


# -- ready signs, bus services, packages -------------------------------------

class WindowWatch:
    """Notes when the first window appears on a desktop: `xprop -spy` prints
    the root window's _NET_CLIENT_LIST each time Openbox changes it (as it
    takes a window on, just before mapping it), and a thread reads the lines
    as they come. Start it before the program."""

    def __init__(self, desk):
        self.first_at = None
        self._spy = desk.spawn(["xprop", "-root", "-spy", "_NET_CLIENT_LIST"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = self._spy.stdout.readline()  # the list as it is now: empty
        if "0x" in first:
            raise HarnessError(f"the desktop has a window before the program: {first.strip()}")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self._spy.stdout:
            if self.first_at is None and "0x" in line:
                self.first_at = time.monotonic()


def wait_until_ready(desk, proc, watch, started, items=True):
    """Waits for the program's tray item or, when it shows none, its first
    window, and returns (milliseconds since `started`, which of them). A
    program that has mapped a window gets ITEM_GRACE_S more for its item."""
    deadline = started + 60
    while True:
        if items and desk.tray.items():
            return (time.monotonic() - started) * 1000, "tray item"
        seen = watch.first_at
        if seen is not None and (not items or time.monotonic() - seen > ITEM_GRACE_S):
            return (seen - started) * 1000, "window"
        if proc.poll() is not None:
            raise HarnessError(f"the program ended at start with status {proc.returncode}")
        if time.monotonic() > deadline:
            raise HarnessError("no tray item and no window within 60 s")
        time.sleep(0.005)


def bus_services(desk):
    """The processes the desktop's buses started (D-Bus activation, such as
    dconf-service for a program that writes its GSettings), with their memory:
    started for the program but not in its tree."""
    buses = {p.pid for p in desk.processes
             if isinstance(p.args, list) and p.args and p.args[0] == "dbus-daemon"}
    found = []
    for pid, (parent, name) in processes().items():
        if parent in buses:
            memory = read_kb(f"/proc/{pid}/smaps_rollup",
                             ["Rss", "Pss", "Private_Clean", "Private_Dirty"])
            found.append({"name": f"{name} {pid}", "rss_mib": memory["Rss"] / 1024,
                          "uss_mib": (memory["Private_Clean"] + memory["Private_Dirty"]) / 1024,
                          "pss_mib": memory["Pss"] / 1024})
    return found


def installed(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                            capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.endswith(" installed")


def ensure_installed(packages):
    """Installs the Debian packages that are missing, saying so. A failed
    install is tried once more after refreshing the package lists, which a
    fresh machine may not have yet."""
    missing = [p for p in packages if not installed(p)]
    if not missing:
        return
    for package in missing:
        print(f"installing {package} (not on this machine)", flush=True)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = {**os.environ, "DEBIAN_FRONTEND": "noninteractive"}
    argv = [*sudo, "apt-get", "install", "-y", "--no-install-recommends", *missing]
    result = subprocess.run(argv, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        subprocess.run([*sudo, "apt-get", "update"], env=env, capture_output=True)
        result = subprocess.run(argv, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise HarnessError(f"{' '.join(argv)} failed: {result.stderr.strip()[-2000:]}")


# -- Calmora ------------------------------------------------------------------

def panel(program):
    return program.window(PANEL_TITLE)


def clicked_at(program):
    trays = program.ok("tray")["trays"]
    if not trays:
        raise HarnessError("the program has no tray item")
    return trays[0]["clickedAt"]


def open_and_hide(desk, program, item):
    """Opens the panel through the tray item, waits until it is on screen,
    closes it through the item again and waits until it is gone. Returns the
    program's own times from Activate to mapped and to shown (uncovered), and
    the harness's wall time from the activate request to the window viewable,
    in milliseconds."""
    previous_click = clicked_at(program)
    before = panel(program) or {"mappedAt": 0, "uncoveredAt": 0, "xid": 0}
    previous_map = before["mappedAt"]
    previous_uncovered = before["uncoveredAt"]
    xid = before["xid"]  # 0 until the panel is made and first shown
    sent = time.monotonic()
    desk.tray.request("activate", item=item, x=CLICK_AT[0], y=CLICK_AT[1])
    if xid:
        wait_for(lambda: desk.viewable(xid), interval=0, what="the panel on screen")
    else:
        # Its window is not made yet: look for it on the X server, as asking
        # the program would keep its main thread busy while it opens the panel.
        found = wait_for(lambda: desk.run(["xdotool", "search", "--onlyvisible", "--name",
                                           f"^{PANEL_TITLE}$"]).stdout.split(),
                         interval=0, what="the panel on screen")
        xid = int(found[0])
    wall_ms = (time.monotonic() - sent) * 1000
    window = wait_for(lambda: (w := panel(program)) and w["mappedAt"] > previous_map and
                      w["uncoveredAt"] > previous_uncovered and w,
                      what="the panel's map and uncover times")
    click = clicked_at(program)
    if click <= previous_click:
        raise HarnessError("the program did not record the click")
    own_ms = (window["mappedAt"] - click) / 1000
    shown_ms = (window["uncoveredAt"] - click) / 1000

    desk.tray.request("activate", item=item, x=CLICK_AT[0], y=CLICK_AT[1])
    wait_for(lambda: not desk.viewable(xid), interval=0.005, what="the panel to hide")
    wait_for(lambda: not (panel(program) or {}).get("visible"),
             what="the program to see the panel hidden")
    time.sleep(PAUSE_S)
    return own_ms, shown_ms, wall_ms


def start_calmora(desk, binary, env=None):
    """Starts the program and waits until its tray item is registered and its
    first state broadcast is made (no panel is made before its first
    opening). Returns the program, the item's name and the times to the item
    registered and to the first broadcast (ms)."""
    started = time.monotonic()
    program = Program(desk, binary, env=env)
    items = wait_for(lambda: desk.tray.items(), timeout=60, interval=0.005,
                     what="the tray item")
    registered_ms = (time.monotonic() - started) * 1000
    stats = wait_for(lambda: (s := program.ok("stats")) and s["firstBroadcast"] and s,
                     timeout=60, what="the first broadcast")
    first_ms = (stats["firstBroadcast"] / 1e6 - started) * 1000
    if panel(program) is not None:
        raise HarnessError("a panel is made at start")
    return program, items[0], registered_ms, first_ms


def webkit_children(pid):
    """The program's WebKit web and network processes."""
    return [child for child, (parent, name) in processes().items()
            if parent == pid and name.startswith("WebKit")]


def answer_a_card(desk, program):
    """Waits for the card that ONE_MINUTE_SETTINGS brings after about a
    minute, sets the interval to an hour from its page (so that no card, nor
    its prewarm, falls into the idle period) and answers it with Done."""
    wait_for(lambda: (w := program.window(CARD_TITLE)) and w["visible"] and w, timeout=120,
             interval=0.2, what="the card")
    program.eval(CARD_TITLE, "await __calmora.call('Calmora.SetIntervalMinutes', 60); "
                             "return null")
    program.eval(CARD_TITLE, "setTimeout(() => "
                             "document.querySelector('[data-slot=done]').click(), 50); return null")
    wait_for(lambda: program.window(CARD_TITLE) is None, what="Done to close the card")


def measure_calmora(desk, binary, seconds, settle, openings_before, latency_openings,
                    after_use=False):
    env = None
    if after_use:
        # A card answered and a panel opened, then past the keep period (here
        # SHORT_KEEP_MS): nothing is loaded any more.
        desk.write_settings(ONE_MINUTE_SETTINGS)
        # No idle time read (see measure_cards): the card must not wait for
        # a pointer that nobody moves.
        env = {"CALMORA_TEST_PANEL_KEEP_MS": str(SHORT_KEEP_MS),
               "WAYLAND_DISPLAY": "wayland-measure"}
    program, item, registered_ms, first_ms = start_calmora(desk, binary, env)
    for _ in range(openings_before):
        open_and_hide(desk, program, item)
    if after_use:
        answer_a_card(desk, program)
        open_and_hide(desk, program, item)
        wait_for(lambda: panel(program) is None, what="the keep period to close the panel")
        wait_for(lambda: not webkit_children(program.pid), what="the web engine to go")
    time.sleep(settle)  # let start-up (and the openings') work settle
    figures = idle_figures(program.pid, seconds)
    figures["services"] = bus_services(desk)
    figures["ready_ms"], figures["ready_how"] = registered_ms, "tray item"
    figures["first_broadcast_ms"] = first_ms
    figures["latency"] = [open_and_hide(desk, program, item) for _ in range(latency_openings)]
    program.stop()
    if program.proc.returncode != 0:
        raise HarnessError(f"the program ended with status {program.proc.returncode}: "
                           f"{program.stderr().strip()}")
    return figures


def measure_cold_panel(binary, count, compositing):
    """Times `count` cold openings of the panel (no panel, no web engine: each
    after the keep period, shortened to SHORT_KEEP_MS, has closed the
    previous one and the web and network processes have ended). Returns the
    open_and_hide triples."""
    with Desktop() as desk:
        if compositing:
            desk.extra_env["WEBKIT_DISABLE_COMPOSITING_MODE"] = None
        program, item, _, _ = start_calmora(
            desk, binary, {"CALMORA_TEST_PANEL_KEEP_MS": str(SHORT_KEEP_MS)})
        samples = []
        for _ in range(count):
            wait_for(lambda: panel(program) is None and not webkit_children(program.pid),
                     what="no panel and no web process")
            time.sleep(PAUSE_S)
            samples.append(open_and_hide(desk, program, item))
        program.stop()
        return samples


def sent_line(desk, offset):
    """Waits for the next "notification sent" line of the event log after byte
    `offset`. Returns the offset after it and the line's time, CLOCK_MONOTONIC
    seconds, taken from the file's modification time; None for the time when
    another line followed it before the look (the time is then that line's)."""
    path = desk.log_path
    deadline = time.monotonic() + 30
    while True:
        try:
            status = os.stat(path)
        except FileNotFoundError:
            status = None
        # The distance between the two clocks, read together with the stat.
        realtime_minus_monotonic = (time.clock_gettime_ns(time.CLOCK_REALTIME) -
                                    time.clock_gettime_ns(time.CLOCK_MONOTONIC))
        if status is not None and status.st_size > offset:
            with open(path, "rb") as f:
                f.seek(offset)
                text = f.read(status.st_size - offset)
            position = offset
            for line in text.splitlines(keepends=True):
                if not line.endswith(b"\n"):
                    break  # cut by the look: read again
                position += len(line)
                if SENT.encode() in line:
                    at = None
                    if position == status.st_size:
                        at = (status.st_mtime_ns - realtime_minus_monotonic) / 1e9
                    return position, at
            offset = position
        if time.monotonic() > deadline:
            raise HarnessError("no card within 30 s")
        time.sleep(0.001)


def measure_cards(binary, count, compositing):
    """Times `count` cards on a desktop of their own (see the docstring).
    Returns the milliseconds from each sent line to its card mapped, and the
    number of cards whose line could not be timed."""
    with Desktop() as desk:
        if compositing:
            desk.extra_env["WEBKIT_DISABLE_COMPOSITING_MODE"] = None
        desk.write_settings(ONE_MINUTE_SETTINGS)
        # Told it runs in a Wayland session, the program reads no idle time
        # (as tests/e2e/week.py does): nobody moves the pointer here, and on
        # this clock a card due after 10 s of no input would wait for it.
        program = Program(desk, binary, env={"CALMORA_TEST_TIME_SCALE": str(CARD_TIME_SCALE),
                                             "WAYLAND_DISPLAY": "wayland-measure"})
        samples, untimed, offset = [], 0, 0
        for _ in range(count):
            offset, logged = sent_line(desk, offset)
            card = wait_for(lambda: (w := program.window(CARD_TITLE)) and w["visible"] and
                            w["mappedAt"] and w["uncoveredAt"] and w, what="the card on screen")
            if logged is None:
                untimed += 1
            else:
                samples.append(((card["mappedAt"] / 1e6 - logged) * 1000,
                                (card["uncoveredAt"] / 1e6 - logged) * 1000))
            program.eval(CARD_TITLE, "document.querySelector('[data-slot=done]').click(); "
                                     "return null")
            wait_for(lambda: program.window(CARD_TITLE) is None, what="Done to close the card")
        program.stop()
        if program.proc.returncode != 0:
            raise HarnessError(f"the program ended with status {program.proc.returncode}: "
                               f"{program.stderr().strip()}")
        return samples, untimed


# -- the floor ----------------------------------------------------------------

def measure_floor(desk, seconds, settle):
    binary = os.path.join(desk.tmp, "floor")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"],
                           capture_output=True, text=True, check=True).stdout.split()
    subprocess.run(["cc", "-O2", os.path.join(HERE, "floor.c"), "-o", binary, *flags], check=True)
    watch = WindowWatch(desk)
    started = time.monotonic()
    proc = desk.spawn([binary], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ready_ms, how = wait_until_ready(desk, proc, watch, started, items=False)
    wait_for(lambda: any(read_text(f"/proc/{pid}/comm").startswith("WebKitWebProces")
                         for pid in process_tree(proc.pid)),
             what="the floor's web process")
    time.sleep(settle)
    figures = idle_figures(proc.pid, seconds)
    figures["services"] = bus_services(desk)
    figures["ready_ms"], figures["ready_how"] = ready_ms, how
    figures["first_broadcast_ms"] = None
    proc.terminate()
    proc.wait(timeout=30)
    return figures


# -- the peers ----------------------------------------------------------------

def measure_peer(desk, name, seconds, settle):
    peer = PEERS[name]
    if peer["system_bus"]:
        desk.start_system_bus()
    watch = WindowWatch(desk)
    output_path = os.path.join(desk.tmp, f"{name}-output.txt")
    with open(output_path, "w+b") as output:
        started = time.monotonic()
        proc = desk.spawn(peer["argv"], stdout=output, stderr=output)

        def output_text():
            output.flush()
            with open(output_path, encoding="utf-8", errors="replace") as f:
                return f.read().strip()[-2000:]

        try:
            ready_ms, how = wait_until_ready(desk, proc, watch, started)
            time.sleep(settle)
            if proc.poll() is not None:
                raise HarnessError(f"it ended with status {proc.returncode}")
            figures = idle_figures(proc.pid, seconds)
            figures["services"] = bus_services(desk)
        except HarnessError as e:
            raise HarnessError(f"{name}: {e}; its output: {output_text()}") from None
        figures["ready_ms"], figures["ready_how"] = ready_ms, how
        figures["first_broadcast_ms"] = None
        proc.terminate()
        proc.wait(timeout=30)
    return figures


# -- report -------------------------------------------------------------------

def ms(value):
    return f"{value:.0f} ms" if value is not None else "-"


def ratio(value, base):
    """value / base as text, and whether it is at most 1."""
    if base == 0:
        return ("n/a (both 0)" if value == 0 else "n/a (0 for the other)"), value == 0
    return f"{value / base:.2f}x", value <= base


def spread(values):
    """The spread of a series: its interquartile range (and min and max)."""
    if len(values) < 2:
        return 0.0
    q = statistics.quantiles(values, n=4)
    return q[2] - q[0]


def series(values):
    return (f"median {statistics.median(values):.1f} ms, IQR {spread(values):.1f} ms, "
            f"min {min(values):.1f}, max {max(values):.1f} ms; each: " +
            " ".join(f"{v:.1f}" for v in values))


def report(results, seconds, settle):
    print(f"idle period {seconds} s, after {settle} s of settling; memory at its end")
    print()
    print("start-up and surroundings")
    print(f"{'case':<17} {'ready':>9} {'ready at':<10} {'first broadcast':>15} "
          f"{'other WebKit':>12}  bus services (MiB RSS/USS/PSS, not in the figures)")
    for case, r in results.items():
        services = ", ".join(f"{s['name']} {s['rss_mib']:.1f}/{s['uss_mib']:.1f}/"
                             f"{s['pss_mib']:.1f}" for s in r["services"]) or "none"
        print(f"{case:<17} {ms(r['ready_ms']):>9} {r['ready_how']:<10} "
              f"{ms(r['first_broadcast_ms']):>15} {r['other_webkit']:>12}  {services}")

    print()
    print("per process")
    print(f"{'case':<17} {'process':<24} {'RSS MiB':>8} {'USS MiB':>8} {'PSS MiB':>8} "
          f"{'anon MiB':>8} {'CPU s':>7} {'wake-ups/s':>10}")
    for case, r in results.items():
        for p in r["processes"]:
            print(f"{case:<17} {p['name']:<24} {p['rss_mib']:>8.1f} {p['uss_mib']:>8.1f} "
                  f"{p['pss_mib']:>8.1f} {p['anon_mib']:>8.1f} {p['cpu_s']:>7.3f} "
                  f"{p['switches_per_s']:>10.2f}")

    print()
    print("per thread (every thread that switched during the idle period)")
    print(f"{'case':<17} {'process':<24} {'thread':<24} {'wake-ups/s':>10} "
          f"{'voluntary':>9} {'involuntary':>11}")
    for case, r in results.items():
        if not r["threads"]:
            print(f"{case:<17} {'(none)':<24}")
        for t in r["threads"]:
            print(f"{case:<17} {t['process']:<24} {t['thread']:<24} "
                  f"{t['switches_per_s']:>10.2f} {t['voluntary_per_s']:>9.2f} "
                  f"{t['involuntary_per_s']:>11.2f}")

    latency = next((r["latency"] for r in results.values() if r.get("latency")), [])
    if latency:
        print()
        print(f"warm panel: Activate -> panel on screen, {len(latency)} openings within the keep "
              f"period (each followed by a hide and {PAUSE_S:.1f} s)")
        print("  program, mapped (mappedAt - clickedAt):    " + series([o for o, _, _ in latency]))
        print("  program, shown (uncoveredAt - clickedAt):  " + series([s for _, s, _ in latency]))
        print("  harness (request -> viewable):             " + series([w for _, _, w in latency]))
    cold = next((r["cold"] for r in results.values() if r.get("cold")), [])
    if cold:
        print()
        print(f"cold panel: Activate -> panel on screen, {len(cold)} openings, each with no panel "
              f"and no web engine (after a keep period of {SHORT_KEEP_MS} ms)")
        print("  program, mapped (mappedAt - clickedAt):    " + series([o for o, _, _ in cold]))
        print("  program, shown (uncoveredAt - clickedAt):  " + series([s for _, s, _ in cold]))
        print("  harness (request -> viewable):             " + series([w for _, _, w in cold]))
    cards = next((r["cards"] for r in results.values() if r.get("cards")), None)
    if cards:
        samples, untimed = cards
        print()
        print(f"card due -> shown: event log's \"notification sent\" line (file time; written "
              f"as the card falls due) -> card mapped and uncovered, {len(samples)} cards "
              f"(clock {CARD_TIME_SCALE}x)" +
              (f", {untimed} more not timed (another line followed first)" if untimed else ""))
        if samples:
            print("  mapped:    " + series([m for m, _ in samples]))
            print("  shown:     " + series([u for _, u in samples]))

    print()
    print("summary")
    print(f"{'case':<17} {'ready ms':>8} {'ready at':<10} {'RSS MiB':>8} {'USS MiB':>8} "
          f"{'PSS MiB':>8} {'anon MiB':>8} {'CPU s':>7} {'CPU %':>6} {'wake-ups/s':>10}")
    for case, r in results.items():
        ready = f"{r['ready_ms']:.0f}" if r["ready_ms"] is not None else "-"
        print(f"{case:<17} {ready:>8} {r['ready_how']:<10} {r['rss_mib']:>8.1f} "
              f"{r['uss_mib']:>8.1f} {r['pss_mib']:>8.1f} {r['anon_mib']:>8.1f} "
              f"{r['cpu_s']:>7.3f} {r['cpu_pct']:>6.3f} {r['switches_per_s']:>10.2f}")

    print()
    floor = results.get("floor")
    workrave = results.get("workrave")
    for case, r in results.items():
        if not case.startswith("calmora"):
            continue
        verdict = []
        if floor:
            for key, label in (("pss_mib", "PSS"), ("uss_mib", "USS")):
                text, met = ratio(r[key], floor[key])
                verdict.append(f"{label} {r[key]:.1f} MiB = {text} the floor's "
                               f"{floor[key]:.1f} MiB: {'met' if met else 'MISSED'}")
        if workrave:
            text, met = ratio(r["cpu_s"], workrave["cpu_s"])
            verdict.append(f"idle CPU {r['cpu_s']:.3f} s = {text} Workrave's "
                           f"{workrave['cpu_s']:.3f} s: {'met' if met else 'MISSED'}")
            text, met = ratio(r["switches_per_s"], workrave["switches_per_s"])
            verdict.append(f"wake-ups {r['switches_per_s']:.2f}/s = {text} Workrave's "
                           f"{workrave['switches_per_s']:.2f}/s: {'met' if met else 'MISSED'}")
        below = r["switches_per_s"] < WAKEUPS_PER_S
        verdict.append(f"wake-ups {r['switches_per_s']:.2f}/s {'<' if below else '>='} "
                       f"{WAKEUPS_PER_S:.0f}/s: {'met' if below else 'MISSED'}")
        if r.get("latency"):
            median = statistics.median(s for _, s, _ in r["latency"])
            within = median <= SHOWN_WITHIN_MS
            verdict.append(f"panel shown {median:.1f} ms after Activate (median) "
                           f"{'<=' if within else '>'} {SHOWN_WITHIN_MS:.0f} ms: "
                           f"{'met' if within else 'MISSED'}")
        print(f"{case}:")
        for line in verdict:
            print(f"  {line}")

    print()
    print("targets (reported, never failed on)")

    def target(label, value, limit, unit, against=""):
        if value is None or limit is None:
            print(f"  {label}: not measured")
            return
        met = value <= limit
        print(f"  {label}: {value:.1f} {unit} {'<=' if met else '>'} {limit:.1f} {unit}{against}: "
              f"{'met' if met else 'MISSED'}")

    after = results.get("calmora after use")
    before = results.get("calmora")
    safeeyes = results.get("safeeyes")
    if after:
        target("idle after use, private anonymous", after["anon_mib"], AFTER_USE_ANON_MIB, "MiB")
        target("idle after use, RSS", after["rss_mib"], AFTER_USE_RSS_MIB, "MiB")
        target("idle after use, PSS", after["pss_mib"], safeeyes and safeeyes["pss_mib"], "MiB",
               " (Safe Eyes's)")
    if before:
        target("before first use, PSS", before["pss_mib"], workrave and workrave["pss_mib"], "MiB",
               " (Workrave's)")
    if latency:
        target("warm panel shown (median)", statistics.median(s for _, s, _ in latency),
               SHOWN_WITHIN_MS, "ms")
    if cold:
        target("cold panel shown (median)", statistics.median(s for _, s, _ in cold),
               COLD_SHOWN_WITHIN_MS, "ms")
    if cards and cards[0]:
        target("card due -> shown (median)", statistics.median(u for _, u in cards[0]),
               CARD_SHOWN_WITHIN_MS, "ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--seconds", type=int, default=60, help="length of the idle period")
    parser.add_argument("--settle", type=int, default=5,
                        help="seconds between start-up (or the openings) and the idle period")
    parser.add_argument("--cards", type=int, default=CARDS,
                        help="cards to time in the first Calmora case (0: none)")
    parser.add_argument("--cases", nargs="+", default=CASES, choices=CASES)
    parser.add_argument("--compositing", action="store_true",
                        help="leave WebKit's compositing mode on (off by default under Xvfb)")
    args = parser.parse_args()
    binary = os.path.join(args.build, "calmora-test")
    if any(case.startswith("calmora") for case in args.cases) and not os.access(binary, os.X_OK):
        sys.exit(f"{binary} is missing: build the project first (make build)")
    for case in args.cases:
        if case in PEERS:
            ensure_installed(PEERS[case]["packages"])
            if not shutil.which(PEERS[case]["argv"][0]):
                sys.exit(f"{PEERS[case]['argv'][0]} is missing after installing {case}")

    results = {}
    latency_done = False
    for case in args.cases:
        print(f"measuring {case} ({args.seconds} s idle)...", file=sys.stderr, flush=True)
        with Desktop() as desk:
            if args.compositing:
                desk.extra_env["WEBKIT_DISABLE_COMPOSITING_MODE"] = None
            if case == "floor":
                results[case] = measure_floor(desk, args.seconds, args.settle)
            elif case in PEERS:
                results[case] = measure_peer(desk, case, args.seconds, args.settle)
            else:
                before = OPENINGS_BEFORE_IDLE if case == "calmora keep" else 0
                # The latency openings follow the idle period of the case
                # within the keep period (warm), so they never touch its
                # figures.
                latency = OPENINGS if case == "calmora keep" else 0
                results[case] = measure_calmora(desk, binary, args.seconds, args.settle,
                                                before, latency,
                                                after_use=case == "calmora after use")
        if case.startswith("calmora") and not latency_done:
            if args.cards > 0:
                print(f"timing {args.cards} cards...", file=sys.stderr, flush=True)
                results[case]["cards"] = measure_cards(binary, args.cards, args.compositing)
            print(f"timing {COLD_OPENINGS} cold panel openings...", file=sys.stderr, flush=True)
            results[case]["cold"] = measure_cold_panel(binary, COLD_OPENINGS, args.compositing)
        latency_done = latency_done or case.startswith("calmora")
    report(results, args.seconds, args.settle)


if __name__ == "__main__":
    main()
