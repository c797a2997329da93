import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

/**
 * The named sizes, radii and shadows that theme.css adds to the utility scale. The merger has to
 * know them: it would otherwise take `text-caption` for a text colour (and drop it beside
 * `text-ink-2`) and let `rounded-tile` stand beside `rounded-full`.
 */
export const themeTokens = {
  radius: ["panel", "notification", "tile", "segmented", "text-button", "icon-button", "bar"],
  spacing: [
    "panel",
    "panel-height",
    "arrow",
    "notification",
    "gutter",
    "gutter-header",
    "header",
    "icon-button",
    "round-button",
    "glyph",
    "dial",
    "dot",
    "preview",
    "swatch",
    "rank-bar",
  ],
  text: ["caption", "label"],
  shadow: [
    "ring-panel",
    "ring-line",
    "ring-faint",
    "tile",
    "lift",
    "segment",
    "card",
    "card-focus",
    "chosen",
  ],
  tracking: ["figure"],
};

const merge = extendTailwindMerge({ extend: { theme: themeTokens } });

/** Joins class lists; of two conflicting utility classes the later one wins. */
export function cn(...inputs: ClassValue[]): string {
  return merge(clsx(inputs));
}
