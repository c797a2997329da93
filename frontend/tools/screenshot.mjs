#!/usr/bin/env node
// Screenshots of the built pages in WebKitGTK, the engine the program uses, for looking at the
// card without the native program. Serves the built pages on 127.0.0.1, puts a stand-in page
// bridge into each page before its modules run, the way the shell does, and renders each page
// at twice its size through tools/contact-sheet/webkit-page.py.
//
//   npm run build && npm run screenshot -- [out-dir]     (default: /tmp/calmora-shots)
//   npx vite build --outDir /tmp/fe-dist && npm run screenshot -- --dist /tmp/fe-dist [out-dir]
//
// Fails when a page is wider than its window (it would show a horizontal scrollbar there).
// Needs what webkit-page.py needs (see webkit-page.mjs next to it), fonts-noto-cjk for the
// Chinese faces and fonts-noto-color-emoji for emoji.

import { mkdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { webkitPage } from "../../tools/contact-sheet/webkit-page.mjs";

const argv = process.argv.slice(2);
const distAt = argv.indexOf("--dist");
const dist =
  distAt >= 0 ? resolve(argv.splice(distAt, 2)[1] ?? "") : fileURLToPath(new URL("../dist/", import.meta.url));
const outDir = argv[0] ?? join(tmpdir(), "calmora-shots");
const scale = 2;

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
    name: "long-word-en",
    query: { color: "#7B5CC7", key: "custom-long", lang: "en", subtitle: `Then ${"y".repeat(200)}`, title: "W".repeat(200) },
  },
  {
    name: "long-zh",
    query: {
      color: "#CE6623",
      key: "posture-check",
      lang: "zh",
      subtitle: "放下手头的工作，站起来活动一下肩膀和脖子，再慢慢走回来。".repeat(10),
      title: "起身离开座位走到窗边远眺".repeat(8),
    },
  },
  {
    name: "emoji",
    query: { color: "#3A93B5", key: "custom-emoji", lang: "en", subtitle: "Tea time ☕🍵", title: "🧘‍♀️ Stretch, then 🫖" },
  },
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

/** The width in pixels of a PNG file, from its header. */
function pngWidth(file) {
  return readFileSync(file).readUInt32BE(16);
}

await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const { port } = server.address();
mkdirSync(outDir, { recursive: true });

let failed = false;
for (const shot of cases) {
  const url = `http://127.0.0.1:${port}/${shot.page ?? "notification.html"}?${new URLSearchParams(shot.query ?? {})}`;
  const file = join(outDir, `${shot.name}.png`);
  const width = shot.width ?? 300;
  try {
    // Asynchronously: this same process serves the pages WebKit asks for.
    await webkitPage([url, "--png", file, "--size", `${width}x${shot.height ?? 420}`, "--scale", String(scale),
      ...(shot.dark ? ["--dark"] : [])]);
  } catch (error) {
    failed = true;
    console.error(`${shot.name}: ${error.message}`);
    continue;
  }
  // The snapshot covers the whole document, so a page wider than its window makes it wider.
  if (pngWidth(file) > width * scale) {
    failed = true;
    console.error(`${file}: the page is ${pngWidth(file) / scale}px wide, wider than its ${width}px window`);
  } else {
    console.log(file);
  }
}

server.close();
process.exit(failed ? 1 : 0);
