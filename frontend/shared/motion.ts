import { useSyncExternalStore } from "react";

// The desktop's wish for less motion, as the engine reports it (WebKitGTK from the toolkit's
// gtk-enable-animations, which the shell also sets from the desktop's settings portal), followed
// live. CSS transitions end at once under it (theme.css); the line drawings, which loop, rest on
// their resting frame instead of being cut to their last one.

const QUERY = "(prefers-reduced-motion: reduce)";

type MediaSource = Pick<Window, "matchMedia"> | undefined;

function query(source: MediaSource): MediaQueryList | undefined {
  return typeof source?.matchMedia === "function" ? source.matchMedia(QUERY) : undefined;
}

function defaultSource(): MediaSource {
  return typeof window === "undefined" ? undefined : window;
}

/** Whether motion is to be left out now. An engine that cannot tell leaves it in. */
export function reducedMotion(source: MediaSource = defaultSource()): boolean {
  return query(source)?.matches ?? false;
}

/** Calls `listener` with the new answer whenever it changes; returns the way to stop. */
export function watchReducedMotion(
  listener: (reduced: boolean) => void,
  source: MediaSource = defaultSource(),
): () => void {
  const list = query(source);
  if (!list) return () => {};
  const onChange = (event: MediaQueryListEvent) => listener(event.matches);
  list.addEventListener("change", onChange);
  return () => list.removeEventListener("change", onChange);
}

/** reducedMotion() for a component, drawn again when it changes. */
export function useReducedMotion(): boolean {
  return useSyncExternalStore(
    (changed) => watchReducedMotion(() => changed()),
    () => reducedMotion(),
    () => false,
  );
}
