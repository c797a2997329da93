import { describe, expect, it } from "vitest";
import { firstCharacter } from "./characters";

describe("firstCharacter", () => {
  it.each([
    ["a Chinese title", "喝杯茶", "喝"],
    ["a Latin title", "Tea", "T"],
    ["an emoji outside the basic plane", "🧘 Stretch", "🧘"],
    ["a joined emoji sequence", "👩‍💻 Code", "👩‍💻"],
    ["a flag", "🇨🇳 Home", "🇨🇳"],
    ["an emoji with a skin tone", "👍🏽 Done", "👍🏽"],
    ["a letter with a combining accent", "e\u0301te", "e\u0301"],
    ["an empty title", "", ""],
  ])("takes the whole first character of %s", (_what, title, letter) => {
    expect(firstCharacter(title)).toBe(letter);
  });
});
