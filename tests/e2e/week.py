#!/usr/bin/env python3
"""A week of reminders on a leak-checked build: card after card, each shown
on screen, answered by a real click on Done or Skip and closed, while the
program's memory, threads and open files are sampled; then an orderly quit
and LeakSanitizer's report.

    ASAN_OPTIONS=detect_leaks=1 \\
    LSAN_OPTIONS=suppressions=$PWD/tests/e2e/lsan.supp:print_suppressions=0 \\
    UBSAN_OPTIONS=suppressions=$PWD/tests/e2e/ubsan.supp \\
    python3 tests/e2e/week.py --calmora-test build-asan-week/calmora-test --cycles 1000

The program runs the harness's faster clock with the shortest interval a
person can set (5 minutes). The idle time is left out (the program is told it
runs in a Wayland session, where it reads none): the harness's desktop has
no person moving the mouse between cards, and a card held for their return
would wait for input instead of showing. The per-day counts follow the wall
clock, not the faster one, so the program runs in a time zone whose midnight
falls a little after the first card: the counts roll over to the next day
during the run.

Every --every cycles it samples the main process (RSS and threads from
/proc/PID/status, USS from /proc/PID/smaps_rollup, the resident C heap and
anonymous mappings from /proc/PID/smaps, open files from /proc/PID/fd) and the
RSS of its web process. Verdicts: no leak reported, the
threads and open files exactly flat after the warm-up, the memory's growth per
cycle after the warm-up (a least-squares line) under --max-kib-per-cycle, and
every Done answer counted in the settings file, across the two days.
"""

import argparse
import datetime
import json
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, HarnessError, Program, wait_for  # noqa: E402
from steps import BUILT_IN_KEYS, button_point, settings_with, web_processes  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
INTERVAL_MINUTES = 5  # the shortest the settings take (SetIntervalMinutes: 5 to 60)
# Each cycle's real time is the card's own (opening its page, the click, the
# close), so the scale sets how much of the week one cycle covers: at 3000 the
# 5-minute countdown is a tenth of a second.
TIME_SCALE = 3000
ITEMS = BUILT_IN_KEYS[:6]


def settings():
    doc = json.loads(settings_with(interval=INTERVAL_MINUTES, language="en"))
    doc["item_states"] = {key: key in ITEMS for key in BUILT_IN_KEYS}
    return json.dumps(doc)


def time_zone_with_midnight_in(seconds):
    """A POSIX TZ whose local midnight comes `seconds` from now."""
    at = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds)
    offset = (at.hour * 3600 + at.minute * 60 + at.second) % 86400
    h, rest = divmod(offset, 3600)
    m, s = divmod(rest, 60)
    # Local time is UTC minus the offset.
    return f"CAL+{h}:{m:02}:{s:02}"


def read_kib(path, keys):
    values = {}
    with open(path) as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in keys:
                values[name] = int(rest.split()[0])
    return values


def open_files(pid):
    """The number of open files once it holds still: a control channel
    connection the harness has just closed may not be closed in the program
    yet."""
    count = len(os.listdir(f"/proc/{pid}/fd"))
    for _ in range(50):
        time.sleep(0.05)
        again = len(os.listdir(f"/proc/{pid}/fd"))
        if again == count:
            return count
        count = again
    return count


def garbage_collector(name):
    """JavaScriptCore's collector and its helpers in the program's own process
    (the pages' script contexts live there): started for a collection and
    ended after it, so their number depends on the moment of the sample."""
    return name == "HeapHelper" or name.endswith("ollector Thread")


def heap_and_anonymous(pid):
    """Resident KiB of the C heap ([heap]) and of the anonymous mappings
    (thread stacks, other allocators' arenas, JavaScriptCore's heap)."""
    heap = anonymous = 0
    kind = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5:  # a mapping's first line
                kind = fields[5] if len(fields) > 5 else "anonymous"
            elif fields[0] == "Rss:":
                if kind == "[heap]":
                    heap += int(fields[1])
                elif kind == "anonymous":
                    anonymous += int(fields[1])
    return heap, anonymous


def sample(pid, cycle, started):
    fds = open_files(pid)
    status = read_kib(f"/proc/{pid}/status", {"VmRSS", "Threads"})
    rollup = read_kib(f"/proc/{pid}/smaps_rollup", {"Private_Clean", "Private_Dirty"})
    heap, anonymous = heap_and_anonymous(pid)
    web = sum(read_kib(f"/proc/{w}/status", {"VmRSS"}).get("VmRSS", 0) for w in web_processes(pid))
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass  # ended between the listing and the read
    return {"cycle": cycle, "t": round(time.monotonic() - started, 1), "names": sorted(names),
            "rss": status["VmRSS"], "uss": rollup["Private_Clean"] + rollup["Private_Dirty"],
            "heap": heap, "anon": anonymous,
            "threads": status["Threads"], "fds": fds, "web": web,
            "own_threads": sum(1 for name in names if not garbage_collector(name))}


