// Colour arithmetic for checking the theme: reads the colours the stylesheet writes (hex,
// rgb()/rgba(), oklab(), oklch()), lays translucent ones over what is under them, and works out
// the contrast ratio of two colours as WCAG 2 defines it.

/** A colour as sRGB channels from 0 to 1 (gamma-encoded, as CSS writes them) and its opacity. */
export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

/** A number of a CSS colour function: plain, or a percentage of `whole`. */
function amount(text: string, whole: number): number {
  const value = text.endsWith("%") ? (Number(text.slice(0, -1)) / 100) * whole : Number(text);
  if (!Number.isFinite(value)) throw new Error(`not a number: ${text}`);
  return value;
}

/** A hue in degrees ("120", "120deg", "2rad", "0.5turn"). */
function degrees(text: string): number {
  const match = /^(-?[\d.]+)(deg|rad|turn|grad)?$/.exec(text);
  if (!match) throw new Error(`not a hue: ${text}`);
  const value = Number(match[1]);
  switch (match[2]) {
    case "rad":
      return (value * 180) / Math.PI;
    case "turn":
      return value * 360;
    case "grad":
      return value * 0.9;
    default:
      return value;
  }
}

const toGamma = (linear: number) =>
  linear <= 0.0031308 ? 12.92 * linear : 1.055 * Math.pow(linear, 1 / 2.4) - 0.055;
const toLinear = (encoded: number) =>
  encoded <= 0.04045 ? encoded / 12.92 : Math.pow((encoded + 0.055) / 1.055, 2.4);

/** Oklab to sRGB (Björn Ottosson's matrices), clipped into the sRGB gamut. */
function fromOklab(l: number, a: number, b: number, alpha: number): Rgba {
  const l_ = l + 0.3963377774 * a + 0.2158037573 * b;
  const m_ = l - 0.1055613458 * a - 0.0638541728 * b;
  const s_ = l - 0.0894841775 * a - 1.291485548 * b;
  const [lc, mc, sc] = [l_ ** 3, m_ ** 3, s_ ** 3];
  const r = 4.0767416621 * lc - 3.3077115913 * mc + 0.2309699292 * sc;
  const g = -1.2684380046 * lc + 2.6097574011 * mc - 0.3413193965 * sc;
  const bl = -0.0041960863 * lc - 0.7034186147 * mc + 1.707614701 * sc;
  return { r: clamp01(toGamma(r)), g: clamp01(toGamma(g)), b: clamp01(toGamma(bl)), a: alpha };
}

/** The arguments of a colour function: channels split on spaces or commas, then the opacity. */
function functionArguments(inside: string): { channels: string[]; alpha: number } {
  const [channelText = "", alphaText] = inside.split("/").map((part) => part.trim());
  let channels = channelText.split(/[\s,]+/).filter(Boolean);
  let alpha = alphaText === undefined ? 1 : amount(alphaText, 1);
  // The legacy comma form carries the opacity as a fourth channel.
  if (alphaText === undefined && channels.length === 4) {
    alpha = amount(channels[3]!, 1);
    channels = channels.slice(0, 3);
  }
  if (channels.length !== 3) throw new Error(`expected three channels in (${inside})`);
  return { channels, alpha };
}

/** Reads one CSS colour of the kinds the theme uses. */
export function parseColour(text: string): Rgba {
  const colour = text.trim().toLowerCase();
  const hex = /^#([\da-f]{3,4}|[\da-f]{6}|[\da-f]{8})$/.exec(colour);
  if (hex) {
    let digits = hex[1]!;
    if (digits.length <= 4) digits = [...digits].map((digit) => digit + digit).join("");
    const channel = (i: number) => parseInt(digits.slice(i * 2, i * 2 + 2), 16) / 255;
    return { r: channel(0), g: channel(1), b: channel(2), a: digits.length === 8 ? channel(3) : 1 };
  }
  const call = /^(rgba?|oklab|oklch)\((.*)\)$/.exec(colour);
  if (!call) throw new Error(`cannot read the colour ${text}`);
  const { channels, alpha } = functionArguments(call[2]!);
  const [x, y, z] = channels as [string, string, string];
  switch (call[1]) {
    case "rgb":
    case "rgba":
      return { r: amount(x, 255) / 255, g: amount(y, 255) / 255, b: amount(z, 255) / 255, a: alpha };
    case "oklab":
      return fromOklab(amount(x, 1), amount(y, 0.4), amount(z, 0.4), alpha);
    default: {
      const chroma = amount(y, 0.4);
      const hue = (degrees(z) * Math.PI) / 180;
      return fromOklab(amount(x, 1), chroma * Math.cos(hue), chroma * Math.sin(hue), alpha);
    }
  }
}

