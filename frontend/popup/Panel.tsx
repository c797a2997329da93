import type { ReactNode } from "react";
import { cn } from "../shared/cn";

/**
 * The panel the window shows: a rounded sheet with an arrow at its top centre, below the room the
 * arrow needs. With `full` it fills the window's 623px; otherwise it is as tall as its view and
 * the window follows.
 */
export function Panel({ full, children }: { full: boolean; children: ReactNode }) {
  return (
    <div className="w-panel pt-arrow">
      <main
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
