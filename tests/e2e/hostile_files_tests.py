"""Hostile settings files and folders: the start-up's fatal line or a working
program, and the person's file never overwritten with less than it held.

One table of cases on one desktop; each case gets a fresh HOME of its own. A
case either expects the start-up's fatal line (its exact text and status 1,
with the settings path as it was) or a working program: it answers a page
call that changes the interval, and the file it saves still holds everything
the person's file held (of custom items, as many as an add allows). The
read-only and the full folder then make saving fail and work again, and the
tray item, standard error and the event log say so once each time; a full
disk made room on again gets every count without a further change. Other
cases plant links and foreign folders where the program writes outside its
settings (the event log, its folder in the runtime folder). Folders that must
refuse even root (the suite runs as root in CI) are small tmpfs mounts,
read-only where the case needs it; without the right to mount, those cases
say why they are skipped. e2e.py merges GROUPS
into its own groups ("hostile_files"). Run on its own, the module takes
--case (repeatable: the cases whose names contain one of the texts):

    hostile_files_tests.py --calmora build/calmora --calmora-test build/calmora-test \
        --case "10 MB" --case "100,000"
"""

import argparse
import errno
import json
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import time

from desktop import Desktop, Program, wait_for
from steps import (BUILT_IN_KEYS, check, custom_item, fatal_message, open_page, wait_for_card,
                   wait_for_item)

# What the program says when saving starts to fail and when it works again.
CANNOT_SAVE = "calmora: changes cannot be saved: "
SAVED_AGAIN = "calmora: changes are saved again\n"
TRAY_PROBLEM = "Changes cannot be saved"
# What it says when it will not use its folder in the runtime folder.
ICON_THEME = "calmora: icon theme: "
PIXMAPS_ALONE = "; the tray item offers its pixmaps alone\n"

# As many custom items as the program keeps: the first ones of a file that
# holds more (as many as an add allows).
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "contract",
                       "contract.json"), encoding="utf-8") as contract:
    MAX_CUSTOM_ITEMS = json.load(contract)["limits"]["customItem"]["maxCount"]

# Cards every scaled minute, a second apart, shown at once: without an idle
# time to read (as in a Wayland session) no card waits for the person's input.
CARDS = {"CALMORA_TEST_TIME_SCALE": "60", "WAYLAND_DISPLAY": "wayland-e2e"}


class Skip(Exception):
    """A case that cannot run here; its reason is printed."""


# -- the person's files ---------------------------------------------------------

def base_settings(**fields):
    settings = {
        "item_states": {key: key != "blink" for key in BUILT_IN_KEYS},
        "custom_items": [],
        "interval_minutes": 25,
        "language": "en",
        "stats_data": {"daily": {"2025-03-07": {"blink": 2, "look-away": 1}},
                       "total": {"blink": 40, "look-away": 7}},
    }
    settings.update(fields)
    return settings


def ten_megabytes():
    """Counts for 10,000 days of 40 items: a little over 10 MB."""
    keys = [f"custom-{i:026d}" for i in range(40)]
    daily = {}
    for day in range(10_000):
        year, rest = divmod(day, 366)
        daily[f"{1990 + year:04d}-{rest // 31 + 1:02d}-{rest % 31 + 1:02d}"] = {
            key: day * 7 + i for i, key in enumerate(keys)}
    return base_settings(stats_data={"daily": daily, "total": {k: 10**12 for k in keys}})


def many_custom_items(count=100_000):
    return base_settings(custom_items=[
        {"key": f"custom-{i:026d}", "title": {"zh": f"条目 {i}", "en": f"Item {i}"},
         "subtitle": {"zh": "", "en": f"number {i}"}, "enabled": i % 3 != 0,
         "backgroundColor": "#3F9A7A", "fontColor": "#FFFFFF", "isCustom": True}
        for i in range(count)])


def nested(levels):
    return "[" * levels + "]" * levels


