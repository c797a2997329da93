// The pages' own faces (theme.css) are loaded before a page first renders. Text laid out while a
// face is still loading is measured with the next face of its stack, which for Chinese text is the
// system's whole CJK collection: the very file the page's own cut is there to keep out of memory.

/** The faces the pages set text in, as `FontFaceSet.load` takes them. */
export const ownFaces = [
  '400 16px "Calmora Sans SC"',
  '700 16px "Calmora Sans SC"',
  '700 16px "Calmora Serif SC"',
] as const;

/** How long a page waits for its faces at most: a page shows late rather than never. */
export const facesWaitMs = 1500;

/**
 * Calls `render` once the page's own faces have loaded, or failed to (their text then comes from
 * the next faces of the stacks), or after `facesWaitMs` at the latest. At once where the engine
 * has no font loading API.
 */
export function afterOwnFaces(render: () => void, fonts: FontFaceSet | undefined = document.fonts): void {
  if (typeof fonts?.load !== "function") {
    render();
    return;
  }
  let rendered = false;
  const once = () => {
    if (rendered) return;
    rendered = true;
    render();
  };
  const latest = setTimeout(once, facesWaitMs);
  void Promise.allSettled(ownFaces.map((face) => fonts.load(face))).then(() => {
    clearTimeout(latest);
    once();
  });
}
