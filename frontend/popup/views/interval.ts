// The interval slider's scale: the minutes the native side takes, in the contract's steps.

import { limits } from "../../shared/contract";

export const MIN_INTERVAL = limits.intervalMinutes.min;
export const MAX_INTERVAL = limits.intervalMinutes.max;
export const INTERVAL_STEP = limits.intervalMinutes.step;

/** The slider's stops, from the least interval to the most, a step apart. */
export const stops = Array.from(
  { length: (MAX_INTERVAL - MIN_INTERVAL) / INTERVAL_STEP + 1 },
  (_, i) => MIN_INTERVAL + i * INTERVAL_STEP,
);

/** How much of the slider's track is filled for `minutes`, in percent (past 100 above the most). */
export function fillPercent(minutes: number): number {
  return ((minutes - MIN_INTERVAL) / (MAX_INTERVAL - MIN_INTERVAL)) * 100;
}
