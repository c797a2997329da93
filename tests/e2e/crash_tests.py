#!/usr/bin/env python3
"""Crash safety of the settings file: the real program is killed with SIGKILL
at a random moment while four streams of page calls change what it saves,
then started again on the same HOME.

The streams, each a thread of the harness running evals in the program's
pages, go at once:
  cards     answers every card with Done (the call its Done button makes) and
            reads back the count the item reached;
  settings  sets the interval and the language;
  toggles   switches a few built-in items on and off, reading back the state;
  custom    adds custom items, reads back their keys, and deletes them.
A change counts as confirmed once its call was answered as a success. After
every kill:
  - the file parses and is a whole document: every key the program writes,
    every built-in item's state;
  - every confirmed change is in it (a change still in flight at the kill may
    be there or not), and every count is at least the highest value any
    answer showed before the kill, and at least the previous file's;
  - a temporary file next to it is not taken for the settings (when the kill
    left none, the harness leaves a decoy with a different interval);
  - the next start succeeds, and what it serves is what the file says.

Run on its own for a longer attack; a failure prints the seed to replay the
kill moments and the streams' choices (the threads' interleaving differs):

    crash_tests.py --calmora-test build/calmora-test --kills 500 --seed 7

e2e.py merges GROUPS into its own groups ("crash"): a bounded run of about a
minute.
"""

import argparse
import json
import os
import random
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, HarnessError, Program, processes, wait_for  # noqa: E402
from steps import BUILT_IN_KEYS, check  # noqa: E402

# The scheduler's clock runs this many times as fast: a five-minute interval
# brings a card a tenth of a second after the last one closed.
TIME_SCALE = 3000
# Without an idle time to read (a Wayland session, where the X server's idle
# time means nothing), every card shows at once instead of waiting for input
# that nobody at this desktop makes.
ENV = {"CALMORA_TEST_TIME_SCALE": str(TIME_SCALE), "WAYLAND_DISPLAY": "wayland-e2e"}

# Items the cards pick from (always on) and items the toggles stream switches.
CARD_KEYS = BUILT_IN_KEYS[:4]
TOGGLE_KEYS = BUILT_IN_KEYS[4:10]
# Intervals the settings stream sets: mostly short, so that cards keep coming,
# and the upper bound. A decoy temporary file names one it never sets.
INTERVALS = (5, 5, 5, 6, 7, 8, 10, 60)
DECOY_INTERVAL = 59
MAX_CUSTOM = 5

# The keys every save writes, at the top and in each custom item.
DOCUMENT_KEYS = {"item_states", "custom_items", "interval_minutes", "language", "stats_data"}
ITEM_KEYS = {"key", "title", "subtitle", "enabled", "backgroundColor", "fontColor", "isCustom"}

# How long the make-test run may attack, and the kills it aims at within that.
TEST_SECONDS = 55
TEST_KILLS = 40
TEST_MIN_KILLS = 10


def initial_settings():
    return json.dumps({
        "item_states": {key: key in CARD_KEYS for key in BUILT_IN_KEYS},
        "custom_items": [],
        "interval_minutes": 5,
        "language": "en",
        "stats_data": {"daily": {}, "total": {}},
    })


class Ledger:
    """What the program confirmed, and what was sent but not yet answered.
    Each stream owns its own part; the lock guards the shared figures."""

    def __init__(self, document):
        self.lock = threading.Lock()
        self.confirmed = 0
        self.first = threading.Event()  # set by the first change confirmed
        self.adopt(document)
        self.seen_total = {}
        self.seen_daily = {}
        self.deleted = set()  # every custom item deleted in the run
        self.note_counts(document["stats_data"])

    def adopt(self, document):
        """After a restart the file is the truth: what was in flight at the
        kill is settled by what the file says."""
        self.interval = document["interval_minutes"]
        self.language = document["language"]
        self.pending_interval = None
        self.pending_language = None
        self.states = {key: document["item_states"][key] for key in TOGGLE_KEYS}
        self.pending_toggles = set()
        self.custom = {item["key"]: item["title"]["en"] for item in document["custom_items"]}
        self.pending_add = None
        self.pending_delete = None

    def note_counts(self, stats):
        with self.lock:
            for key, n in stats["total"].items():
                self.seen_total[key] = max(self.seen_total.get(key, 0), n)
            for day, counts in stats["daily"].items():
                for key, n in (counts or {}).items():
                    self.seen_daily[(day, key)] = max(self.seen_daily.get((day, key), 0), n)

    def confirm(self, n=1):
        with self.lock:
            self.confirmed += n
        self.first.set()


