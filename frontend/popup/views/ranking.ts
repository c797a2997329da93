import type { NotifyItem } from "../../shared/types";
import { itemsByKey } from "../lib/itemsByKey";

/** One row of the ranked list: a current item and its count, or (item null) the deleted items'. */
export interface RankedRow {
  item: NotifyItem | null;
  count: number;
}

/**
 * The rows of the ranked list for one entry of counts (today's, or the totals). Each current
 * item with a count above 0 gets a row, the largest count first; equal counts keep the order in
 * which the entry lists them. The counts of keys that belong to no current item (deleted items)
 * are summed into one row that comes last, whatever its count.
 */
export function rankRows(
  source: Record<string, number> | null | undefined,
  items: readonly NotifyItem[],
): RankedRow[] {
  const byKey = itemsByKey(items);
  const rows: RankedRow[] = [];
  let deleted = 0;
  for (const [key, count] of Object.entries(source ?? {})) {
    if (!(count > 0)) continue;
    const item = byKey.get(key);
    if (item) rows.push({ item, count });
    else deleted += count;
  }
  // Array#sort is stable: equal counts stay in the entry's order.
  rows.sort((a, b) => b.count - a.count);
  if (deleted > 0) rows.push({ item: null, count: deleted });
  return rows;
}

/** The count that fills a row's bar: the largest row's (the deleted row's too), at least 1. */
export function rowMaximum(rows: readonly RankedRow[]): number {
  return Math.max(1, ...rows.map((row) => row.count));
}

/** The tallest a bar of the weekly chart is, in pixels: the busiest day's. */
export const BAR_HEIGHT = 96;
/** The stub an empty day shows, in pixels. */
export const STUB_HEIGHT = 3;

/** The heights of the weekly chart's bars for the days' counts, the busiest day at full height. */
export function barHeights(counts: readonly number[]): number[] {
  const max = Math.max(1, ...counts);
  return counts.map((count) => (count > 0 ? (count / max) * BAR_HEIGHT : STUB_HEIGHT));
}
