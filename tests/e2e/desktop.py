"""A private desktop for end-to-end runs of the real program.

Each Desktop starts its own Xvfb display (a free number chosen by the X
server), Openbox as the window manager, a private D-Bus session bus and a
temporary HOME, and tears all of them down again. Programs started through it
see nothing of the user's real session, settings or system bus.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

SCREEN_WIDTH = 1440
SCREEN_HEIGHT = 900


# Openbox's settings for a desktop whose bare background takes no clicks: a
# click on a window focuses and raises it, and that is all the pointer does.
STILL_BACKGROUND_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
"""


class HarnessError(Exception):
    pass


def wait_for(condition, timeout=30.0, interval=0.05, what="condition"):
    """Polls `condition` until it returns a true value; the timeout is generous
    and only ever reached when something is wrong."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def processes():
    """Maps each running pid to (parent pid, command name), read from /proc."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        table[int(entry)] = (int(stat[stat.rindex(")") + 2:].split()[1]), name)
    return table


class StandIn:
    """A stand-in process of the harness (stand_in.py's protocol): it prints
    "ready" (and what the test needs to know, on the same line), then answers
    one JSON line per request."""

    def __init__(self, desktop, script, *options):
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), script)
        # The system's Python: it has the GObject bindings (python3-gi).
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3"
        self.name = script
        self.proc = desktop.spawn([python, path, *options], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.ready = self.proc.stdout.readline().split()
        if not self.ready or self.ready[0] != "ready":
            raise HarnessError(f"{script} did not start: {self.ready!r}")

    def request(self, op, **fields):
        fields["op"] = op
        self.proc.stdin.write(json.dumps(fields) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise HarnessError(f"{self.name} ended before answering {op}")
        answer = json.loads(line)
        if not answer.get("ok"):
            raise HarnessError(f"{self.name} {op}: {answer.get('error')}")
        return answer


class TrayHost(StandIn):
    """The harness's own system tray (tray_host.py) on a desktop's session bus."""

    def __init__(self, desktop):
        super().__init__(desktop, "tray_host.py")

    def items(self):
        return self.request("items")["items"]

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.request("quit")
            except (HarnessError, BrokenPipeError):
                pass
            self.proc.wait(timeout=10)


class Desktop:
    def __init__(self, tray=True, still_background=False):
        self.tmp = tempfile.mkdtemp(prefix="calmora-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.runtime = os.path.join(self.tmp, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.processes = []
        self.display = None
        self.bus_address = None
        self.extra_env = {}  # applied to env() before its overrides
        self.want_tray = tray
        # A click on the bare background leaves the focus where it is, as on
        # GNOME: Openbox's own binding for it gives the focus to nothing.
        self.still_background = still_background
        self.tray = None

    # -- lifecycle ---------------------------------------------------------

    def __enter__(self):
        try:
            self._start_x()
            self._start_bus()
            self._start_window_manager()
            if self.want_tray:
                self.start_tray()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for proc in reversed(self.processes):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.processes.clear()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.processes.append(xvfb)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise HarnessError("Xvfb did not report a display number")
                number += chunk
        self.display = ":" + number.decode().strip()

    def _start_bus(self):
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self._base_env())
        self.processes.append(bus)
        line = bus.stdout.readline().decode().strip()
        if not line:
            raise HarnessError("dbus-daemon did not report its address")
        self.bus_address = line

    def start_tray(self):
        """A system tray on this desktop's session bus, as a panel brings."""
        self.tray = TrayHost(self)
        return self.tray

    def start_compositor(self):
        """A compositing manager (xcompmgr) on this desktop, once GTK takes
        the screen as composited. It paints the root grey: the background
        set with set_background does not show under it."""
        self.spawn(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        probe = ("import gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; "
                 "Gdk.init([]); print(Gdk.Screen.get_default().is_composited())")
        wait_for(lambda: self.run(["/usr/bin/python3", "-c", probe]).stdout.strip() == "True",
                 what="the compositing manager")

    def start_system_bus(self):
        """A second private bus that the programs started afterwards take for
        the system bus."""
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self._base_env())
        self.processes.append(bus)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise HarnessError("the system bus stand-in did not report its address")
        self.extra_env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        return address

    def start_audio_server(self):
        """A PulseAudio server for this desktop, on its XDG_RUNTIME_DIR and HOME
        (PipeWire is not needed): a silent microphone, "e2e-mic", and a silent
        output, "e2e-speaker", whose monitor, "e2e-speaker.monitor", is a source
        as well. PulseAudio warns when it runs as root, and works."""
        server = self.spawn(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--realtime=no",
             "--high-priority=no", "--load=module-native-protocol-unix",
             "--load=module-null-source source_name=e2e-mic",
             "--load=module-null-sink sink_name=e2e-speaker"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: server.poll() is not None or
                 self.run(["pactl", "info"]).returncode == 0, what="the audio server")
        if server.poll() is not None:
            raise HarnessError(f"pulseaudio ended with status {server.returncode}")
        return server

    def record(self, source):
        """A recording from `source` of the audio server, as a call would make
        one (parecord, to /dev/null); returns once the server lists it."""
        before = self.recordings()
        proc = self.spawn(["parecord", f"--device={source}", "/dev/null"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: len(self.recordings()) > len(before), what=f"a recording from {source}")
        return proc

    def recordings(self):
        """The audio server's recording streams (its source outputs), one line each."""
        result = self.run(["pactl", "list", "short", "source-outputs"])
        if result.returncode != 0:
            raise HarnessError(f"pactl: {result.stderr.strip()}")
        return result.stdout.splitlines()

    def _start_window_manager(self):
        argv = ["openbox", "--sm-disable"]
        if self.still_background:
            config = os.path.join(self.tmp, "openbox-rc.xml")
            with open(config, "w", encoding="utf-8") as f:
                f.write(STILL_BACKGROUND_RC)
            argv += ["--config-file", config]
        wm = subprocess.Popen(argv, env=self.env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(wm)
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout, what="the window manager")

    # -- environment -------------------------------------------------------

    def _base_env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8"}
        # A sanitizer build of the program takes its options from the run.
        for key in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        return env

    def env(self, **overrides):
        """The environment for programs on this desktop. A value of None
        removes the variable."""
        env = self._base_env()
        env["DISPLAY"] = self.display
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        # No system bus unless a test brings its own: the run stays private.
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.tmp, "no-system-bus")
        # Without a GPU, WebKit draws blank windows in compositing mode.
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        env["NO_AT_BRIDGE"] = "1"
        for key, value in {**self.extra_env, **overrides}.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def run(self, argv, timeout=30, env=None, **kwargs):
        return subprocess.run(argv, env=env or self.env(), capture_output=True, text=True,
                              timeout=timeout, **kwargs)

    def spawn(self, argv, env=None, **kwargs):
        proc = subprocess.Popen(argv, env=env or self.env(), **kwargs)
        self.processes.append(proc)
        return proc

    # -- files of the program ---------------------------------------------

    @property
    def settings_path(self):
        return os.path.join(self.home, ".config", "Calmora", "settings.json")

    @property
    def log_path(self):
        return os.path.join(self.home, ".local", "state", "Calmora", "popup.log")

    def write_settings(self, text):
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        with open(self.settings_path, "w", encoding="utf-8") as f:
            f.write(text)

    def log_lines(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    # -- X helpers ---------------------------------------------------------

    def xdotool(self, *args):
        result = self.run(["xdotool", *args])
        if result.returncode != 0:
            raise HarnessError(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout.strip()

    def mapped(self, xid):
        """Whether the X server has the window mapped (its parents too),
        whatever its shape."""
        return "IsViewable" in self.run(["xwininfo", "-id", str(xid)]).stdout

    def viewable(self, xid):
        """Whether the X server shows the window now: mapped (its parents too)
        and not cut to nothing by its shape."""
        out = self.run(["xwininfo", "-shape", "-id", str(xid)]).stdout
        if "IsViewable" not in out:
            return False
        extents = re.search(r"Window shape extents:\s+(\d+)x(\d+)", out)
        return extents is None or (int(extents.group(1)) > 0 and int(extents.group(2)) > 0)

    def screenshot(self, path, xid=None):
        """A PNG of one window (as the screen shows it) or of the whole screen."""
        argv = ["import", "-window", str(xid) if xid is not None else "root", path]
        result = self.run(argv)
        if result.returncode != 0:
            raise HarnessError(f"import: {result.stderr.strip()}")
        return path

    def set_background(self, colour):
        """Paints the root window in one colour, so that whatever a window
        leaves uncovered can be told apart from what it draws."""
        result = self.run(["xsetroot", "-solid", colour])
        if result.returncode != 0:
            raise HarnessError(f"xsetroot: {result.stderr.strip()}")

    def active_window(self):
        result = self.run(["xdotool", "getactivewindow"])
        return int(result.stdout.strip()) if result.returncode == 0 else None

    def geometry(self, xid):
        """Absolute position and size of an X window, as xwininfo reports them."""
        out = self.run(["xwininfo", "-id", str(xid)]).stdout
        values = {}
        for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                           ("width", "Width"), ("height", "Height")):
            match = re.search(rf"{label}:\s+(-?\d+)", out)
            if not match:
                raise HarnessError(f"xwininfo gave no {label} for {xid:#x}")
            values[key] = int(match.group(1))
        return values


class Program:
    """The program under test, started on a desktop, with its control channel
    when it is the test build."""

    def __init__(self, desktop, binary, env=None, hooks=True, name="program"):
        """`name` tells apart the control channels and standard error files of
        programs on the same desktop at the same time."""
        self.desktop = desktop
        suffix = "" if name == "program" else "-" + name
        self.socket_path = os.path.join(desktop.tmp, f"control{suffix}.sock") if hooks else None
        overrides = dict(env or {})
        if hooks:
            overrides["CALMORA_TEST_SOCKET"] = self.socket_path
        self.stderr_path = os.path.join(desktop.tmp, f"stderr{suffix}.txt")
        self._stderr = open(self.stderr_path, "w+b")
        self.proc = desktop.spawn([binary], env=desktop.env(**overrides),
                                  stdout=subprocess.DEVNULL, stderr=self._stderr)

    @property
    def pid(self):
        return self.proc.pid

    def stderr(self):
        self._stderr.flush()
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait(self, timeout=60):
        return self.proc.wait(timeout=timeout)

    def signal(self, signo):
        self.proc.send_signal(signo)

    def request(self, op, timeout=30, **fields):
        """One request on the control channel; returns the decoded answer."""
        fields["op"] = op
        deadline = time.monotonic() + timeout
        while True:
            try:
                conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                conn.settimeout(timeout)
                conn.connect(self.socket_path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                conn.close()
                if self.proc.poll() is not None:
                    raise HarnessError(f"the program ended with status {self.proc.returncode}: "
                                       f"{self.stderr().strip()}")
                if time.monotonic() > deadline:
                    raise HarnessError("the control channel did not open")
                time.sleep(0.05)
        with conn:
            conn.sendall((json.dumps(fields) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = conn.recv(65536)
                if not chunk:
                    raise HarnessError(f"no answer to {op}")
                data += chunk
        return json.loads(data)

    def ok(self, op, **fields):
        answer = self.request(op, **fields)
        if not answer.get("ok"):
            raise HarnessError(f"{op} failed: {answer.get('error')}")
        return answer

    def eval(self, title, script):
        """Runs `script` as the body of an async function in the page of the
        newest window titled `title`; returns its JSON value."""
        return self.ok("eval", title=title, script=script)["value"]

    def windows(self, title=None):
        found = self.ok("windows")["windows"]
        return [w for w in found if title is None or w["title"] == title]

    def window(self, title):
        found = self.windows(title)
        return found[-1] if found else None

    def open(self, **options):
        self.ok("open", options=options)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._stderr.close()


def pixel(path, x, y):
    """The (r, g, b) of one pixel of a PNG, 8 bits per channel."""
    out = subprocess.run(["convert", path, "-depth", "8", "-crop", f"1x1+{int(x)}+{int(y)}",
                          "txt:-"], capture_output=True, text=True, timeout=60).stdout
    match = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1] if out else "")
    if not match:
        raise HarnessError(f"no pixel at {x},{y} in {path}: {out!r}")
    return tuple(int(v) for v in match.groups())


def near(colour, expected, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))
