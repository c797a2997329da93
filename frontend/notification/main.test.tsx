import { act } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("../shared/animations", () => ({ animations: {} }));

async function openPage(search: string) {
  window.history.replaceState(null, "", `/notification.html${search}`);
  document.body.innerHTML = '<div id="root"></div>';
  vi.resetModules();
  await act(async () => {
    await import("./main");
  });
  const card = document.querySelector<HTMLElement>('[data-slot="card"]')!;
  return { card };
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("notification page", () => {
  it.each([
    ["without lang", "?title=Tea", "zh-CN", "完成"],
    ["with lang=zh", "?lang=zh&title=Tea", "zh-CN", "完成"],
    ["with lang=en", "?lang=en&title=Tea", "en", "Done"],
    ["with an empty lang", "?lang=&title=Tea", "zh-CN", ""],
    ["with an unknown lang", "?lang=fr&title=Tea", "zh-CN", ""],
  ])("renders the card from the address %s", async (_what, search, documentLang, done) => {
    const { card } = await openPage(search);
    expect(document.documentElement.lang).toBe(documentLang);
    expect(card.querySelector('[data-slot="done"]')?.textContent).toBe(done);
  });

  it("colours the card with the accent when the address has no colour", async () => {
    const { card } = await openPage("?key=custom-x&title=Tea");
    expect(card.style.getPropertyValue("--c")).toBe("var(--accent)");
    expect(card.querySelector('[data-slot="letter"]')?.textContent).toBe("T");
  });

  it("claims Escape from the start, so that it never closes the window", async () => {
    await openPage("?title=Tea");
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    document.body.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);

    const other = new KeyboardEvent("keydown", { key: "x", bubbles: true, cancelable: true });
    document.body.dispatchEvent(other);
    expect(other.defaultPrevented).toBe(false);
  });

  it("keeps Tab inside the card", async () => {
    const { card } = await openPage("?title=Tea&later=1");
    const buttons = [...card.querySelectorAll("button")];
    expect(buttons.map((button) => button.dataset.slot)).toEqual(["later", "skip", "done"]);
    buttons[2]!.focus();
    const tab = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    act(() => void buttons[2]!.dispatchEvent(tab));
    expect(tab.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(buttons[0]);
  });
});