def encode(settings):
    return json.dumps(settings, ensure_ascii=False).encode()


def enabled(state):
    return state["enabled"] if isinstance(state, dict) else state


def holds_everything(before, after, interval):
    """Whether the saved settings keep all the person's file held, with the
    one change the case made."""
    check(after["interval_minutes"] == interval, f"interval {after['interval_minutes']}")
    check(after["language"] == before["language"], after["language"])
    for key, state in before["item_states"].items():
        check(enabled(after["item_states"][key]) == enabled(state), f"item state {key}")
    fields = ("key", "title", "subtitle", "enabled", "backgroundColor", "fontColor")
    kept = [{f: item.get(f) for f in fields} for item in after["custom_items"]]
    check(kept == [{f: item.get(f) for f in fields} for item in before["custom_items"]],
          f"custom items: {len(after['custom_items'])} of {len(before['custom_items'])}")
    check(after["stats_data"] == before["stats_data"], "the statistics changed")


# -- folders that refuse even root ----------------------------------------------

def mount_tmpfs(path, size="1m"):
    os.makedirs(path, exist_ok=True)
    if os.geteuid() != 0:
        raise Skip("mounting a tmpfs needs root")
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs",
                             path], capture_output=True, text=True)
    if result.returncode != 0:
        raise Skip(f"cannot mount a tmpfs: {result.stderr.strip()}")


def remount(path, mode):
    subprocess.run(["mount", "-o", f"remount,{mode}", path], check=True, capture_output=True)


class ReadOnlyFolder:
    """A folder nobody may write to: a tmpfs remounted read-only under root,
    its permission bits otherwise. Its files are copied in first."""

    def __init__(self, path, case):
        self.path = path
        self.mounted = os.geteuid() == 0
        keep = tempfile.mkdtemp()
        if os.path.isdir(path):
            shutil.copytree(path, keep, dirs_exist_ok=True)
        if self.mounted:
            mount_tmpfs(path)
            case.mounts.append(path)
            shutil.copytree(keep, path, dirs_exist_ok=True)
        shutil.rmtree(keep)
        self.lock()

    # The error the program meets when it opens its temporary file here.
    @property
    def reason(self):
        return "read-only file system" if self.mounted else "permission denied"

    def lock(self):
        if self.mounted:
            remount(self.path, "ro")
        else:
            os.chmod(self.path, 0o555)

    def unlock(self):
        if self.mounted:
            remount(self.path, "rw")
        else:
            os.chmod(self.path, 0o755)


# -- one case -------------------------------------------------------------------

