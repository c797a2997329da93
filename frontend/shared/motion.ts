import { useSyncExternalStore } from "react";

// The desktop's wish for less motion, followed live. WebKitGTK answers the media query from the
// toolkit's gtk-enable-animations (which the shell also sets from the desktop's settings portal),
// but when that changes under an open page it neither restyles the page nor fires the query's
// change event: the shell then sets data-reduced-motion="true"|"false" on the root, which wins
// over the query from then on. CSS transitions end at once under it (theme.css); the line
// drawings, which loop, rest on their resting frame instead of being cut to their last one.

const QUERY = "(prefers-reduced-motion: reduce)";

type MediaSource = (Pick<Window, "matchMedia"> & { document?: Document }) | undefined;

const ATTRIBUTE = "data-reduced-motion";

/** What the shell last said on the root, if anything. */
function stated(source: MediaSource): boolean | undefined {
  const value = source?.document?.documentElement?.getAttribute(ATTRIBUTE);
  return value === "true" ? true : value === "false" ? false : undefined;
}

function query(source: MediaSource): MediaQueryList | undefined {
  return typeof source?.matchMedia === "function" ? source.matchMedia(QUERY) : undefined;
}

function defaultSource(): MediaSource {
  return typeof window === "undefined" ? undefined : window;
}

/** Whether motion is to be left out now. An engine that cannot tell leaves it in. */
export function reducedMotion(source: MediaSource = defaultSource()): boolean {
  return stated(source) ?? query(source)?.matches ?? false;
}

/** Calls `listener` with the new answer whenever it changes; returns the way to stop. */
export function watchReducedMotion(
  listener: (reduced: boolean) => void,
  source: MediaSource = defaultSource(),
): () => void {
  const list = query(source);
  const onChange = () => listener(reducedMotion(source));
  list?.addEventListener("change", onChange);
  const root = source?.document?.documentElement;
  const observer =
    root && typeof MutationObserver === "function" ? new MutationObserver(onChange) : undefined;
  if (root) observer?.observe(root, { attributes: true, attributeFilter: [ATTRIBUTE] });
  return () => {
    list?.removeEventListener("change", onChange);
    observer?.disconnect();
  };
}

/** reducedMotion() for a component, drawn again when it changes. */
export function useReducedMotion(): boolean {
  return useSyncExternalStore(
    (changed) => watchReducedMotion(() => changed()),
    () => reducedMotion(),
    () => false,
  );
}
