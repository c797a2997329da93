import { computed } from "@preact/signals-react";
import { useSignals } from "@preact/signals-react/runtime";
import { useLayoutEffect, useRef } from "react";
import { limits } from "../../shared/contract";
import type { NotifyItem } from "../../shared/types";
import { items, language, text } from "../store";
import { AddTile } from "./AddTile";
import { deleteItem, takeFocusTarget } from "./deletion";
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

/** The tile after `key` in `shown` (the add tile after the last), which takes its place. */
function nextTile(shown: readonly NotifyItem[], key: string): string {
  const at = shown.findIndex((item) => item.key === key);
  return shown[at + 1]?.key ?? "add";
}

/**
 * The reminder items in the native side's order, then the add tile; scrolls when it must. The
 * focus follows a deletion to the next tile and an undone one to the tile that came back.
 */
export function ItemGrid({ onAdd }: { onAdd: () => void }) {
  useSignals();
  const grid = useRef<HTMLDivElement>(null);
  const list = shown.value;

  useLayoutEffect(() => {
    const target = takeFocusTarget(list.map((item) => item.key));
    if (target === null || !grid.current) return;
    const tiles = grid.current.querySelectorAll<HTMLElement>("[data-key], [data-slot='add']");
    const tile = Array.from(tiles).find((each) => (each.dataset.key ?? "add") === target);
    const control = tile?.matches("button") ? tile : tile?.querySelector<HTMLElement>("[role=switch]");
    control?.focus();
  }, [list]);

  return (
    <div
      ref={grid}
      data-slot="grid"
      className="grid min-h-0 flex-1 auto-rows-[72px] grid-cols-4 content-start gap-1.5 overflow-y-auto px-gutter pt-1 pb-3"
    >
      {list.map((item) => (
        <ItemTile
          key={item.key}
          item={item}
          language={language.value}
          onDelete={(title) => void deleteItem({ key: item.key, title }, nextTile(list, item.key))}
        />
      ))}
      <AddTile label={text("newReminder")} onClick={onAdd} />
    </div>
  );
}
