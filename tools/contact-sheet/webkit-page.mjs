// Runs webkit-page.py, which renders a page with WebKitGTK (the engine the program's pages run in),
// and resolves with what it printed. Without a display it runs under `xvfb-run -a`, so it works
// on a headless machine as well as on a desktop.
//
// Needs Debian's python3-gi, python3-gi-cairo and gir1.2-webkit2-4.1, and xvfb (with xauth) when
// there is no display.

import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";

const script = fileURLToPath(new URL("./webkit-page.py", import.meta.url));

/**
 * @param {string[]} args the arguments of webkit-page.py
 * @returns {Promise<string>} its standard output
 */
export function webkitPage(args) {
  // Debian's interpreter, which has the GObject bindings, whatever python3 comes first on PATH.
  const command = ["/usr/bin/python3", script, ...args];
  const [program, ...rest] = process.env.DISPLAY ? command : ["xvfb-run", "-a", ...command];
  return new Promise((resolve, reject) => {
    const child = spawn(program, rest, {
      stdio: ["ignore", "pipe", "pipe"],
      env: { ...process.env, GDK_BACKEND: "x11", WEBKIT_DISABLE_COMPOSITING_MODE: "1" },
    });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("error", (error) =>
      reject(new Error(`${program} could not be started (${error.message}); is it installed?`)),
    );
    child.on("close", (status) => {
      if (status === 0) resolve(stdout);
      else reject(new Error(`webkit-page.py ${args[0]} failed (${status})\n${stderr}`));
    });
  });
}
