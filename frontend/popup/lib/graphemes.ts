// Grapheme clusters, the characters a reader sees. The segmenter is made on first use: making
// one loads the engine's Unicode break data, which a page that never needs it should not carry.

let segmenter: Intl.Segmenter | null | undefined;

/** The page's grapheme segmenter, or null where the engine has none. */
export function graphemeSegmenter(): Intl.Segmenter | null {
  if (segmenter === undefined) {
    segmenter =
      typeof Intl.Segmenter === "function"
        ? new Intl.Segmenter(undefined, { granularity: "grapheme" })
        : null;
  }
  return segmenter;
}
