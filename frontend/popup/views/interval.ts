// The interval slider's scale: 5 to 60 minutes in steps of 5.

export const MIN_INTERVAL = 5;
export const MAX_INTERVAL = 60;
export const INTERVAL_STEP = 5;

/** The slider's twelve stops: 5, 10, ... 60 minutes. */
export const stops = Array.from(
  { length: (MAX_INTERVAL - MIN_INTERVAL) / INTERVAL_STEP + 1 },
  (_, i) => MIN_INTERVAL + i * INTERVAL_STEP,
);

/** How much of the slider's track is filled for `minutes`, in percent (past 100 above 60). */
export function fillPercent(minutes: number): number {
  return ((minutes - MIN_INTERVAL) / (MAX_INTERVAL - MIN_INTERVAL)) * 100;
}