# -- the streams ---------------------------------------------------------------

CALL = """
const call = (method, ...args) => __calmora.call('Calmora.' + method, ...args);
"""


def run_cards(program, ledger, rng, stop):
    # The card's page goes with its window, so the count is read in the
    # panel's page: any count an answer shows has been saved, as the store
    # saves a change before it lets anyone read it.
    dismiss = CALL + """
        if (location.protocol !== 'calmora:' || typeof __calmora !== 'object') return null;
        await call('Dismiss', 'done');
        return new URLSearchParams(location.search).get('key');"""
    while not stop.is_set():
        if program.window("Notification") is None:
            time.sleep(0.01)
            continue
        try:
            key = program.eval("Notification", dismiss)
        except HarnessError as e:
            if "no such window" in str(e):
                continue  # the card closed between the look and the eval
            raise
        if key is not None:
            before = ledger.seen_total.get(key, 0)
            stats = program.eval("Calmora", CALL + "return (await call('State')).stats")
            ledger.note_counts(stats)
            # A Done that the count shows is a confirmed change.
            if stats["total"].get(key, 0) > before:
                ledger.confirm()


def run_settings(program, ledger, rng, stop):
    while not stop.is_set():
        if rng.random() < 0.7:
            value = rng.choice(INTERVALS)
            ledger.pending_interval = value
            program.eval("Calmora", CALL + f"await call('SetIntervalMinutes', {value}); return 0")
            ledger.interval, ledger.pending_interval = value, None
        else:
            value = rng.choice(("zh", "en"))
            ledger.pending_language = value
            program.eval("Calmora", CALL + f"await call('SetLanguage', '{value}'); return 0")
            ledger.language, ledger.pending_language = value, None
        ledger.confirm()


def run_toggles(program, ledger, rng, stop):
    # Up to three items at once, each its own call: the calls wait for each
    # other's saves in the program.
    while not stop.is_set():
        keys = rng.sample(TOGGLE_KEYS, rng.randint(1, 3))
        ledger.pending_toggles = set(keys)
        enabled = program.eval("Calmora", CALL + f"""
            const keys = {json.dumps(keys)};
            await Promise.all(keys.map((key) => call('ToggleItem', key)));
            const items = (await call('State')).items;
            return keys.map((key) => items.find((i) => i.key === key).enabled)""")
        for key, value in zip(keys, enabled):
            # Only this stream switches these items: each answer is the flip.
            check(value != ledger.states[key], f"ToggleItem({key}) left it {value}")
            ledger.states[key] = value
        ledger.pending_toggles = set()
        ledger.confirm(len(keys))


def run_custom(program, ledger, rng, stop, label):
    n = 0
    while not stop.is_set():
        if ledger.custom and (len(ledger.custom) >= MAX_CUSTOM or rng.random() < 0.4):
            key = rng.choice(sorted(ledger.custom))
            ledger.pending_delete = key
            program.eval("Calmora", CALL + f"await call('DeleteItem', '{key}'); return 0")
            del ledger.custom[key]
            ledger.deleted.add(key)
            ledger.pending_delete = None
        else:
            n += 1
            title = f"crash {label}-{n}"
            ledger.pending_add = title
            item = {"title": title, "subtitle": "kept through a kill",
                    "backgroundColor": "#3F9A7A", "fontColor": "#FFFFFF"}
            key = program.eval("Calmora", CALL + f"""
                await call('AddCustomItem', {json.dumps(item)});
                const t = {json.dumps(title)};
                return (await call('State')).items.find((i) => i.isCustom && i.title.en === t).key""")
            ledger.custom[key] = title
            ledger.pending_add = None
        ledger.confirm()


