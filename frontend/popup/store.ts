import { batch, effect, signal, type Signal } from "@preact/signals-react";
import { lookupText, type TextKey } from "../shared/texts";
import type { ActiveHours, Locale, Next, NotifyItem, State, StatsData } from "../shared/types";
import { sameJson } from "./lib/sameJson";

// The page's copy of the last state the native side sent, one observable value per field of
// `State`. A component that reads a value while rendering (after calling `useSignals`) is drawn
// again when that value changes. The page keeps nothing else: every change the user makes is a
// service call, and the broadcast that follows it is what the page then shows.

/** What the page shows until the first state arrives: no items, paused, Chinese. */
export const initialState: Readonly<State> = {
  items: [],
  intervalMinutes: 25,
  language: "zh",
  stats: { daily: {}, total: {} },
  running: false,
  next: null,
  pausedUntil: null,
  activeHours: { days: "sun,mon,tue,wed,thu,fri,sat", from: "00:00", to: "00:00" },
  resumesAt: null,
};

export const items = signal<NotifyItem[]>(initialState.items);
/** Also written at once by the settings view, before the native side confirms. */
export const intervalMinutes = signal<number>(initialState.intervalMinutes);
/** Also written at once by the settings view, before the native side confirms. */
export const language = signal<Locale>(initialState.language);
export const stats = signal<StatsData>(initialState.stats);
export const running = signal<boolean>(initialState.running);
export const next = signal<Next | null>(initialState.next);
/** When a timed pause ends, while there is one. */
export const pausedUntil = signal<string | null>(initialState.pausedUntil);
export const activeHours = signal<ActiveHours>(initialState.activeHours);
/** While outside the active hours: when reminders come back. */
export const resumesAt = signal<string | null>(initialState.resumesAt);

// A broadcast carries the whole state, most of it unchanged; a value that equals the current one
// is left alone so that nothing reading it is drawn again. The values are plain JSON, compared by
// walking them: a hand-made file may hold 100,000 items or years of counts, and writing both
// sides out as text for every broadcast took most of a second there.
function write<T>(target: Signal<T>, value: T): void {
  if (sameJson(target.peek(), value)) return;
  target.value = value;
}

// How many states have arrived, and the last of them: what the native side last confirmed.
let received = 0;
let confirmed: Readonly<State> = initialState;

/** How many states the page has taken so far; tells whether one came in since a given moment. */
export function statesReceived(): number {
  return received;
}

/** The last state the native side sent (the initial one until the first arrives). */
export function lastState(): Readonly<State> {
  return confirmed;
}

/** Takes a state from the native side: all six values in one batch, so each reader draws once. */
export function applyState(state: State): void {
  batch(() => {
    write(items, state.items);
    write(intervalMinutes, state.intervalMinutes);
    write(language, state.language);
    write(stats, state.stats);
    write(running, state.running);
    write(next, state.next);
    write(pausedUntil, state.pausedUntil ?? null);
    write(activeHours, state.activeHours ?? initialState.activeHours);
    write(resumesAt, state.resumesAt ?? null);
  });
  // Only a state that could be read counts.
  received++;
  confirmed = state;
}

/** The interface text `key` in the page's current language; read while rendering. */
export function text(key: TextKey): string {
  return lookupText(key, language.value);
}

/**
 * Keeps the document's language (`lang` of `root`) on the page's: it picks the Chinese
 * glyph forms and line breaking, and tells assistive technology how to read the text.
 * Returns the function that stops following.
 */
export function followLanguage(root: HTMLElement = document.documentElement): () => void {
  return effect(() => {
    root.lang = language.value === "en" ? "en" : "zh-CN";
  });
}
