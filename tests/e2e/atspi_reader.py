"""A screen reader's view of the desktop, for the end-to-end tests: reads the
accessibility tree over AT-SPI (the a11y bus the session bus names) and prints
one JSON line per request, after "ready" (stand_in.py's protocol).

Requests: {"op": "find", "app": <name part>, "name": <accessible name>}
answers {"ok": true, "found": [{"role": ..., "name": ..., "description": ...}]}
for every object of that application whose name is the one asked for."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.get_child_count()
    except Exception:  # an object gone while it is read
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find(app_part, name):
    desktop = Atspi.get_desktop(0)
    found = []
    apps = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        apps.append(app.get_name() or "")
        if app_part not in (app.get_name() or ""):
            continue
        for node in walk(app):
            try:
                if node.get_name() == name:
                    found.append({"role": node.get_role_name(), "name": node.get_name(),
                                  "description": node.get_description()})
            except Exception:
                continue
    return {"found": found, "apps": apps}


def main():
    Atspi.init()
    print("ready", flush=True)
    for line in sys.stdin:
        request = json.loads(line)
        try:
            if request.get("op") != "find":
                raise ValueError(f"unknown op {request.get('op')!r}")
            answer = {"ok": True, **find(request["app"], request["name"])}
        except Exception as error:  # reported to the test, which fails
            answer = {"ok": False, "error": str(error)}
        print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main()
