import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { tabStops } from "../shared/focus";
import { item, popupBridge, state } from "../tests/popup";
import { App } from "./App";
import { applyState, initialState } from "./store";
import { clearDraft } from "./views/draft";

afterEach(() => {
  act(() => applyState(initialState));
  act(() => clearDraft());
  setVisibility("visible");
  delete document.documentElement.dataset.keyboard;
  vi.restoreAllMocks();
});

function setVisibility(value: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", { value, configurable: true });
  Object.defineProperty(document, "hidden", { value: value === "hidden", configurable: true });
}

/** The shell hides the panel (its window lost the focus to another window), or shows it. */
function hidePanel() {
  act(() => {
    setVisibility("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
  });
}
function showPanel() {
  act(() => {
    setVisibility("visible");
    document.dispatchEvent(new Event("visibilitychange"));
  });
}

async function openPage(answers: Parameters<typeof popupBridge>[0] = {}) {
  const page = popupBridge({ "Calmora.State": () => state(), ...answers });
  const view = render(<App />);
  await act(async () => {});
  return { ...page, ...view };
}

const heading = () => screen.queryByRole("heading", { level: 1 })?.textContent ?? null;

describe("popup page start", () => {
  it("subscribes to state broadcasts before it asks for the state", async () => {
    const { bridge } = await openPage();
    const subscribed = vi.mocked(bridge.on).mock.invocationCallOrder[0]!;
    const asked = vi.mocked(bridge.call).mock.invocationCallOrder[0]!;
    expect(vi.mocked(bridge.on).mock.calls[0]?.[0]).toBe("state:changed");
    expect(vi.mocked(bridge.call).mock.calls[0]).toEqual(["Calmora.State"]);
    expect(subscribed).toBeLessThan(asked);
  });

  it("shows a broadcast that arrives while the first reply is on its way, then the reply", async () => {
    let reply!: (value: unknown) => void;
    const page = popupBridge({ "Calmora.State": () => new Promise((resolve) => (reply = resolve)) });
    render(<App />);
    act(() => page.broadcast("state:changed", state({ items: [item("blink", { name: "眨眼睛" })] })));
    expect(screen.getByRole("switch", { name: "眨眼睛" })).toBeTruthy();
    await act(async () => reply(state({ items: [item("squat", { name: "深蹲" })] })));
    expect(screen.queryByRole("switch", { name: "眨眼睛" })).toBeNull();
    expect(screen.getByRole("switch", { name: "深蹲" })).toBeTruthy();
  });

  it.each([
    ["a refused call", () => Promise.reject(new Error("no bridge")), "no bridge"],
    ["a reply that is not a state", () => null, "null"],
  ])("logs a failed first fetch (%s) and keeps the initial view", async (_what, answer, message) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await openPage({ "Calmora.State": answer });
    expect(log).toHaveBeenCalledOnce();
    expect(log.mock.calls[0]?.[0]).toBe("Failed to load state:");
    expect(String(log.mock.calls[0]?.[1])).toContain(message);
    // Only the add tile, the paused text and a count of 0.
    expect(screen.queryAllByRole("switch")).toEqual([]);
    expect(screen.getByRole("button", { name: "新提醒" })).toBeTruthy();
    expect(screen.getByText("已暂停")).toBeTruthy();
    expect(document.querySelector('[data-slot="count"]')?.textContent).toBe("今天 0 次");
  });

  it("while hidden keeps only the newest broadcast and shows it as the panel shows", async () => {
    const page = await openPage();
    setVisibility("hidden");
    act(() => page.broadcast("state:changed", state({ items: [item("blink", { name: "眨眼睛" })] })));
    act(() => page.broadcast("state:changed", state({ items: [item("squat", { name: "深蹲" })] })));
    expect(screen.queryAllByRole("switch")).toEqual([]);
    setVisibility("visible");
    act(() => {
      document.dispatchEvent(new Event("visibilitychange"));
    });
    expect(screen.queryByRole("switch", { name: "眨眼睛" })).toBeNull();
    expect(screen.getByRole("switch", { name: "深蹲" })).toBeTruthy();
  });

  it("drops a broadcast held while hidden once a newer first reply arrives", async () => {
    let reply!: (value: unknown) => void;
    const page = popupBridge({ "Calmora.State": () => new Promise((resolve) => (reply = resolve)) });
    render(<App />);
    setVisibility("hidden");
    act(() => page.broadcast("state:changed", state({ items: [item("blink", { name: "眨眼睛" })] })));
    await act(async () => reply(state({ items: [item("squat", { name: "深蹲" })] })));
    setVisibility("visible");
    act(() => {
      document.dispatchEvent(new Event("visibilitychange"));
    });
    expect(screen.queryByRole("switch", { name: "眨眼睛" })).toBeNull();
    expect(screen.getByRole("switch", { name: "深蹲" })).toBeTruthy();
  });

  it("ends its subscription when it goes away", async () => {
    const page = await openPage();
    expect(page.listenerCount("state:changed")).toBe(1);
    page.unmount();
    expect(page.listenerCount("state:changed")).toBe(0);
  });
});

