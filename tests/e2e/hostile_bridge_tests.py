"""Hostile calls through the page bridge: each gets a clear error or a correct answer, the settings file changes only when it should, and the program keeps answering."""

import json
import os
import time

from desktop import Desktop, HarnessError, Program, wait_for
from steps import BUILT_IN_KEYS, check, open_page, settings_with


# What the page calls with. `api` goes through the bridge's own client
# (window.__calmora.call, which writes the arguments with JSON.stringify);
# `raw` posts to the message handler as a hostile page can, with any method
# and any argument text. Both settle with {ok, value} or {ok, error}.
HELPERS = """
    const describe = (e) => typeof e === 'string' ? e : String(e && e.message || e);
    const handler = window.webkit.messageHandlers.calmora;
    window.api = async (method, ...args) => {
      try { return {ok: true, value: await __calmora.call(method, ...args)}; }
      catch (e) { return {ok: false, error: describe(e)}; }
    };
    window.raw = async (method, args) => {
      try {
        const reply = await handler.postMessage(args === undefined ? {method} : {method, args});
        return {ok: true, value: typeof reply === 'string' ? JSON.parse(reply) : reply};
      } catch (e) { return {ok: false, error: describe(e)}; }
    };
    window.nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
    window.big = 'x'.repeat(10 << 20);
    return null"""

KEY = BUILT_IN_KEYS[0]
INVALID = "invalid argument 1: string is not valid UTF-8"


def err(text):
    return {"ok": False, "error": text}


OK = {"ok": True, "value": None}

