#!/usr/bin/env node
// Renders every exercise drawing with WebKitGTK, the engine the program's pages run in (through
// webkit-page.py), so the drawings can be looked at: frozen at their resting moment and at a few
// moments of their cycle, in light and dark appearance, at the card size (104px) and the tile size
// (38px).
//
//   node tools/contact-sheet/contact-sheet.mjs [--out DIR] [--keys a,b] [--frames N | --at LIST]
//                                              [--scale S]
//
// Without --frames it writes sheet-<light|dark>-<n>.png (six drawings per sheet). With --frames N it
// writes film-<key>-<light|dark>.png instead: N evenly spaced moments of each chosen drawing's
// cycle. --at gives the moments of the film instead, in seconds or as percentages of the cycle
// ("0,1.5,40%"). It always runs an in-page check that drawings on one page stay independent and
// exits non-zero when that check fails.
//
// Needs what webkit-page.py needs (see webkit-page.mjs), and npm ci in frontend/ for TypeScript.

import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath, pathToFileURL } from "node:url";
import { webkitPage } from "./webkit-page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const drawingsDir = join(root, "frontend/shared/animations");

// Item colours of the built-in catalog and each drawing's cycle length in seconds.
const catalog = {
  "look-away": ["#A4CD92", 5],
  blink: ["#129450", 3.2],
  "neck-stretch": ["#E84645", 6],
  "chin-tuck": ["#C2559A", 6],
  "shoulder-shrug": ["#9D3E22", 7.5],
  "side-shoulder-stretch": ["#7B5CC7", 8],
  "wrist-relief": ["#410768", 5],
  "stand-up": ["#EDB200", 5],
  "stair-climb": ["#6E9C3A", 5],
  squat: ["#E34607", 4],
  "deep-breath": ["#61261E", 12],
  hydration: ["#195FAE", 6],
  "posture-check": ["#CE6623", 5],
  "wall-angel": ["#3A93B5", 5],
  "head-hand-resist": ["#2A6F6F", 8],
  dumbbell: ["#4A4A8A", 3.2],
  plank: ["#8A2D5A", 6],
};

// Resting moments as the pages use them; the first column of every sheet row.
const restingMoments = { hydration: 2 };

// Moments (seconds) that show each drawing's main poses, after its resting moment.
const moments = {
  blink: [0.45, 0.83, 1.6],
  "chin-tuck": [1.3, 3.3, 5.1],
  "deep-breath": [2, 6, 10],
  dumbbell: [0.7, 1.4, 2.4],
  "head-hand-resist": [2.9, 4.9, 6.9],
  hydration: [0, 4.4, 5.2],
  "look-away": [1, 2.5, 4.4],
  "neck-stretch": [1.8, 3.2, 4.8],
  plank: [1.2, 3.6, 5.5],
  "posture-check": [1.5, 3, 4.6],
  "shoulder-shrug": [1.2, 3.9, 7.0],
  "side-shoulder-stretch": [1.8, 5.2, 7.8],
  squat: [1, 1.9, 2.8],
  "stair-climb": [1.6, 2.8, 4.2],
  "stand-up": [1.9, 3.2, 4.2],
  "wall-angel": [1.4, 2.5, 4],
  "wrist-relief": [0.8, 3.0, 3.5],
};

const appearances = {
  light: { ink: "#2b2620", panel: "#f6f1e7" },
  dark: { ink: "#efe8da", panel: "#22201b" },
};

function parseArgs(argv) {
  const args = { out: join(tmpdir(), "calmora-contact-sheet"), keys: null, frames: 0, at: null, scale: 1 };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`missing value for ${name}`);
    if (name === "--out") args.out = resolve(value);
    else if (name === "--keys") args.keys = value.split(",");
    else if (name === "--frames") args.frames = Number(value);
    else if (name === "--at") args.at = value.split(",");
    else if (name === "--scale") args.scale = Number(value);
    else throw new Error(`unknown option ${name}`);
  }
  return args;
}

function loadDrawings() {
  const drawings = {};
  for (const file of readdirSync(drawingsDir).sort()) {
    if (file.endsWith(".svg")) drawings[file.slice(0, -4)] = readFileSync(join(drawingsDir, file), "utf8");
  }
  return drawings;
}

// The pages' own freezeAnimation and playAnimation, compiled with the project's TypeScript and
// inlined as a classic script. The table of drawings is left empty: the sheet inserts the markup.
function freezeScript() {
  const require = createRequire(join(root, "frontend/package.json"));
  let ts;
  try {
    ts = require("typescript");
  } catch {
    throw new Error("TypeScript is missing: run npm ci in frontend/ first");
  }
  const source = readFileSync(join(root, "frontend/shared/animations.ts"), "utf8");
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
  });
  const script = outputText.replace(/import\.meta\.glob\(/g, "(() => ({}))(").replace(/^export /gm, "");
  if (/^(import|export)\b|import\.meta/m.test(script)) throw new Error("animations.ts no longer inlines as a classic script");
  // Other moments than the resting one go through the same code with a moment of their own.
  return `${script}
function freezeAt(element, t) {
  restingMoments["contact-sheet"] = t;
  freezeAnimation(element, "contact-sheet");
  delete restingMoments["contact-sheet"];
}
`;
}

