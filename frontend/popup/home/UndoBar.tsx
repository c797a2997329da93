import { useSignals } from "@preact/signals-react/runtime";
import { text } from "../store";
import { lastDeletion, undoDeletion } from "./deletion";

/**
 * "Deleted · Undo" under the grid while a deletion can be undone. The region is always there, so
 * that a screen reader hears the words come; the item's title is read with them.
 */
export function UndoBar() {
  useSignals();
  const deleted = lastDeletion.value;
  return (
    <div role="status" data-slot="undo" className="shrink-0 px-gutter">
      {deleted && (
        <div className="mb-3 flex h-9 items-center justify-center gap-1.5 rounded-tile bg-card-solid text-ink-2 shadow-lift">
          <span>
            {text("deletedItem")}
            <span className="sr-only"> {deleted.title}</span>
          </span>
          <span aria-hidden="true">·</span>
          <button
            type="button"
            data-slot="undo-button"
            className="rounded-text-button px-1.5 py-0.5 font-semibold text-accent hover:bg-hover"
            onClick={() => void undoDeletion()}
          >
            {text("undo")}
          </button>
        </div>
      )}
    </div>
  );
}
