"""The line protocol between the harness and its stand-in processes (the tray
host, the session stand-in, the full-screen window): one JSON request per line
on standard input, one JSON answer per line on standard output."""

import json
import sys


def answer_next_request(handle, stop):
    """Reads one request, answers it with `handle`'s fields (or the failure it
    raised) and returns True; at the end of input calls `stop` and returns
    False, so that it can serve as a GLib input watch."""
    line = sys.stdin.readline()
    if not line:
        stop()
        return False
    try:
        answer = {"ok": True, **handle(json.loads(line))}
    except Exception as e:  # noqa: BLE001 - every failure goes back to the test
        answer = {"ok": False, "error": f"{type(e).__name__}: {e}"}
    print(json.dumps(answer), flush=True)
    return True