def slope(samples, key):
    """KiB per cycle of the least-squares line through the samples."""
    xs = [s["cycle"] for s in samples]
    ys = [s[key] for s in samples]
    n = len(xs)
    mx, my = sum(xs) / n, sum(ys) / n
    sxx = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx else 0.0


def one_card(desk, program, answer, timeout):
    """Waits for the card on screen, clicks `answer` and waits for it to close."""
    window = wait_for(lambda: (w := program.window("Notification")) and w["visible"] and
                      w["xid"] and w, timeout=timeout, interval=0.01, what="the card")
    wait_for(lambda: desk.viewable(window["xid"]), timeout=timeout, interval=0.01,
             what="the card on screen")
    # A window that has just mapped may still report where it was asked to be.
    window = wait_for(lambda: (w := program.window("Notification")) and
                      w["xid"] == window["xid"] and desk.geometry(w["xid"]) and w,
                      timeout=timeout, what="the card's place")
    geometry = desk.geometry(window["xid"])
    point = wait_for(lambda: program.eval("Notification", """
        const b = document.querySelector('[data-slot=%s]');
        return b && !b.disabled && true""" % answer) and button_point(program, answer, 0.5),
        timeout=timeout, what=f"the {answer} button")
    for _ in range(3):
        # Away first: a move to where the pointer already is never ends
        # xdotool's wait for the pointer to move.
        desk.xdotool("mousemove", "--sync", "2", "2", "mousemove", "--sync",
                     str(int(geometry["x"] + point[0])), str(int(geometry["y"] + point[1])),
                     "click", "1")
        try:
            # The next card takes over this card's hidden X window: its own
            # map time (0 until it maps) tells the two apart.
            wait_for(lambda: (w := program.window("Notification")) is None or
                     w["xid"] != window["xid"] or w["mappedAt"] != window["mappedAt"],
                     timeout=10, interval=0.01, what=f"{answer} to close the card")
            return
        except HarnessError:
            pass  # the click came before the page took input: once more
    raise HarnessError(f"three clicks on {answer} did not close the card")


