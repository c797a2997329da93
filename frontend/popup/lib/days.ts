/**
 * The local calendar date of a time as a day key ("2025-03-07"), taken from the local date parts
 * (never from UTC), the form the native side keys the daily counts by.
 */
export function dayKey(date: Date | number): string {
  const day = typeof date === "number" ? new Date(date) : date;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${String(day.getFullYear()).padStart(4, "0")}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
}

// The native side writes RFC 3339 times with up to nine digits of fraction
// ("2025-03-07T12:30:00.123456789+08:00"); the date parser is only required to take three.
const rfc3339 = /^(\d{4,}-\d\d-\d\dT\d\d:\d\d:\d\d)(?:\.(\d+))?(Z|[+-]\d\d:\d\d)$/i;

/** A time text of the native side in milliseconds since the epoch; NaN when it is not one. */
export function parseTime(text: string): number {
  const match = rfc3339.exec(text);
  if (!match) return Date.parse(text);
  const [, moment, fraction = "", zone] = match;
  return Date.parse(`${moment}.${fraction.padEnd(3, "0").slice(0, 3)}${zone}`);
}

/**
 * The `n` local dates up to today, oldest first, each at the current time of day (or as near as
 * the calendar allows). Each is moved back by calendar days through the local day of the month,
 * never by multiples of 24 hours, so a month's end or a day of 23 or 25 hours (a daylight-saving
 * change) neither skips nor repeats a date.
 */
export function lastDays(n: number, now: Date | number = Date.now()): Date[] {
  const today = new Date(now);
  return Array.from({ length: n }, (_, r) => {
    const day = new Date(today);
    day.setDate(today.getDate() - (n - 1 - r));
    return day;
  });
}
