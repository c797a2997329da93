import { vi } from "vitest";
import type { Locale, NotifyItem, State } from "../shared/types";
import { installBridge } from "./setup";

type Listener = (payload: unknown) => void;

/**
 * A page bridge for the popup's tests: events can be broadcast to the page, and each native
 * method answers with what `answers` says (null when it says nothing), or with the promise it
 * gives. Every call is recorded on `bridge.call`.
 */
export function popupBridge(answers: Record<string, (...args: unknown[]) => unknown> = {}) {
  const bridge = installBridge();
  const listeners = new Map<string, Set<Listener>>();
  bridge.on = vi.fn((name: string, listener: Listener) => {
    const set = listeners.get(name) ?? new Set<Listener>();
    set.add(listener);
    listeners.set(name, set);
    return () => set.delete(listener);
  });
  bridge.call = vi.fn((method: string, ...args: unknown[]) => {
    const answer = answers[method];
    return Promise.resolve(answer ? answer(...args) : null);
  });
  return {
    bridge,
    /** Delivers an event to every page listener, as the shell does. */
    broadcast(name: string, payload: unknown) {
      for (const listener of [...(listeners.get(name) ?? [])]) listener(payload);
    },
    listenerCount: (name: string) => listeners.get(name)?.size ?? 0,
    /** The method names of the calls so far, in order. */
    methods: () => vi.mocked(bridge.call).mock.calls.map(([method]) => method),
  };
}

/** A reminder item; built-in unless `isCustom` is given. */
export function item(key: string, fields: Partial<NotifyItem> & { name?: string } = {}): NotifyItem {
  const { name = key, ...rest } = fields;
  return {
    key,
    title: { zh: name, en: name },
    subtitle: { zh: "", en: "" },
    enabled: true,
    backgroundColor: "#129450",
    fontColor: "rgba(255, 255, 255, 0.9)",
    ...rest,
  };
}

/** A complete state: nothing running, no items, no counts, unless told otherwise. */
export function state(fields: Partial<State> = {}): State {
  return {
    items: [],
    intervalMinutes: 25,
    language: "zh" as Locale,
    stats: { daily: {}, total: {} },
    running: false,
    next: null,
    pausedUntil: null,
    activeHours: { days: "sun,mon,tue,wed,thu,fri,sat", from: "00:00", to: "00:00" },
    resumesAt: null,
    ...fields,
  };
}