function page(body, appearance, extraScript) {
  const pageScript = freezeScript();
  const { ink, panel } = appearances[appearance];
  return `<!doctype html><html><head><meta charset="utf-8"><style>
:root { --ink: ${ink}; --panel: ${panel}; color: var(--ink); font: 12px/1.3 sans-serif; }
html, body { margin: 0; background: var(--panel); }
body { padding: 12px; display: inline-block; }
.tone { --cue: color-mix(in oklab, var(--c) 78%, var(--ink)); }
.anim svg { display: block; width: 100%; height: 100%; }
.row { display: flex; align-items: center; gap: 10px; margin-bottom: 10px; }
.label { width: 130px; }
.label b { display: block; }
.cell { display: flex; flex-direction: column; align-items: center; gap: 4px; }
.medallion { width: 144px; height: 144px; border-radius: 50%; display: grid; place-items: center;
  background: color-mix(in oklab, var(--c) 13%, var(--panel)); }
.big { width: 104px; height: 104px; }
.tile { width: 54px; height: 54px; border-radius: 10px; display: grid; place-items: center;
  box-shadow: inset 0 0 0 0.5px color-mix(in oklab, var(--ink) 20%, transparent); }
.small { width: 38px; height: 38px; }
.t { color: color-mix(in oklab, var(--ink) 60%, transparent); }
</style></head><body>${body}<script>${pageScript}
for (const el of document.querySelectorAll("[data-key]")) {
  if (el.dataset.rest) freezeAnimation(el, el.dataset.key);
  else freezeAt(el, Number(el.dataset.t));
}
${extraScript || ""}</script></body></html>`;
}

// One frozen drawing; `rest` freezes it the way the popup's tiles do, at its key's resting moment.
function cell(drawings, key, t, size, rest = false) {
  const data = rest ? `data-key="${key}" data-rest="1"` : `data-key="${key}" data-t="${t}"`;
  const box =
    size === "big"
      ? `<div class="medallion"><div class="anim big" ${data}>${drawings[key]}</div></div>`
      : `<div class="tile"><div class="anim small" ${data}>${drawings[key]}</div></div>`;
  return `<div class="cell">${box}<span class="t">${rest ? "rest " : ""}${t}s</span></div>`;
}

function sheetBody(drawings, keys) {
  return keys
    .map((key) => {
      const [colour, cycle] = catalog[key];
      const times = [restingMoments[key] ?? 0, ...moments[key]];
      const cells = ["big", "small"].flatMap((size) => times.map((t, i) => cell(drawings, key, t, size, i === 0)));
      return `<div class="row tone" style="--c: ${colour}"><div class="label"><b>${key}</b>${cycle}s cycle<br>rest ${times[0]}s</div>${cells.join("")}</div>`;
    })
    .join("");
}

function filmTimes(key, args) {
  const cycle = catalog[key][1];
  const round = (t) => Math.round(t * 1000) / 1000;
  if (args.at) return args.at.map((v) => round(v.endsWith("%") ? (parseFloat(v) / 100) * cycle : Number(v)));
  return Array.from({ length: args.frames }, (_, i) => round((i * cycle) / args.frames));
}

function filmBody(drawings, key, times) {
  const [colour, cycle] = catalog[key];
  const rows = [];
  for (let start = 0; start < times.length; start += 8) {
    const part = times.slice(start, start + 8);
    rows.push(`<div class="row tone" style="--c: ${colour}"><div class="label"><b>${key}</b>${cycle}s cycle</div>${part
      .map((t) => cell(drawings, key, t, "big").replace(`${t}s<`, `${t}s (${Math.round((t / cycle) * 1000) / 10}%)<`))
      .join("")}</div>`);
    rows.push(`<div class="row tone" style="--c: ${colour}"><div class="label"></div>${part.map((t) => cell(drawings, key, t, "small")).join("")}</div>`);
  }
  return rows.join("");
}

// Several drawings on one page: one copy frozen, another left running, every style rule matching
// only inside its own drawing, and play continuing from the frozen moment.
function checkBody(drawings) {
  const items = ["hydration", "hydration", "blink", "deep-breath", ...Object.keys(drawings)];
  return items.map((key, i) => `<div class="anim big tone" id="d${i}" style="--c: ${catalog[key][0]}">${drawings[key]}</div>`).join("");
}

