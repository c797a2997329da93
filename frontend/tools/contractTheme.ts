// A Tailwind plugin that puts the sizes of the contract's windows into the stylesheet, as custom
// properties on the root: --contract-panel-width, --contract-notification-corner-radius and so on.
// shared/theme.css sizes the panel and the card from them, so a page fills its window exactly as
// the native side makes and outlines it.

import plugin from "tailwindcss/plugin";
import { windows } from "../shared/contract.ts";

const kebab = (name: string) => name.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`);

/** Every size of every window of the contract, in pixels, by its custom property's name. */
export function windowProperties(): Record<string, string> {
  const properties: Record<string, string> = {};
  for (const [window, sizes] of Object.entries(windows)) {
    for (const [name, pixels] of Object.entries(sizes)) {
      properties[`--contract-${kebab(window)}-${kebab(name)}`] = `${pixels}px`;
    }
  }
  return properties;
}

export default plugin(({ addBase }) => {
  addBase({ ":root": windowProperties() });
});
