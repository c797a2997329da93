import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { stubReducedMotion } from "../../tests/motion";
import { item, popupBridge, state } from "../../tests/popup";
import { applyState, initialState } from "../store";
import type { State } from "../../shared/types";
import { ItemGrid } from "./ItemGrid";

const drawings = vi.hoisted(() => ({
  freezeAnimation: vi.fn(),
  playAnimation: vi.fn(),
}));

vi.mock("../../shared/animations", () => ({
  animations: {
    blink: '<svg viewBox="0 0 120 120" data-drawing="blink"></svg>',
    hydration: '<svg viewBox="0 0 120 120" data-drawing="hydration"></svg>',
  },
  ...drawings,
}));

afterEach(() => {
  act(() => applyState(initialState));
  vi.clearAllMocks();
  vi.unstubAllGlobals();
});

const blink = item("blink", { name: "眨眼睛", backgroundColor: "#129450" });
const hydration = item("hydration", { name: "喝水", enabled: false, backgroundColor: "#3A93B5" });
const tea = item("custom-tea", { name: "🍵 Tea break", isCustom: true, backgroundColor: "#3F9A7A" });

function showGrid(fields: Partial<State>, onAdd = () => {}) {
  const view = render(<ItemGrid onAdd={onAdd} />);
  act(() => applyState(state(fields)));
  const tile = (key: string) => view.container.querySelector<HTMLElement>(`[data-slot="tile"][data-key="${key}"]`)!;
  const part = (key: string, slot: string) => tile(key).querySelector<HTMLElement>(`[data-slot="${slot}"]`);
  return { ...view, tile, part };
}