class Case:
    """A fresh HOME on the shared desktop, and the mounts to undo."""

    def __init__(self, desk, args, name):
        self.desk = desk
        self.args = args
        self.home = os.path.join(desk.tmp, "homes", name)
        os.makedirs(self.home)
        self.mounts = []
        self.program = None

    @property
    def folder(self):
        return os.path.join(self.home, ".config", "Calmora")

    @property
    def settings(self):
        return os.path.join(self.folder, "settings.json")

    @property
    def log_folder(self):
        return os.path.join(self.home, ".local", "state", "Calmora")

    def write(self, data, path=None):
        path = path or self.settings
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def env(self, **more):
        return self.desk.env(HOME=self.home, **more)

    def close(self):
        if self.program:
            self.program.stop()
        for path in reversed(self.mounts):
            subprocess.run(["umount", "-l", path], capture_output=True)

    # -- a working program --------------------------------------------------

    @property
    def runtime(self):
        """A runtime folder of the case's own, for the cases that plant things
        in it (the other cases share the desktop's)."""
        path = os.path.join(self.home, "run")
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def start(self, page=True, **env):
        self.program = Program(self.desk, self.args.calmora_test, env={"HOME": self.home, **env})
        self.item = wait_for_item(self.desk)
        if page:
            open_page(self.program)
        return self.program

    def stop(self):
        self.program.stop()
        check(self.program.proc.returncode == 0, f"exit status {self.program.proc.returncode}")

    def call(self, method, *args):
        """A page call from the panel: None when it is answered with success,
        else the error's message."""
        return self.program.ok("eval", timeout=45, title="Calmora", script="""
            try { await __calmora.call(%s); return null; }
            catch (e) { return e.message; }""" % ", ".join(
            json.dumps(a) for a in ("Calmora." + method, *args)))["value"]

    def state(self):
        return self.program.eval("Calmora", "return await __calmora.call('Calmora.State')")

    def properties(self):
        return self.desk.tray.request("properties", item=self.item)["properties"]

    def set_interval(self, minutes):
        """The page call: None when it is answered with success, else the
        error's message."""
        return self.program.ok("eval", timeout=45, title="Calmora", script="""
            try { await __calmora.call('Calmora.SetIntervalMinutes', %d); return null; }
            catch (e) { return e.message; }""" % minutes)["value"]

    def saved(self):
        with open(self.settings, "rb") as f:
            return json.loads(f.read())

    def tray(self):
        """The item's status and the problem its tooltip tells (the lines
        above the last, which says the reminders' state)."""
        props = self.desk.tray.request("properties", item=self.item)["properties"]
        return props["Status"], "\n".join(props["ToolTip"][3].split("\n")[:-1])

    def log(self):
        path = os.path.join(self.log_folder, "popup.log")
        try:
            with open(path, encoding="utf-8") as f:
                return [line.split("] ", 1)[1] for line in f.read().splitlines()]
        except FileNotFoundError:
            return []

    # -- a fatal start ------------------------------------------------------

    def fatal(self, message, user=None):
        """Runs the release program; it must stop with the fatal line and
        leave the settings path as it was."""
        before = snapshot(self.settings)
        argv = [self.args.calmora]
        env = self.env()
        if user:
            argv = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                    "--clear-groups", "--"] + argv
            env = self.desk.env(HOME=self.home, XDG_RUNTIME_DIR=os.path.join(self.home, "run"))
        try:
            result = self.desk.run(argv, timeout=20, env=env)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not stop within 20 s") from None
        check(result.returncode == 1, f"exit status {result.returncode}: {result.stderr!r}")
        check(fatal_message(result.stderr) == message, result.stderr)
        check(snapshot(self.settings) == before, "the settings path changed")
        check(not os.path.lexists(self.settings + ".tmp"), "a temporary file was left")


