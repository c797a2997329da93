#!/usr/bin/env python3
"""Start-up time, memory and idle cost of Calmora against a bare floor.

    tools/measure/measure.py [--build build] [--seconds 60]

Runs on a private Xvfb/Openbox desktop (tests/e2e/desktop.py) and prints, for
each case, the time from start to the first broadcast, the RSS and PSS of the
whole process tree (the program and its WebKit processes, from
/proc/<pid>/smaps_rollup) after the idle period, the CPU time the tree used
during it, and its context switches per second (voluntary and involuntary,
summed over every thread of every process of the tree).

Cases:
  calmora         the program as it is now: no window open while idle
  calmora+panel   the same with the popup page loaded in a hidden panel, as
                  the menu-bar popup will keep it
  floor           a bare GTK program with two related WebKitGTK views (floor.c)

Uses build/calmora-test, which differs from build/calmora only by the
harness's control channel (needed to read the first broadcast's time and to
open the panel). Not part of `make test`.
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop import Desktop, Program, processes, wait_for  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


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


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except OSError:
        return 0


def context_switches(pid):
    """Per thread: a thread that ends during the period takes its count with
    it, so the figure can only be too low by what such threads did."""
    counts = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return counts
    for tid in tids:
        values = read_kb(f"/proc/{pid}/task/{tid}/status",
                         ["voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"])
        counts[int(tid)] = sum(values.values())
    return counts


def snapshot(root):
    pids = process_tree(root)
    return {pid: (cpu_ticks(pid), context_switches(pid)) for pid in pids}


def switches_between(before, after):
    total = 0
    for pid, (_, threads) in after.items():
        earlier = before.get(pid, (0, {}))[1]
        total += sum(count - earlier.get(tid, 0) for tid, count in threads.items())
    return total


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def names(pids):
    return [name_of(pid) for pid in pids]


def idle_figures(root, seconds):
    before = snapshot(root)
    time.sleep(seconds)
    after = snapshot(root)
    cpu = sum(t for pid, (t, _) in after.items()) - sum(
        before.get(pid, (0, {}))[0] for pid in after)
    switches = switches_between(before, after)
    per_process = {f"{name_of(pid)}": switches_between({pid: before.get(pid, (0, {}))},
                                                       {pid: after[pid]}) / seconds
                   for pid in after}
    memory = {"Rss": 0, "Pss": 0}
    pss_by_process = {}
    for pid in after:
        values = read_kb(f"/proc/{pid}/smaps_rollup", ["Rss", "Pss"])
        for key in memory:
            memory[key] += values[key]
        pss_by_process[name_of(pid)] = values["Pss"] / 1024
    return {
        "processes": names(after),
        "rss_mib": memory["Rss"] / 1024,
        "pss_mib": memory["Pss"] / 1024,
        "cpu_s": cpu / TICKS,
        "cpu_pct": 100 * cpu / TICKS / seconds,
        "switches_per_s": switches / seconds,
        "switches_by_process": per_process,
        "pss_by_process": pss_by_process,
    }


def measure_calmora(desk, binary, seconds, settle, panel):
    started = time.monotonic()
    program = Program(desk, binary)
    stats = wait_for(lambda: (s := program.ok("stats")) and s["firstBroadcast"] and s,
                     timeout=60, what="the first broadcast")
    first_ms = (stats["firstBroadcast"] / 1e6 - started) * 1000
    if panel:
        program.open(title="Calmora", page="/", width=340, height=623, minWidth=340,
                     maxWidth=340, fitContent=True, hidden=True, frameless=True,
                     transparent=True, alwaysOnTop=True, panel=True)
        wait_for(lambda: program.ok("eval", title="Calmora",
                                    script="return document.readyState")["value"] == "complete",
                 what="the panel's page")
    time.sleep(settle)  # let start-up work settle
    figures = idle_figures(program.pid, seconds)
    figures["first_broadcast_ms"] = first_ms
    program.stop()
    return figures


def measure_floor(desk, seconds, settle):
    binary = os.path.join(desk.tmp, "floor")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"],
                           capture_output=True, text=True, check=True).stdout.split()
    subprocess.run(["cc", "-O2", os.path.join(HERE, "floor.c"), "-o", binary, *flags], check=True)
    proc = desk.spawn([binary], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: any(n.startswith("WebKitWebProces") for n in names(process_tree(proc.pid))),
             what="the floor's web process")
    time.sleep(settle)
    figures = idle_figures(proc.pid, seconds)
    figures["first_broadcast_ms"] = None
    proc.terminate()
    proc.wait(timeout=30)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--seconds", type=int, default=60, help="length of the idle period")
    parser.add_argument("--settle", type=int, default=5,
                        help="seconds between start-up and the idle period")
    parser.add_argument("--cases", nargs="+", default=["calmora", "calmora+panel", "floor"],
                        choices=["calmora", "calmora+panel", "floor"])
    parser.add_argument("--compositing", action="store_true",
                        help="leave WebKit's compositing mode on (off by default under Xvfb)")
    args = parser.parse_args()
    binary = os.path.join(args.build, "calmora-test")
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary} is missing: build the project first (make build)")

    results = {}
    for case in args.cases:
        with Desktop() as desk:
            if args.compositing:
                desk.extra_env["WEBKIT_DISABLE_COMPOSITING_MODE"] = None
            print(f"measuring {case} ({args.seconds} s idle)...", file=sys.stderr, flush=True)
            if case == "floor":
                results[case] = measure_floor(desk, args.seconds, args.settle)
            else:
                results[case] = measure_calmora(desk, binary, args.seconds, args.settle,
                                                case.endswith("panel"))

    print(f"{'case':<15} {'first broadcast':>15} {'RSS MiB':>8} {'PSS MiB':>8} "
          f"{'CPU s':>6} {'CPU %':>6} {'switches/s':>10}  processes")
    for case, r in results.items():
        first = f"{r['first_broadcast_ms']:.0f} ms" if r["first_broadcast_ms"] is not None else "-"
        print(f"{case:<15} {first:>15} {r['rss_mib']:>8.1f} {r['pss_mib']:>8.1f} "
              f"{r['cpu_s']:>6.2f} {r['cpu_pct']:>6.2f} {r['switches_per_s']:>10.2f}  "
              + ", ".join(f"{name} ({r['pss_by_process'][name]:.1f} MiB, {rate:.2f}/s)"
                          for name, rate in r["switches_by_process"].items()))
    if "floor" not in results:
        return
    floor = results["floor"]["pss_mib"]
    for case in [c for c in results if c != "floor"]:
        r = results[case]
        verdict = [
            f"PSS {'<=' if r['pss_mib'] <= floor else '>'} floor",
            f"CPU {'<' if r['cpu_pct'] < 0.3 else '>='} 0.3 %",
            f"switches {'<' if r['switches_per_s'] < 1 else '>='} 1/s",
        ]
        print(f"{case}: " + "; ".join(verdict))


if __name__ == "__main__":
    main()
