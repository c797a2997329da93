import { batch, signal } from "@preact/signals-react";
import { DEFAULT_COLOUR_INDEX } from "./customItem";

// The new reminder being written. It lives here, not in the form, so that it outlasts the form:
// the panel hides at a click outside it and every view but the home view closes as it hides, and
// what was typed must be there when the form opens again. Only a reminder that was added, or the
// form's own Clear, empties it.

export const draftTitle = signal("");
export const draftDescription = signal("");
export const draftColour = signal(DEFAULT_COLOUR_INDEX);

/** Whether the draft holds anything the person put in. */
export function draftTouched(): boolean {
  return (
    draftTitle.value !== "" ||
    draftDescription.value !== "" ||
    draftColour.value !== DEFAULT_COLOUR_INDEX
  );
}

/** Empties the draft. */
export function clearDraft(): void {
  batch(() => {
    draftTitle.value = "";
    draftDescription.value = "";
    draftColour.value = DEFAULT_COLOUR_INDEX;
  });
}
