import { signal } from "@preact/signals-react";
import { useSignals } from "@preact/signals-react/runtime";
import type { CSSProperties, ReactNode, Ref } from "react";
import { event } from "../shared/bridge";
import { cn } from "../shared/cn";
import { eventNames, windows } from "../shared/contract";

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

// The arrow as the shell cuts the window where no compositing manager draws its transparent
// parts: a triangle from a tip on the window's top edge to a base `top + 1` pixels down and
// `arrowHalfWidth` either side. Drawn as a vector in exactly that outline (so nothing of it is
// cut and nothing the shape lets through is left unpainted), its slanted edges are smooth, and it
// reaches one pixel past the panel's 1 px edge to cover that edge under it.
const EDGE = 1;
const { top: ARROW_TOP, arrowHalfWidth: ARROW_HALF } = windows.panel;
const slope = ARROW_HALF / (ARROW_TOP + 1); // across for each pixel down
const arrowHeight = ARROW_TOP + EDGE + 1;
const reach = slope * arrowHeight; // half the width at the bottom
const arrowWidth = 2 * Math.ceil(reach);
const middle = arrowWidth / 2;
// The edge is a 1 px line along the slanted sides, half a pixel inside them, from the tip down to
// the bottom of the panel's edge, where it meets that edge.
const inset = 0.5 * Math.sqrt(1 + slope * slope); // half a pixel across the slanted side
const edgeTip = inset / slope;
const edgeReach = slope * (ARROW_TOP + EDGE - edgeTip);
const round = (value: number) => +value.toFixed(3);

export const arrowFill = `M${round(middle - reach)} ${arrowHeight}L${middle} 0L${round(middle + reach)} ${arrowHeight}Z`;
export const arrowEdge = `M${round(middle - edgeReach)} ${ARROW_TOP + EDGE}L${middle} ${round(edgeTip)}L${round(middle + edgeReach)} ${ARROW_TOP + EDGE}`;

function Arrow() {
  return (
    <svg
      data-slot="arrow"
      aria-hidden="true"
      className="arrow"
      width={arrowWidth}
      height={arrowHeight}
      viewBox={`0 0 ${arrowWidth} ${arrowHeight}`}
      style={{
        // From the padding box, inside the panel's edge; --arrow-x is from the panel's outside.
        top: -(ARROW_TOP + EDGE),
        left: `calc(var(--arrow-x, calc(50% + ${EDGE}px)) - ${middle + EDGE}px)`,
      }}
    >
      <path className="fill" d={arrowFill} />
      <path className="edge" d={arrowEdge} />
    </svg>
  );
}

/**
 * The panel the window shows: a rounded sheet with an arrow on its top edge pointing at the tray
 * icon (centred until the shell says otherwise), below the room the arrow needs. With `full` it
 * fills the window's starting height; otherwise it is as tall as its view and the window follows.
 * Where a compositing manager draws its shadow, the page leaves room for it around the sheet.
 */
export function Panel({
  full,
  children,
  ref,
}: {
  full: boolean;
  children: ReactNode;
  ref?: Ref<HTMLElement>;
}) {
  useSignals();
  const arrow = arrowX.value;
  return (
    <div className="room-panel w-fit pt-arrow">
      <main
        ref={ref}
        data-arrow={arrow === null ? "none" : undefined}
        style={typeof arrow === "number" ? ({ "--arrow-x": `${arrow}px` } as CSSProperties) : undefined}
        className={cn(
          "sheet popover flex w-panel flex-col rounded-panel bg-panel text-ink",
          full && "h-panel-height",
        )}
      >
        {arrow !== null && <Arrow />}
        {children}
      </main>
    </div>
  );
}
