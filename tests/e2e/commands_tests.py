"""End-to-end tests of the command line: `calmora <verb>` run as a separate
process against the running copy on the desktop's session bus, with its
output and exit status. e2e.py merges GROUPS into its own groups
("commands")."""

import json
import re

from desktop import Desktop, Program, wait_for
from steps import FAST, check, panel, panel_on_screen, settings_with, wait_for_card, wait_for_item

USAGE = "usage: calmora [open"


def calmora(desk, args, *argv):
    """The release program with `argv`: (status, stdout, stderr)."""
    result = desk.run([args.calmora, *argv], timeout=30)
    return result.returncode, result.stdout.strip(), result.stderr.strip()


def test_without_a_running_copy_verbs_say_so_and_usage_errors_are_status_2(args):
    with Desktop() as desk:
        cases = [
            (("status",), 1, "", "calmora: Calmora is not running"),
            (("done",), 1, "", "calmora: Calmora is not running"),
            (("frobnicate",), 2, "", "calmora: unknown command: frobnicate"),
            (("pause", "5x"), 2, "", "calmora: bad duration: 5x"),
            (("status", "--yaml"), 2, "", "calmora: unexpected argument: --yaml"),
        ]
        for argv, status, out, err in cases:
            got = calmora(desk, args, *argv)
            check(got[0] == status and got[1] == out and got[2].startswith(err),
                  f"{argv}: {got}")
            if status == 2:
                check(USAGE in got[2], f"{argv}: no usage line: {got[2]!r}")
        status, out, _ = calmora(desk, args, "--help")
        check(status == 0 and out.startswith(USAGE), out)
        status, out, _ = calmora(desk, args, "--version")
        check(status == 0 and re.fullmatch(r"calmora \S+", out), out)
        # None of them started a copy or wrote anything.
        check(not desk.tray.items(), "a verb started Calmora")


def test_every_verb_reaches_the_running_copy(args):
    with Desktop() as desk:
        # One minute between cards, a minute being a second here.
        desk.write_settings(settings_with("look-away", interval=25, language="en"))
        program = Program(desk, args.calmora_test, env=FAST)
        wait_for_item(desk)

        status, out, _ = calmora(desk, args, "status")
        check(status == 0 and re.fullmatch(r"next break in \d+ min", out), (status, out))
        status, out, _ = calmora(desk, args, "status", "--json")
        state = json.loads(out)
        check(status == 0 and state["state"] == "counting" and re.fullmatch(r"next break in \d+ min", state["text"]) and isinstance(state["minutesLeft"], int) and state["next"] and
              state["card"] is None, state)

        # Pauses: for a while, until tomorrow, until resumed; and back.
        for argv, said in ((("pause", "1h"), r"paused until (\d\d:\d\d|\w\w\w \d\d:\d\d)"),
                           (("pause", "tomorrow"), r"paused until \w\w\w 00:00"),
                           (("pause",), r"paused"),
                           (("resume",), r"next break in \d+ min")):
            status, out, _ = calmora(desk, args, *argv)
            check(status == 0 and re.fullmatch(said, out), f"{argv}: {(status, out)}")
            # (A second here is a minute: the minutes may have moved on.)
            check(re.fullmatch(said, calmora(desk, args, "status")[1]), f"status after {argv}")
        check(json.loads(calmora(desk, args, "status", "--json")[1])["state"] == "counting",
              "resume did not resume")

        # The card's answers, with no card: refused with status 1.
        status, _, err = calmora(desk, args, "skip")
        check(status == 1 and err == "calmora: no card is showing", (status, err))

        # "open" shows the panel.
        status, out, _ = calmora(desk, args, "open")
        check(status == 0 and out == "", (status, out))
        wait_for(lambda: panel_on_screen(program, desk), what="open to show the panel")
        program.stop()

    with Desktop() as desk:
        desk.write_settings(settings_with("look-away", interval=1, language="en"))
        program = Program(desk, args.calmora_test, env=FAST)
        wait_for_item(desk)
        wait_for_card(program)
        status, out, _ = calmora(desk, args, "status")
        check(status == 0 and out == "card showing: Look Away", (status, out))
        # Later puts it off (five minutes, five seconds here), then it comes back.
        check(calmora(desk, args, "later")[0] == 0, "later failed")
        wait_for(lambda: program.window("Notification") is None, what="later to close the card")
        wait_for(lambda: any(l.endswith("notification postponed: Look Away")
                             for l in desk.log_lines()), what="the postponed line")
        wait_for_card(program)
        check(calmora(desk, args, "done")[0] == 0, "done failed")
        wait_for(lambda: any(l.endswith("notification done: Look Away")
                             for l in desk.log_lines()), what="the done line")
        wait_for_card(program)
        check(calmora(desk, args, "skip")[0] == 0, "skip failed")
        wait_for(lambda: any(l.endswith("notification skipped: Look Away")
                             for l in desk.log_lines()), what="the skipped line")
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


GROUPS = {
    "commands": [test_without_a_running_copy_verbs_say_so_and_usage_errors_are_status_2,
                 test_every_verb_reaches_the_running_copy],
}
