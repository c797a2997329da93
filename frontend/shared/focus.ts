// Keyboard focus within a page. A page fills its whole window, so when Tab runs off either end
// of it the focus would leave the web view for the window around it, where nothing can be done
// and from where Tab does not come back; the pages keep it going round inside instead.

const candidates = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]",
].join(",");

/**
 * The elements of `root` that Tab stops at, in document order: controls that are not disabled and
 * elements with a tab index of 0 or more, outside anything hidden or inert. A radio group's
 * options other than its current one (tab index -1) are not among them.
 */
export function tabStops(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(candidates)).filter(
    (element) => element.tabIndex >= 0 && !element.closest("[hidden], [inert], [aria-hidden='true']"),
  );
}

/**
 * Moves the focus to the first Tab stop of `root`, if it has one, without scrolling it into
 * view. Returns whether one took it.
 */
export function focusFirst(root: ParentNode): boolean {
  const first = tabStops(root)[0];
  if (!first) return false;
  first.focus({ preventScroll: true });
  return document.activeElement === first;
}

/**
 * Keeps Tab inside `root()`: Tab on its last stop (or with the focus nowhere in it) goes to the
 * first, Shift+Tab on its first stop to the last. Between them Tab is left to the engine, which
 * goes the same way through the document. Returns the function that stops listening.
 */
export function keepTabInside(root: () => HTMLElement | null): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
    const container = root();
    if (!container) return;
    const stops = tabStops(container);
    const active = document.activeElement;
    const at = stops.findIndex((stop) => stop === active);
    const last = stops.length - 1;
    let target: HTMLElement | undefined;
    if (stops.length === 0) target = undefined;
    else if (event.shiftKey) target = at <= 0 ? stops[last] : undefined;
    else target = at < 0 || at === last ? stops[0] : undefined;
    if (stops.length === 0 || target) event.preventDefault();
    target?.focus();
  };
  window.addEventListener("keydown", onKeyDown);
  return () => window.removeEventListener("keydown", onKeyDown);
}

/**
 * Marks the root with data-keyboard while the keyboard is in use: from a key press until the next
 * press of the pointer. The focus ring shows only while it is there (shared/theme.css). Returns
 * the function that stops following.
 */
export function followKeyboardUse(root: HTMLElement = document.documentElement): () => void {
  const onKey = (event: KeyboardEvent) => {
    // A modifier alone (say, the one of a shortcut to another window) is no use of the page.
    if (["Shift", "Control", "Alt", "Meta"].includes(event.key)) return;
    root.dataset.keyboard = "";
  };
  const onPointer = () => delete root.dataset.keyboard;
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("pointerdown", onPointer, true);
  return () => {
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("pointerdown", onPointer, true);
  };
}

/** Ends keyboard use: the next focus the page sets shows no ring until a key is pressed. */
export function forgetKeyboardUse(root: HTMLElement = document.documentElement): void {
  delete root.dataset.keyboard;
}
