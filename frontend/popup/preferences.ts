import { signal } from "@preact/signals-react";
import { Calmora } from "../shared/bridge";
import type { Locale } from "../shared/types";
import { intervalMinutes, language, lastState, statesReceived } from "./store";

// The settings view's changes. Each is shown at once: the value goes into the store before the
// native side has answered, and the state it broadcasts after the call (also after a failed one)
// puts the stored value back in.
//
// The calls go out one at a time, in the order the user made the changes. The native side runs
// each page call on a worker of its own, so two calls sent together could be stored in either
// order, and a drag that ends at 40 could leave 35 in the settings file.

let queue: Promise<void> = Promise.resolve();

/**
 * Sends `send()` once every change made before it has been answered. On failure `onFailure` runs,
 * told whether any state arrived while the call was out: the native side broadcasts its state
 * after every call it receives, so none means the call never reached it.
 */
function inTurn(send: () => Promise<unknown>, onFailure: (error: unknown, heard: boolean) => void) {
  const turn = queue.then(async () => {
    const before = statesReceived();
    try {
      await send();
    } catch (error) {
      onFailure(error, statesReceived() !== before);
    }
  });
  queue = turn;
  return turn;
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
  return inTurn(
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
  return inTurn(
    () => Calmora.setLanguage(next),
    (error, heard) => {
      console.error("Failed to set language:", error);
      if (!heard) language.value = lastState().language;
    },
  );
}

// The native side ends the program; there is nothing to wait for or to show.
const ignore = () => {};

export function quit(): void {
  void Calmora.quit().catch(ignore);
}
