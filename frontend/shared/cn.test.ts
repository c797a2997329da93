import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { cn, themeTokens } from "./cn";

// Read from disk: the test runner hands style sheets to the code as empty texts.
const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "theme.css"), "utf8");

// Each named token of the theme, as the utility that uses it and a stock utility of the same
// property that must replace it (and be replaced by it).
const uses = {
  radius: ["rounded", "rounded-full"],
  spacing: ["size", "size-4"],
  text: ["text", "text-xs"],
  shadow: ["shadow", "shadow-sm"],
  tracking: ["tracking", "tracking-tight"],
} as const;

describe("cn", () => {
  it("knows every named token of theme.css", () => {
    const declared = (namespace: string) =>
      [...css.matchAll(new RegExp(`^\\s*--${namespace}-([a-z0-9-]+?):`, "gm"))]
        .map((match) => match[1]!)
        .filter((name) => !name.includes("--"));
    for (const namespace of Object.keys(uses) as (keyof typeof uses)[]) {
      expect([...themeTokens[namespace]].sort(), namespace).toEqual(declared(namespace).sort());
    }
  });

  it.each(Object.entries(themeTokens).flatMap(([namespace, names]) => names.map((name) => [namespace, name])))(
    "treats the %s token %s as its property's value",
    (namespace, name) => {
      const [prefix, stock] = uses[namespace as keyof typeof uses];
      const token = `${prefix}-${name}`;
      expect(cn(stock, token)).toBe(token);
      expect(cn(token, stock)).toBe(stock);
    },
  );

  it("keeps a named text size beside a text colour", () => {
    expect(cn("text-caption", "text-ink-2")).toBe("text-caption text-ink-2");
    expect(cn("text-label text-ink-2", "text-accent")).toBe("text-label text-accent");
  });
});