/** `top` laid over `under` (source-over, in sRGB as browsers blend). */
export function over(top: Rgba, under: Rgba): Rgba {
  const a = top.a + under.a * (1 - top.a);
  if (a === 0) return { r: 0, g: 0, b: 0, a: 0 };
  const blend = (t: number, u: number) => (t * top.a + u * under.a * (1 - top.a)) / a;
  return { r: blend(top.r, under.r), g: blend(top.g, under.g), b: blend(top.b, under.b), a };
}

/** `color-mix(in srgb, first share%, second)` of two opaque colours. */
export function mixSrgb(first: Rgba, share: number, second: Rgba): Rgba {
  const mix = (p: number, q: number) => p * share + q * (1 - share);
  return { r: mix(first.r, second.r), g: mix(first.g, second.g), b: mix(first.b, second.b), a: 1 };
}

/** WCAG 2's relative luminance of an opaque colour. */
export function luminance({ r, g, b }: Rgba): number {
  return 0.2126 * toLinear(r) + 0.7152 * toLinear(g) + 0.0722 * toLinear(b);
}

/** WCAG 2's contrast ratio of two opaque colours, from 1 to 21. */
export function contrast(first: Rgba, second: Rgba): number {
  const [light, dark] = [luminance(first), luminance(second)].sort((p, q) => q - p) as [number, number];
  return (light + 0.05) / (dark + 0.05);
}

/** `#rrggbb` of an opaque colour, for messages. */
export function hex({ r, g, b }: Rgba): string {
  return `#${[r, g, b].map((c) => Math.round(c * 255).toString(16).padStart(2, "0")).join("")}`;
}

/** The text between the braces of the first block that opens at or after `from`. */
function block(css: string, from: number): string {
  const open = css.indexOf("{", from);
  if (open < 0) throw new Error("no block");
  let depth = 0;
  for (let i = open; i < css.length; i++) {
    if (css[i] === "{") depth++;
    else if (css[i] === "}" && --depth === 0) return css.slice(open + 1, i);
  }
  throw new Error("a block is not closed");
}

/** The custom properties declared directly in a block (not in blocks inside it). */
function declarations(body: string): Map<string, string> {
  const flat = body.replace(/\/\*[\s\S]*?\*\//g, "");
  let depth = 0;
  let top = "";
  for (const character of flat) {
    if (character === "{") depth++;
    else if (character === "}") depth--;
    else if (depth === 0) top += character;
  }
  const found = new Map<string, string>();
  for (const match of top.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) found.set(match[1]!, match[2]!.trim());
  return found;
}

/**
 * The theme's custom properties in the light and the dark scheme, as the stylesheet sets them on
 * the root: the base layer's `:root` rule, and for dark the same with the rule inside its
 * `prefers-color-scheme: dark` query laid over it.
 */
export function themeProperties(css: string): { light: Map<string, string>; dark: Map<string, string> } {
  const flat = css.replace(/\/\*[\s\S]*?\*\//g, "");
  const base = block(flat, flat.indexOf("@layer base"));
  const light = declarations(block(base, base.indexOf(":root")));
  const query = base.indexOf("prefers-color-scheme: dark");
  if (query < 0) throw new Error("no dark scheme");
  const darkRule = block(base, query);
  const dark = new Map([...light, ...declarations(block(darkRule, darkRule.indexOf(":root")))]);
  return { light, dark };
}
