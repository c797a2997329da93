import { describe, expect, it, vi } from "vitest";
import { onlyListedIcons, unlistedIcons, type BundleModules } from "./onlyListedIcons";

const icons = "/p/node_modules/lucide-react/dist/esm/icons/";
const allowed = ["pause", "play", "x"];

function chunk(fileName: string, modules: Record<string, number>) {
  return {
    type: "chunk" as const,
    fileName,
    modules: Object.fromEntries(
      Object.entries(modules).map(([id, renderedLength]) => [id, { renderedLength }]),
    ),
  };
}

describe("unlistedIcons", () => {
  it.each<[string, BundleModules, { icon: string; fileName: string }[]]>([
    ["only listed icons", [chunk("popup.js", { [`${icons}pause.mjs`]: 300, [`${icons}x.mjs`]: 200 })], []],
    [
      "another icon",
      [chunk("popup.js", { [`${icons}pause.mjs`]: 300 }), chunk("shared.js", { [`${icons}heart.mjs`]: 250 })],
      [{ icon: "heart", fileName: "shared.js" }],
    ],
    ["an icon module left out by tree-shaking", [chunk("popup.js", { [`${icons}heart.mjs`]: 0 })], []],
    [
      "the CommonJS build of an icon",
      [chunk("popup.js", { "/p/node_modules/lucide-react/dist/cjs/icons/heart.js": 100 })],
      [{ icon: "heart", fileName: "popup.js" }],
    ],
    ["a module of the page that happens to be named like an icon", [chunk("popup.js", { "/p/popup/icons/heart.mjs": 90 })], []],
  ])("finds %s", (_what, bundle, stray) => {
    expect(unlistedIcons(bundle, allowed)).toEqual(stray);
  });
});

describe("onlyListedIcons", () => {
  it("fails the build on an icon outside the list", () => {
    const plugin = onlyListedIcons(allowed);
    const error = vi.fn();
    const generate = plugin.generateBundle as (this: unknown, options: unknown, bundle: unknown) => void;
    const bundle = {
      "popup.js": chunk("popup.js", { [`${icons}play.mjs`]: 80, [`${icons}smile.mjs`]: 90 }),
      "shared.css": { type: "asset", fileName: "shared.css" },
    };
    generate.call({ error }, {}, bundle);
    expect(error.mock.calls).toEqual([["icons outside the list in the bundle: smile (popup.js)"]]);

    error.mockClear();
    generate.call({ error }, {}, { "popup.js": chunk("popup.js", { [`${icons}play.mjs`]: 80 }) });
    expect(error).not.toHaveBeenCalled();
  });
});
