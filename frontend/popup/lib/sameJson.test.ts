import { describe, expect, it } from "vitest";
import { sameJson } from "./sameJson";

describe("sameJson", () => {
  const counts = { daily: { "2025-03-07": { blink: 2, squat: 1 }, "2025-03-08": null }, total: { blink: 40 } };

  it.each([
    ["equal numbers", 3, 3],
    ["equal texts", "blink", "blink"],
    ["null and null", null, null],
    ["empty objects", {}, {}],
    ["empty arrays", [], []],
    ["copies of nested counts", counts, structuredClone(counts)],
    ["copies of items", [{ key: "a", title: { zh: "甲", en: "A" } }], [{ key: "a", title: { zh: "甲", en: "A" } }]],
  ])("holds %s the same", (_what, a, b) => {
    expect(sameJson(a, b)).toBe(true);
    expect(sameJson(b, a)).toBe(true);
  });

  it.each([
    ["different numbers", 3, 4],
    ["a number and its text", 3, "3"],
    ["true and 1", true, 1],
    ["null and an empty object", null, {}],
    ["an empty object and an empty array", {}, []],
    ["an array and an object with index keys", ["a"], { 0: "a" }],
    ["arrays of different lengths", [1, 2], [1, 2, 3]],
    ["the same members in another order", { blink: 2, squat: 1 }, { squat: 1, blink: 2 }],
    ["a member more", { blink: 2 }, { blink: 2, squat: 0 }],
    ["a member renamed", { blink: 2 }, { blinks: 2 }],
    ["a member null and absent", { a: null, b: 1 }, { b: 1, c: null }],
    ["a count deep inside", counts, { ...counts, daily: { ...counts.daily, "2025-03-07": { blink: 2, squat: 2 } } }],
    ["an item's title", [{ key: "a", title: { en: "A" } }], [{ key: "a", title: { en: "B" } }]],
  ])("tells apart %s", (_what, a, b) => {
    expect(sameJson(a, b)).toBe(false);
    expect(sameJson(b, a)).toBe(false);
  });
});
