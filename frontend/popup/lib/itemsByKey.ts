import type { NotifyItem } from "../../shared/types";

// The page keeps one items array until a state brings different items, so the index is built
// once per array: with a hand-made file of 100,000 items, building it at every redraw of the
// home view (every few seconds) cost some 50 ms each time.
const indexes = new WeakMap<readonly NotifyItem[], ReadonlyMap<string, NotifyItem>>();

/** The items by their keys (for a key listed twice, its last item), built once per array. */
export function itemsByKey(items: readonly NotifyItem[]): ReadonlyMap<string, NotifyItem> {
  let index = indexes.get(items);
  if (!index) {
    index = new Map(items.map((item) => [item.key, item]));
    indexes.set(items, index);
  }
  return index;
}
