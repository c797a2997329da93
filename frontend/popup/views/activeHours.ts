/** The days as the native side names them, Sunday first, as `Date.getDay()` counts. */
export const DAY_NAMES = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"] as const;

/** The order the days are shown in: the week from Monday. */
export const SHOWN_DAYS = [1, 2, 3, 4, 5, 6, 0] as const;

/** The times a span may start or end at: every half hour of the day. */
export const HALF_HOURS: readonly string[] = Array.from({ length: 48 }, (_, i) => {
  const hours = Math.floor(i / 2);
  return `${String(hours).padStart(2, "0")}:${i % 2 ? "30" : "00"}`;
});

/** The chosen days as indices (0 Sunday … 6 Saturday) from "mon,tue,…". */
export function parseDays(days: string): Set<number> {
  const chosen = new Set<number>();
  for (const name of days.split(",")) {
    const index = (DAY_NAMES as readonly string[]).indexOf(name);
    if (index >= 0) chosen.add(index);
  }
  return chosen;
}

/** "sun,mon,…" in week order from the chosen indices. */
export function formatDays(days: ReadonlySet<number>): string {
  return DAY_NAMES.filter((_, index) => days.has(index)).join(",");
}

/** The days with `day` switched; the last chosen day stays, for a week without one has no hours. */
export function toggleDay(days: ReadonlySet<number>, day: number): Set<number> {
  const next = new Set(days);
  if (next.has(day)) {
    if (next.size > 1) next.delete(day);
  } else {
    next.add(day);
  }
  return next;
}
