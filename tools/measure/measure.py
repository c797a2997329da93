#!/usr/bin/env python3
"""Start-up time, memory, idle cost and panel latency of Calmora against a bare floor.

    tools/measure/measure.py [--build build] [--seconds 60] [--settle 5]
                             [--cases calmora "calmora+10 opens" floor] [--compositing]

Each case runs on a desktop of its own (tests/e2e/desktop.py: a private Xvfb
display of the same size with Openbox, a private session bus, a temporary HOME
and the harness's tray host, tray_host.py), one case after another. For each
case it prints:

  - time to ready: from start to the tray item registered with the tray host
    (seen by polling the host every 5 ms) and to the first state broadcast
    (the program's own time of it);
  - RSS, USS (Private_Clean + Private_Dirty) and PSS of the whole process tree
    (the program and its WebKit processes, from /proc/<pid>/smaps_rollup) at
    the end of the idle period, in total and per process, with the number of
    other programs' WebKit processes running then (they share library pages
    with the tree and so lower its PSS and USS);
  - the CPU time the tree used during the idle period, and its context
    switches per second ("wake-ups": voluntary and involuntary, summed over
    every thread of every process of the tree), in total, per process and per
    thread (the threads that switched at all, voluntary and involuntary apart).

Cases:
  calmora           started, tray item registered, panel loaded hidden; idle
  calmora+10 opens  the same after opening and closing the panel ten times
                    through the tray item; idle
  floor             a bare GTK program with two related WebKitGTK views (floor.c)

After the idle period of the first Calmora case, the panel is opened 20 times
through the tray item (the tray host calls the item's Activate), each opening
followed by a hide, and the script prints the median and the maximum of the
time from Activate to the panel mapped, twice: the program's own figure
(the window's mappedAt minus the item's clickedAt, both CLOCK_MONOTONIC), and
the harness's wall time from sending the activate request to xwininfo seeing
the window viewable (less precise: it includes the D-Bus round trip and
polling xwininfo, a few milliseconds per look; for the very first opening,
before the panel's window exists, `xdotool search --onlyvisible` looks for it).

Then the verdicts: PSS at or below the floor's, fewer than one wake-up per
second once settled, and the panel mapped within 50 ms of Activate (median of
the program's own figure).

Uses build/calmora-test, which differs from build/calmora only by the
harness's control channel (needed to read the first broadcast's time, the
window's map time and the item's click time). Not part of `make test`.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop import (SCREEN_WIDTH, Desktop, HarnessError, Program,  # noqa: E402
                     processes, wait_for)

TICKS = os.sysconf("SC_CLK_TCK")
CASES = ["calmora", "calmora+10 opens", "floor"]
PANEL_TITLE = "Calmora"
# Where the tray host says the click was: near the top right corner, where a
# panel's tray usually sits.
CLICK_AT = (SCREEN_WIDTH - 40, 12)
OPENINGS = 20
OPENINGS_BEFORE_IDLE = 10
# Between a hide and the next opening: longer than the program's guard against
# a click that follows a blur (400 ms), so that no click is ever swallowed,
# and long enough for the hide's own work to be over.
PAUSE_S = 0.5
# Targets.
WAKEUPS_PER_S = 1.0
MAPPED_WITHIN_MS = 50.0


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
    """{tid: (name, voluntary switches so far, involuntary ones)}. A thread
    that ends during a period takes its counts with it, so the figures can
    only be too low by what such threads did."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        task = f"/proc/{pid}/task/{tid}"
        values = read_kb(f"{task}/status",
                         ["voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"])
        threads[int(tid)] = (read_text(f"{task}/comm"), values["voluntary_ctxt_switches"],
                             values["nonvoluntary_ctxt_switches"])
    return threads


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
        switches = 0
        for tid, (thread_name, voluntary, involuntary) in threads.items():
            _, voluntary_before, involuntary_before = threads_before.get(tid, ("", 0, 0))
            waits = voluntary - voluntary_before
            preempted = involuntary - involuntary_before
            switches += waits + preempted
            if waits + preempted:
                per_thread.append({"process": f"{name} {pid}", "thread": f"{thread_name} {tid}",
                                   "switches_per_s": (waits + preempted) / seconds,
                                   "voluntary_per_s": waits / seconds,
                                   "involuntary_per_s": preempted / seconds})
        memory = read_kb(f"/proc/{pid}/smaps_rollup",
                         ["Rss", "Pss", "Private_Clean", "Private_Dirty"])
        per_process.append({
            "name": f"{name} {pid}",
            "rss_mib": memory["Rss"] / 1024,
            "uss_mib": (memory["Private_Clean"] + memory["Private_Dirty"]) / 1024,
            "pss_mib": memory["Pss"] / 1024,
            "cpu_s": (ticks - ticks_before) / TICKS,
            "switches_per_s": switches / seconds,
        })
    per_thread.sort(key=lambda t: -t["switches_per_s"])
    # WebKit processes of other programs share library pages with this tree
    # and so lower its PSS (and its USS): their number is printed beside it.
    others = sum(1 for pid, (_, name) in processes().items()
                 if pid not in after and name.startswith("WebKit"))
    total = {key: sum(p[key] for p in per_process)
             for key in ("rss_mib", "uss_mib", "pss_mib", "cpu_s", "switches_per_s")}
    total["cpu_pct"] = 100 * total["cpu_s"] / seconds
    return {**total, "processes": per_process, "threads": per_thread, "other_webkit": others}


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
    program's own time from Activate to mapped and the harness's wall time
    from the activate request to the window viewable, in milliseconds."""
    previous_click = clicked_at(program)
    previous_map = panel(program)["mappedAt"]
    xid = panel(program)["xid"]  # 0 until the panel is first shown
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
    window = wait_for(lambda: (w := panel(program))["mappedAt"] > previous_map and w,
                      what="the panel's map time")
    click = clicked_at(program)
    if click <= previous_click:
        raise HarnessError("the program did not record the click")
    own_ms = (window["mappedAt"] - click) / 1000

    desk.tray.request("activate", item=item, x=CLICK_AT[0], y=CLICK_AT[1])
    wait_for(lambda: not desk.viewable(xid), interval=0.005, what="the panel to hide")
    wait_for(lambda: not panel(program)["visible"], what="the program to see the panel hidden")
    time.sleep(PAUSE_S)
    return own_ms, wall_ms


def start_calmora(desk, binary):
    """Starts the program and waits until its tray item is registered and its
    hidden panel has its page loaded. Returns the program, the item's name and
    the times to the item registered and to the first broadcast (ms)."""
    started = time.monotonic()
    program = Program(desk, binary)
    items = wait_for(lambda: desk.tray.items(), timeout=60, interval=0.005,
                     what="the tray item")
    registered_ms = (time.monotonic() - started) * 1000
    stats = wait_for(lambda: (s := program.ok("stats")) and s["firstBroadcast"] and s,
                     timeout=60, what="the first broadcast")
    first_ms = (stats["firstBroadcast"] / 1e6 - started) * 1000
    wait_for(lambda: panel(program), what="the hidden panel")
    wait_for(lambda: program.eval(PANEL_TITLE, "return document.readyState") == "complete",
             what="the panel's page")
    if panel(program)["visible"]:
        raise HarnessError("the panel is shown at start")
    return program, items[0], registered_ms, first_ms


def measure_calmora(desk, binary, seconds, settle, openings_before, latency_openings):
    program, item, registered_ms, first_ms = start_calmora(desk, binary)
    for _ in range(openings_before):
        open_and_hide(desk, program, item)
    time.sleep(settle)  # let start-up (and the openings') work settle
    figures = idle_figures(program.pid, seconds)
    figures["registered_ms"] = registered_ms
    figures["first_broadcast_ms"] = first_ms
    figures["latency"] = [open_and_hide(desk, program, item) for _ in range(latency_openings)]
    program.stop()
    if program.proc.returncode != 0:
        raise HarnessError(f"the program ended with status {program.proc.returncode}: "
                           f"{program.stderr().strip()}")
    return figures


# -- the floor ----------------------------------------------------------------

def measure_floor(desk, seconds, settle):
    binary = os.path.join(desk.tmp, "floor")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"],
                           capture_output=True, text=True, check=True).stdout.split()
    subprocess.run(["cc", "-O2", os.path.join(HERE, "floor.c"), "-o", binary, *flags], check=True)
    proc = desk.spawn([binary], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: any(read_text(f"/proc/{pid}/comm").startswith("WebKitWebProces")
                         for pid in process_tree(proc.pid)),
             what="the floor's web process")
    time.sleep(settle)
    figures = idle_figures(proc.pid, seconds)
    figures["registered_ms"] = figures["first_broadcast_ms"] = None
    figures["latency"] = []
    proc.terminate()
    proc.wait(timeout=30)
    return figures


# -- report -------------------------------------------------------------------

def ms(value):
    return f"{value:.0f} ms" if value is not None else "-"


def report(results, seconds, settle):
    print(f"idle period {seconds} s, after {settle} s of settling; memory at its end")
    print(f"{'case':<17} {'item registered':>15} {'first broadcast':>15} {'RSS MiB':>8} "
          f"{'USS MiB':>8} {'PSS MiB':>8} {'CPU s':>6} {'CPU %':>6} {'wake-ups/s':>10} "
          f"{'other WebKit':>12}")
    for case, r in results.items():
        print(f"{case:<17} {ms(r['registered_ms']):>15} {ms(r['first_broadcast_ms']):>15} "
              f"{r['rss_mib']:>8.1f} {r['uss_mib']:>8.1f} {r['pss_mib']:>8.1f} "
              f"{r['cpu_s']:>6.2f} {r['cpu_pct']:>6.2f} {r['switches_per_s']:>10.2f} "
              f"{r['other_webkit']:>12}")

    print()
    print("per process")
    print(f"{'case':<17} {'process':<24} {'RSS MiB':>8} {'USS MiB':>8} {'PSS MiB':>8} "
          f"{'CPU s':>6} {'wake-ups/s':>10}")
    for case, r in results.items():
        for p in r["processes"]:
            print(f"{case:<17} {p['name']:<24} {p['rss_mib']:>8.1f} {p['uss_mib']:>8.1f} "
                  f"{p['pss_mib']:>8.1f} {p['cpu_s']:>6.2f} {p['switches_per_s']:>10.2f}")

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

    latency = next((r["latency"] for r in results.values() if r["latency"]), [])
    if latency:
        own = [o for o, _ in latency]
        wall = [w for _, w in latency]
        print()
        print(f"Activate -> panel mapped, {len(latency)} openings "
              f"(each followed by a hide and {PAUSE_S:.1f} s)")
        print(f"  program (mappedAt - clickedAt): median {statistics.median(own):.1f} ms, "
              f"max {max(own):.1f} ms; each: " + " ".join(f"{v:.1f}" for v in own))
        print(f"  harness (request -> viewable):  median {statistics.median(wall):.1f} ms, "
              f"max {max(wall):.1f} ms; each: " + " ".join(f"{v:.1f}" for v in wall))

    print()
    floor = results.get("floor")
    for case, r in results.items():
        if case == "floor":
            continue
        verdict = []
        if floor:
            verdict.append(f"PSS {r['pss_mib']:.1f} MiB "
                           f"{'<=' if r['pss_mib'] <= floor['pss_mib'] else '>'} "
                           f"floor {floor['pss_mib']:.1f} MiB: "
                           f"{'met' if r['pss_mib'] <= floor['pss_mib'] else 'MISSED'}")
        below = r["switches_per_s"] < WAKEUPS_PER_S
        verdict.append(f"wake-ups {r['switches_per_s']:.2f}/s {'<' if below else '>='} "
                       f"{WAKEUPS_PER_S:.0f}/s: {'met' if below else 'MISSED'}")
        if r["latency"]:
            median = statistics.median(o for o, _ in r["latency"])
            within = median <= MAPPED_WITHIN_MS
            verdict.append(f"panel mapped {median:.1f} ms after Activate (median) "
                           f"{'<=' if within else '>'} {MAPPED_WITHIN_MS:.0f} ms: "
                           f"{'met' if within else 'MISSED'}")
        print(f"{case}: " + "; ".join(verdict))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--seconds", type=int, default=60, help="length of the idle period")
    parser.add_argument("--settle", type=int, default=5,
                        help="seconds between start-up (or the openings) and the idle period")
    parser.add_argument("--cases", nargs="+", default=CASES, choices=CASES)
    parser.add_argument("--compositing", action="store_true",
                        help="leave WebKit's compositing mode on (off by default under Xvfb)")
    args = parser.parse_args()
    binary = os.path.join(args.build, "calmora-test")
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary} is missing: build the project first (make build)")

    results = {}
    latency_done = False
    for case in args.cases:
        with Desktop() as desk:
            if args.compositing:
                desk.extra_env["WEBKIT_DISABLE_COMPOSITING_MODE"] = None
            print(f"measuring {case} ({args.seconds} s idle)...", file=sys.stderr, flush=True)
            if case == "floor":
                results[case] = measure_floor(desk, args.seconds, args.settle)
            else:
                before = OPENINGS_BEFORE_IDLE if case == "calmora+10 opens" else 0
                # The latency openings follow the idle period of the first
                # Calmora case, so they never touch its figures.
                latency = 0 if latency_done else OPENINGS
                latency_done = True
                results[case] = measure_calmora(desk, binary, args.seconds, args.settle,
                                                before, latency)
    report(results, args.seconds, args.settle)


if __name__ == "__main__":
    main()