const checkScript = `
const result = { problems: [] };
const el = (i) => document.getElementById("d" + i);
const near = (a, b) => Math.abs(a - b) < 0.05;
// Frozen while the page is still loading, as a tile may be before the load event.
freezeAnimation(el(0), "hydration");
freezeAnimation(el(2), "blink");
for (const svg of document.querySelectorAll("svg")) {
  for (const rule of svg.querySelector("style").sheet.cssRules) {
    if (!rule.selectorText) continue;
    for (const hit of document.querySelectorAll(rule.selectorText)) {
      if (hit.closest("svg").getAttribute("class") !== svg.getAttribute("class")) result.problems.push("rule " + rule.selectorText + " reaches another drawing");
    }
  }
}
addEventListener("load", () => setTimeout(() => {
  // Inserted and frozen after loading, as the popup's tiles usually are.
  const late = document.createElement("div");
  late.className = "anim big tone";
  late.innerHTML = el(0).innerHTML;
  document.body.append(late);
  freezeAnimation(late, "hydration");
  setTimeout(() => {
    const a = el(0).querySelector("svg"), b = el(1).querySelector("svg"), c = late.querySelector("svg");
    result.frozenEarly = a.getCurrentTime();
    result.frozenLate = c.getCurrentTime();
    result.running = b.getCurrentTime();
    if (!a.animationsPaused() || !c.animationsPaused()) result.problems.push("a frozen hydration is running");
    if (!near(c.getCurrentTime(), 2)) result.problems.push("hydration frozen after loading is not at 2s");
    if (b.animationsPaused() || b.getCurrentTime() <= 0) result.problems.push("running hydration was stopped by its neighbour");
    const blink = el(2).querySelector("svg").getAnimations({ subtree: true });
    const breath = el(3).querySelector("svg").getAnimations({ subtree: true });
    result.blink = blink.map((x) => x.playState + "@" + x.currentTime);
    result.breath = breath.map((x) => x.playState);
    if (blink.length === 0 || blink.some((x) => x.playState !== "paused" || x.currentTime !== 0)) result.problems.push("frozen blink is not at 0");
    if (breath.length === 0 || breath.some((x) => x.playState !== "running")) result.problems.push("deep-breath was paused by its neighbour");
    playAnimation(el(0));
    playAnimation(late);
    freezeAt(el(2), 1);
    playAnimation(el(2));
    setTimeout(() => {
      result.playedEarly = a.getCurrentTime();
      result.playedLate = c.getCurrentTime();
      for (const t of [a.getCurrentTime(), c.getCurrentTime()]) {
        if (a.animationsPaused() || !(t >= 2 && t < 3)) result.problems.push("hydration did not continue from 2s");
      }
      result.blinkPlayed = blink.map((x) => x.playState + "@" + x.currentTime);
      if (blink.some((x) => x.playState !== "running" || !(x.currentTime >= 1000))) result.problems.push("blink did not play on from 1s");
      document.getElementById("result").textContent = JSON.stringify(result);
    }, 300);
  }, 300);
}, 100));
`;

async function screenshot(html, png, width, height, { scale }, work) {
  const file = join(work, png.replace(/\.png$/, ".html"));
  writeFileSync(file, html);
  await webkitPage([pathToFileURL(file).href, "--png", join(work, png), "--size", `${width}x${height}`, "--scale", String(scale)]);
  console.log(join(work, png));
}

async function runCheck(drawings, work) {
  const file = join(work, "check.html");
  writeFileSync(file, page(checkBody(drawings) + `<pre id="result">pending</pre>`, "light", checkScript));
  const text = (await webkitPage([pathToFileURL(file).href, "--text", "result"])).trim();
  if (!text) {
    console.error("independence check: no result from the page");
    return false;
  }
  const result = JSON.parse(text);
  console.log("independence check:", JSON.stringify(result));
  return result.problems.length === 0;
}

const args = parseArgs(process.argv.slice(2));
const drawings = loadDrawings();
const missing = Object.keys(catalog).filter((key) => !drawings[key]);
if (missing.length) {
  console.error(`missing drawings: ${missing.join(", ")}`);
  process.exit(1);
}
mkdirSync(args.out, { recursive: true });
const keys = args.keys ?? Object.keys(catalog).sort();

if (args.frames > 0 || args.at) {
  for (const key of keys) {
    const times = filmTimes(key, args);
    for (const appearance of Object.keys(appearances)) {
      const rows = Math.ceil(times.length / 8);
      await screenshot(page(filmBody(drawings, key, times), appearance), `film-${key}-${appearance}.png`,
        160 + 8 * 154, rows * (175 + 75) + 30, args, args.out);
    }
  }
} else {
  for (let start = 0, n = 1; start < keys.length; start += 6, n++) {
    const group = keys.slice(start, start + 6);
    for (const appearance of Object.keys(appearances)) {
      await screenshot(page(sheetBody(drawings, group), appearance), `sheet-${appearance}-${n}.png`,
        160 + 4 * 154 + 4 * 64, group.length * 180 + 30, args, args.out);
    }
  }
}
process.exit((await runCheck(drawings, args.out)) ? 0 : 1);
