import { cn } from "../../shared/cn";

/**
 * The small dot in a tile's top-right corner: filled with the tile's tone when the item is on, a
 * hollow ring when it is off. Sits inside a `tone` tile that places it.
 */
export function EnabledDot({ enabled }: { enabled: boolean }) {
  return (
    <span
      data-slot="dot"
      aria-hidden="true"
      className={cn(
        "absolute top-1.75 right-1.75 size-1.5 rounded-full",
        enabled ? "bg-tone" : "shadow-ring-faint",
      )}
    />
  );
}
