import { act, render, screen } from "@testing-library/react";
import { effect } from "@preact/signals-react";
import { useSignals } from "@preact/signals-react/runtime";
import { afterEach, describe, expect, it } from "vitest";
import { item, state } from "../tests/popup";
import {
  applyState,
  initialState,
  intervalMinutes,
  items,
  language,
  next,
  running,
  stats,
  text,
  followLanguage,
} from "./store";

let renders = 0;

function Everything() {
  useSignals();
  renders++;
  return (
    <p data-testid="all">
      {[
        items.value.map((i) => i.key).join("+"),
        intervalMinutes.value,
        language.value,
        JSON.stringify(stats.value.total),
        String(running.value),
        next.value?.at ?? "none",
        text("paused"),
      ].join(" ")}
    </p>
  );
}

afterEach(() => {
  applyState(initialState);
  renders = 0;
});

const busy = state({
  items: [item("blink"), item("squat")],
  intervalMinutes: 40,
  language: "en",
  stats: { daily: {}, total: { blink: 2 } },
  running: true,
  next: { since: "2025-03-07T12:00:00+08:00", at: "2025-03-07T12:40:00+08:00" },
});

describe("page state store", () => {
  it("starts empty, paused and Chinese", () => {
    render(<Everything />);
    expect(screen.getByTestId("all").textContent).toBe(" 25 zh {} false none 已暂停");
  });

  it("takes all six values of a state in one batch and one redraw", () => {
    // Anything that reads the values, not only React's batched renders, sees them change once.
    const seen: string[] = [];
    const stop = effect(() => {
      seen.push(
        [items, intervalMinutes, language, stats, running, next].map((v) => JSON.stringify(v.value)).join(),
      );
    });
    render(<Everything />);
    const before = renders;
    act(() => applyState(busy));
    stop();
    expect(seen).toHaveLength(2);
    expect(renders - before).toBe(1);
    expect(screen.getByTestId("all").textContent).toBe(
      'blink+squat 40 en {"blink":2} true 2025-03-07T12:40:00+08:00 Paused',
    );
  });

  it("draws nothing again for a state equal to the one shown", () => {
    render(<Everything />);
    act(() => applyState(busy));
    const before = renders;
    act(() => applyState(structuredClone(busy)));
    expect(renders).toBe(before);
  });

  it("redraws for a change deep inside a value", () => {
    render(<Everything />);
    act(() => applyState(busy));
    const before = renders;
    act(() => applyState({ ...busy, stats: { daily: {}, total: { blink: 3 } } }));
    expect(renders - before).toBe(1);
    expect(screen.getByTestId("all").textContent).toContain('{"blink":3}');
  });
});

describe("followLanguage", () => {
  it("keeps the document's language on the page's", () => {
    const root = document.createElement("html");
    const stop = followLanguage(root);
    try {
      expect(root.lang).toBe(language.peek() === "en" ? "en" : "zh-CN");
      const taken: string[] = [];
      for (const language of ["en", "zh", "en"] as const) {
        act(() => applyState(state({ language })));
        taken.push(root.lang);
      }
      expect(taken).toEqual(["en", "zh-CN", "en"]);
    } finally {
      stop();
    }
    act(() => applyState(state({ language: "zh" })));
    expect(root.lang).toBe("en");
  });
});
