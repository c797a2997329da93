import { signal } from "@preact/signals-react";
import { Calmora } from "../../shared/bridge";

/** How long the panel offers to undo a deletion. */
export const UNDO_MS = 6000;

/** The deleted item that can still be brought back: its key and title, as the grid showed it. */
export interface Deletion {
  key: string;
  title: string;
}

/** The deletion the panel offers to undo, while it does. */
export const lastDeletion = signal<Deletion | null>(null);

let ends: ReturnType<typeof setTimeout> | undefined;

// The tile (by its item key, or "add" for the add tile) that takes the focus once the grid shows
// the change a call made: the one after a deleted tile once that is gone, or a tile brought back
// once it is there. The grid hears of the change from the broadcast that follows the call; the
// focus would otherwise fall out of the panel with the tile that had it.
interface FocusMove {
  target: string;
  key: string;
  present: boolean; // whether the move waits for `key` to be shown (else to be gone)
}
let focusNext: FocusMove | null = null;

/** The tile that takes the focus now that the grid shows `keys`, once; null when none does. */
export function takeFocusTarget(keys: readonly string[]): string | null {
  if (!focusNext || keys.includes(focusNext.key) !== focusNext.present) return null;
  const { target } = focusNext;
  focusNext = null;
  return target;
}

/** Ends the offer to undo. */
export function forgetDeletion(): void {
  clearTimeout(ends);
  ends = undefined;
  lastDeletion.value = null;
  focusNext = null;
}

/**
 * Deletes a custom item and, once the native side has taken it, offers for UNDO_MS to bring it
 * back. `next` is the tile that takes the focus when this one is gone. A refused call changes
 * nothing: the native side broadcasts its unchanged state after it.
 */
export async function deleteItem(deleted: Deletion, next: string): Promise<void> {
  const move = { target: next, key: deleted.key, present: false };
  focusNext = move;
  try {
    await Calmora.deleteItem(deleted.key);
  } catch {
    if (focusNext === move) focusNext = null;
    return;
  }
  clearTimeout(ends);
  lastDeletion.value = deleted;
  ends = setTimeout(forgetDeletion, UNDO_MS);
}

/**
 * Brings the last deleted item back where it was, with its colours and its counts, and gives it
 * the focus. Only the item deleted last can come back (the native side keeps no more); a refused
 * call (the list is full again, say) changes nothing.
 */
export async function undoDeletion(): Promise<void> {
  const deleted = lastDeletion.peek();
  if (!deleted) return;
  forgetDeletion();
  const move = { target: deleted.key, key: deleted.key, present: true };
  focusNext = move;
  try {
    await Calmora.restoreItem(deleted.key);
  } catch {
    if (focusNext === move) focusNext = null;
  }
}
