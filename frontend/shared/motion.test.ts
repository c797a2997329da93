import { afterEach, describe, expect, it, vi } from "vitest";
import { reducedMotion, watchReducedMotion } from "./motion";

/** A window whose reduced-motion query answers `matches`, and can change its answer. */
function fakeSource(matches: boolean) {
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const asked: string[] = [];
  const list = {
    get matches() {
      return matches;
    },
    addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) =>
      listeners.delete(listener),
  };
  const source = {
    matchMedia: (query: string) => {
      asked.push(query);
      return list as unknown as MediaQueryList;
    },
  };
  const change = (next: boolean) => {
    matches = next;
    for (const listener of [...listeners]) listener({ matches: next } as MediaQueryListEvent);
  };
  return { source, change, asked, listeners };
}

afterEach(() => document.documentElement.removeAttribute("data-reduced-motion"));

describe("reducedMotion", () => {
  it.each([
    ["the engine asks for less motion", fakeSource(true).source, true],
    ["the engine does not", fakeSource(false).source, false],
    ["the engine cannot tell", {} as Pick<Window, "matchMedia">, false],
    ["there is no window", undefined, false],
  ])("when %s: %s", (_, source, expected) => {
    expect(reducedMotion(source)).toBe(expected);
  });

  // The engine answers the query anew but does not restyle an open page: the shell's word on the
  // root is the later one.
  it.each([
    ["true", false, true],
    ["false", true, false],
    ["", true, true],
    ["maybe", false, false],
  ])("with data-reduced-motion=%j on the root and the query saying %s: %s", (value, query, expected) => {
    document.documentElement.setAttribute("data-reduced-motion", value);
    expect(reducedMotion({ ...fakeSource(query).source, document })).toBe(expected);
  });

  it("asks the reduced-motion media query", () => {
    const fake = fakeSource(false);
    reducedMotion(fake.source);
    expect(fake.asked).toEqual(["(prefers-reduced-motion: reduce)"]);
  });
});

describe("watchReducedMotion", () => {
  it("follows every change until stopped", () => {
    const fake = fakeSource(false);
    const seen = vi.fn();
    const stop = watchReducedMotion(seen, fake.source);
    fake.change(true);
    fake.change(false);
    expect(seen.mock.calls).toEqual([[true], [false]]);
    stop();
    expect(fake.listeners.size).toBe(0);
    fake.change(true);
    expect(seen).toHaveBeenCalledTimes(2);
  });

  it("follows the shell's word on the root", async () => {
    const fake = fakeSource(false);
    const seen = vi.fn();
    const stop = watchReducedMotion(seen, { ...fake.source, document });
    document.documentElement.setAttribute("data-reduced-motion", "true");
    await vi.waitFor(() => expect(seen.mock.calls).toEqual([[true]]));
    document.documentElement.setAttribute("data-reduced-motion", "false");
    await vi.waitFor(() => expect(seen.mock.calls).toEqual([[true], [false]]));
    stop();
    document.documentElement.setAttribute("data-reduced-motion", "true");
    await Promise.resolve();
    expect(seen).toHaveBeenCalledTimes(2);
  });

  it("does nothing where the engine cannot tell", () => {
    const stop = watchReducedMotion(vi.fn(), {} as Pick<Window, "matchMedia">);
    expect(stop).not.toThrow();
  });
});
