import { describe, expect, it } from "vitest";
import { contrast, hex, mixSrgb, over, parseColour, themeProperties } from "./contrast";

describe("parseColour", () => {
  // [text, #rrggbb, opacity]
  it.each([
    ["#fff", "#ffffff", 1],
    ["#2b262038", "#2b2620", 0x38 / 255],
    ["#ABCDEF", "#abcdef", 1],
    ["#0008", "#000000", 0x88 / 255],
    ["rgb(255 0 0)", "#ff0000", 1],
    ["rgba(255, 255, 255, 0.92)", "#ffffff", 0.92],
    ["rgb(0 128 255 / 50%)", "#0080ff", 0.5],
    ["oklab(1 0 0)", "#ffffff", 1],
    ["oklab(0 0 0 / 0.7)", "#000000", 0.7],
    ["oklab(62.8% 0.2249 0.1258)", "#ff0000", 1],
    ["oklch(0.6279 0.2577 29.23)", "#ff0000", 1],
    ["oklch(0.5199 0.1768 142.5)", "#008000", 1],
    ["oklch(45.2% 0.313 264.05deg / 0.25)", "#0000ff", 0.25],
  ])("reads %s", (text, rgb, alpha) => {
    const colour = parseColour(text);
    expect(hex(colour)).toBe(rgb);
    expect(colour.a).toBeCloseTo(alpha, 3);
  });

  it.each(["red", "hsl(0 100% 50%)", "#12345", "rgb(1 2)", "var(--ink)"])("refuses %s", (text) => {
    expect(() => parseColour(text)).toThrow();
  });
});

describe("contrast", () => {
  it.each([
    ["#000", "#fff", 21],
    ["#fff", "#fff", 1],
    ["#767676", "#fff", 4.54],
    ["#fff", "#767676", 4.54],
    ["#777", "#fff", 4.48],
  ])("of %s and %s is %s:1", (first, second, ratio) => {
    expect(contrast(parseColour(first), parseColour(second))).toBeCloseTo(ratio, 2);
  });

  it("lays a translucent colour over what is under it and mixes as color-mix does", () => {
    expect(hex(over(parseColour("#00000080"), parseColour("#fff")))).toBe("#7f7f7f");
    expect(hex(over(parseColour("#ff000000"), parseColour("#123456")))).toBe("#123456");
    expect(hex(mixSrgb(parseColour("#ff0000"), 0.25, parseColour("#0000ff")))).toBe("#4000bf");
  });
});

describe("themeProperties", () => {
  const css = `
    @theme inline { --color-ink: var(--ink); }
    @layer base {
      :root {
        --ink: #111; /* a comment { with a brace */
        --panel: #eee;
        --sans: "A", sans-serif;
      }
      @media (prefers-color-scheme: dark) {
        :root { --ink: #eee; --panel: #111; }
      }
      body { --ink: #f00; }
    }`;

  it("reads the light root and lays the dark one over it", () => {
    const { light, dark } = themeProperties(css);
    expect(Object.fromEntries(light)).toEqual({ "--ink": "#111", "--panel": "#eee", "--sans": '"A", sans-serif' });
    expect(Object.fromEntries(dark)).toEqual({ "--ink": "#eee", "--panel": "#111", "--sans": '"A", sans-serif' });
  });
});
