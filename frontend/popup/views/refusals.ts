import { limits } from "../../shared/contract";
import { lookupText, type TextKey } from "../../shared/texts";
import type { Locale } from "../../shared/types";

/**
 * The refusals of a new reminder that the form puts into words: those of Calmora's own limits, by
 * the native side's message (store/store.cpp, AddCustomItem), each with the text that says it in
 * the page's language. Anything else the native side says (a file it could not write, say) is for
 * the log, not for the person: the form then keeps what was typed and says nothing.
 */
export const refusals: Readonly<Record<string, TextKey>> = {
  "too many custom items": "tooManyItems",
  "the title is too long": "titleTooLong",
  "the description is too long": "descriptionTooLong",
};

/** The text key of what the form shows for a refused add; null for a refusal it does not word. */
export function refusalKey(failure: unknown): TextKey | null {
  const message = failure instanceof Error ? failure.message : null;
  if (message === null || !Object.hasOwn(refusals, message)) return null;
  return refusals[message] ?? null;
}

/** The words of a refusal's text key in `language`, with the limit it names filled in. */
export function refusalText(key: TextKey, language: Locale): string {
  return lookupText(key, language).replace("{n}", String(limits.customItem.maxCount));
}
