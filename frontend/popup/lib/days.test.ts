import { afterEach, describe, expect, it } from "vitest";
import { dayKey, parseTime } from "./days";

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
