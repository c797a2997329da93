import { describe, expect, it, vi } from "vitest";
import { afterOwnFaces, facesWaitMs, ownFaces } from "./fonts";

// A font set whose loads settle when the test says.
function pendingFonts() {
  const settles: Array<(ok: boolean) => void> = [];
  const load = vi.fn(
    (_face: string) =>
      new Promise<FontFace[]>((resolve, reject) => {
        settles.push((ok) => (ok ? resolve([]) : reject(new Error("network"))));
      }),
  );
  const settle = (index: number, ok: boolean) => settles[index]!(ok);
  return { fonts: { load } as unknown as FontFaceSet, load, settle };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("afterOwnFaces", () => {
  it("renders at once where the engine has no font loading", () => {
    const render = vi.fn();
    afterOwnFaces(render, undefined);
    expect(render).toHaveBeenCalledTimes(1);
  });

  it.each<[string, [boolean, boolean, boolean]]>([
    ["every face loads", [true, true, true]],
    ["a face fails to load", [true, false, true]],
  ])("waits for every own face, then renders once: %s", async (_what, outcomes) => {
    const { fonts, load, settle } = pendingFonts();
    const render = vi.fn();
    afterOwnFaces(render, fonts);
    expect(load.mock.calls.map(([face]) => face)).toEqual([...ownFaces]);

    settle(0, outcomes[0]);
    settle(1, outcomes[1]);
    await flush();
    expect(render).not.toHaveBeenCalled();

    settle(2, outcomes[2]);
    await flush();
    expect(render).toHaveBeenCalledTimes(1);
  });

  it("renders after the longest wait when a face never settles, and only once", async () => {
    vi.useFakeTimers();
    try {
      const { fonts, settle } = pendingFonts();
      const render = vi.fn();
      afterOwnFaces(render, fonts);
      settle(0, true);
      settle(1, true);
      await vi.advanceTimersByTimeAsync(facesWaitMs - 1);
      expect(render).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(render).toHaveBeenCalledTimes(1);

      settle(2, true);
      await vi.runAllTimersAsync();
      expect(render).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
