import { dayKey, parseTime } from "../lib/days";
import { itemsByKey } from "../lib/itemsByKey";
import type { Next, NotifyItem, StatsData } from "../../shared/types";

export interface Countdown {
  /** Whole minutes to the next reminder, at least 1; null when none is pending or it is paused. */
  minutesLeft: number | null;
  /** How much of the wait has passed, 0 to 1. */
  progress: number;
}

/**
 * Where the countdown stands at `now`. Running with a pending reminder: the minutes left
 * (rounded up, never below 1) and the passed part of the wait. Running without one (a reminder
 * is on screen and the next is not planned yet): a full ring, unless no item is enabled and so
 * nothing is ever due (`anyEnabled` false). Stopped: an empty one.
 */
export function countdown(
  running: boolean,
  next: Next | null,
  now: number,
  anyEnabled = true,
): Countdown {
  if (!running) return { minutesLeft: null, progress: 0 };
  if (!next) return { minutesLeft: null, progress: anyEnabled ? 1 : 0 };
  const since = parseTime(next.since);
  const at = parseTime(next.at);
  const minutesLeft = Math.max(1, Math.ceil((at - now) / 60000));
  const passed = (now - since) / (at - since);
  // A wait of no length (or an unreadable time) has passed as soon as it begins.
  const progress = Number.isNaN(passed) ? (now >= at ? 1 : 0) : Math.min(1, Math.max(0, passed));
  return { minutesLeft: Number.isFinite(minutesLeft) ? minutesLeft : 1, progress };
}

/**
 * A moment as the dial names it: "14:30" on the day of `now`, else with its weekday first
 * ("Mon 09:00"), in local time. `weekdays` are the seven short names, Sunday first.
 */
export function shortMoment(iso: string, now: number, weekdays: readonly string[]): string {
  const at = new Date(parseTime(iso));
  const time = `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
  return dayKey(at.getTime()) === dayKey(now) ? time : `${weekdays[at.getDay()]} ${time}`;
}

/** How many of the dial's sixty ticks count as passed: progress · 60, halves rounded up. */
export function pastTicks(progress: number): number {
  return Math.round(progress * 60);
}

/** The most dots today's line shows. */
export const MAX_DOTS = 16;

/** Today's counts: the entry of today's local date, or an empty one. */
export function todayEntry(stats: StatsData, now: number): Record<string, number> {
  return stats.daily[dayKey(now)] ?? {};
}

/**
 * One colour per completion today, in the order the entries arrived, at most `MAX_DOTS`: each in
 * its item's colour, or the secondary ink for an item that no longer exists.
 */
export function todayDots(today: Record<string, number>, items: readonly NotifyItem[]): string[] {
  const byKey = itemsByKey(items);
  const dots: string[] = [];
  for (const [key, count] of Object.entries(today)) {
    const colour = byKey.get(key)?.backgroundColor ?? "var(--ink-2)";
    for (let i = 0; i < count && dots.length < MAX_DOTS; i++) dots.push(colour);
    if (dots.length === MAX_DOTS) break;
  }
  return dots;
}
