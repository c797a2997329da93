"""The .deb as people install it: its control data, its files, and the
installed program started from its installed path."""

import os
import re
import shutil
import signal
import subprocess
import tempfile

from desktop import SCREEN_WIDTH, Desktop, Program, wait_for
from steps import check, wait_for_item


def build_package(build_dir, out_dir):
    """Runs CPack on the build folder the tested program comes from and returns
    the .deb's path."""
    check(os.path.isfile(os.path.join(build_dir, "CPackConfig.cmake")),
          f"{build_dir} is not a configured build folder")
    result = subprocess.run(["cpack", "-G", "DEB", "-B", out_dir], cwd=build_dir,
                            capture_output=True, text=True, timeout=600)
    check(result.returncode == 0, f"cpack failed: {result.stdout[-2000:]}{result.stderr[-2000:]}")
    debs = [f for f in os.listdir(out_dir) if f.endswith(".deb")]
    check(len(debs) == 1, f"cpack made {debs}")
    return os.path.join(out_dir, debs[0])


def control_fields(deb):
    text = subprocess.run(["dpkg-deb", "-f", deb], capture_output=True, text=True,
                          check=True).stdout
    fields = {}
    for line in text.splitlines():
        if line[:1] not in (" ", "\t") and ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def test_the_package_installs_and_its_program_starts(args):
    work = tempfile.mkdtemp(prefix="calmora-package-")
    try:
        deb = build_package(os.path.dirname(args.calmora), os.path.join(work, "out"))

        # Control data: the dependencies are computed from the binary's
        # libraries, not written by hand.
        fields = control_fields(deb)
        check(fields["Package"] == "calmora" and fields["Architecture"] == "amd64", fields)
        depends = fields.get("Depends", "")
        for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libc6", "libstdc++6"):
            check(re.search(rf"(^|, ){re.escape(library)}\b", depends), f"Depends: {depends}")
        conffiles = subprocess.run(["dpkg-deb", "-I", deb, "conffiles"], capture_output=True,
                                   text=True).stdout.split()
        check(conffiles == ["/etc/xdg/autostart/calmora.desktop"], f"conffiles: {conffiles}")

        # The files, unpacked into a root of their own.
        root = os.path.join(work, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        for path in ("usr/bin/calmora", "usr/share/applications/calmora.desktop",
                     "etc/xdg/autostart/calmora.desktop",
                     "usr/share/icons/hicolor/scalable/apps/calmora.svg",
                     "usr/share/icons/hicolor/symbolic/apps/calmora-symbolic.svg",
                     "usr/share/doc/calmora/fonts-OFL.txt"):
            check(os.path.isfile(os.path.join(root, path)), f"the package has no /{path}")
        for entry in ("usr/share/applications/calmora.desktop",
                      "etc/xdg/autostart/calmora.desktop"):
            validated = subprocess.run(["desktop-file-validate", os.path.join(root, entry)],
                                       capture_output=True, text=True)
            check(validated.returncode == 0 and not validated.stdout.strip(),
                  f"/{entry}: {validated.stdout}{validated.stderr}")
            with open(os.path.join(root, entry), encoding="utf-8") as f:
                text = f.read()
            check("\nExec=calmora\n" in text and "\nIcon=calmora\n" in text, text)

        # The installed program on a desktop of its own: its tray item comes,
        # and SIGTERM ends it with status 0 and nothing on standard error.
        binary = os.path.join(root, "usr", "bin", "calmora")
        with Desktop() as desk:
            program = Program(desk, binary, hooks=False)
            item = wait_for_item(desk)
            props = desk.tray.request("properties", item=item)["properties"]
            check(props["Id"] == "main" and props["IconName"] == "calmora-symbolic", props)
            check(program.proc.poll() is None, f"the program ended: {program.stderr()!r}")
            # A click on the icon shows the panel with its page.
            desk.tray.request("activate", item=item, x=SCREEN_WIDTH - 40, y=12)
            wait_for(lambda: desk.run(["xdotool", "search", "--onlyvisible", "--name",
                                       "^Calmora$"]).stdout.strip(), what="the panel on screen")
            program.signal(signal.SIGTERM)
            check(program.wait() == 0, f"exit status {program.proc.returncode}")
            check(program.stderr() == "", f"stderr: {program.stderr()!r}")
            wait_for(lambda: not desk.tray.items(), what="the item to leave the bus")
    finally:
        shutil.rmtree(work, ignore_errors=True)


GROUPS = {"package": [test_the_package_installs_and_its_program_starts]}