def run_stream(body, errors, killing, *args):
    """Runs one stream until it is stopped or the program is killed; any
    failure before the kill (a refused change, a wrong answer) is an error."""
    try:
        body(*args)
    except Exception as e:  # noqa: BLE001 - reported, not lost in a thread
        if not killing.is_set():
            errors.append(f"{body.__name__}: {e}")


# -- the checks after a kill ---------------------------------------------------

class Tally:
    def __init__(self):
        self.kills = 0
        self.checks = 0
        self.damaged = 0
        self.lost = 0
        self.back = 0
        self.problems = []

    def expect(self, condition, kind, message):
        self.checks += 1
        if condition:
            return True
        if kind == "damaged":
            self.damaged += 1
        elif kind == "lost":
            self.lost += 1
        elif kind == "back":
            self.back += 1
        self.problems.append(f"kill {self.kills}: {message}")
        return False


def whole_document(text):
    """The parsed document, or None with what is wrong with it."""
    try:
        doc = json.loads(text)
    except ValueError as e:
        return None, f"does not parse: {e}"
    if not isinstance(doc, dict) or set(doc) != DOCUMENT_KEYS:
        return None, f"keys {sorted(doc) if isinstance(doc, dict) else type(doc).__name__}"
    if set(doc["item_states"]) != set(BUILT_IN_KEYS) or not all(
            isinstance(v, bool) for v in doc["item_states"].values()):
        return None, f"item_states {doc['item_states']}"
    if not all(isinstance(i, dict) and set(i) == ITEM_KEYS for i in doc["custom_items"]):
        return None, f"custom_items {doc['custom_items']}"
    if not isinstance(doc["interval_minutes"], int) or doc["language"] not in ("zh", "en"):
        return None, f"interval {doc['interval_minutes']!r}, language {doc['language']!r}"
    if set(doc["stats_data"]) != {"daily", "total"}:
        return None, f"stats_data {doc['stats_data']}"
    return doc, None


