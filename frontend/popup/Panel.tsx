import { signal } from "@preact/signals-react";
import { useSignals } from "@preact/signals-react/runtime";
import type { CSSProperties, ReactNode } from "react";
import { event } from "../shared/bridge";
import { cn } from "../shared/cn";
import { eventNames } from "../shared/contract";

/** Where the shell says the arrow goes: pixels from the panel's left edge, or none at all. */
interface ArrowPlace {
  x: number | null;
}

/**
 * The panel's own event: the shell places the panel under the tray icon (kept inside the screen,
 * so not always centred under it) and tells the page where the icon is, or that the panel is not
 * under it (opened from a menu, or above a bar at the bottom of the screen).
 */
export const arrowPlaced = event<ArrowPlace>(eventNames.panelArrow);

/** The arrow's place as last told; undefined until the first placement (then it is centred). */
export const arrowX = signal<number | null | undefined>(undefined);

/** Heard from the module's start: a placement may come before the panel is first drawn. */
export function followArrow(): () => void {
  return arrowPlaced.on((place) => {
    const x = place?.x;
    arrowX.value = typeof x === "number" && Number.isFinite(x) ? x : null;
  });
}

/**
 * The panel the window shows: a rounded sheet with an arrow on its top edge pointing at the tray
 * icon (centred until the shell says otherwise), below the room the arrow needs. With `full` it
 * fills the window's starting height; otherwise it is as tall as its view and the window follows.
 */
export function Panel({ full, children }: { full: boolean; children: ReactNode }) {
  useSignals();
  const arrow = arrowX.value;
  return (
    <div className="w-panel pt-arrow">
      <main
        data-arrow={arrow === null ? "none" : undefined}
        style={typeof arrow === "number" ? ({ "--arrow-x": `${arrow}px` } as CSSProperties) : undefined}
        className={cn(
          "popover flex flex-col rounded-panel bg-panel text-ink shadow-panel",
          full && "h-panel-height",
        )}
      >
        {children}
      </main>
    </div>
  );
}
