import { describe, expect, it } from "vitest";
import { item } from "../../tests/popup";
import { itemsByKey } from "./itemsByKey";

describe("itemsByKey", () => {
  it("finds each item by its key, the last one of a key listed twice", () => {
    const first = item("blink", { backgroundColor: "#111111" });
    const again = item("blink", { backgroundColor: "#222222" });
    const squat = item("squat");
    const index = itemsByKey([first, squat, again]);
    expect(index.get("blink")).toBe(again);
    expect(index.get("squat")).toBe(squat);
    expect(index.get("custom-gone")).toBeUndefined();
  });

  it("builds the index once per array and again for another array", () => {
    const items = [item("blink")];
    expect(itemsByKey(items)).toBe(itemsByKey(items));
    const other = [item("blink", { backgroundColor: "#E84645" })];
    expect(itemsByKey(other)).not.toBe(itemsByKey(items));
    expect(itemsByKey(other).get("blink")?.backgroundColor).toBe("#E84645");
  });
});
