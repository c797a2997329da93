import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { item, popupBridge, state } from "../tests/popup";
import { App } from "./App";
import { applyState, initialState } from "./store";

afterEach(() => {
  act(() => applyState(initialState));
  setVisibility("visible");
  vi.restoreAllMocks();
});

function setVisibility(value: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", { value, configurable: true });
  Object.defineProperty(document, "hidden", { value: value === "hidden", configurable: true });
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
    ["the window loses the focus", () => window.dispatchEvent(new FocusEvent("blur"))],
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
