"""End-to-end tests of the real program in GNOME Shell 43 (X11, on the
harness's Xvfb) with its AppIndicator extension, the tray most Ubuntu and
Debian users see: a click on the icon opens the item's menu, a double click
calls Activate. Needs Debian's gnome-shell and
gnome-shell-extension-appindicator (`make gnome-test` installs them); the
group is not part of `make test`, as GNOME Shell is a large install for one
test.

The shell runs with a private stand-in for the system bus, its settings in a
key file in the temporary HOME (the extension switched on, no welcome
dialog), and the pointer driven with xdotool as a person would."""

import os
import shutil
import subprocess
import time

from desktop import Desktop, HarnessError, Program, near, pixel, wait_for
from steps import (BACKGROUND, BACKGROUND_RGB, PANEL, PANEL_WIDTH, check, panel,
                   panel_on_screen, popup_lines)

EXTENSIONS = "/usr/share/gnome-shell/extensions"
# Debian's package installs the extension under Ubuntu's name.
EXTENSION_IDS = ("ubuntu-appindicators@ubuntu.com", "appindicatorsupport@rgcjonas.gmail.com")
WATCHER = "org.kde.StatusNotifierWatcher"
DESKTOP_POINT = (300, 600)  # bare desktop: no window, no part of the shell


class GnomeDesktop(Desktop):
    """The harness's desktop with GNOME Shell as window manager, compositor
    and tray instead of Openbox and the tray host."""

    def __init__(self):
        super().__init__(tray=False)

    def _start_window_manager(self):
        extension = next((e for e in EXTENSION_IDS
                          if os.path.isdir(os.path.join(EXTENSIONS, e))), None)
        if shutil.which("gnome-shell") is None or extension is None:
            raise HarnessError("GNOME Shell or its AppIndicator extension is not installed "
                               "(make gnome-test installs them)")
        settings = os.path.join(self.home, ".config", "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w", encoding="utf-8") as f:
            f.write("[org/gnome/shell]\n"
                    f"enabled-extensions=['{extension}']\n"
                    "disable-user-extensions=false\n"
                    "welcome-dialog-last-shown-version='999'\n"
                    "[org/gnome/desktop/background]\n"
                    "picture-uri=''\npicture-uri-dark=''\n"
                    f"primary-color='{BACKGROUND}'\ncolor-shading-type='solid'\n")
        self.start_system_bus()
        shell = self.env(GSETTINGS_BACKEND="keyfile", XDG_SESSION_TYPE="x11",
                         XDG_CURRENT_DESKTOP="GNOME")
        self.spawn(["gnome-shell", "--x11", "--replace"], env=shell,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.watcher_items() is not None, timeout=60,
                 what="GNOME Shell's StatusNotifierWatcher")
        # The shell starts in its overview, where the desktop shows only as a
        # small picture of the workspace; Escape leaves it for the desktop.
        def background_at(*points):
            shot = self.screenshot(os.path.join(self.tmp, "start.png"))
            return [near(pixel(shot, *point), BACKGROUND_RGB, tolerance=6) for point in points]
        wait_for(lambda: background_at((50, 450), DESKTOP_POINT) == [False, True], timeout=60,
                 what="GNOME Shell's overview")
        deadline = time.monotonic() + 30
        while not all(background_at((50, 450), (720, 880), DESKTOP_POINT)):
            if time.monotonic() > deadline:
                raise HarnessError("GNOME Shell stayed in its overview")
            self.xdotool("key", "Escape")
            time.sleep(0.3)

    def watcher_items(self):
        """The items the extension's watcher holds; None while there is no
        watcher."""
        result = self.run(["gdbus", "call", "--session", "--dest", WATCHER, "--object-path",
                           "/StatusNotifierWatcher", "--method",
                           "org.freedesktop.DBus.Properties.Get", WATCHER,
                           "RegisteredStatusNotifierItems"])
        return result.stdout.count("StatusNotifierItem") if result.returncode == 0 else None

    def top_bar_icons(self):
        """The horizontal spans of the light shapes in the right half of the
        top bar, left to right: the status icons, the system menu last."""
        shot = self.screenshot(os.path.join(self.tmp, "bar.png"))
        x0, y0, width, height = 900, 4, 540, 24
        gray = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x0}+{y0}",
                               "-colorspace", "gray", "-depth", "8", "gray:-"],
                              capture_output=True, timeout=60).stdout
        lit = [any(gray[row * width + col] > 150 for row in range(height))
               for col in range(width)]
        spans, start = [], None
        for col, on in enumerate(lit + [False]):
            if on and start is None:
                start = col
            elif not on and start is not None:
                if spans and start - spans[-1][1] < 6:  # parts of one icon
                    spans[-1] = (spans[-1][0], col)
                else:
                    spans.append((start, col))
                start = None
        return [(x0 + a, x0 + b) for a, b in spans]


