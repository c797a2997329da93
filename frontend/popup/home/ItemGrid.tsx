import { computed } from "@preact/signals-react";
import { useSignals } from "@preact/signals-react/runtime";
import { limits } from "../../shared/contract";
import type { NotifyItem } from "../../shared/types";
import { items, language, text } from "../store";
import { AddTile } from "./AddTile";
import { ItemTile } from "./ItemTile";

/** The most custom items the native side lets the person add. */
export const MAX_CUSTOM_ITEMS = limits.customItem.maxCount;

/**
 * The items the grid shows: every built-in item and the first `MAX_CUSTOM_ITEMS` custom ones, in
 * the native side's order. Only a hand-made or older file holds more; the rest stay in the file,
 * in the statistics and in the reminders, and the grid stays as quick as for any other file (a
 * tile per item of 100,000 kept the page busy for minutes). Within the limit, `all` itself.
 */
export function gridItems(all: readonly NotifyItem[]): readonly NotifyItem[] {
  let custom = 0;
  for (const item of all) if (item.isCustom) custom++;
  if (custom <= MAX_CUSTOM_ITEMS) return all;
  custom = 0;
  return all.filter((item) => !item.isCustom || ++custom <= MAX_CUSTOM_ITEMS);
}

// Worked out once per state that changes the items, not at every redraw of the grid.
const shown = computed(() => gridItems(items.value));

/** The reminder items in the native side's order, then the add tile; scrolls when it must. */
export function ItemGrid({ onAdd }: { onAdd: () => void }) {
  useSignals();
  return (
    <div
      data-slot="grid"
      className="grid min-h-0 flex-1 auto-rows-[72px] grid-cols-4 content-start gap-1.5 overflow-y-auto px-3 pt-0.5 pb-3"
    >
      {shown.value.map((item) => (
        <ItemTile key={item.key} item={item} language={language.value} />
      ))}
      <AddTile label={text("newReminder")} onClick={onAdd} />
    </div>
  );
}
