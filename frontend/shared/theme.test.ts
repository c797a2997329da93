import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { contrast, hex, mixSrgb, over, parseColour, themeProperties, type Rgba } from "../tools/contrast";

const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "theme.css"), "utf8");
const schemes = themeProperties(css);

/** What WCAG 2 AA asks: text 4.5:1, large text (24 px, or 18.66 px bold) and marks 3:1. */
const bars = { text: 4.5, large: 3, mark: 3 } as const;
type Kind = keyof typeof bars;

/**
 * Every colour the pages set on something to be read or seen, and what it is set on: the
 * backdrop from the bottom up (translucent layers are laid over what is under them). Item colours
 * (tiles, dots, the statistics' bars) are the catalog's and the person's, and are not here.
 */
const pairs: [what: string, colour: string, backdrop: string[], kind: Kind][] = [
  ["text on the panel", "ink", ["panel"], "text"],
  ["text on a card (settings rows, tiles that are on)", "ink", ["panel", "card"], "text"],
  ["text on a solid card (the selected segment, a tile under the pointer)", "ink", ["panel", "card-solid"], "text"],
  ["text on a track in a card (the time fields)", "ink", ["panel", "card", "track"], "text"],
  ["secondary text on the panel", "ink-2", ["panel"], "text"],
  ["secondary text on a card (placeholders, the minutes' unit)", "ink-2", ["panel", "card"], "text"],
  ["secondary text on a solid card (the undo bar)", "ink-2", ["panel", "card-solid"], "text"],
  ["secondary text under the pointer (an off tile's name)", "ink-2", ["panel", "hover"], "text"],
  ["weekday letters that are off", "ink-2", ["panel", "card", "track"], "text"],
  ["unselected segments in a card", "ink-2", ["panel", "card", "track"], "text"],
  ["unselected segments on the panel", "ink-2", ["panel", "track"], "text"],
  ["the accent's label (Done, Start, chosen days)", "on-accent", ["panel", "accent"], "text"],
  ["the accent as text on the panel (Add)", "accent", ["panel"], "text"],
  ["the accent as text under the pointer", "accent", ["panel", "hover"], "text"],
  ["the accent as text on a solid card (Undo)", "accent", ["panel", "card-solid"], "text"],
  ["a refusal on the panel", "danger", ["panel"], "text"],
  ["Quit on its card", "danger", ["panel", "card"], "text"],
  ["Quit under the pointer", "danger", ["panel", "danger-wash"], "text"],
  ["the dial's arc, knob and passed ticks", "accent", ["panel"], "mark"],
  ["the dial's ticks to come", "mark", ["panel"], "mark"],
  ["the dial's major ticks", "ink-2", ["panel"], "mark"],
  ["today's bar", "accent", ["panel"], "mark"],
  ["the other days' bars", "mark", ["panel"], "mark"],
  ["a chosen day on its card", "accent", ["panel", "card"], "mark"],
  ["the focus ring on the panel", "ring", ["panel"], "mark"],
  ["the focus ring on a card", "ring", ["panel", "card"], "mark"],
  ["the focus ring on a solid card", "ring", ["panel", "card-solid"], "mark"],
];

function colourIn(properties: Map<string, string>, name: string): Rgba {
  if (name === "danger-wash") {
    // As the theme mixes it: 9 % of the danger colour into the card's.
    return mixSrgb(colourIn(properties, "danger"), 0.09, colourIn(properties, "card"));
  }
  const value = properties.get(`--${name}`);
  if (value === undefined) throw new Error(`--${name} is not set`);
  const alias = /^var\(--([\w-]+)\)$/.exec(value);
  return alias ? colourIn(properties, alias[1]!) : parseColour(value);
}

/** The colour of `colour` on its backdrop, and the backdrop's, both opaque. */
function laid(properties: Map<string, string>, colour: string, backdrop: string[]): [Rgba, Rgba] {
  let under: Rgba = { r: 1, g: 1, b: 1, a: 1 }; // the panel is opaque; this is never seen
  for (const layer of backdrop) under = over(colourIn(properties, layer), under);
  return [over(colourIn(properties, colour), under), under];
}

describe.each(["light", "dark"] as const)("the %s theme's contrast", (scheme) => {
  const properties = schemes[scheme];
  it.each(pairs)("%s: --%s", (_what, colour, backdrop, kind) => {
    const [front, back] = laid(properties, colour, backdrop);
    const ratio = contrast(front, back);
    expect(ratio, `${hex(front)} on ${hex(back)}: ${ratio.toFixed(2)}:1`).toBeGreaterThanOrEqual(bars[kind]);
  });
});

describe("the sheets' edge and shadow", () => {
  /** The declarations of the rule whose selector is exactly `selector`. */
  function rule(selector: string): string {
    const at = css.indexOf(`${selector} {`);
    expect(at, selector).toBeGreaterThanOrEqual(0);
    return css.slice(css.indexOf("{", at) + 1, css.indexOf("}", at));
  }

  it("is a solid edge in a token colour unless the shell says a compositing manager draws shadows", () => {
    expect(rule(".sheet")).toContain("border: 1px solid var(--sheet-edge)");
    expect(rule(".sheet")).toContain("--sheet-edge: var(--edge)");
    const composited = rule(':root[data-composited="true"] .sheet');
    expect(composited).toContain("box-shadow: var(--lift)");
    expect(composited).toContain("--sheet-edge: var(--panel-line)");
    expect(rule(':root[data-composited="true"] .room-panel')).toContain("var(--contract-panel-shadow-room)");
    expect(rule(':root[data-composited="true"] .room-notification')).toContain(
      "var(--contract-notification-shadow-room)",
    );
    for (const scheme of ["light", "dark"] as const) {
      expect(schemes[scheme].get("--edge"), scheme).toBeDefined();
      expect(schemes[scheme].get("--lift"), scheme).toBeDefined();
    }
  });
});
