import { describe, expect, it } from "vitest";
import { codePoints, holdEdit, trimSpace } from "./text";

const tea = "\u{1F375}"; // one code point, two UTF-16 units

describe("trimSpace", () => {
  it.each([
    ["plain spaces", "  Tea  ", "Tea"],
    ["tabs and line ends", "\t\nTea\r\n", "Tea"],
    ["line and paragraph separators", "\u2028Tea\u2029", "Tea"],
    ["the next-line control", "\u0085Tea\u0085", "Tea"],
    ["ideographic and no-break spaces", "\u3000\u00a0喝茶\u202f", "喝茶"],
    ["nothing but spaces", " \u2028\t ", ""],
    ["spaces inside", " Tea\u2028break ", "Tea\u2028break"],
    // Not white space to the native side, so not trimmed here either.
    ["a byte-order mark", "\ufeffTea", "\ufeffTea"],
    ["a zero-width space", "\u200bTea", "\u200bTea"],
  ])("trims %s", (_what, text, trimmed) => {
    expect(trimSpace(text)).toBe(trimmed);
  });
});

describe("codePoints", () => {
  it.each([
    ["", 0],
    ["Tea", 3],
    ["喝茶", 2],
    [tea.repeat(40), 40],
    ["👩‍💻", 3], // woman, zero-width joiner, laptop
  ])("counts %j as %d", (text, count) => {
    expect(codePoints(text)).toBe(count);
  });
});

describe("holdEdit", () => {
  it.each([
    // [what, previous, next, limit, value, caret]
    ["an edit within the limit", "Te", "Tea", 3, "Tea", null],
    ["40 emoji against a limit of 40 (80 UTF-16 units)", tea.repeat(39), tea.repeat(40), 40, tea.repeat(40), null],
    ["a 41st emoji", tea.repeat(40), tea.repeat(41), 40, tea.repeat(40), 80],
    ["a letter typed at the limit", "abc", "abcd", 3, "abc", 3],
    ["a letter typed in the middle at the limit", "abc", "abXc", 3, "abc", 2],
    ["a paste cut to the room left", "ab", "aXYZb", 4, "aXYb", 3],
    ["a paste replacing a selection", "abcd", "aWXYZd", 4, "aWXd", 3],
    ["a paste into an empty field", "", "Hello, world", 5, "Hello", 5],
    ["a paste of emoji cut between two of them", "a", `a${tea}${tea}${tea}`, 3, `a${tea}${tea}`, 5],
    ["a joined emoji that does not fit whole", "ab", "ab👩‍💻", 4, "ab", 2],
    ["a joined emoji that fits whole, the letter after it not", "a", "a👩‍💻b", 4, "a👩‍💻", 6],
    ["an emoji after an emoji that shares its first unit", tea, `${tea}\u{1F376}`, 1, tea, 2],
    ["a composed Chinese phrase", "今天", "今天喝杯热茶", 4, "今天喝杯", 4],
  ])("holds %s", (_what, previous, next, limit, value, caret) => {
    const held = holdEdit(previous, next, limit);
    expect(held).toEqual({ value, caret });
    expect(codePoints(held.value)).toBeLessThanOrEqual(limit);
    // No half of a surrogate pair is left behind.
    expect(held.value).not.toMatch(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/);
  });
});
