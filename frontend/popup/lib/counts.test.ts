import { describe, expect, it } from "vitest";
import { sumCounts } from "./counts";

describe("sumCounts", () => {
  it.each([
    ["an absent entry", undefined, 0],
    ["a null entry", null, 0],
    ["an empty entry", {}, 0],
    ["one item", { blink: 3 }, 3],
    ["several items, a deleted one among them", { blink: 3, "custom-gone": 2, squat: 15 }, 20],
  ])("sums %s", (_what, entry, sum) => {
    expect(sumCounts(entry)).toBe(sum);
  });
});