def snapshot(path):
    """What is at `path`: its type, a link's target, a file's bytes."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    if stat.S_ISLNK(st.st_mode):
        return ("link", os.readlink(path))
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            return ("file", st.st_mode, f.read())
    return ("other", stat.S_IFMT(st.st_mode))


def works_and_keeps(case, before, interval=37):
    """The program answers a page call that changes the interval, and the
    file it saved holds all `before` held."""
    case.start()
    try:
        check(case.set_interval(interval) is None, "the change was refused")
    except TimeoutError:
        raise AssertionError("the page call was not answered within 45 s") from None
    holds_everything(before, case.saved(), interval)
    check(not os.path.lexists(case.settings + ".tmp"), "a temporary file was left")


# -- the cases ------------------------------------------------------------------

def large_file(case):
    settings = ten_megabytes()
    data = encode(settings)
    check(len(data) >= 10_000_000, f"only {len(data)} bytes")
    case.write(data)
    works_and_keeps(case, settings)


def many_items(case):
    """More custom items than an add allows: the first hundred are kept, as an
    add would have kept them, and the file saved is one the next start reads
    (written whole, 100,000 items would have grown far past what it reads)."""
    settings = many_custom_items()
    case.write(encode(settings))
    kept = dict(settings, custom_items=settings["custom_items"][:MAX_CUSTOM_ITEMS])
    works_and_keeps(case, kept)
    case.stop()
    works_and_keeps(case, kept, interval=41)


def deep_nesting(levels, where):
    def run(case):
        if where == "document":
            case.write(nested(levels).encode())
            case.fatal(f"settings: {case.settings}: document: expected an object, found array")
        else:
            case.write(b'{"custom_items": [' + nested(levels).encode() + b"]}")
            case.fatal(f"settings: {case.settings}: custom_items[0]: expected an object, "
                       "found array")
    return run


def symlinked_file(case):
    settings = base_settings()
    target = os.path.join(case.home, "dotfiles", "calmora.json")
    case.write(encode(settings), target)
    os.makedirs(case.folder)
    os.symlink("../../dotfiles/calmora.json", case.settings)
    works_and_keeps(case, settings)
    check(os.readlink(case.settings) == "../../dotfiles/calmora.json", "the link was replaced")
    with open(target, "rb") as f:
        check(json.loads(f.read())["interval_minutes"] == 37, "the target was not updated")
    check(not os.path.lexists(target + ".tmp"), "a temporary file was left beside the target")


def symlinked_tmp(case):
    settings = base_settings()
    case.write(encode(settings))
    victim = os.path.join(case.home, "precious.txt")
    case.write(b"not yours", victim)
    os.symlink(victim, case.settings + ".tmp")
    works_and_keeps(case, settings)
    with open(victim, "rb") as f:
        check(f.read() == b"not yours", "the link's target was written")
    check(not os.path.islink(case.settings), "a link was renamed over the settings file")


def link_loop(case):
    os.makedirs(case.folder)
    os.symlink("settings.json", case.settings)
    case.fatal(f"settings: read {case.settings}: too many levels of symbolic links")


def fifo(case):
    os.makedirs(case.folder)
    os.mkfifo(case.settings)
    case.fatal(f"settings: read {case.settings}: is not a regular file")


def dev_zero(case):
    os.makedirs(case.folder)
    os.symlink("/dev/zero", case.settings)
    case.fatal(f"settings: read {case.settings}: is not a regular file")


def folder_in_place(case):
    os.makedirs(os.path.join(case.settings, "inside"))
    case.fatal(f"settings: read {case.settings}: is a directory")


def unreadable(case):
    """Under root the program runs as nobody, in a HOME nobody owns, so that
    the permission bits count."""
    case.write(encode(base_settings()))
    os.chmod(case.settings, 0)
    user = None
    if os.geteuid() == 0:
        user = pwd.getpwnam("nobody")
        os.makedirs(os.path.join(case.home, "run"), mode=0o700)
        for parent in (case.desk.tmp, os.path.dirname(case.home)):
            os.chmod(parent, 0o755)  # nobody may pass through to its HOME
        for root, dirs, files in os.walk(case.home):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.lchown(name, user.pw_uid, user.pw_gid)
    case.fatal(f"settings: read {case.settings}: permission denied", user=user)


def fails_then_recovers(case, break_saving, mend_saving):
    """Saving fails: each change is answered with the error and kept; the
    tray item, standard error and the log say so once. Once mended, the next
    change saves everything and all three say so once."""
    settings = base_settings()
    case.write(encode(settings))
    case.start()
    check(case.set_interval(30) is None, "the first change was refused")
    saved = snapshot(case.settings)
    check(case.tray() == ("Active", ""), case.tray())

    error = break_saving()
    for minutes in (31, 32):
        check(case.set_interval(minutes) == error, f"the change to {minutes} minutes")
    check(snapshot(case.settings) == saved, "the file changed while saving failed")
    check(not os.path.lexists(case.settings + ".tmp"), "a temporary file was left")
    wait_for(lambda: case.tray() == ("NeedsAttention", f"{TRAY_PROBLEM}\n{error}"),
             what=f"the tray item to say that changes cannot be saved: {case.tray()}")
    wait_for(lambda: case.program.stderr() == CANNOT_SAVE + error + "\n",
             what="one line on standard error")
    check(case.log().count(f"save failed: {error}") == 1, case.log())

    mend_saving()
    check(case.set_interval(33) is None, "the change after mending was refused")
    wait_for(lambda: case.tray() == ("Active", ""), what="the tray item to clear")
    wait_for(lambda: case.program.stderr() == CANNOT_SAVE + error + "\n" + SAVED_AGAIN,
             what="the line that changes are saved again")
    check(case.log()[-1] == "save recovered" and case.log().count("save recovered") == 1,
          case.log())
    holds_everything(settings, case.saved(), 33)


def read_only_folder(case):
    holder = {}

    def lock():
        holder["folder"] = ReadOnlyFolder(case.folder, case)
        return f"open {case.settings}.tmp: {holder['folder'].reason}"

    fails_then_recovers(case, lock, lambda: holder["folder"].unlock())


def full_folder(case):
    mount_tmpfs(case.folder, size="256k")
    case.mounts.append(case.folder)
    filler = os.path.join(case.folder, "filler")

    def fill():
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(fd, b"\0" * 4096):
                pass
        except OSError as e:
            check(e.errno == errno.ENOSPC, e)
        finally:
            os.close(fd)
        return f"write {case.settings}.tmp: no space left on device"

    def empty():
        os.remove(filler)

    fails_then_recovers(case, fill, empty)


def unwritable_log_folder(case):
    settings = base_settings()
    case.write(encode(settings))
    os.makedirs(case.log_folder)
    ReadOnlyFolder(case.log_folder, case)
    works_and_keeps(case, settings)
    check(case.program.stderr() == "", case.program.stderr())
    check(not os.path.exists(os.path.join(case.log_folder, "popup.log")), "the log was written")


def folder_deleted(case):
    """The settings folder goes while the program runs: the next change makes
    it again, and the file holds everything after the quit."""
    settings = base_settings()
    case.write(encode(settings))
    case.start()
    check(case.set_interval(30) is None, "the first change was refused")
    shutil.rmtree(case.folder)
    check(case.set_interval(31) is None, "the change after the folder went was refused")
    holds_everything(settings, case.saved(), 31)
    case.stop()
    holds_everything(settings, case.saved(), 31)
    check(not os.path.lexists(case.settings + ".tmp"), "a temporary file was left")


def full_disk_freed_again(case):
    """Three Done answers while the disk is full, each counted and refused;
    then room is made and nobody does anything more: the file holds every
    count by the next try (the tries come 1 s, 2 s, 4 s ... of the program's
    clock apart), and still after the quit."""
    settings = base_settings(interval_minutes=1,
                             item_states={key: key == "look-away" for key in BUILT_IN_KEYS})
    before = settings["stats_data"]["total"]["look-away"]
    mount_tmpfs(case.folder, size="256k")
    case.mounts.append(case.folder)
    case.write(encode(settings))
    filler = os.path.join(case.folder, "filler")
    case.start(**CARDS)

    def counted():
        return case.state()["stats"]["total"].get("look-away", 0)

    def on_disk():
        return case.saved()["stats_data"]["total"].get("look-away", 0)

    fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while os.write(fd, b"\0" * 4096):
            pass
    except OSError as e:
        check(e.errno == errno.ENOSPC, e)
    finally:
        os.close(fd)
    error = f"write {case.settings}.tmp: no space left on device"
    for n in range(1, 4):
        wait_for_card(case.program)
        # The card's window closes before the answer comes: the count is read
        # in the panel.
        case.program.eval("Notification", "__calmora.call('Calmora.Dismiss', 'done')"
                          ".catch(() => {}); return null")
        wait_for(lambda: counted() == before + n, what=f"Done number {n} to count")
    check(on_disk() == before, f"the full disk took a count: {on_disk()}")
    wait_for(lambda: case.program.stderr() == CANNOT_SAVE + error + "\n",
             what="the line that changes cannot be saved")

    os.remove(filler)
    started = time.monotonic()
    wait_for(lambda: on_disk() == before + 3, timeout=30,
             what="the counts on disk without a further change")
    waited = time.monotonic() - started
    wait_for(lambda: case.program.stderr().endswith(SAVED_AGAIN),
             what="the line that changes are saved again")
    case.stop()
    check(on_disk() == before + 3, f"after the quit the file holds {on_disk()}")
    print(f"       (on disk {waited:.1f} s after the room was made)", flush=True)


def many_empty_items(case):
    """280,000 empty custom items: the program reads the file, keeps no more
    custom items than an add allows, saves what it keeps, and the next start
    reads what it saved."""
    settings = base_settings(custom_items=[{}] * 280_000)
    case.write(encode(settings))
    case.start()
    check(case.set_interval(37) is None, "the change was refused")
    saved = case.saved()
    kept = len(saved["custom_items"])
    check(kept == MAX_CUSTOM_ITEMS, f"{kept} custom items saved")
    check(len({item["key"] for item in saved["custom_items"]}) == kept, "keys saved twice")
    check(saved["stats_data"] == settings["stats_data"], "the statistics changed")
    case.stop()
    case.start()
    state = case.state()
    check(state["intervalMinutes"] == 37, state["intervalMinutes"])
    check(len(state["items"]) == len(BUILT_IN_KEYS) + kept,
          f"{len(state['items'])} items after the next start")


def log_a_link(case):
    """popup.log a symbolic link: the log says so once and writes nothing, and
    the program goes on."""
    settings = base_settings()
    case.write(encode(settings))
    victim = os.path.join(case.home, "precious.txt")
    case.write(b"not yours", victim)
    os.makedirs(case.log_folder)
    log = os.path.join(case.log_folder, "popup.log")
    os.symlink(victim, log)
    works_and_keeps(case, settings)
    # The log writes on the first event: the panel shown from the tray.
    case.desk.tray.request("activate", item=case.item, x=1400, y=12)
    said = f"calmora: event log: {log} is a symbolic link\n"
    wait_for(lambda: case.program.stderr() == said,
             what=f"one line on standard error: {case.program.stderr()!r}")
    check(case.call("SetIntervalMinutes", 38) is None, "the next change was refused")
    check(case.program.stderr() == said, case.program.stderr())
    with open(victim, "rb") as f:
        check(f.read() == b"not yours", "the link's target was written")
    check(os.path.islink(log), "the link was replaced")


def config_home_not_utf8(case):
    """An XDG_CONFIG_HOME whose name is not UTF-8, in which saving fails: the
    page hears the failure, with the path escaped, and the tray item and
    standard error say it in valid text."""
    config = os.path.join(os.fsencode(case.home), b"conf-\xff\xfe")
    folder = os.fsdecode(os.path.join(config, b"Calmora"))
    settings = base_settings()
    case.write(encode(settings), os.path.join(folder, "settings.json"))
    read_only = ReadOnlyFolder(folder, case)
    case.start(XDG_CONFIG_HOME=os.fsdecode(config))
    escaped = os.path.join(case.home, "conf-\\xff\\xfe", "Calmora", "settings.json")
    error = f"open {escaped}.tmp: {read_only.reason}"
    answer = case.set_interval(31)
    check(answer == error, f"the change was answered {answer!r}")
    wait_for(lambda: case.tray() == ("NeedsAttention", f"{TRAY_PROBLEM}\n{error}"),
             what=f"the tray item to say that changes cannot be saved: {case.tray()}")
    wait_for(lambda: case.program.stderr() == CANNOT_SAVE + error + "\n",
             what=f"one line on standard error: {case.program.stderr()!r}")
    # The log escapes what it is given once more: its backslashes are doubled.
    logged = "save failed: " + error.replace("\\", "\\\\")
    check(case.log().count(logged) == 1, case.log())
    with open(os.path.join(folder, "settings.json"), "rb") as f:
        check(json.loads(f.read()) == settings, "the file changed")


def huge_title(case):
    """A 2 MB title in the settings file: the card for it is sent, and the
    event log's line for it is cut. (Laying out that much text keeps the
    pages busy for long: nothing here waits for them.)"""
    title = "T" * (2 << 20)
    settings = base_settings(interval_minutes=1,
                             item_states={key: False for key in BUILT_IN_KEYS},
                             custom_items=[custom_item(title, "a long one")])
    case.write(encode(settings))
    case.start(page=False, **CARDS)
    sent = wait_for(lambda: [line for line in case.log() if line.startswith("notification sent")],
                    what="the sent line")
    check(sent[0] == "notification sent: " + "T" * 200 + "\u2026", sent[0][:300])
    check(os.path.getsize(os.path.join(case.log_folder, "popup.log")) < 4096, "the log is large")


def custom_key_blink(case):
    """A custom item whose key is a built-in item's ("blink"): it gets a key
    of its own, and the panel switches and deletes it without touching the
    built-in item."""
    item = dict(custom_item("Blink twice", "slowly"), key="blink")
    settings = base_settings(custom_items=[item])
    case.write(encode(settings))
    case.start()

    def items():
        return {i["key"]: i for i in case.state()["items"]}

    found = items()
    custom = [i for i in found.values() if i["isCustom"]]
    check(len(custom) == 1 and custom[0]["title"]["en"] == "Blink twice", custom)
    key = custom[0]["key"]
    check(key != "blink" and not found["blink"]["isCustom"], f"custom key {key!r}")
    blink = found["blink"]["enabled"]
    check(case.call("ToggleItem", key) is None, "switching the custom item was refused")
    found = items()
    check(found[key]["enabled"] is False and found["blink"]["enabled"] == blink,
          f"after the switch: {found[key]['enabled']}, blink {found['blink']['enabled']}")
    check(case.call("DeleteItem", key) is None, "deleting the custom item was refused")
    found = items()
    check(key not in found and found["blink"]["enabled"] == blink and
          not found["blink"]["isCustom"], f"after the delete: {sorted(found)}")
    saved = case.saved()
    check(saved["custom_items"] == [] and saved["item_states"]["blink"] == blink, saved)


# -- the folder of the program's own in the runtime folder ----------------------

def icon_theme_tmp_link(case):
    """A link where the icon's temporary file goes: it is replaced, and what
    it names is never written."""
    icons = os.path.join(case.runtime, "calmora", "icons")
    os.makedirs(icons, mode=0o700)
    victim = os.path.join(case.home, "precious.txt")
    case.write(b"not yours", victim)
    os.symlink(victim, os.path.join(icons, "calmora-symbolic.svg.tmp"))
    case.write(encode(base_settings()))
    case.start(XDG_RUNTIME_DIR=case.runtime)
    with open(victim, "rb") as f:
        check(f.read() == b"not yours", "the link's target was written")
    props = case.properties()
    check(props["IconThemePath"] == icons and props["IconName"] == "calmora-symbolic", props)
    for path in (os.path.join(icons, "calmora-symbolic.svg"),
                 os.path.join(icons, "hicolor", "scalable", "apps", "calmora-symbolic.svg")):
        check(os.path.isfile(path) and not os.path.islink(path), f"no icon at {path}")
        with open(path, "rb") as f:
            check(f.read().startswith(b"<svg"), f"{path} is no SVG")
    check(not os.path.lexists(os.path.join(icons, "calmora-symbolic.svg.tmp")),
          "the temporary file is left")
    check(case.program.stderr() == "", case.program.stderr())


def icon_theme_refused(prepare, why):
    """The program's folder in the runtime folder is not safe to write in: it
    says so once, writes nothing there, and the tray item offers its
    pixmaps."""
    def run(case):
        own = os.path.join(case.runtime, "calmora")
        inside = prepare(case, own)
        case.write(encode(base_settings()))
        case.start(XDG_RUNTIME_DIR=case.runtime)
        check(case.program.stderr() == ICON_THEME + own + " " + why + PIXMAPS_ALONE,
              repr(case.program.stderr()))
        check(os.listdir(inside) == [], f"written in {inside}: {os.listdir(inside)}")
        props = case.properties()
        check(props["IconThemePath"] == "" and props["IconName"] == "", props)
        check([p[0] for p in props["IconPixmap"]] == [22, 32, 64], props["IconPixmap"])
        check(case.set_interval(40) is None, "the program does not work")
    return run


def own_folder_a_link(case, own):
    elsewhere = os.path.join(case.home, "elsewhere")
    os.makedirs(elsewhere, mode=0o700)
    os.symlink(elsewhere, own)
    return elsewhere


def own_folder_of_another_user(case, own):
    os.makedirs(own)
    nobody = pwd.getpwnam("nobody")
    if os.geteuid() != 0:
        raise Skip("giving a folder to another user needs root")
    os.chown(own, nobody.pw_uid, nobody.pw_gid)
    os.chmod(own, 0o777)
    return own


def own_folder_open_to_all(case, own):
    os.makedirs(own)
    os.chmod(own, 0o777)
    return own


CASES = [
    ("a 10 MB file", large_file),
    ("100,000 custom items, a hundred kept", many_items),
    ("10,000 levels of nesting", deep_nesting(10_000, "custom_items")),
    ("1,000,000 levels of nesting", deep_nesting(1_000_000, "document")),
    ("settings.json a symbolic link", symlinked_file),
    ("settings.json.tmp a symbolic link", symlinked_tmp),
    ("a loop of links", link_loop),
    ("a FIFO", fifo),
    ("a link to /dev/zero", dev_zero),
    ("a folder in its place", folder_in_place),
    ("unreadable", unreadable),
    ("a read-only config folder", read_only_folder),
    ("a full config folder", full_folder),
    ("an unwritable log folder", unwritable_log_folder),
    ("the settings folder deleted while running", folder_deleted),
    ("a full disk freed again", full_disk_freed_again),
    ("280,000 empty custom items", many_empty_items),
    ("popup.log a symbolic link", log_a_link),
    ("an XDG_CONFIG_HOME that is not UTF-8", config_home_not_utf8),
    ("a 2 MB title", huge_title),
    ("a custom item with the key blink", custom_key_blink),
    ("the icon's temporary file a symbolic link", icon_theme_tmp_link),
    ("the runtime folder's calmora a symbolic link",
     icon_theme_refused(own_folder_a_link, "is a symbolic link")),
    ("the runtime folder's calmora another user's",
     icon_theme_refused(own_folder_of_another_user, "is not owned by this user")),
    ("the runtime folder's calmora open to all",
     icon_theme_refused(own_folder_open_to_all, "is writable by others")),
]


def test_hostile_files(args):
    failures = []
    wanted = getattr(args, "cases", None)
    with Desktop() as desk:
        for number, (name, run) in enumerate(CASES):
            if wanted and not any(text in name for text in wanted):
                continue
            case = Case(desk, args, f"case-{number}")
            started = time.monotonic()
            try:
                run(case)
                print(f"  ok   {name} ({time.monotonic() - started:.1f} s)", flush=True)
            except Skip as reason:
                print(f"  skip {name}: {reason}", flush=True)
            except Exception as e:  # noqa: BLE001 - every case is reported, the rest still run
                print(f"  FAIL {name}: {type(e).__name__}: {e}", flush=True)
                failures.append(name)
            finally:
                case.close()
    check(not failures, f"failed: {', '.join(failures)}")


GROUPS = {"hostile_files": [test_hostile_files]}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--calmora", required=True)
    parser.add_argument("--calmora-test", required=True)
    parser.add_argument("--case", dest="cases", action="append",
                        help="runs only the cases whose names contain this text")
    args = parser.parse_args()
    args.calmora = os.path.abspath(args.calmora)
    args.calmora_test = os.path.abspath(args.calmora_test)
    try:
        test_hostile_files(args)
    except AssertionError as e:
        print(e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
