import { describe, expect, it } from "vitest";
import { item } from "../../tests/popup";
import { countdown, MAX_DOTS, pastTicks, todayDots } from "./countdown";

const since = Date.UTC(2025, 2, 7, 4, 0);
const at = since + 25 * 60000;
const next = { since: new Date(since).toISOString(), at: new Date(at).toISOString() };

describe("countdown", () => {
  it.each([
    ["30 s before the due time", at - 30000, 1],
    ["exactly a minute before", at - 60000, 1],
    ["61 s before", at - 61000, 2],
    ["at the start of a 25-minute wait", since, 25],
    ["at the due time", at, 1],
    ["a due time long past", at + 10 * 60000, 1],
  ])("shows whole minutes left, at least 1: %s", (_what, now, minutes) => {
    expect(countdown(true, next, now).minutesLeft).toBe(minutes);
  });

  it.each([
    ["before the wait began", since - 60000, 0],
    ["as it begins", since, 0],
    ["halfway", since + 12.5 * 60000, 0.5],
    ["at the due time", at, 1],
    ["after the due time", at + 60000, 1],
  ])("clamps the passed part of the wait to 0..1: %s", (_what, now, progress) => {
    expect(countdown(true, next, now).progress).toBeCloseTo(progress, 10);
  });

  it.each([
    ["running without a planned reminder (one is on screen)", true, null, { minutesLeft: null, progress: 1 }],
    ["stopped with a reminder still planned", false, next, { minutesLeft: null, progress: 0 }],
    ["stopped, nothing planned", false, null, { minutesLeft: null, progress: 0 }],
  ])("has no minutes %s", (_what, running, planned, expected) => {
    expect(countdown(running, planned, since + 60000)).toEqual(expected);
  });

  it("reads the native side's times with a long fraction and an offset", () => {
    const planned = { since: "2025-03-07T12:00:00.123456789+08:00", at: "2025-03-07T12:25:00.123456789+08:00" };
    expect(countdown(true, planned, since + 12.5 * 60000 + 123)).toEqual({
      minutesLeft: 13,
      progress: 0.5,
    });
  });

  it.each([
    ["a wait of no length", { since: next.since, at: next.since }, since],
    ["unreadable times", { since: "later", at: "soon" }, since],
  ])("stays drawable for %s", (_what, planned, now) => {
    const { minutesLeft, progress } = countdown(true, planned, now);
    expect(minutesLeft).toBe(1);
    expect(progress).toBeGreaterThanOrEqual(0);
    expect(progress).toBeLessThanOrEqual(1);
  });
});

describe("pastTicks", () => {
  it.each([
    [0, 0],
    [0.5 / 60 - 1e-9, 0],
    [0.5 / 60, 1], // halves round up
    [0.5, 30],
    [59.5 / 60, 60],
    [1, 60],
  ])("at progress %d marks %d ticks", (progress, ticks) => {
    expect(pastTicks(progress)).toBe(ticks);
  });
});

describe("todayDots", () => {
  const items = [item("blink", { backgroundColor: "#129450" }), item("squat", { backgroundColor: "#E84645" })];

  it("gives one dot per completion in entry order, in each item's colour", () => {
    expect(todayDots({ squat: 2, blink: 1 }, items)).toEqual(["#E84645", "#E84645", "#129450"]);
  });

  it("draws a deleted item's completions in the secondary ink", () => {
    expect(todayDots({ "custom-gone": 2, blink: 1 }, items)).toEqual([
      "var(--ink-2)",
      "var(--ink-2)",
      "#129450",
    ]);
  });

  it.each([
    ["twenty completions", { blink: 12, squat: 8 }],
    ["a count far beyond any day", { blink: 1e12 }],
  ])("stops at 16 dots for %s", (_what, today) => {
    const dots = todayDots(today, items);
    expect(dots).toHaveLength(MAX_DOTS);
    expect(MAX_DOTS).toBe(16);
  });

  it("gives no dots for no or non-positive counts", () => {
    expect(todayDots({}, items)).toEqual([]);
    expect(todayDots({ blink: 0, squat: -3 }, items)).toEqual([]);
  });
});