# (what, the page's call as a JS expression, the answer, whether the settings
# file changes). A call given both ways is sent through the client and raw.
CASES = [
    # Text that is not UTF-8: JavaScript strings carry it as lone surrogates.
    ("lone high surrogate", "api('Calmora.ToggleItem', '\\uD800')", err(INVALID), False),
    ("lone low surrogate", "api('Calmora.SetLanguage', 'en\\uDC00')", err(INVALID), False),
    ("surrogates in reverse", "api('Calmora.DeleteItem', '\\uDC00\\uD800')", err(INVALID), False),
    ("lone surrogate in a member", "api('Calmora.AddCustomItem', {title: 'Tea\\uD83D'})",
     err(INVALID), False),
    ("raw lone surrogate in the text", "raw('Calmora.ToggleItem', '[\"%s\\uD800\"]')" % KEY,
     err(INVALID), False),
    ("raw lone surrogate after the text", "raw('Calmora.ToggleItem', '[\"%s\"]\\uD800')" % KEY,
     err("malformed arguments"), False),
    ("lone surrogate in the name", "api('Calmora.State\\uD800')",
     err("no such method: Calmora.State\\xed\\xa0\\x80"), False),
    ("a pair is fine", "api('Calmora.ToggleItem', '\\uD83D\\uDE00')", err("no such item"), False),
    # Big arguments.
    ("10 MB key", "api('Calmora.ToggleItem', big)", err("no such item"), False),
    ("10 MB title", "api('Calmora.AddCustomItem', {title: big})", err("the title is too long"),
     False),
    ("10 MB language", "api('Calmora.SetLanguage', big)", err("unknown language"), False),
    ("10 MB ignored argument", "api('Calmora.Stop', big).then((r) => api('Calmora.Start'))", OK,
     False),
    ("10 MB text that is no array", "raw('Calmora.Start', '\"' + big + '\"')",
     err("arguments must be a JSON array"), False),
    # Deep nesting: the client's JSON.stringify manages 10,000 levels, not a
    # million, so those go raw.
    ("10,000 levels", "api('Calmora.ToggleItem', JSON.parse(nested(10000)))",
     err("arguments are nested too deeply"), False),
    ("10,000 levels raw", "raw('Calmora.State', nested(10000))",
     err("arguments are nested too deeply"), False),
    ("1,000,000 levels raw", "raw('Calmora.State', nested(1000000))",
     err("arguments are nested too deeply"), False),
    ("1,000,000 opened, never closed", "raw('Calmora.State', '['.repeat(1000000))",
     err("arguments are nested too deeply"), False),
    # Wrong types.
    ("number for a key", "api('Calmora.ToggleItem', 5)",
     err("invalid argument 1: expected a string, got a number"), False),
    ("string for minutes", "api('Calmora.SetIntervalMinutes', '25')",
     err("invalid argument 1: expected a whole number, got a string"), False),
    ("fraction for minutes", "api('Calmora.SetIntervalMinutes', 25.5)",
     err("invalid argument 1: expected a whole number, got 25.5"), False),
    ("huge minutes", "raw('Calmora.SetIntervalMinutes', '[1' + '0'.repeat(300) + ']')",
     err("invalid argument 1: number 1" + "0" * 63 + "\u2026 is out of range"), False),
    ("Infinity becomes null", "api('Calmora.SetIntervalMinutes', Infinity)",
     err("interval out of range"), False),
    ("array for an item", "api('Calmora.AddCustomItem', ['Tea'])",
     err("invalid argument 1: expected an object, got an array"), False),
    ("number for a member", "api('Calmora.AddCustomItem', {title: 'Tea', fontColor: 7})",
     err('invalid argument 1: member "fontColor": expected a string, got a number'), False),
    ("arguments that are no string", "raw('Calmora.Start', 5)",
     err("arguments must be a JSON array"), False),
    ("object for arguments", "raw('Calmora.Start', {length: 0})",
     err("arguments must be a JSON array"), False),
    ("name that is no string", "raw(['Calmora.State'], '[]')", err("no such method: "), False),
    ("number for a name", "raw(42, '[]')", err("no such method: "), False),
    # __proto__ is a member name like any other.
    ("__proto__ carrying a title",
     "api('Calmora.AddCustomItem', JSON.parse('{\"__proto__\": {\"title\": \"Polluted\"}}'))",
     err("an item needs a title"), False),
    ("__proto__ twice", "raw('Calmora.AddCustomItem', "
                        "'[{\"__proto__\": 1, \"__proto__\": 2, \"title\": \"Tea\"}]')",
     err('invalid argument 1: duplicate member "__proto__"'), False),
    ("__proto__ as a key", "api('Calmora.ToggleItem', '__proto__')", err("no such item"), False),
    ("__proto__ deleted", "api('Calmora.DeleteItem', '__proto__')",
     err("only custom items can be deleted"), False),
    # NUL in the name and in the arguments.
    ("NUL in the name", "api('Calmora.ToggleItem\\0x', '%s')" % KEY,
     err("no such method: Calmora.ToggleItem\\x00x"), False),
    ("NUL ending the name", "raw('Calmora.ToggleItem\\0', '[\"%s\"]')" % KEY,
     err("no such method: Calmora.ToggleItem\\x00"), False),
    ("NUL in a key", "api('Calmora.ToggleItem', '%s\\0')" % KEY, err("no such item"), False),
    ("NUL after the arguments", "raw('Calmora.ToggleItem', '[\"%s\"]\\0junk')" % KEY,
     err("malformed arguments"), False),
    ("raw NUL in a string", "raw('Calmora.ToggleItem', '[\"%s\\0\"]')" % KEY,
     err("malformed arguments"), False),
    # Trailing bytes.
    ("bytes after the array", "raw('Calmora.ToggleItem', '[\"%s\"]x')" % KEY,
     err("malformed arguments"), False),
    ("a second array", "raw('Calmora.ToggleItem', '[\"%s\"][]')" % KEY,
     err("malformed arguments"), False),
    ("JSON whitespace after the array", "raw('Calmora.ToggleItem', ' [\"%s\"] \\t\\r\\n')" % KEY,
     OK, True),
    # Unknown methods.
    ("unknown method", "api('Calmora.Nope')", err("no such method: Calmora.Nope"), False),
    ("not callable", "api('Calmora.changed')", err("no such method: Calmora.changed"), False),
    ("no service", "api('Nope')", err("no such method: Nope"), False),
    ("other service", "api('Other.State')", err("no such method: Other.State"), False),
    ("10 MB name", "api('Calmora.' + big)",
     err("no such method: Calmora." + "x" * 56 + "\u2026"), False),
    ("10 MB name without a service", "api(big)", err("no such method: " + "x" * 64 + "\u2026"),
     False),
    ("line break in the name", "api('Calmora.Nope\\n[2025-01-01 00:00:00] popup shown')",
     err("no such method: Calmora.Nope\\n[2025-01-01 00:00:00] popup shown"), False),
    ("no name", "raw(undefined)", err("no such method: "), False),
]


