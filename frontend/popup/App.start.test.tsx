// The page's very first moments, in a module registry of its own: no state has been taken yet
// (a failed fetch takes none either, so it goes first).
import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { item, popupBridge, state } from "../tests/popup";
import { App } from "./App";

describe("popup page before its first state", () => {
  it("draws the initial view when the first fetch fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    popupBridge({ "Calmora.State": () => Promise.reject(new Error("no bridge")) });
    render(<App />);
    await act(async () => {});
    expect(screen.getByText("已暂停")).toBeTruthy();
  });

  it("draws nothing until the first state has come, then the person's own items", async () => {
    let reply!: (value: unknown) => void;
    popupBridge({ "Calmora.State": () => new Promise((resolve) => (reply = resolve)) });
    const { container } = render(<App />);
    await act(async () => {});
    expect(container.childElementCount).toBe(0);
    await act(async () => reply(state({ running: true, items: [item("blink", { name: "眨眼睛" })] })));
    expect(screen.getByRole("switch", { name: "眨眼睛" })).toBeTruthy();
    expect(screen.queryByText("已暂停")).toBeNull();
  });
});