describe("popup navigation", () => {
  const openers = [
    ["stats", "统计", "统计", "返回"],
    ["settings", "设置", "设置", "返回"],
    ["add", "新提醒", "新提醒", "取消"],
  ] as const;

  it.each(openers)("opens %s from its button and returns by its back or cancel button", async (_view, button, title, back) => {
    await openPage();
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(heading()).toBe(title);
    expect(screen.queryByRole("switch")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: back }));
    expect(heading()).toBeNull();
    expect(screen.getByText("Calmora")).toBeTruthy();
  });

  const returns = [
    [
      "the document becomes hidden",
      () => {
        setVisibility("hidden");
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
    [
      "Escape is pressed",
      () => {
        const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
        document.body.dispatchEvent(escape);
        expect(escape.defaultPrevented).toBe(true);
      },
    ],
  ] as const;

  it.each(openers.flatMap(([view, button]) => returns.map(([how, act]) => [view, how, button, act] as const)))(
    "returns from %s to the home view when %s",
    async (_view, _how, button, happen) => {
      await openPage();
      fireEvent.click(screen.getByRole("button", { name: button }));
      expect(heading()).not.toBeNull();
      act(() => happen());
      expect(heading()).toBeNull();
      expect(screen.getByText("Calmora")).toBeTruthy();
    },
  );

  it.each(openers)("stays on %s, with what was typed, when the focus only leaves the web view", async (_view, button, title) => {
    await openPage();
    fireEvent.click(screen.getByRole("button", { name: button }));
    const field = screen.queryByLabelText<HTMLInputElement>("标题");
    if (field) fireEvent.change(field, { target: { value: "Tea" } });
    act(() => {
      window.dispatchEvent(new FocusEvent("blur"));
    });
    expect(heading()).toBe(title);
    if (field) expect(screen.getByLabelText<HTMLInputElement>("标题").value).toBe("Tea");
  });

  it("keeps the new reminder's draft while the panel is hidden and the view changes", async () => {
    await openPage();
    fireEvent.click(screen.getByRole("button", { name: "新提醒" }));
    fireEvent.change(screen.getByLabelText("标题"), { target: { value: "Tea" } });
    fireEvent.change(screen.getByLabelText("描述"), { target: { value: "Green" } });
    fireEvent.click(screen.getByRole("radio", { name: "墨" }));
    hidePanel();
    showPanel();
    expect(heading()).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "设置" }));
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "新提醒" }));
    expect(screen.getByLabelText<HTMLInputElement>("标题").value).toBe("Tea");
    expect(screen.getByLabelText<HTMLInputElement>("描述").value).toBe("Green");
    expect(screen.getByRole("radio", { checked: true }).getAttribute("aria-label")).toBe("墨");
  });

  it("leaves Escape to the shell on the home view", async () => {
    await openPage();
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    document.body.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(false);
  });

  it("leaves an Escape that ends a composition to the input method", async () => {
    await openPage();
    fireEvent.click(screen.getByRole("button", { name: "设置" }));
    const escape = new KeyboardEvent("keydown", {
      key: "Escape",
      bubbles: true,
      cancelable: true,
      isComposing: true,
    });
    act(() => void document.body.dispatchEvent(escape));
    expect(escape.defaultPrevented).toBe(false);
    expect(heading()).toBe("设置");
  });

  it.each([
    ["main", null, true],
    ["stats", "统计", true],
    ["settings", "设置", false],
    ["add", "新提醒", false],
  ] as const)("gives the panel the full height on %s: %s", async (_view, button, full) => {
    const { container } = await openPage();
    if (button) fireEvent.click(screen.getByRole("button", { name: button }));
    const panel = container.querySelector("main")!;
    expect(panel.classList.contains("popover")).toBe(true);
    expect(panel.classList.contains("h-panel-height")).toBe(full);
  });
});

