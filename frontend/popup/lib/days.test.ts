import { afterEach, describe, expect, it } from "vitest";
import { dayKey, lastDays, parseTime } from "./days";

const zone = process.env.TZ;
afterEach(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

describe("dayKey", () => {
  // The same moments fall on other dates in other zones; the key is always the local date.
  it.each([
    ["Asia/Shanghai", Date.UTC(2025, 2, 6, 16, 30), "2025-03-07"],
    ["Asia/Shanghai", Date.UTC(2025, 2, 6, 15, 59, 59, 999), "2025-03-06"],
    ["America/New_York", Date.UTC(2025, 0, 1, 3, 0), "2024-12-31"],
    ["America/New_York", Date.UTC(2025, 2, 9, 7, 0), "2025-03-09"], // the spring change
    ["UTC", Date.UTC(2025, 11, 31, 23, 59), "2025-12-31"],
    ["Pacific/Kiritimati", Date.UTC(2025, 11, 31, 10, 0), "2026-01-01"],
  ])("in %s gives the local date of %d", (tz, time, key) => {
    process.env.TZ = tz;
    expect(dayKey(time)).toBe(key);
    expect(dayKey(new Date(time))).toBe(key);
  });

  it("pads the year, month and day", () => {
    process.env.TZ = "UTC";
    const early = new Date(0);
    early.setFullYear(999, 0, 5);
    expect(dayKey(early)).toBe("0999-01-05");
  });
});

describe("parseTime", () => {
  // Times with an offset or Z mean the same moment in any zone.
  it.each([
    ["2025-03-07T12:30:00+08:00", Date.UTC(2025, 2, 7, 4, 30)],
    ["2025-03-07T04:30:00Z", Date.UTC(2025, 2, 7, 4, 30)],
    ["2025-03-07T04:30:00.5Z", Date.UTC(2025, 2, 7, 4, 30, 0, 500)],
    ["2025-03-07T12:30:00.123456789+08:00", Date.UTC(2025, 2, 7, 4, 30, 0, 123)],
    ["2025-03-07T01:00:00.000000001-03:30", Date.UTC(2025, 2, 7, 4, 30, 0, 0)],
  ])("reads %s", (text, time) => {
    process.env.TZ = "Asia/Kolkata";
    expect(parseTime(text)).toBe(time);
  });

  it.each(["", "soon", "2025-03-07T12:30:00.x+08:00"])("gives NaN for %j", (text) => {
    expect(parseTime(text)).toBeNaN();
  });
});

describe("lastDays", () => {
  // Local wall-clock times: [year, month (1-12), day, hour, minute].
  const at = ([y, m, d, h, min]: readonly [number, number, number, number, number]) =>
    new Date(y, m - 1, d, h, min);

  it.each([
    ["across a month's end", "Asia/Shanghai", [2025, 3, 3, 12, 0], "2025-02-25", "2025-03-03"],
    ["across a year's end", "Europe/Berlin", [2026, 1, 2, 9, 15], "2025-12-27", "2026-01-02"],
    ["into a leap day", "UTC", [2024, 3, 2, 8, 0], "2024-02-25", "2024-03-02"],
    // A day of 23 hours six days back: 24-hour steps from just after midnight land on the day
    // before it and skip the short day itself.
    ["across the spring change", "America/New_York", [2025, 3, 10, 0, 30], "2025-03-04", "2025-03-10"],
    // A day of 25 hours: 24-hour steps from late in the evening would give that day twice.
    ["across the autumn change", "America/New_York", [2025, 11, 2, 23, 30], "2025-10-27", "2025-11-02"],
    ["on the spring change itself", "Europe/London", [2025, 3, 30, 1, 30], "2025-03-24", "2025-03-30"],
    // Clocks here went from midnight to one: that midnight never happened.
    ["where the change skips midnight", "America/Sao_Paulo", [2018, 11, 10, 0, 0], "2018-11-04", "2018-11-10"],
  ] as const)("gives seven dates in a row %s", (_what, tz, parts, first, last) => {
    process.env.TZ = tz;
    const days = lastDays(7, at(parts)).map((day) => dayKey(day));
    expect(days[0]).toBe(first);
    expect(days[6]).toBe(last);
    expect(new Set(days).size).toBe(7);
    // Consecutive: each key is the day after the one before it.
    const noon = (key: string) => Date.UTC(+key.slice(0, 4), +key.slice(5, 7) - 1, +key.slice(8, 10));
    for (let i = 1; i < 7; i++) expect(noon(days[i]!) - noon(days[i - 1]!)).toBe(86400000);
  });

  it("ends with today and takes the current time when given none", () => {
    process.env.TZ = "Asia/Shanghai";
    const days = lastDays(3);
    expect(days).toHaveLength(3);
    expect(dayKey(days[2]!)).toBe(dayKey(Date.now()));
  });
});
