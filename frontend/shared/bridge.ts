import { eventNames, serviceName, type MethodName } from "./contract";
import type { DismissAction, Locale, NewItem, State } from "./types";

/** What the shell's runtime script puts into every page it shows, before any page script runs. */
export interface PageBridge {
  call(method: string, ...args: unknown[]): Promise<unknown>;
  on(name: string, listener: (payload: unknown) => void): () => void;
  once(name: string, listener: (payload: unknown) => void): () => void;
  platform: string;
}

declare global {
  interface Window {
    __calmora?: PageBridge;
  }
}

/** A named event with its subscription functions bound to that name. */
export interface EventDescriptor<T> {
  readonly name: string;
  on(listener: (payload: T) => void): () => void;
  once(listener: (payload: T) => void): () => void;
}

/**
 * The shell's page bridge, looked up on every use so that a test (or a shell that installs the
 * bridge late) is always seen as it is now.
 */
export function runtime(): PageBridge {
  const bridge = (globalThis as { __calmora?: PageBridge | null }).__calmora;
  if (!bridge) {
    throw new Error(
      "Calmora page runtime not found (window.__calmora is missing): is this page running inside a Calmora window?",
    );
  }
  return bridge;
}

/** Calls a native method by its full name. Never throws: a missing bridge is a rejected promise. */
export function call<T = unknown>(method: string, ...args: unknown[]): Promise<T> {
  try {
    return runtime().call(method, ...args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Subscribes to a named event; returns the function that ends the subscription. */
export function on(name: string, listener: (payload: unknown) => void): () => void {
  return runtime().on(name, listener);
}

/** As `on`, but the listener runs at most once. */
export function once(name: string, listener: (payload: unknown) => void): () => void {
  return runtime().once(name, listener);
}

export function event<T = unknown>(name: string): EventDescriptor<T> {
  return {
    name,
    on: (listener) => on(name, listener as (payload: unknown) => void),
    once: (listener) => once(name, listener as (payload: unknown) => void),
  };
}

/** A function for each method of the contract, named after it with a lower-case first letter. */
type ServiceFunctions = {
  [Method in MethodName as Uncapitalize<Method>]: (...args: never[]) => Promise<unknown>;
};

/** Calls a method of the contract's script service by its own name. */
function invoke<T>(method: MethodName, ...args: unknown[]): Promise<T> {
  return call<T>(`${serviceName}.${method}`, ...args);
}

/**
 * The native script service, each function passing exactly its own arguments on. The compiler
 * holds the functions to the contract's methods; a test holds their arguments to the contract's.
 */
export const Calmora = {
  addCustomItem: (item: NewItem) => invoke<null>("AddCustomItem", item),
  deleteItem: (key: string) => invoke<null>("DeleteItem", key),
  dismiss: (action: DismissAction) => invoke<null>("Dismiss", action),
  quit: () => invoke<null>("Quit"),
  restoreItem: (key: string) => invoke<null>("RestoreItem", key),
  setIntervalMinutes: (minutes: number) => invoke<null>("SetIntervalMinutes", minutes),
  setLanguage: (language: Locale) => invoke<null>("SetLanguage", language),
  setActiveHours: (days: string, from: string, to: string) =>
    invoke<null>("SetActiveHours", days, from, to),
  start: () => invoke<null>("Start"),
  state: () => invoke<State>("State"),
  stop: () => invoke<null>("Stop"),
  toggleItem: (key: string) => invoke<null>("ToggleItem", key),
} satisfies ServiceFunctions;

export const events = {
  stateChanged: event<State>(eventNames.stateChanged),
};

// Set once, before either page renders, so styles can tell platforms apart. Reading the bridge
// here means the module (and so the page) does not load outside the shell.
document.documentElement.dataset.platform = runtime().platform;
