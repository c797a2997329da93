import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { item, popupBridge, state } from "../../tests/popup";
import { dayKey } from "../lib/days";
import { applyState, initialState } from "../store";
import type { State } from "../../shared/types";
import { Dial } from "./Dial";
import { NextReminder, REDRAW_MS } from "./NextReminder";

const zone = process.env.TZ;
// 2025-03-07 12:00 in Shanghai.
const NOON = Date.UTC(2025, 2, 7, 4, 0);

beforeEach(() => {
  process.env.TZ = "Asia/Shanghai";
  vi.useFakeTimers({ now: NOON });
});

afterEach(() => {
  act(() => applyState(initialState));
  vi.useRealTimers();
  setVisibility("visible");
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

function setVisibility(value: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", { value, configurable: true });
  Object.defineProperty(document, "hidden", { value: value === "hidden", configurable: true });
}

function changeVisibility(value: DocumentVisibilityState) {
  setVisibility(value);
  act(() => void document.dispatchEvent(new Event("visibilitychange")));
}

const iso = (time: number) => new Date(time).toISOString();
const plannedIn = (ms: number, wait = 25 * 60000) => ({
  since: iso(NOON + ms - wait),
  at: iso(NOON + ms),
});

function show(fields: Partial<State>) {
  const view = render(<NextReminder />);
  act(() => applyState(state(fields)));
  const part = (slot: string) => view.container.querySelector<HTMLElement>(`[data-slot="${slot}"]`);
  return { ...view, part };
}

describe("Dial", () => {
  function dial(progress: number) {
    const { container } = render(<Dial progress={progress} />);
    const ticks = [...container.querySelectorAll(".tick")];
    return {
      svg: container.querySelector("svg")!,
      ticks,
      past: ticks.filter((tick) => tick.hasAttribute("data-past")).length,
      major: ticks.filter((tick) => tick.hasAttribute("data-major")).length,
      arc: container.querySelector(".arc"),
      knob: container.querySelector(".knob"),
    };
  }

  it.each([
    [0, 0, null, false],
    [0.004, 0, "0.4 100", true],
    [0.5, 30, "50 100", true],
    [0.999, 60, "99.9 100", true],
    [1, 60, "100 100", false],
  ])("at progress %d marks %d ticks, dashes the arc %s, knob %s", (progress, past, dash, knob) => {
    const drawn = dial(progress);
    expect(drawn.ticks).toHaveLength(60);
    expect(drawn.major).toBe(12);
    expect(drawn.past).toBe(past);
    expect(drawn.arc?.getAttribute("stroke-dasharray") ?? null).toBe(dash);
    expect(drawn.knob !== null).toBe(knob);
    expect(drawn.svg.getAttribute("aria-hidden")).toBe("true");
    expect(drawn.svg.classList).toContain("dial");
  });

  it("starts at twelve o'clock and goes round clockwise", () => {
    const { ticks, knob } = dial(0.25);
    const [first, quarter] = [ticks[0]!, ticks[15]!];
    expect([first.getAttribute("x1"), first.getAttribute("y1"), first.getAttribute("y2")]).toEqual(["60", "7", "1.5"]);
    expect([quarter.getAttribute("x1"), quarter.getAttribute("x2"), quarter.getAttribute("y1")]).toEqual(["113", "118.5", "60"]);
    expect(ticks[1]!.getAttribute("y1")).toBe(String(+(60 - 55 * Math.cos((2 * Math.PI) / 60)).toFixed(3)));
    expect(Number(knob!.getAttribute("cx"))).toBeCloseTo(110);
    expect(Number(knob!.getAttribute("cy"))).toBeCloseTo(60);
  });
});

describe("NextReminder", () => {
  it.each([
    ["30 s away", 30000, "1"],
    ["61 s away", 61000, "2"],
    ["already past", -90000, "1"],
  ])("shows the minutes left when the next reminder is %s", (_what, ms, minutes) => {
    const { part } = show({ running: true, next: plannedIn(ms) });
    expect(part("minutes")?.textContent).toBe(minutes);
    expect(part("centre")?.textContent).toBe(`${minutes}分钟后`);
    expect(part("centre")?.getAttribute("aria-live")).toBe("polite");
  });

  it.each([
    ["running with no reminder planned", { running: true, next: null, items: [item("blink")] }, "提醒中", 60],
    ["running with every item off", { running: true, next: null, items: [item("blink", { enabled: false })] },
      "提醒已全部关闭", 0],
    ["stopped with a reminder still planned", { running: false, next: plannedIn(60000) }, "已暂停", 0],
    ["before any state", {}, "已暂停", 0],
  ])("shows the status when %s", (_what, fields, status, past) => {
    const { part, container } = show(fields);
    expect(part("status")?.textContent).toBe(status);
    expect(part("minutes")).toBeNull();
    expect(container.querySelectorAll(".tick[data-past]")).toHaveLength(past);
  });

  it.each([
    ["later today", iso(NOON + 150 * 60000), "至 14:30"],
    ["at the next midnight", iso(Date.UTC(2025, 2, 7, 16, 0)), "至 周六 00:00"],
    ["until resumed", null, null],
  ])("says until when a pause lasts: %s", (_what, until, shown) => {
    const { part } = show({ running: false, pausedUntil: until });
    expect(part("status")?.textContent).toBe("已暂停");
    expect(part("until")?.textContent ?? null).toBe(shown);
  });

  it.each([
    ["zh", "非提醒时段", "周一 09:00 恢复"],
    ["en", "Off hours", "back Mon 09:00"],
  ] as const)("outside the active hours says when reminders come back, in %s", (language, status, back) => {
    const { part, container } = show({
      language,
      running: true,
      items: [item("blink")],
      resumesAt: iso(Date.UTC(2025, 2, 10, 1, 0)),
    });
    expect(part("status")?.textContent).toBe(status);
    expect(part("until")?.textContent).toBe(back);
    expect(container.querySelectorAll(".tick[data-past]")).toHaveLength(0);
  });

  it("says it in English too", () => {
    const { part } = show({ language: "en", running: false, pausedUntil: iso(Date.UTC(2025, 2, 10, 1, 0)) });
    expect(part("until")?.textContent).toBe("until Mon 09:00");
    act(() => applyState(state({ language: "en", running: true, items: [item("blink", { enabled: false })] })));
    expect(part("status")?.textContent).toBe("All reminders are off");
  });

  it("shows 16 dots and the number 20 for twenty completions today", () => {
    const today = dayKey(NOON);
    const { part } = show({
      items: [item("blink", { backgroundColor: "#129450" }), item("squat", { backgroundColor: "#E84645" })],
      stats: { daily: { "2025-03-06": { blink: 9 }, [today]: { squat: 12, "custom-gone": 8 } }, total: {} },
    });
    const dots = [...part("dots")!.children] as HTMLElement[];
    expect(dots).toHaveLength(16);
    expect(dots.slice(0, 12).every((dot) => dot.style.getPropertyValue("--c") === "#E84645")).toBe(true);
    expect(dots.slice(12).every((dot) => dot.style.getPropertyValue("--c") === "var(--ink-2)")).toBe(true);
    expect(part("dots")?.getAttribute("aria-hidden")).toBe("true");
    expect(part("count")?.textContent).toBe("今天 20 次");
  });

  it.each([
    ["zh", "今天 3 次", ["今天 ", "3", " 次"]],
    ["en", "3 today", ["", "3", " today"]],
  ] as const)("splits the count line around the number in %s", (language, line, parts) => {
    const { part } = show({ language, stats: { daily: { [dayKey(NOON)]: { blink: 3 } }, total: {} } });
    const count = part("count")!;
    expect(count.textContent).toBe(line);
    expect([...count.childNodes].map((node) => node.textContent)).toEqual(parts.filter((p) => p !== ""));
    expect(count.querySelector("span")?.textContent).toBe("3");
  });

  it("has no dots and a count of 0 for a day entry that is null", () => {
    const { part } = show({ stats: { daily: { [dayKey(NOON)]: null }, total: {} } });
    expect(part("dots")).toBeNull();
    expect(part("count")?.textContent).toBe("今天 0 次");
  });

  it("counts the minutes down every five seconds without a new state", () => {
    const { part } = show({ running: true, next: plannedIn(3 * 60000) });
    expect(part("minutes")?.textContent).toBe("3");
    act(() => vi.advanceTimersByTime(60000 + REDRAW_MS));
    expect(part("minutes")?.textContent).toBe("2");
  });

  it("clears the dots and the count within five seconds of local midnight", () => {
    const beforeMidnight = Date.UTC(2025, 2, 7, 15, 59, 58); // 23:59:58 in Shanghai
    vi.setSystemTime(beforeMidnight);
    const { part } = show({ stats: { daily: { "2025-03-07": { blink: 4 } }, total: {} } });
    expect(part("count")?.textContent).toBe("今天 4 次");
    act(() => vi.advanceTimersByTime(REDRAW_MS));
    expect(part("count")?.textContent).toBe("今天 0 次");
    expect(part("dots")).toBeNull();
  });

  it("runs no timer while the document is hidden, and catches up when it is shown", () => {
    const { part, unmount } = show({ running: true, next: plannedIn(3 * 60000) });
    expect(vi.getTimerCount()).toBe(1);
    changeVisibility("hidden");
    expect(vi.getTimerCount()).toBe(0);
    act(() => vi.advanceTimersByTime(2 * 60000));
    expect(part("minutes")?.textContent).toBe("3");
    changeVisibility("visible");
    expect(part("minutes")?.textContent).toBe("1");
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("starts no timer when it opens in a hidden document", () => {
    setVisibility("hidden");
    show({ running: true, next: plannedIn(3 * 60000) });
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ["running", true, "暂停", "Calmora.Stop"],
    ["stopped", false, "开始", "Calmora.Start"],
  ])("asks to pause or start when %s, and changes only on the broadcast", async (_what, running, label, method) => {
    const page = popupBridge();
    show({ running, next: running ? plannedIn(60000) : null });
    const button = screen.getByRole("button", { name: label });
    expect(button.title).toBe(label);
    fireEvent.click(button);
    await act(async () => {});
    expect(page.methods()).toEqual([method]);
    expect(screen.getByRole("button", { name: label })).toBe(button);
  });
});
