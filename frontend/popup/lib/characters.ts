import { graphemeSegmenter } from "./graphemes";

/**
 * The first character of `text` as the reader sees it: a whole grapheme cluster, so an emoji
 * made of several code points (a family, a flag, a skin tone) stays whole. Engines without
 * grapheme segmentation give the first code point. Empty for an empty text.
 */
export function firstCharacter(text: string): string {
  const graphemes = graphemeSegmenter();
  if (graphemes) {
    for (const { segment } of graphemes.segment(text)) return segment;
    return "";
  }
  return Array.from(text)[0] ?? "";
}
