#!/usr/bin/env node
// Screenshots of the built notification page in headless Chromium, for looking at the card
// without the native program. Serves dist/ on 127.0.0.1 and puts a stand-in page bridge into
// each page before its modules run, the way the shell does.
//
//   npm run build && npm run screenshot -- [out-dir]     (default: /tmp/calmora-shots)
//
// Needs Debian's chromium (and fonts-noto-cjk for the Chinese faces).

import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const dist = fileURLToPath(new URL("../dist/", import.meta.url));
const outDir = process.argv[2] ?? join(tmpdir(), "calmora-shots");

const cases = [
  {
    name: "blink-zh",
    query: { color: "#129450", key: "blink", lang: "zh", subtitle: "用力眨眼十次，湿润眼球", title: "眨眼睛" },
  },
  {
    name: "blink-en",
    query: { color: "#129450", key: "blink", lang: "en", subtitle: "Blink hard 10 times to moisten your eyes", title: "Blink" },
  },
  {
    name: "custom-zh",
    query: { color: "#3F9A7A", key: "custom-abcdefghijklmnopqrstuvwxyz", lang: "zh", subtitle: "泡一壶热茶，慢慢喝完", title: "喝茶休息" },
  },
  {
    name: "custom-en-no-subtitle",
    query: { color: "#7B5CC7", key: "custom-zyxwvutsrqponmlkjihgfedcba", lang: "en", subtitle: "", title: "Tea break" },
  },
  { name: "no-colour", query: { key: "custom-x", title: "喝水" } },
  {
    name: "hydration-dark",
    dark: true,
    query: { color: "#195FAE", key: "hydration", lang: "zh", subtitle: "起身倒一杯水，慢慢喝完再坐下", title: "补充水分" },
  },
  { name: "popup", page: "index.html", width: 340, height: 640 },
];

// What the shell injects, reduced to what the card uses. The backdrop stands in for the desktop
// behind the transparent window, so the card's edges can be seen.
const injected = `<script>
window.__calmora = {
  platform: "linux",
  call: (method, ...args) => {
    console.log("call", method, JSON.stringify(args));
    if (method !== "Calmora.State") return Promise.resolve(null);
    const item = (key, zh, en, color) => ({
      key, title: { zh, en }, subtitle: { zh: "", en: "" }, enabled: true,
      backgroundColor: color, fontColor: "rgba(255, 255, 255, 0.9)", isCustom: key.startsWith("custom-"),
    });
    return Promise.resolve({
      items: [item("blink", "眨眼睛", "Blink", "#129450"), item("custom-abc", "喝茶", "喝茶", "#3F9A7A")],
      intervalMinutes: 25, language: "zh", running: false, next: null,
      stats: { daily: {}, total: {} },
    });
  },
  on: () => () => {},
  once: () => () => {},
};
</script>
<style>html { background: #8f8a82 !important; }</style>`;

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)).replace(/^\/+/, "");
  if (path.startsWith("..")) {
    response.writeHead(403).end();
    return;
  }
  try {
    let body = readFileSync(join(dist, path || "index.html"));
    const type = types[extname(path || "index.html")] ?? "application/octet-stream";
    if (type === "text/html") body = body.toString().replace("<head>", `<head>${injected}`);
    response.writeHead(200, { "content-type": type }).end(body);
  } catch {
    response.writeHead(404).end();
  }
});

/** Runs a program to its end (at most a minute); resolves with its exit status and error output. */
function run(program, args) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => child.kill("SIGKILL"), 60_000);
    child.on("error", (error) => {
      clearTimeout(timer);
      resolve({ status: -1, stderr: String(error) });
    });
    child.on("close", (status) => {
      clearTimeout(timer);
      resolve({ status, stderr });
    });
  });
}

await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const { port } = server.address();
mkdirSync(outDir, { recursive: true });

let failed = false;
for (const shot of cases) {
  const profile = mkdtempSync(join(tmpdir(), "calmora-chromium-"));
  const url = `http://127.0.0.1:${port}/${shot.page ?? "notification.html"}?${new URLSearchParams(shot.query ?? {})}`;
  const file = join(outDir, `${shot.name}.png`);
  // Asynchronously: this same process serves the pages Chromium asks for.
  const result = await run(
    "chromium",
    [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--hide-scrollbars",
      `--user-data-dir=${profile}`,
      "--force-device-scale-factor=2",
      `--window-size=${shot.width ?? 300},${shot.height ?? 420}`,
      "--virtual-time-budget=3000",
      ...(shot.dark ? ["--blink-settings=preferredColorScheme=0"] : []),
      `--screenshot=${file}`,
      url,
    ],
  );
  rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
  if (result.status !== 0) {
    failed = true;
    console.error(`${shot.name}: chromium failed (${result.status})\n${result.stderr}`);
  } else {
    console.log(file);
  }
}

server.close();
process.exit(failed ? 1 : 0);
