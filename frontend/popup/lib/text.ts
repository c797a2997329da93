// What a custom item's title and description may hold, and how the form holds them to it. The
// native side trims both and counts them in Unicode code points, up to the contract's limits; the
// form trims and counts the same way, so what it lets through is accepted.

import { graphemeSegmenter } from "./graphemes";

const edges = /^\p{White_Space}+|\p{White_Space}+$/gu;

/**
 * `text` without white space at either end, as the native side trims: the Unicode White_Space
 * characters (the line separator U+2028 and the next-line control U+0085 among them, but not the
 * byte-order mark, which String#trim would also take).
 */
export function trimSpace(text: string): string {
  return text.replace(edges, "");
}

/** How many Unicode code points `text` holds: an emoji outside the basic plane counts one. */
export function codePoints(text: string): number {
  let count = 0;
  for (const _ of text) count++;
  return count;
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

/** The longest start of `text` of whole characters (grapheme clusters) within `room` code points. */
function fitCharacters(text: string, room: number): string {
  let kept = "";
  let used = 0;
  const graphemes = graphemeSegmenter();
  const parts = graphemes
    ? Array.from(graphemes.segment(text), ({ segment }) => segment)
    : Array.from(text);
  for (const part of parts) {
    const size = codePoints(part);
    if (used + size > room) break;
    kept += part;
    used += size;
  }
  return kept;
}

/**
 * An edit of a field held to `limit` code points, the way `maxLength` holds a field to a number
 * of UTF-16 units: the text the edit inserted (typed, pasted or composed) is cut at a whole
 * character to the room that is left, and the text around it stays. `caret` is where the caret
 * goes, after what was kept of the insertion (a UTF-16 index). An edit within the limit comes back
 * unchanged, with the caret at `null` (the field's own caret stands).
 */
export function holdEdit(
  previous: string,
  next: string,
  limit: number,
): { value: string; caret: number | null } {
  if (codePoints(next) <= limit) return { value: next, caret: null };
  const shorter = Math.min(previous.length, next.length);
  let start = 0;
  while (start < shorter && previous.charCodeAt(start) === next.charCodeAt(start)) start++;
  // Never split a surrogate pair between the kept text and the insertion.
  if (start > 0 && isHighSurrogate(next.charCodeAt(start - 1))) start--;
  let end = 0;
  while (
    end < shorter - start &&
    previous.charCodeAt(previous.length - 1 - end) === next.charCodeAt(next.length - 1 - end)
  ) {
    end++;
  }
  if (end > 0 && isLowSurrogate(next.charCodeAt(next.length - end))) end--;
  const before = next.slice(0, start);
  const after = next.slice(next.length - end);
  const inserted = next.slice(start, next.length - end);
  const room = Math.max(0, limit - codePoints(before) - codePoints(after));
  const kept = fitCharacters(inserted, room);
  return { value: before + kept + after, caret: before.length + kept.length };
}
