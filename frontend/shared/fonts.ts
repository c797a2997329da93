// The pages' own faces (theme.css) are loaded before a page first renders. Text laid out while a
// face is still loading is measured with the next face of its stack, which for Chinese text is the
// system's whole CJK collection: the very file the page's own cut is there to keep out of memory.

/** The faces the pages set text in, as `FontFaceSet.load` takes them. */
export const ownFaces = [
  '400 16px "Calmora Sans SC"',
  '700 16px "Calmora Sans SC"',
  '700 16px "Calmora Serif SC"',
] as const;

/**
 * Calls `render` once the page's own faces have loaded, or failed to (their text then comes from
 * the next faces of the stacks). At once where the engine has no font loading API.
 */
export function afterOwnFaces(render: () => void, fonts: FontFaceSet | undefined = document.fonts): void {
  if (typeof fonts?.load !== "function") {
    render();
    return;
  }
  void Promise.allSettled(ownFaces.map((face) => fonts.load(face))).then(render);
}
