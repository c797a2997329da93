#!/usr/bin/env python3
"""Screenshots of what Calmora puts on screen, for a person to look at: the
panel's views and the card, in both languages and both themes, in the real
program under Xvfb (the end-to-end harness's desktop). Not a test: it checks
nothing and writes PNG files.

    tools/look/look.py --build build --out /tmp/look [--scenes home,settings,card] [--compositor]

--compositor runs xcompmgr on the desktop, so the panel and the card show the shadow they
cast where a compositing manager draws their transparent parts ("-composited" in the names).
"""

import argparse
import json
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))

from desktop import Desktop, Program, wait_for  # noqa: E402
from steps import (FAST, card_in_place, open_panel, open_view, page, panel, settings_with,  # noqa: E402
                   wait_for_item)


def crop(desk, xid, path):
    g = desk.geometry(xid)
    desk.run(["import", "-window", "root", "-crop", f"{g['width']}x{g['height']}+{g['x']}+{g['y']}",
              "+repage", path])
    print(path, flush=True)


def scene_panel(desk, program, out, tag, language):
    item = wait_for_item(desk)
    open_panel(desk, program, item)
    time.sleep(0.5)
    crop(desk, panel(program)["xid"], os.path.join(out, f"{tag}-home.png"))
    settings, stats, new = (("设置", "统计", "新提醒") if language == "zh"
                            else ("Settings", "Stats", "New Reminder"))
    for label, title, name in ((settings, settings, "settings"), (stats, None, "stats"),
                               (new, None, "new")):
        page(program, "document.querySelector('button[aria-label=\"%s\"]')?.click(); return null"
             % label)
        time.sleep(0.8)
        crop(desk, panel(program)["xid"], os.path.join(out, f"{tag}-{name}.png"))
        page(program, "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); "
                      "return null")
        time.sleep(0.4)


def scene_card(desk, program, out, tag):
    window = card_in_place(program)
    time.sleep(1.2)
    crop(desk, window["xid"], os.path.join(out, f"{tag}-card.png"))


def run(args, language, dark):
    tag = f"{language}-{'dark' if dark else 'light'}" + ("-composited" if args.compositor else "")
    with Desktop() as desk:
        desk.set_background("#c9ccd1")
        if args.compositor:
            if not shutil.which("xcompmgr"):
                sys.exit("--compositor needs xcompmgr (apt install xcompmgr)")
            desk.start_compositor()
        desk.write_settings(settings_with("neck-stretch", interval=1 if "card" in args.scenes else 25,
                                          language=language))
        env = dict(FAST) if "card" in args.scenes else {}
        if dark:
            env["GTK_THEME"] = "Adwaita:dark"
        program = Program(desk, os.path.join(args.build, "calmora-test"), env=env)
        program.ok("ping")
        if "card" in args.scenes:
            scene_card(desk, program, args.out, tag)
        if "home" in args.scenes:
            scene_panel(desk, program, args.out, tag, language)
        program.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default="/tmp/look")
    parser.add_argument("--scenes", default="home,card")
    parser.add_argument("--languages", default="zh,en")
    parser.add_argument("--themes", default="light,dark")
    parser.add_argument("--compositor", action="store_true")
    args = parser.parse_args()
    args.scenes = args.scenes.split(",")
    os.makedirs(args.out, exist_ok=True)
    for language in args.languages.split(","):
        for theme in args.themes.split(","):
            run(args, language, theme == "dark")


if __name__ == "__main__":
    main()