def run(args):
    os.environ.setdefault("ASAN_OPTIONS", "detect_leaks=1")
    os.environ.setdefault("LSAN_OPTIONS", "suppressions=" + os.path.join(HERE, "lsan.supp") +
                          ":print_suppressions=0")
    os.environ.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:suppressions=" +
                          os.path.join(HERE, "ubsan.supp"))
    verdicts = []
    with Desktop() as desk:
        desk.write_settings(settings())
        tz = time_zone_with_midnight_in(args.midnight_after)
        program = Program(desk, args.calmora_test,
                          env={"CALMORA_TEST_TIME_SCALE": str(args.scale),
                               "WAYLAND_DISPLAY": "wayland-week", "TZ": tz})
        program.ok("ping")
        started = time.monotonic()
        samples = [sample(program.pid, 0, started)]
        print(f"week: {args.cycles} cycles, interval {INTERVAL_MINUTES} min, scale {args.scale}, "
              f"TZ {tz}; sampling every {args.every} cycles", flush=True)
        print("cycle      t  rss KiB  uss KiB heap KiB anon KiB  threads (own)  fds  web rss KiB",
              flush=True)
        done = cycles = 0
        # SIGINT ends the run after the card in hand, with the quit and the
        # verdicts over the cycles run so far.
        stopping = []
        signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
        for cycle in range(1, args.cycles + 1):
            # Two Done answers for every Skip.
            answer = "skip" if cycle % 3 == 0 else "done"
            one_card(desk, program, answer, timeout=args.card_timeout)
            done += answer == "done"
            cycles = cycle
            if cycle % args.every == 0 or cycle == args.cycles or stopping:
                s = sample(program.pid, cycle, started)
                samples.append(s)
                print(f"{s['cycle']:5d} {s['t']:6.1f} {s['rss']:8d} {s['uss']:8d} {s['heap']:8d} "
                      f"{s['anon']:8d} {s['threads']:7d} ({s['own_threads']:2d}) {s['fds']:4d} "
                      f"{s['web']:12d}", flush=True)
            if stopping:
                print(f"week: stopped after {cycle} cycles", flush=True)
                break
        wall = time.monotonic() - started
        # The scheduler's clock: how much of the week the cycles covered.
        scaled_days = wall * args.scale / 86400

        program.signal(signal.SIGTERM)
        status = program.wait(timeout=120)
        stderr = program.stderr()
        program.stop()
        with open(desk.settings_path, encoding="utf-8") as f:
            stats = json.load(f)["stats_data"]
        lines = desk.log_lines()

    warm = [s for s in samples if s["cycle"] >= args.warmup]
    print(f"week: {cycles} cycles ({done} Done) in {wall:.0f} s, "
          f"{wall / cycles:.2f} s a cycle, {scaled_days:.1f} days of the scheduler's clock")
    for label, s in (("start", samples[0]), ("after warm-up", warm[0]), ("end", samples[-1])):
        print(f"week: {label:13} (cycle {s['cycle']}): RSS {s['rss']} KiB, USS {s['uss']} KiB, "
              f"heap {s['heap']} KiB, anonymous {s['anon']} KiB, "
              f"{s['threads']} threads ({s['own_threads']} without the collector's), "
              f"{s['fds']} fds, web RSS {s['web']} KiB")
    slopes = ({key: slope(warm, key) for key in ("rss", "uss", "heap", "anon", "web")}
              if len(warm) > 1 else {})
    print("week: growth per cycle after the warm-up: " +
          ", ".join(f"{k} {v:+.2f} KiB" for k, v in slopes.items()))
    late = warm[len(warm) // 2:]
    if len(late) > 1:
        print("week: in its second half: " +
              ", ".join(f"{k} {slope(late, k):+.2f} KiB"
                        for k in ("rss", "uss", "heap", "anon", "web")))

    leak = "LeakSanitizer" in stderr or "AddressSanitizer" in stderr
    verdicts.append((status == 0 and not leak,
                     f"orderly quit: status {status}, "
                     f"{'a sanitizer report' if leak else 'no sanitizer report'}"))
    for key in ("own_threads", "fds"):
        values = sorted({s[key] for s in warm})
        verdicts.append((len(values) == 1, f"{key} after the warm-up: {values}"))
    fewest = min(warm, key=lambda s: s["threads"])
    most = max(warm, key=lambda s: s["threads"])
    if fewest["threads"] != most["threads"]:
        extra = list(most["names"])
        for name in fewest["names"]:
            if name in extra:
                extra.remove(name)
        print(f"week: threads at cycle {most['cycle']} and not at cycle {fewest['cycle']}: {extra}")
    for key in ("rss", "uss"):
        verdicts.append((key in slopes and slopes[key] <= args.max_kib_per_cycle,
                         f"{key} growth {slopes.get(key, float('nan')):+.2f} KiB a cycle "
                         f"(at most {args.max_kib_per_cycle})"))
    counted = sum(stats["total"].get(key, 0) for key in ITEMS)
    days = {day: sum((counts or {}).values()) for day, counts in stats["daily"].items()}
    verdicts.append((counted == done and sum(days.values()) == done,
                     f"{done} Done answers; counted {counted} in total, {days} by day"))
    if wall > args.midnight_after + 10:
        verdicts.append((len(days) == 2, f"the counts rolled over at midnight: {sorted(days)}"))
    answered = sum(1 for l in lines if "notification done" in l or "notification skipped" in l)
    verdicts.append((answered == cycles, f"{answered} answers in the event log"))

    for ok, text in verdicts:
        print(("PASS " if ok else "FAIL ") + text)
    if leak:
        print(stderr)
    if args.samples:
        with open(args.samples, "w") as f:
            json.dump(samples, f, indent=1)
    return 0 if all(ok for ok, _ in verdicts) else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--calmora-test", required=True, help="the ASan build's calmora-test")
    parser.add_argument("--cycles", type=int, default=1000,
                        help="cards to answer (1000: about ten minutes on a leak-checked build)")
    parser.add_argument("--every", type=int, default=10, help="cycles between samples")
    parser.add_argument("--warmup", type=int, default=None,
                        help="cycles left out of the verdicts (default: a fifth, at least 100: "
                             "AddressSanitizer's quarantine of freed memory fills in the first "
                             "70 or so)")
    parser.add_argument("--scale", type=float, default=TIME_SCALE)
    parser.add_argument("--midnight-after", type=float, default=60,
                        help="seconds from the start to the local midnight")
    parser.add_argument("--max-kib-per-cycle", type=float, default=1.0)
    parser.add_argument("--card-timeout", type=float, default=60)
    parser.add_argument("--samples", help="writes the samples to this JSON file")
    args = parser.parse_args()
    args.calmora_test = os.path.abspath(args.calmora_test)
    if args.warmup is None:
        args.warmup = max(100, args.cycles // 5)
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