describe("popup focus", () => {
  const tea = item("custom-tea", { name: "喝茶", isCustom: true });
  const views = [
    ["main", null],
    ["stats", "统计"],
    ["settings", "设置"],
    ["add", "新提醒"],
  ] as const;

  async function openView(button: string | null) {
    const page = await openPage({ "Calmora.State": () => state({ items: [item("blink", { name: "眨眼睛" }), tea] }) });
    if (button) fireEvent.click(screen.getByRole("button", { name: button }));
    const panel = page.container.querySelector("main")!;
    return { ...page, panel };
  }

  /** The Tab stops of the panel, first and last. */
  function ends(panel: HTMLElement) {
    const stops = tabStops(panel);
    expect(stops.length).toBeGreaterThan(1);
    return { first: stops[0]!, last: stops.at(-1)! };
  }

  function press(shift = false) {
    const target = document.activeElement ?? document.body;
    const tab = new KeyboardEvent("keydown", { key: "Tab", shiftKey: shift, bubbles: true, cancelable: true });
    act(() => void target.dispatchEvent(tab));
    return tab;
  }

  it.each(views)("on %s, Tab on the last control goes round to the first, Shift+Tab the other way", async (_view, button) => {
    const { panel } = await openView(button);
    const { first, last } = ends(panel);
    last.focus();
    expect(press().defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(first);
    expect(press(true).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(last);
    // Away from the ends, Tab is the engine's.
    const stops = tabStops(panel);
    stops[1]!.focus();
    expect(press(true).defaultPrevented).toBe(false);
    stops.at(-2)!.focus();
    expect(press().defaultPrevented).toBe(false);
  });

  it.each(views)("on %s, Tab with the focus on nothing goes to the first control", async (_view, button) => {
    const { panel } = await openView(button);
    (document.activeElement as HTMLElement | null)?.blur();
    press();
    expect(document.activeElement).toBe(ends(panel).first);
  });

  it("opens with the focus on the first control, and forgets the focus and the ring as it hides", async () => {
    const { panel } = await openView(null);
    const tile = screen.getByRole("switch", { name: "喝茶" });
    tile.focus();
    document.documentElement.dataset.keyboard = "";
    hidePanel();
    expect(document.activeElement).toBe(document.body);
    expect(document.documentElement.dataset.keyboard).toBeUndefined();
    showPanel();
    expect(document.activeElement).toBe(ends(panel).first);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "统计" }));
  });

  it.each([
    ["stats", "统计", "返回", "返回"],
    ["settings", "设置", "返回", "返回"],
    ["add", "新提醒", "标题", "取消"],
  ] as const)("moves the focus into %s as it opens and back to its button as it closes", async (_view, button, focused, close) => {
    await openView(null);
    const opener = screen.getByRole("button", { name: button });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.id).toBe(
      focused === "标题" ? "new-title" : focused,
    );
    fireEvent.click(screen.getByRole("button", { name: close }));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: button }));
  });

  it("offers no undo of a deletion once the panel was hidden", async () => {
    await openView(null);
    fireEvent.click(screen.getByRole("button", { name: "删除 喝茶" }));
    await act(async () => {});
    expect(screen.getByRole("button", { name: "撤销" })).toBeTruthy();
    hidePanel();
    showPanel();
    expect(screen.queryByRole("button", { name: "撤销" })).toBeNull();
  });
});
