import { describe, expect, it } from "vitest";
import { readNotice } from "./address";

describe("readNotice", () => {
  it("reads all six values, decoding form encoding as UTF-8", () => {
    const search =
      "?color=%23129450&key=blink&lang=zh&later=1&subtitle=%E7%94%A8%E5%8A%9B%E7%9C%A8%E7%9C%BC&title=Blink+hard";
    expect(readNotice(search)).toEqual({
      key: "blink",
      title: "Blink hard",
      subtitle: "用力眨眼",
      color: "#129450",
      language: "zh",
      later: true,
    });
  });

  it.each([
    ["nothing at all", "", { key: "", title: "", subtitle: "", color: "var(--accent)", language: "zh", later: false }],
    ["later no more", "?later=0", { later: false }],
    ["an empty colour", "?color=&lang=en", { color: "var(--accent)", language: "en" }],
    ["no colour", "?key=blink", { color: "var(--accent)", key: "blink" }],
    ["no language", "?color=%23E84645", { language: "zh", color: "#E84645" }],
    ["an empty language", "?lang=", { language: "" }],
    ["an unknown language", "?lang=fr", { language: "fr" }],
  ])("falls back for %s", (_what, search, expected) => {
    expect(readNotice(search)).toMatchObject(expected);
  });
});
