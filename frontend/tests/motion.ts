import { vi } from "vitest";

/**
 * Gives the test DOM (which has no media queries) a reduced-motion query answering `reduced`;
 * returns the way to change the answer, as the desktop would while a page is open. The stub goes
 * with vi.unstubAllGlobals().
 */
export function stubReducedMotion(reduced: boolean): (next: boolean) => void {
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const list = {
    get matches() {
      return reduced;
    },
    addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) =>
      listeners.delete(listener),
  };
  vi.stubGlobal("matchMedia", (query: string) => {
    if (query !== "(prefers-reduced-motion: reduce)") throw new Error(`unexpected query ${query}`);
    return list;
  });
  return (next) => {
    reduced = next;
    for (const listener of [...listeners]) listener({ matches: next } as MediaQueryListEvent);
  };
}