def check_after_kill(desk, ledger, tally, previous):
    """Checks the file the kill left; returns it parsed (None if damaged)."""
    with open(desk.settings_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    doc, wrong = whole_document(text)
    if not tally.expect(doc is not None, "damaged", f"the settings file {wrong}: {text[:200]!r}"):
        return None

    def one_of(what, value, confirmed, pending):
        allowed = {confirmed} | ({pending} if pending is not None else set())
        tally.expect(value in allowed, "lost", f"{what} {value!r}, confirmed {confirmed!r}"
                     f"{'' if pending is None else f', in flight {pending!r}'}")

    one_of("interval", doc["interval_minutes"], ledger.interval, ledger.pending_interval)
    one_of("language", doc["language"], ledger.language, ledger.pending_language)
    for key in TOGGLE_KEYS:
        if key not in ledger.pending_toggles:
            tally.expect(doc["item_states"][key] == ledger.states[key], "lost",
                         f"{key} is {doc['item_states'][key]}, confirmed {ledger.states[key]}")
    for key in CARD_KEYS:
        tally.expect(doc["item_states"][key], "lost", f"{key}, never switched, is off")
    saved = {item["key"]: item["title"]["en"] for item in doc["custom_items"]}
    for key, title in ledger.custom.items():
        if key != ledger.pending_delete:
            tally.expect(saved.get(key) == title, "lost", f"custom item {title} ({key}) missing")
    for key in ledger.deleted:
        tally.expect(key not in saved, "lost", f"deleted custom item {key} is back")
    for key, title in saved.items():
        tally.expect(key in ledger.custom or title == ledger.pending_add, "lost",
                     f"custom item {title} ({key}) was never added")

    stats = doc["stats_data"]
    for key, n in ledger.seen_total.items():
        tally.expect(stats["total"].get(key, 0) >= n, "lost",
                     f"total[{key}] is {stats['total'].get(key, 0)}, an answer showed {n}")
    for (day, key), n in ledger.seen_daily.items():
        saved_n = (stats["daily"].get(day) or {}).get(key, 0)
        tally.expect(saved_n >= n, "lost", f"daily[{day}][{key}] is {saved_n}, an answer showed {n}")
    if previous is not None:
        before = previous["stats_data"]
        for key, n in before["total"].items():
            tally.expect(stats["total"].get(key, 0) >= n, "back",
                         f"total[{key}] went from {n} to {stats['total'].get(key, 0)}")
        for day, counts in before["daily"].items():
            for key, n in (counts or {}).items():
                saved_n = (stats["daily"].get(day) or {}).get(key, 0)
                tally.expect(saved_n >= n, "back", f"daily[{day}][{key}] went from {n} to {saved_n}")
    return doc


def served_state(program, timeout=120):
    """The state the program serves, once a page can call (a hidden page of
    the harness's, the panel being made only when it is opened). The
    timeout is generous for a loaded machine; reaching it says what the
    program showed meanwhile."""
    script = ("if (location.protocol !== 'calmora:' || document.readyState !== 'complete' || "
              "typeof __calmora !== 'object') return null;"
              "return await __calmora.call('Calmora.State')")
    last = []

    opened = []

    def attempt():
        try:
            return program.eval("Calmora", script)
        except HarnessError as e:
            if program.proc.poll() is not None:
                raise
            last[:] = [str(e)]
            # No panel is made before it is opened: a hidden page of the
            # harness's own stands in for it.
            if "no such window" in str(e) and not opened:
                try:
                    program.open(title="Calmora", page="/", width=340, height=623, hidden=True)
                    opened.append(True)
                except HarnessError:
                    pass
            return None  # the page is not there yet
    try:
        return wait_for(attempt, timeout=timeout, interval=0.02, what="the panel's page")
    except HarnessError as e:
        try:
            windows = program.windows()
        except HarnessError as why:
            windows = f"unknown ({why})"
        # Which of WebKit's processes were still there says whether a page
        # could ever have loaded.
        children = sorted(name for pid, (parent, name) in processes().items()
                          if parent == program.pid)
        raise HarnessError(f"{e}; last answer {last}; windows {windows}; "
                           f"child processes {children}; "
                           f"stderr {program.stderr()!r}") from None


def check_restart(state, doc, tally):
    """What the new start serves is the file it found, not a temporary one."""
    served = {
        "interval": state["intervalMinutes"], "language": state["language"],
        "states": {i["key"]: i["enabled"] for i in state["items"] if not i.get("isCustom")},
        "custom": sorted(i["key"] for i in state["items"] if i.get("isCustom")),
        "stats": state["stats"],
    }
    saved = {
        "interval": doc["interval_minutes"], "language": doc["language"],
        "states": doc["item_states"],
        "custom": sorted(i["key"] for i in doc["custom_items"]),
        "stats": {"daily": {d: c for d, c in doc["stats_data"]["daily"].items()},
                  "total": doc["stats_data"]["total"]},
    }
    for what in saved:
        tally.expect(served[what] == saved[what], "lost",
                     f"the restart serves {what} {served[what]!r}, the file says {saved[what]!r}")


def leave_decoy(desk, doc, last_decoy):
    """Leaves a whole, valid temporary file that differs from the settings
    file, as a kill between its write and the rename would, unless the kill
    left one of the program's own. Returns (the decoy's text or None, whether
    the program's own was there)."""
    tmp = desk.settings_path + ".tmp"
    try:
        with open(tmp, encoding="utf-8", errors="replace") as f:
            if f.read() != last_decoy:
                return None, True
    except FileNotFoundError:
        pass
    decoy = json.dumps(dict(doc, interval_minutes=DECOY_INTERVAL, custom_items=[]))
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(decoy)
    return decoy, False


# -- the attack ----------------------------------------------------------------

def attack(calmora_test, kills, seed, seconds=None, log=print):
    """Kills the program `kills` times (fewer if `seconds` runs out first) and
    returns the tally with the figures."""
    rng = random.Random(seed)
    log(f"crash: seed {seed}, up to {kills} kills"
        + (f" within {seconds:.0f} s" if seconds else ""))
    tally = Tally()
    started = time.monotonic()
    with Desktop() as desk:
        desk.write_settings(initial_settings())
        previous, _ = whole_document(initial_settings())
        ledger = Ledger(previous)
        program = Program(desk, calmora_test, env=ENV)
        state = served_state(program)
        check_restart(state, previous, tally)
        decoys = strays = 0
        decoy = None
        while tally.kills < kills and (seconds is None or time.monotonic() - started < seconds):
            known = len(tally.problems)
            stop, killing = threading.Event(), threading.Event()
            errors = []
            streams = [
                threading.Thread(target=run_stream, args=(body, errors, killing, program, ledger,
                                                          random.Random(rng.random()), stop, *extra))
                for body, extra in ((run_cards, ()), (run_settings, ()), (run_toggles, ()),
                                    (run_custom, (str(tally.kills),)))]
            for stream in streams:
                stream.start()
            # The moment counts from the first confirmed change, so that a
            # slow start does not eat the attack.
            delay = rng.uniform(0.0, 1.0)
            ledger.first.wait(timeout=30)
            time.sleep(delay)
            killing.set()
            program.proc.kill()
            program.wait()
            tally.kills += 1
            stop.set()
            for stream in streams:
                stream.join(timeout=60)
            program.stop()  # closes its stderr file
            for e in errors:
                tally.expect(False, "answer", f"a stream got a wrong answer: {e}")

            doc = check_after_kill(desk, ledger, tally, previous)
            if doc is None:
                log(f"crash: kill {tally.kills} after {delay:.3f} s left a damaged file; stopped")
                break
            decoy, stray = leave_decoy(desk, doc, decoy)
            decoys += decoy is not None
            strays += stray
            ledger.adopt(doc)
            ledger.first.clear()
            ledger.note_counts(doc["stats_data"])
            previous = doc

            program = Program(desk, calmora_test, env=ENV)
            try:
                state = served_state(program)
            except HarnessError as e:
                tally.expect(False, "start", f"the start after kill {tally.kills} failed: {e}")
                break
            check_restart(state, doc, tally)
            for problem in tally.problems[known:known + 5]:
                log(f"crash: kill {tally.kills} after {delay:.3f} s: {problem}")
            if tally.kills % 50 == 0:
                log(f"crash: {tally.kills} kills, {ledger.confirmed} changes confirmed, "
                    f"{len(tally.problems)} problems, {time.monotonic() - started:.0f} s")
        program.stop()
    tally.seconds = time.monotonic() - started
    tally.confirmed = ledger.confirmed
    tally.counts = sum(ledger.seen_total.values())
    tally.decoys, tally.strays = decoys, strays
    log(f"crash: {tally.kills} kills, {tally.confirmed} changes confirmed "
        f"({tally.counts} Done answers counted), {tally.checks} checks, "
        f"{tally.damaged} damaged files, {tally.lost} lost confirmed changes, "
        f"{tally.back} counts going back, {len(tally.problems)} problems in all; temporary files: {tally.strays} left by a kill, "
        f"{tally.decoys} decoys; {tally.seconds:.1f} s")
    return tally


def test_kills_during_saves_lose_nothing_confirmed(args):
    seed = getattr(args, "crash_seed", None)
    seed = random.randrange(1 << 32) if seed is None else seed
    tally = attack(args.calmora_test, TEST_KILLS, seed, seconds=TEST_SECONDS)
    check(not tally.problems, f"seed {seed}: " + "; ".join(tally.problems[:5]))
    check(tally.kills >= TEST_MIN_KILLS, f"seed {seed}: only {tally.kills} kills")
    check(tally.confirmed > tally.kills and tally.counts > 0,
          f"seed {seed}: {tally.confirmed} changes, {tally.counts} counts confirmed")


GROUPS = {"crash": [test_kills_during_saves_lose_nothing_confirmed]}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--calmora-test", required=True)
    parser.add_argument("--calmora", help="accepted for symmetry with e2e.py; not used")
    parser.add_argument("--kills", type=int, default=500)
    parser.add_argument("--seed", type=int, default=None,
                        help="replays the kill moments and the streams' choices")
    parser.add_argument("--seconds", type=float, default=None, help="stop after this long")
    args = parser.parse_args()
    seed = random.randrange(1 << 32) if args.seed is None else args.seed
    tally = attack(os.path.abspath(args.calmora_test), args.kills, seed, seconds=args.seconds)
    for problem in tally.problems[:20]:
        print("problem:", problem)
    return 1 if tally.problems or tally.kills == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