def menu_shown(desk, entry):
    """Whether the menu covers the desktop at its first entry."""
    shot = desk.screenshot(os.path.join(desk.tmp, "menu.png"))
    return not near(pixel(shot, *entry), BACKGROUND_RGB, tolerance=6)


def click(desk, point, repeat=1):
    desk.xdotool("mousemove", "--sync", str(point[0]), str(point[1]))
    desk.xdotool("click", "--repeat", str(repeat), "--delay", "120", "1")


def test_the_panel_opens_under_the_icon_in_gnome_shell(args):
    with GnomeDesktop() as desk:
        program = Program(desk, args.calmora_test)
        wait_for(lambda: desk.watcher_items() == 1, what="the item with GNOME's watcher")
        # The icon shows left of the system menu.
        icons = wait_for(lambda: len(spans := desk.top_bar_icons()) >= 2 and spans,
                         what="the icon in the top bar")
        icon = ((icons[-2][0] + icons[-2][1]) // 2, 16)
        area_top = int(desk.run(["xprop", "-root", "_NET_WORKAREA"]).stdout
                       .split("=")[1].split(",")[1])
        wait_for(lambda: program.eval("Calmora", "return document.readyState") == "complete",
                 what="the panel's page")

        # A click opens the menu under the icon; its first entry opens the
        # panel under the icon, at the work area's top, right under the bar.
        click(desk, icon)
        entry = (icon[0], area_top + 34)
        wait_for(lambda: menu_shown(desk, entry), what="the menu")
        click(desk, entry)
        wait_for(lambda: panel_on_screen(program, desk), what="the panel from the menu")
        window = panel(program)
        geometry = wait_for(lambda: (g := desk.geometry(window["xid"])) and
                            g["y"] == area_top and g, what="the panel under the bar")
        check(geometry["x"] <= icon[0] < geometry["x"] + PANEL_WIDTH, (geometry, icon))
        # Seen on screen once its page has drawn (until then it is kept
        # transparent).
        wait_for(lambda: (w := panel(program))["uncoveredAt"] >= w["mappedAt"],
                 what="the panel uncovered")
        centre = (geometry["x"] + PANEL_WIDTH // 2, geometry["y"] + 40)
        shot = os.path.join(args.out, "gnome-panel-from-the-menu.png")
        wait_for(lambda: near(pixel(desk.screenshot(shot), *centre), PANEL),
                 what=f"the panel's page at {centre}")

        # A click on the bare desktop, where GNOME gives the focus to
        # nothing, closes it: once the panel holds the pointer, which the
        # shell keeps for itself while its menu closes.
        wait_for(lambda: panel(program)["holdsPointer"], what="the panel to hold the pointer")
        click(desk, DESKTOP_POINT)
        wait_for(lambda: not panel_on_screen(program, desk), what="the click outside to hide it")

        # A double click calls Activate with the icon's point: the panel opens
        # under it; a click on the icon then closes it, and opens no menu.
        time.sleep(0.5)  # past the 400 ms after the click outside
        click(desk, icon, repeat=2)
        wait_for(lambda: panel_on_screen(program, desk), what="the panel from a double click")
        geometry = desk.geometry(window["xid"])
        check(geometry["y"] == area_top and
              geometry["x"] <= icon[0] < geometry["x"] + PANEL_WIDTH, (geometry, icon))
        wait_for(lambda: panel(program)["holdsPointer"], what="the panel to hold the pointer")
        time.sleep(0.5)  # no double click with the last one
        click(desk, icon)
        wait_for(lambda: not panel_on_screen(program, desk), what="a click on the icon to hide it")
        time.sleep(0.5)
        check(not menu_shown(desk, entry), "the click that closed the panel opened the menu too")
        check(popup_lines(desk) == ["popup shown", "popup hidden"] * 2, popup_lines(desk))
        program.stop()
        check(program.proc.returncode == 0, f"exit status {program.proc.returncode}")


GROUPS = {
    "gnome": [test_the_panel_opens_under_the_icon_in_gnome_shell],
}
