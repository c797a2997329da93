import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { item, popupBridge, state } from "../../tests/popup";
import type { NotifyItem } from "../../shared/types";
import { applyState, initialState, language } from "../store";
import { forgetDeletion, UNDO_MS } from "./deletion";
import { ItemGrid } from "./ItemGrid";
import { UndoBar } from "./UndoBar";

vi.mock("../../shared/animations", () => ({
  animations: {},
  freezeAnimation: vi.fn(),
  playAnimation: vi.fn(),
}));

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  act(() => forgetDeletion());
  act(() => applyState(initialState));
  vi.useRealTimers();
});

const blink = item("blink", { name: "眨眼睛" });
const tea = item("custom-tea", { name: "喝茶", isCustom: true, backgroundColor: "#3F9A7A", enabled: false });
const walk = item("custom-walk", { name: "散步", isCustom: true, backgroundColor: "#7B5CC7" });

/**
 * The grid and the undo bar over a stand-in for the native side that deletes and restores as the
 * store does: each change broadcasts the new items before the call is answered.
 */
function showHome(items: NotifyItem[], answers: { refuse?: string[] } = {}) {
  let shown = items;
  let deleted: { item: NotifyItem; at: number } | null = null;
  const change = (next: NotifyItem[]) => {
    shown = next;
    applyState(state({ items: next, language: language.peek() }));
  };
  const page = popupBridge({
    "Calmora.DeleteItem": (key) => {
      if (answers.refuse?.includes("DeleteItem")) return Promise.reject(new Error("only custom items can be deleted"));
      const at = shown.findIndex((each) => each.key === key);
      deleted = { item: shown[at]!, at };
      change(shown.filter((each) => each.key !== key));
      return null;
    },
    "Calmora.RestoreItem": (key) => {
      const back = deleted;
      if (answers.refuse?.includes("RestoreItem") || !back || back.item.key !== key) {
        return Promise.reject(new Error("nothing to restore"));
      }
      change([...shown.slice(0, back.at), back.item, ...shown.slice(back.at)]);
      deleted = null;
      return null;
    },
  });
  const view = render(
    <>
      <ItemGrid onAdd={() => {}} />
      <UndoBar />
    </>,
  );
  act(() => applyState(state({ items })));
  const keys = () =>
    [...view.container.querySelectorAll<HTMLElement>('[data-slot="tile"]')].map((tile) => tile.dataset.key);
  const remove = async (name: string) => {
    const button = screen.getByRole("button", { name: `删除 ${name}` });
    button.focus();
    fireEvent.click(button);
    await act(async () => {});
  };
  const undo = () => screen.queryByRole("button", { name: "撤销" });
  return { ...view, page, keys, remove, undo, status: () => screen.getByRole("status") };
}

describe("deleting a custom item", () => {
  it.each([
    ["one in the middle", "喝茶", "散步", "custom-walk"],
    ["the last", "散步", null, "add"],
  ])("deletes %s at once, offers to undo and gives the focus to the tile after it", async (_what, name, next, slot) => {
    const { keys, remove, undo, status } = showHome([blink, tea, walk]);
    await remove(name);
    expect(keys()).not.toContain(name === "喝茶" ? "custom-tea" : "custom-walk");
    expect(status().textContent).toBe(`已删除 ${name}·撤销`);
    expect(undo()).not.toBeNull();
    const focused = document.activeElement as HTMLElement;
    if (next) expect(focused.title).toBe(next);
    else expect(focused.dataset.slot).toBe(slot);
  });

  it("brings the same item back in its place, with the focus on it", async () => {
    const { page, keys, remove, undo } = showHome([blink, tea, walk]);
    await remove("喝茶");
    fireEvent.click(undo()!);
    await act(async () => {});
    expect(page.methods()).toEqual(["Calmora.DeleteItem", "Calmora.RestoreItem"]);
    expect(vi.mocked(page.bridge.call).mock.calls[1]).toEqual(["Calmora.RestoreItem", "custom-tea"]);
    expect(keys()).toEqual(["blink", "custom-tea", "custom-walk"]);
    const restored = screen.getByRole("switch", { name: "喝茶" });
    expect(restored.getAttribute("aria-checked")).toBe("false");
    expect(restored.style.getPropertyValue("--c")).toBe("#3F9A7A");
    expect(document.activeElement).toBe(restored);
    expect(undo()).toBeNull();
  });

  it("offers the undo for six seconds only", async () => {
    const { remove, undo, status } = showHome([blink, tea]);
    await remove("喝茶");
    act(() => vi.advanceTimersByTime(UNDO_MS - 1));
    expect(undo()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(undo()).toBeNull();
    expect(status().textContent).toBe("");
    expect(UNDO_MS).toBe(6000);
  });

  it("offers only the last deletion, for six seconds from it", async () => {
    const { remove, undo, status } = showHome([blink, tea, walk]);
    await remove("喝茶");
    act(() => vi.advanceTimersByTime(4000));
    await remove("散步");
    expect(status().textContent).toBe("已删除 散步·撤销");
    act(() => vi.advanceTimersByTime(4000));
    expect(undo()).not.toBeNull();
    act(() => vi.advanceTimersByTime(2000));
    expect(undo()).toBeNull();
  });

  it("offers nothing and keeps the tile when the deletion is refused", async () => {
    const { keys, remove, undo } = showHome([blink, tea], { refuse: ["DeleteItem"] });
    await remove("喝茶");
    expect(keys()).toEqual(["blink", "custom-tea"]);
    expect(undo()).toBeNull();
  });

  it("ends the offer when the undo is refused, and changes nothing", async () => {
    const { keys, remove, undo } = showHome([blink, tea], { refuse: ["RestoreItem"] });
    await remove("喝茶");
    fireEvent.click(undo()!);
    await act(async () => {});
    expect(keys()).toEqual(["blink"]);
    expect(undo()).toBeNull();
  });

  it("says it in the page's language", async () => {
    const { status } = showHome([blink, tea]);
    act(() => applyState(state({ items: [blink, tea], language: "en" })));
    fireEvent.click(screen.getByRole("button", { name: "Delete 喝茶" }));
    await act(async () => {});
    expect(status().textContent).toBe("Deleted 喝茶·Undo");
    expect(screen.getByRole("button", { name: "Undo" })).toBeTruthy();
  });
});
