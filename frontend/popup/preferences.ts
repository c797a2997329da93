import { signal } from "@preact/signals-react";
import { Calmora } from "../shared/bridge";
import type { Locale } from "../shared/types";
import { activeHours, intervalMinutes, language, lastState, statesReceived } from "./store";

// The settings view's changes. Each is shown at once: the value goes into the store before the
// native side has answered, and the state it broadcasts after the call (also after a failed one)
// puts the stored value back in. The native side makes the changes on one thread in the order they
// arrive and answers them in that order, so each call goes out as soon as it is made: a drag that
// ends at 40 leaves 40 in the settings file.

/**
 * Sends `send()`. On failure `onFailure` runs, told whether any state arrived while the call was
 * out: the native side broadcasts its state after every call it receives, so none means the call
 * never reached it.
 */
function sendChange(send: () => Promise<unknown>, onFailure: (error: unknown, heard: boolean) => void) {
  const before = statesReceived();
  return send().then(
    () => {},
    (error: unknown) => onFailure(error, statesReceived() !== before),
  );
}

/**
 * The interval the page last asked for, while any interval call is still unanswered. The slider
 * shows it rather than the store: the broadcasts of the earlier calls of a drag would otherwise
 * pull the thumb back under the pointer, and the next small move would send that stop again.
 */
export const pendingInterval = signal<number | null>(null);
let intervalCalls = 0;

/** Shows `minutes` as the interval at once and asks the native side to store it. */
export function changeInterval(minutes: number): Promise<void> {
  intervalMinutes.value = minutes;
  pendingInterval.value = minutes;
  intervalCalls++;
  return sendChange(
    () => Calmora.setIntervalMinutes(minutes),
    (error, heard) => {
      console.error("Failed to set interval:", error);
      if (!heard) intervalMinutes.value = lastState().intervalMinutes;
    },
  ).finally(() => {
    // Every broadcast of the calls has arrived by now (the native side sends the state before it
    // answers), so the store holds what the native side stored.
    if (--intervalCalls === 0) pendingInterval.value = null;
  });
}

/** Switches every text of the page to `next` at once and asks the native side to store it. */
export function changeLanguage(next: Locale): Promise<void> {
  language.value = next;
  return sendChange(
    () => Calmora.setLanguage(next),
    (error, heard) => {
      console.error("Failed to set language:", error);
      if (!heard) language.value = lastState().language;
    },
  );
}

/** Shows the new active hours at once and asks the native side to store them. */
export function changeActiveHours(days: string, from: string, to: string): Promise<void> {
  activeHours.value = { days, from, to };
  return sendChange(
    () => Calmora.setActiveHours(days, from, to),
    (error, heard) => {
      console.error("Failed to set active hours:", error);
      if (!heard) activeHours.value = lastState().activeHours;
    },
  );
}

// The native side ends the program; there is nothing to wait for or to show.
const ignore = () => {};

export function quit(): void {
  void Calmora.quit().catch(ignore);
}