describe("ItemGrid", () => {
  it("shows one switch per item in the native order, then the add tile", () => {
    const onAdd = vi.fn();
    const { container } = showGrid({ items: [hydration, tea, blink] }, onAdd);
    const children = [...container.querySelector('[data-slot="grid"]')!.children] as HTMLElement[];
    expect(children.map((child) => child.dataset.key ?? child.dataset.slot)).toEqual([
      "hydration",
      "custom-tea",
      "blink",
      "add",
    ]);
    const add = screen.getByRole("button", { name: "新提醒" });
    expect(add.title).toBe("新提醒");
    fireEvent.click(add);
    expect(onAdd).toHaveBeenCalledOnce();
  });

  // Only a hand-made or older file holds more custom items than the native side lets one add.
  it.each([
    ["exactly as many custom items as one may add", 100, 100],
    ["one custom item more", 101, 100],
    ["100,000 custom items", 100_000, 100],
  ])("shows every built-in item and at most 100 custom ones for %s", (_what, count, shown) => {
    const custom = Array.from({ length: count }, (_, i) => item(`custom-${i}`, { isCustom: true }));
    const stretch = item("stretch");
    const { container } = showGrid({ items: [blink, ...custom.slice(0, 50), stretch, ...custom.slice(50)] });
    const keys = [...container.querySelectorAll<HTMLElement>('[data-slot="tile"]')].map((tile) => tile.dataset.key);
    expect(keys).toEqual([
      "blink",
      ...custom.slice(0, 50).map((i) => i.key),
      "stretch",
      ...custom.slice(50, shown).map((i) => i.key),
    ]);
    expect(container.querySelector('[data-slot="add"]')).toBeTruthy();
  });

  it("asks the native side to toggle and shows only what the next state says", async () => {
    const page = popupBridge();
    showGrid({ items: [blink, hydration] });
    const water = screen.getByRole("switch", { name: "喝水" });
    expect(water.getAttribute("aria-checked")).toBe("false");

    fireEvent.click(water);
    await act(async () => {});
    expect(vi.mocked(page.bridge.call).mock.calls).toEqual([["Calmora.ToggleItem", "hydration"]]);
    expect(water.getAttribute("aria-checked")).toBe("false");

    act(() => applyState(state({ items: [blink, { ...hydration, enabled: true }] })));
    expect(screen.getByRole("switch", { name: "喝水" }).getAttribute("aria-checked")).toBe("true");
  });

  it("leaves the tile as the last state says when the call fails", async () => {
    const page = popupBridge({
      "Calmora.ToggleItem": () => Promise.reject(new Error("no such item")),
      "Calmora.DeleteItem": () => Promise.reject(new Error("no such item")),
    });
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    const { tile } = showGrid({ items: [blink, tea] });
    fireEvent.click(screen.getByRole("switch", { name: "眨眼睛" }));
    fireEvent.click(screen.getByRole("button", { name: "删除 🍵 Tea break" }));
    await act(async () => {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    process.off("unhandledRejection", unhandled);
    expect(page.methods()).toEqual(["Calmora.ToggleItem", "Calmora.DeleteItem"]);
    expect(unhandled).not.toHaveBeenCalled();
    expect(screen.getByRole("switch", { name: "眨眼睛" }).getAttribute("aria-checked")).toBe("true");
    expect(tile("custom-tea")).toBeTruthy();
  });

  it("draws an enabled and a disabled tile apart", () => {
    const { tile, part } = showGrid({ items: [blink, hydration] });
    const on = within(tile("blink")).getByRole("switch");
    const off = within(tile("hydration")).getByRole("switch");
    expect(on.style.getPropertyValue("--c")).toBe("#129450");
    expect(on.classList).toContain("tone");
    expect(on.classList).toContain("bg-card");
    expect(off.classList).not.toContain("bg-card");
    expect(off.classList).toContain("shadow-ring-line");
    expect(part("blink", "glyph")?.classList).not.toContain("opacity-[0.26]");
    expect(part("hydration", "glyph")?.classList).toContain("opacity-[0.26]");
    expect(part("blink", "name")?.classList).not.toContain("text-ink-2");
    expect(part("hydration", "name")?.classList).toContain("text-ink-2");
    expect(part("hydration", "name")?.classList).toContain("text-caption");
    expect(part("blink", "dot")?.classList).toContain("bg-tone");
    expect(part("hydration", "dot")?.classList).toContain("shadow-ring-faint");
    for (const key of ["blink", "hydration"]) {
      expect(part(key, "glyph")?.getAttribute("aria-hidden")).toBe("true");
      expect(part(key, "dot")?.getAttribute("aria-hidden")).toBe("true");
    }
  });

  it("shows a built-in item's drawing, frozen at rest, playing only under the pointer", () => {
    const { tile, part } = showGrid({ items: [blink, tea] });
    const glyph = part("blink", "glyph")!;
    expect(glyph.querySelector("svg")?.dataset.drawing).toBe("blink");
    expect(glyph.classList).toContain("anim");
    expect(drawings.freezeAnimation.mock.calls).toEqual([[glyph, "blink"]]);

    fireEvent.pointerEnter(tile("blink"));
    expect(drawings.playAnimation.mock.calls).toEqual([[glyph]]);
    fireEvent.pointerLeave(tile("blink"));
    expect(drawings.freezeAnimation.mock.calls).toEqual([
      [glyph, "blink"],
      [glyph, "blink"],
    ]);
  });

  it("keeps the drawing at rest under the pointer where the desktop asks for less motion", () => {
    const setReduced = stubReducedMotion(false);
    const { tile, part } = showGrid({ items: [blink] });
    const glyph = part("blink", "glyph")!;
    fireEvent.pointerEnter(tile("blink"));
    expect(drawings.playAnimation.mock.calls).toEqual([[glyph]]);
    vi.clearAllMocks();

    // The wish comes while the drawing plays under the pointer: it stops at once.
    act(() => setReduced(true));
    expect(drawings.freezeAnimation.mock.calls).toEqual([[glyph, "blink"]]);
    fireEvent.pointerLeave(tile("blink"));
    fireEvent.pointerEnter(tile("blink"));
    expect(drawings.playAnimation).not.toHaveBeenCalled();
    vi.spyOn(tile("blink"), "matches").mockImplementation((selector) => selector === ":hover");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(drawings.playAnimation).not.toHaveBeenCalled();

    act(() => setReduced(false));
    fireEvent.pointerEnter(tile("blink"));
    expect(drawings.playAnimation.mock.calls).toEqual([[glyph]]);
  });

  // WebKit restarts the drawings' own clocks whenever the page comes into view.
  it.each([
    ["is hidden", "hidden", false, "freeze"],
    ["is hidden under the pointer", "hidden", true, "freeze"],
    ["comes into view", "visible", false, "freeze"],
    ["comes into view under the pointer", "visible", true, "play"],
  ] as const)("sets the drawing as the pointer says when the document %s", (_what, visibility, hovered, action) => {
    const { tile, part } = showGrid({ items: [blink] });
    vi.spyOn(tile("blink"), "matches").mockImplementation((selector) => hovered && selector === ":hover");
    vi.clearAllMocks();
    Object.defineProperty(document, "visibilityState", { value: visibility, configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
    Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
    const glyph = part("blink", "glyph");
    expect(drawings.freezeAnimation.mock.calls).toEqual(action === "freeze" ? [[glyph, "blink"]] : []);
    expect(drawings.playAnimation.mock.calls).toEqual(action === "play" ? [[glyph]] : []);
  });

  it.each([
    ["a custom item", tea, "🍵"],
    ["a custom item whose key has a drawing", { ...tea, key: "blink", isCustom: true }, "🍵"],
    ["a built-in item without a drawing", item("new-stretch", { name: "拉伸" }), "拉"],
  ])("shows a letter badge for %s", (_what, shown, letter) => {
    const { part } = showGrid({ items: [shown] });
    const glyph = part(shown.key, "glyph")!;
    expect(glyph.querySelector("svg")).toBeNull();
    const badge = glyph.querySelector<HTMLElement>('[data-slot="badge"]')!;
    expect(badge.textContent).toBe(letter);
    expect(badge.style.color).toBe(shown.fontColor.replace(/,\s*/g, ", "));
  });

  it("gives custom items, and only them, a delete button beside the switch", async () => {
    const page = popupBridge();
    const { tile } = showGrid({ items: [blink, tea] });
    expect(within(tile("blink")).queryByRole("button")).toBeNull();
    const remove = within(tile("custom-tea")).getByRole("button", { name: "删除 🍵 Tea break" });
    expect(remove.title).toBe("删除");
    expect(remove.closest('[role="switch"]')).toBeNull();
    fireEvent.click(remove);
    await act(async () => {});
    expect(vi.mocked(page.bridge.call).mock.calls).toEqual([["Calmora.DeleteItem", "custom-tea"]]);
  });

  it.each([
    ["a long word", "W".repeat(200)],
    ["a long Chinese title", "请站起来走一走".repeat(20)],
    ["emoji", "🧘‍♀️🫖".repeat(30)],
  ])("keeps %s within two clipped lines with the whole title in the tooltip", (_what, title) => {
    const long = item("custom-long", { name: title, isCustom: true });
    const { tile, part } = showGrid({ items: [long] });
    const name = part("custom-long", "name")!;
    expect(name.textContent).toBe(title);
    expect(name.classList).toContain("line-clamp-2");
    expect(name.classList).toContain("wrap-break-word");
    expect(name.classList).toContain("max-w-full");
    expect(within(tile("custom-long")).getByRole("switch").title).toBe(title);
    expect(tile("custom-long").classList).toContain("min-w-0");
  });

  it("redraws every title and name in the new language", () => {
    const both = { ...blink, title: { zh: "眨眼睛", en: "Blink" } };
    showGrid({ items: [both, tea], language: "en" });
    expect(screen.getByRole("switch", { name: "Blink" }).title).toBe("Blink");
    expect(screen.getByRole("button", { name: "Delete 🍵 Tea break" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "New Reminder" })).toBeTruthy();
  });
});
