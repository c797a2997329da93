import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { compile } from "tailwindcss";
import { describe, expect, it } from "vitest";
import { windows } from "../shared/contract";
import contractTheme, { windowProperties } from "./contractTheme";

const toolsDir = dirname(fileURLToPath(import.meta.url));
const sharedDir = join(toolsDir, "../shared");
const require = createRequire(import.meta.url);

/** The pages' stylesheet as Tailwind builds it for `classes`, its plugins and imports loaded. */
async function stylesheet(classes: string[]): Promise<string> {
  const compiler = await compile(await readFile(join(sharedDir, "index.css"), "utf8"), {
    base: sharedDir,
    async loadStylesheet(id, base) {
      const path = id === "tailwindcss" ? require.resolve("tailwindcss/index.css") : resolve(base, id);
      return { path, base: dirname(path), content: await readFile(path, "utf8") };
    },
    // The one plugin the stylesheet names.
    async loadModule(id, base) {
      const path = resolve(base, id);
      expect(path).toBe(join(toolsDir, "contractTheme.ts"));
      return { path, base: dirname(path), module: contractTheme };
    },
  });
  return compiler.build(classes);
}

/** `value` in pixels, with var() replaced from `properties` and a difference worked out. */
function pixels(value: string, properties: Map<string, string>): number {
  const plain = value.replace(/var\((--[\w-]+)\)/g, (_, name: string) => {
    const bound = properties.get(name);
    if (bound === undefined) throw new Error(`${name} is not set`);
    return bound;
  });
  const difference = /^calc\(\s*([\d.]+)px\s*-\s*([\d.]+)px\s*\)$/.exec(plain);
  if (difference) return Number(difference[1]) - Number(difference[2]);
  const single = /^([\d.]+)px$/.exec(plain);
  if (!single) throw new Error(`cannot read ${value} as pixels`);
  return Number(single[1]);
}

describe("the windows' sizes in the stylesheet", () => {
  it("are set on the root for every size of every window of the contract", () => {
    const properties = windowProperties();
    expect(properties).toMatchObject({
      "--contract-panel-width": `${windows.panel.width}px`,
      "--contract-panel-arrow-half-width": `${windows.panel.arrowHalfWidth}px`,
      "--contract-notification-corner-radius": `${windows.notification.cornerRadius}px`,
    });
    const count = Object.values(windows).reduce((sum, sizes) => sum + Object.keys(sizes).length, 0);
    expect(Object.keys(properties)).toHaveLength(count);
  });

  it("are the only contract sizes the theme names", async () => {
    const theme = await readFile(join(sharedDir, "theme.css"), "utf8");
    const named = new Set(Array.from(theme.matchAll(/var\((--contract-[\w-]+)\)/g), ([, name]) => name));
    expect([...named].filter((name) => !(name! in windowProperties()))).toEqual([]);
    expect(named).toContain("--contract-panel-shadow-room");
    expect(named).toContain("--contract-notification-shadow-room");
  });

  const { panel, notification } = windows;
  const utilities: [string, string, number][] = [
    ["w-panel", "width", panel.width],
    ["h-panel-height", "height", panel.height - panel.top],
    ["pt-arrow", "padding-top", panel.top],
    ["rounded-panel", "border-radius", panel.cornerRadius],
    ["w-notification", "width", notification.width],
    ["rounded-notification", "border-radius", notification.cornerRadius],
  ];

  it("size the panel and the card as the native side makes their windows", async () => {
    const css = await stylesheet(utilities.map(([name]) => name));
    const properties = new Map(
      Array.from(css.matchAll(/(--contract-[\w-]+):\s*([^;]+);/g), ([, name, value]) => [name!, value!]),
    );
    for (const [name, property, want] of utilities) {
      const rule = new RegExp(`\\.${name} \\{\\s*${property}: ([^;]+);`).exec(css);
      expect(rule, name).not.toBeNull();
      expect(pixels(rule![1]!, properties), name).toBe(want);
    }
  });
});