def rss_kib(pid):
    """The anonymous part of the resident set: the heaps. The rest is mapped
    files, which grow once as the big paths' code is first paged in."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("RssAnon:"):
                return int(line.split()[1])
    raise HarnessError("no RssAnon")


def settled_rss_kib(pid):
    """RSS once it has stopped moving: the UI process's JavaScript heap lets go
    of the big messages at its next collection, within a few seconds."""
    last = rss_kib(pid)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = rss_kib(pid)
        if abs(now - last) < 256:
            return now
        last = now
    return last


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def start(desk, args):
    desk.write_settings(settings_with(KEY, interval=25))
    program = Program(desk, args.calmora_test)
    open_page(program)
    program.eval("Calmora", HELPERS)
    # Twice the same change: the file is now the program's own writing.
    for _ in range(2):
        program.eval("Calmora", "return await api('Calmora.ToggleItem', %s)" % json.dumps(KEY))
    return program


def state(program):
    answer = program.eval("Calmora", "return await api('Calmora.State')")
    check(answer["ok"] and answer["value"]["items"], f"State failed: {answer}")
    return answer["value"]


def test_hostile_calls_get_clear_answers(args):
    with Desktop() as desk:
        program = start(desk, args)
        first = state(program)
        before = read_bytes(desk.settings_path)
        baseline = settled_rss_kib(program.pid)  # the level to come back to
        failures = []
        for what, call, expected, changes in CASES:
            started = time.monotonic()
            answer = program.eval("Calmora", f"return await {call}")
            took = time.monotonic() - started
            if answer != expected:
                failures.append(f"{what}: {json.dumps(answer)[:300]} (expected {expected})")
            after = read_bytes(desk.settings_path)
            if changes:
                if after == before:
                    failures.append(f"{what}: the settings file did not change")
                # Put it back through the service; the file is then the
                # program's own writing of the same settings.
                program.eval("Calmora", "return await api('Calmora.ToggleItem', %s)" %
                             json.dumps(KEY))
                after = read_bytes(desk.settings_path)
                if json.loads(after) != json.loads(before):
                    failures.append(f"{what}: the settings did not come back")
                before = after
            if after != before:
                failures.append(f"{what}: the settings file changed")
                before = after
            if took > 10:
                failures.append(f"{what}: took {took:.1f} s")
        check(not failures, "\n".join(failures))

        # The program still answers, with the state it had.
        now = state(program)
        check(now["items"] == first["items"], "the items changed")
        check(now["intervalMinutes"] == first["intervalMinutes"] == 25, now["intervalMinutes"])
        polluted = program.eval("Calmora", "return ({}).title === undefined && "
                                           "!('Polluted' in Object.prototype)")
        check(polluted, "the page's Object.prototype was changed")
        check(not any("Polluted" in json.dumps(item) for item in now["items"]), "Polluted item")

        # Memory comes back once the big calls are over.
        try:
            wait_for(lambda: rss_kib(program.pid) - baseline < 3 * 1024, timeout=20,
                     interval=0.5, what="the RSS to come back")
        except HarnessError:
            raise AssertionError(f"RssAnon grew from {baseline} KiB to {rss_kib(program.pid)} KiB "
                                 "over the hostile calls")
        program.stop()


def test_a_burst_of_calls_is_answered_in_full(args):
    with Desktop() as desk:
        program = start(desk, args)
        before = read_bytes(desk.settings_path)
        started = time.monotonic()
        counts = program.eval("Calmora", """
            const calls = [];
            for (let i = 0; i < 10000; i++) {
              calls.push(i % 1000 === 0 ? api('Calmora.State') :
                         i % 3 === 0 ? raw('Calmora.ToggleItem', '["nope"]x') :
                         i % 3 === 1 ? api('Calmora.Nope' + i) :
                         api('Calmora.ToggleItem', 'no-such-item-' + i));
            }
            const answers = await Promise.all(calls);
            const counts = {};
            answers.forEach((a, i) => {
              const want = i % 1000 === 0 ? 'state' :
                           i % 3 === 0 ? 'malformed arguments' :
                           i % 3 === 1 ? 'no such method: Calmora.Nope' + i : 'no such item';
              const got = a.ok ? (a.value && a.value.items ? 'state' : 'other') : a.error;
              const key = got === want ? 'right' : 'wrong: ' + JSON.stringify(a).slice(0, 200);
              counts[key] = (counts[key] || 0) + 1;
            });
            return counts""", )
        took = time.monotonic() - started
        check(counts == {"right": 10000}, f"answers: {counts}")
        check(took < 60, f"10,000 calls took {took:.1f} s")
        check(read_bytes(desk.settings_path) == before, "the settings file changed")
        state(program)
        program.stop()


def test_calls_during_a_quit(args):
    with Desktop() as desk:
        program = start(desk, args)
        before = read_bytes(desk.settings_path)
        try:
            program.eval("Calmora", """
                for (let i = 0; i < 2000; i++) {
                  api(i % 2 ? 'Calmora.Nope' : 'Calmora.State');
                  if (i % 500 === 0) api('Calmora.ToggleItem', big);
                  if (i % 500 === 1) raw('Calmora.State', nested(1000000));
                }
                api('Calmora.Quit');
                for (let i = 0; i < 2000; i++) api('Calmora.ToggleItem', 'x' + i);
                raw('Calmora.ToggleItem\\0', '["KEY"]');
                return null""".replace("KEY", KEY))
        except HarnessError:
            pass  # the program may be gone before the answer
        check(program.wait() == 0, f"exit status {program.proc.returncode}")
        check(program.stderr() == "", f"stderr: {program.stderr()[:2000]!r}")
        check(read_bytes(desk.settings_path) == before, "the settings file changed")


GROUPS = {"hostile_bridge": [test_hostile_calls_get_clear_answers,
                             test_a_burst_of_calls_is_answered_in_full,
                             test_calls_during_a_quit]}
