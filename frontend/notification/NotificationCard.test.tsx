import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { stubReducedMotion } from "../tests/motion";
import { installBridge } from "../tests/setup";
import type { Notice } from "./address";
import { NotificationCard } from "./NotificationCard";

const drawings = vi.hoisted(() => ({
  freezeAnimation: vi.fn(),
  playAnimation: vi.fn(),
}));

vi.mock("../shared/animations", () => ({
  animations: { blink: '<svg viewBox="0 0 120 120" data-drawing="blink"></svg>' },
  ...drawings,
}));

afterEach(() => {
  vi.unstubAllGlobals();
  vi.clearAllMocks();
});

const blink: Notice = {
  key: "blink",
  title: "眨眼睛",
  subtitle: "用力眨眼十次，湿润眼球",
  color: "#129450",
  language: "zh",
  later: true,
};

function renderCard(notice: Partial<Notice> = {}) {
  const { container } = render(<NotificationCard notice={{ ...blink, ...notice }} />);
  const part = (slot: string) => container.querySelector<HTMLElement>(`[data-slot="${slot}"]`);
  return { card: part("card")!, part };
}

describe("NotificationCard", () => {
  it.each([
    ["zh", true, "稍后"],
    ["en", true, "Later"],
    ["zh", false, null],
  ])("in %s offers Later (%s) as a quiet third answer beside Skip and Done", async (language, later, label) => {
    const bridge = installBridge();
    const { part } = renderCard({ language, later });
    expect(part("later")?.textContent ?? null).toBe(label);
    expect(part("skip")).not.toBeNull();
    expect(part("done")).not.toBeNull();
    if (!later) return;
    await act(async () => fireEvent.click(part("later")!));
    expect(bridge.call).toHaveBeenCalledWith("Calmora.Dismiss", "later");
  });

  it("shows a built-in item's drawing in the medallion, coloured by --c", () => {
    const { card, part } = renderCard();
    expect(card.classList).toContain("tone");
    expect(card.style.getPropertyValue("--c")).toBe("#129450");
    const drawing = part("animation")!;
    expect(drawing.classList).toContain("anim");
    expect(drawing.querySelector("svg")?.dataset.drawing).toBe("blink");
    expect(part("letter")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("眨眼睛");
    expect(part("subtitle")?.textContent).toBe("用力眨眼十次，湿润眼球");
  });

  it("loops its drawing, and shows its resting frame while the desktop asks for less motion", () => {
    const setReduced = stubReducedMotion(false);
    const { part } = renderCard();
    const drawing = part("animation")!;
    expect(drawings.freezeAnimation).not.toHaveBeenCalled();

    act(() => setReduced(true));
    expect(drawings.freezeAnimation.mock.calls).toEqual([[drawing, "blink"]]);
    act(() => setReduced(false));
    expect(drawings.playAnimation.mock.calls).toEqual([[drawing]]);
  });

  it("is drawn at rest from the start where less motion is asked for", () => {
    stubReducedMotion(true);
    const { part } = renderCard();
    expect(drawings.freezeAnimation.mock.calls).toEqual([[part("animation"), "blink"]]);
    expect(drawings.playAnimation).not.toHaveBeenCalled();
  });

  it.each([
    ["a custom item", "custom-0123456789abcdefghijklmnop", "喝杯茶", "喝"],
    ["an emoji of one code point", "custom-a", "🧘 Stretch", "🧘"],
    ["a joined emoji sequence", "custom-b", "👩‍💻 Code", "👩"],
    ["an empty title", "custom-c", "", ""],
    ["a key that only exists on Object.prototype", "constructor", "Tea", "T"],
  ])("shows the first code point of the title for %s", (_what, key, title, letter) => {
    const { part } = renderCard({ key, title });
    expect(part("animation")).toBeNull();
    expect(part("letter")?.textContent).toBe(letter);
    expect(part("letter")?.classList).toContain("text-cue");
  });

  it.each([
    ["a short title and subtitle", "Blink", "Blink hard 10 times"],
    ["a 200-character word", "W".repeat(200), `See ${"x".repeat(200)} now`],
    [
      "a long Chinese title and subtitle",
      "起身离开座位走到窗边远眺".repeat(8),
      "放下手头的工作，站起来活动一下肩膀和脖子，再慢慢走回来。".repeat(10),
    ],
    ["an emoji title", "🧘‍♀️🫖 Stretch and tea", "☕️🍵"],
  ])(
    "breaks and clamps %s, with the whole text in the tooltip",
    (_what, title, subtitle) => {
      const { part } = renderCard({ key: "custom-x", title, subtitle });
      const heading = part("title")!;
      expect(heading).toBe(screen.getByRole("heading", { level: 1 }));
      const paragraph = part("subtitle")!;
      for (const [element, text, lines] of [
        [heading, title, "line-clamp-3"],
        [paragraph, subtitle, "line-clamp-4"],
      ] as const) {
        expect(element.textContent).toBe(text);
        expect(element.title).toBe(text);
        expect(element.classList).toContain(lines);
        expect(element.classList).toContain("wrap-anywhere");
      }
    },
  );

  it("leaves out the subtitle paragraph when the subtitle is empty", () => {
    const { card, part } = renderCard({ subtitle: "" });
    expect(part("subtitle")).toBeNull();
    expect(card.querySelector("p")).toBeNull();
  });

  it.each([
    ["zh", "跳过", "完成"],
    ["en", "Skip", "Done"],
    ["fr", "", ""],
    ["", "", ""],
  ])("labels the buttons in language %j", (language, skip, done) => {
    const { part } = renderCard({ language });
    expect(part("skip")?.textContent).toBe(skip);
    expect(part("done")?.textContent).toBe(done);
  });

  it.each([
    ["done", "done"],
    ["skip", "skip"],
  ] as const)("fades out and dismisses with %j when %s is clicked", async (slot, action) => {
    const bridge = installBridge();
    const { card, part } = renderCard();
    expect(card.dataset.busy).toBeUndefined();
    expect(card.classList).not.toContain("opacity-0");

    await act(async () => {
      fireEvent.click(part(slot)!);
    });

    expect(card.dataset.busy).toBe("true");
    expect(card.classList).toContain("scale-95");
    expect(card.classList).toContain("opacity-0");
    expect(bridge.call).toHaveBeenCalledTimes(1);
    expect(bridge.call).toHaveBeenCalledWith("Calmora.Dismiss", action);
  });

  it("keeps the buttons enabled, so a second click sends a second call", async () => {
    const bridge = installBridge();
    const { part } = renderCard();
    await act(async () => {
      fireEvent.click(part("done")!);
    });
    expect((part("done") as HTMLButtonElement).disabled).toBe(false);
    expect((part("skip") as HTMLButtonElement).disabled).toBe(false);
    await act(async () => {
      fireEvent.click(part("done")!);
    });
    expect(bridge.call).toHaveBeenCalledTimes(2);
  });

  it("stays faded when the dismiss call never settles", async () => {
    const bridge = installBridge();
    vi.mocked(bridge.call).mockReturnValue(new Promise(() => {}));
    const { card, part } = renderCard();
    await act(async () => {
      fireEvent.click(part("skip")!);
    });
    expect(card.classList).toContain("opacity-0");
  });

  describe("for a screen reader and the keyboard", () => {
    it.each([
      ["with a subtitle", blink.subtitle, "用力眨眼十次，湿润眼球"],
      ["without a subtitle", "", null],
    ])("is an alert dialog named by its title and described by its subtitle, %s, focused as it shows", (_what, subtitle, description) => {
      const { card } = renderCard({ subtitle });
      const dialog = screen.getByRole("alertdialog");
      expect(dialog).toBe(card);
      expect(document.getElementById(card.getAttribute("aria-labelledby")!)?.textContent).toBe("眨眼睛");
      const described = card.getAttribute("aria-describedby");
      expect(described === null ? null : document.getElementById(described)?.textContent).toBe(description);
      expect(document.activeElement).toBe(card);
    });

    // [key, where the focus is, what the card answers (null: nothing), whether the key is claimed]
    it.each([
      ["Enter", "card", "done", true],
      ["Escape", "card", "skip", true],
      ["Escape", "done", "skip", true],
      ["Escape", "later", "skip", true],
      ["Enter", "skip", null, false], // the focused button's own
      [" ", "card", null, false],
      ["a", "card", null, false],
    ] as const)("answers %j with the focus on %s: %s", async (key, focus, action, claimed) => {
      const bridge = installBridge();
      const { card, part } = renderCard();
      (focus === "card" ? card : part(focus)!).focus();
      const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      await act(async () => {
        document.activeElement!.dispatchEvent(event);
      });
      expect(vi.mocked(bridge.call).mock.calls).toEqual(action ? [["Calmora.Dismiss", action]] : []);
      expect(event.defaultPrevented).toBe(claimed);
    });

    it.each([
      ["a held key's repeats", { repeat: true }],
      ["the end of a composition", { isComposing: true }],
      ["a shortcut", { ctrlKey: true }],
    ])("leaves Enter and Escape alone in %s", async (_what, init) => {
      const bridge = installBridge();
      renderCard();
      await act(async () => {
        for (const key of ["Enter", "Escape"]) {
          document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, ...init }));
        }
      });
      expect(bridge.call).not.toHaveBeenCalled();
    });
  });
});
