import { variants } from "./variants";

/**
 * The look of an item tile, on or off. Set the item's colour in `--c` on the same element: the
 * tile is a `tone` element, so its badge and dot take the item's tone. Hovering the tile or the
 * `group/tile` around it (which may hold controls beside the tile) lights it up.
 */
const tile = variants({
  base: [
    "tone relative flex min-h-0 min-w-0 flex-col items-center justify-center gap-1 rounded-tile px-0.5 py-1",
    "transition-[background-color,box-shadow,scale] duration-200 active:scale-95",
  ],
  variants: {
    enabled: {
      true: "bg-card shadow-tile hover:bg-card-solid group-hover/tile:bg-card-solid",
      false: "shadow-ring-line hover:bg-hover group-hover/tile:bg-hover",
    },
  },
  defaults: { enabled: "true" },
});

export function tileStyle(enabled: boolean): string {
  return tile({ enabled });
}
