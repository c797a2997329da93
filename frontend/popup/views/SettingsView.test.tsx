import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { popupBridge, state } from "../../tests/popup";
import type { State } from "../../shared/types";
import { App } from "../App";
import { applyState, initialState, intervalMinutes, language } from "../store";
import { SettingsView } from "./SettingsView";

afterEach(async () => {
  // Let any answer still due to a test arrive before the next test's bridge is installed.
  await act(async () => {});
  act(() => applyState(initialState));
  vi.restoreAllMocks();
});

type Answer = (...args: unknown[]) => unknown;

function showSettings(fields: Partial<State> = {}, answers: Record<string, Answer> = {}) {
  const page = popupBridge(answers);
  const onBack = vi.fn();
  const view = render(<SettingsView onBack={onBack} />);
  act(() => applyState(state(fields)));
  const slider = () => screen.getByRole<HTMLInputElement>("slider");
  const part = (slot: string) => view.container.querySelector<HTMLElement>(`[data-slot="${slot}"]`)!;
  const lit = () => [...part("stops").children].filter((dot) => dot.classList.contains("bg-accent")).length;
  const calls = (method: string) =>
    vi.mocked(page.bridge.call).mock.calls.filter(([name]) => name === method).map(([, arg]) => arg);
  return { ...view, page, onBack, slider, part, lit, calls };
}

/** What a pointer drag does to the range input: one input event per position it passes. */
function drag(slider: HTMLInputElement, positions: number[]) {
  for (const value of positions) fireEvent.change(slider, { target: { value: String(value) } });
}

const settle = () => act(async () => {});

describe("SettingsView interval", () => {
  it.each([
    // [stored interval, number shown, fill, dots lit]
    [25, "25", (20 / 55) * 100, 5],
    [5, "5", 0, 1],
    [60, "60", 100, 12],
    [33, "33", (28 / 55) * 100, 6], // not a stop: shown as it is
    [90, "90", (85 / 55) * 100, 12], // beyond the scale: the track is full
  ])("at %d minutes shows %s, fills %f% and lights %d dots", (minutes, shown, fill, dots) => {
    const { part, slider, lit } = showSettings({ intervalMinutes: minutes });
    expect(part("value").textContent).toBe(`${shown}分钟`);
    expect(parseFloat(slider().style.getPropertyValue("--fill"))).toBeCloseTo(fill, 6);
    expect(part("stops").children).toHaveLength(12);
    expect(lit()).toBe(dots);
  });

  it("is a range of 5 to 60 in steps of 5, named by the interval's label like its number", () => {
    const { slider, part } = showSettings();
    const input = slider();
    expect([input.min, input.max, input.step, input.value]).toEqual(["5", "60", "5", "25"]);
    expect(input.classList).toContain("range");
    expect(screen.getAllByLabelText("提醒间隔")).toEqual([part("value"), input]);
    expect(part("value").getAttribute("aria-labelledby")).toBe(input.getAttribute("aria-labelledby"));
  });

  it.each([
    // [what, positions the drag passes through, calls sent]
    ["from 25 up to 60", [30, 35, 40, 45, 50, 55, 60], [30, 35, 40, 45, 50, 55, 60]],
    ["from 25 up to 60 and back", [30, 35, 40, 45, 50, 55, 60, 55, 50, 45, 40, 35, 30, 25],
      [30, 35, 40, 45, 50, 55, 60, 55, 50, 45, 40, 35, 30, 25]],
    ["with the pointer wobbling inside each stop", [25, 30, 30, 30, 35, 35, 30, 30], [30, 35, 30]],
    ["in one jump", [60], [60]],
    ["and not at all", [25, 25], []],
  ])("sends one call per stop passed dragging %s, in order", async (_what, positions, sent) => {
    const { slider, part, calls } = showSettings();
    drag(slider(), positions);
    await settle();
    expect(calls("Calmora.SetIntervalMinutes")).toEqual(sent);
    const last = sent.at(-1) ?? 25;
    expect(part("value").textContent).toBe(`${last}分钟`);
    expect(intervalMinutes.value).toBe(last);
  });

  it("sends each stop at once, and the thumb stays put until the last is answered", async () => {
    // As the native side does: each call's broadcast comes before its answer.
    const answers: (() => void)[] = [];
    const { slider, part, calls } = showSettings({}, {
      "Calmora.SetIntervalMinutes": (minutes) =>
        new Promise<void>((resolve) =>
          answers.push(() => {
            applyState(state({ intervalMinutes: minutes as number }));
            resolve();
          }),
        ),
    });
    drag(slider(), [30, 35, 40]);
    await settle();
    expect(answers).toHaveLength(3);
    await act(async () => answers.shift()!()); // the broadcast of 30 arrives mid-drag
    expect(part("value").textContent).toBe("40分钟");
    expect(slider().value).toBe("40");
    drag(slider(), [40]); // the pointer has not left the stop
    await act(async () => answers.shift()!());
    await act(async () => answers.shift()!());
    expect(answers).toHaveLength(0);
    expect(calls("Calmora.SetIntervalMinutes")).toEqual([30, 35, 40]);
    expect(intervalMinutes.value).toBe(40);
  });

  it.each([
    ["followed by the stored state, as the native side sends it", true],
    ["that never reached the native side", false],
  ])("logs a refused interval %s and shows the stored one again", async (_what, broadcast) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const { slider, part } = showSettings({ intervalMinutes: 25 }, {
      "Calmora.SetIntervalMinutes": () => {
        if (broadcast) applyState(state({ intervalMinutes: 25 }));
        return Promise.reject(new Error("interval out of range"));
      },
    });
    drag(slider(), [30]);
    expect(part("value").textContent).toBe("30分钟");
    await settle();
    expect(log.mock.calls).toEqual([["Failed to set interval:", new Error("interval out of range")]]);
    expect(part("value").textContent).toBe("25分钟");
  });
});

describe("SettingsView language", () => {
  const texts = () => [
    screen.getByRole("heading").textContent,
    screen.getByRole("button", { name: /返回|Back/ }).getAttribute("title"),
    screen.getByText(/提醒间隔|Interval/).textContent,
    document.querySelector('[data-slot="value"]')?.textContent,
    document.querySelector('[data-slot="language"] > span')?.textContent,
    screen.getByRole("radiogroup").getAttribute("aria-label"),
    screen.getByRole("button", { name: /Calmora/ }).textContent,
  ];
  const chinese = ["设置", "返回", "提醒间隔", "25分钟", "语言", "语言", "退出 Calmora"];
  const english = ["Settings", "Back", "Interval", "25min", "Language", "Language", "Quit Calmora"];

  it("redraws every text at once, before the native side answers", async () => {
    let answer!: () => void;
    const { calls } = showSettings({}, { "Calmora.SetLanguage": () => new Promise<void>((r) => (answer = r)) });
    expect(texts()).toEqual(chinese);
    fireEvent.click(screen.getByRole("radio", { name: "English" }));
    expect(texts()).toEqual(english);
    expect(screen.getByRole("radio", { name: "English" }).getAttribute("aria-checked")).toBe("true");
    await settle();
    expect(calls("Calmora.SetLanguage")).toEqual(["en"]);
    await act(async () => answer());
    expect(texts()).toEqual(english);
  });

  it("switches the home view's texts too, in the same redraw", async () => {
    let answer!: () => void;
    popupBridge({
      "Calmora.State": () => state(),
      "Calmora.SetLanguage": () => new Promise<void>((resolve) => (answer = resolve)),
    });
    render(<App />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "设置" }));
    fireEvent.click(screen.getByRole("radio", { name: "English" }));
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByText("Paused")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Stats" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "New Reminder" })).toBeTruthy();
    await settle();
    await act(async () => answer());
  });

  it.each([
    // [what, what the native side does, language shown after]
    ["is refused and broadcasts the stored state", "refuse-broadcast", "zh"],
    ["never reaches the native side", "refuse", "zh"],
    ["is kept but not saved (the state says English, the call fails)", "keep-unsaved", "en"],
    ["is taken", "take", "en"],
  ] as const)("ends on the right language when the call %s", async (_what, native, shown) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    showSettings({}, {
      // As over the bridge: nothing comes back within the call itself.
      "Calmora.SetLanguage": async (next) => {
        await Promise.resolve();
        const stored = native === "refuse-broadcast" ? "zh" : (next as "en");
        if (native !== "refuse") applyState(state({ language: stored }));
        if (native !== "take") throw new Error("cannot save");
        return null;
      },
    });
    fireEvent.click(screen.getByRole("radio", { name: "English" }));
    expect(language.value).toBe("en");
    await settle();
    expect(language.value).toBe(shown);
    expect(texts()).toEqual(shown === "zh" ? chinese : english);
    expect(log.mock.calls.map(([message]) => message)).toEqual(native === "take" ? [] : ["Failed to set language:"]);
  });

  it("asks again when the chosen language is clicked", async () => {
    const { calls } = showSettings({ language: "zh" });
    fireEvent.click(screen.getByRole("radio", { name: "中文" }));
    await settle();
    expect(calls("Calmora.SetLanguage")).toEqual(["zh"]);
  });
});

describe("SettingsView quit and back", () => {
  it("quits without waiting, and a refused quit shows nothing", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    const { page, container } = showSettings({}, { "Calmora.Quit": () => Promise.reject(new Error("gone")) });
    const before = container.innerHTML;
    const quit = screen.getByRole("button", { name: "退出 Calmora" });
    expect(quit.classList).toEqual(expect.objectContaining({}));
    expect([...quit.classList]).toEqual(expect.arrayContaining(["w-full", "text-danger", "hover:bg-danger-wash"]));
    fireEvent.click(quit);
    await settle();
    await new Promise((resolve) => setTimeout(resolve, 0));
    process.off("unhandledRejection", unhandled);
    expect(page.methods()).toEqual(["Calmora.Quit"]);
    expect(unhandled).not.toHaveBeenCalled();
    expect(container.innerHTML).toBe(before);
  });

  it("goes back by its back button", () => {
    const { onBack } = showSettings();
    fireEvent.click(screen.getByRole("button", { name: "返回" }));
    expect(onBack).toHaveBeenCalledOnce();
  });
});

describe("SettingsView active hours", () => {
  const everyDay = { days: "sun,mon,tue,wed,thu,fri,sat", from: "00:00", to: "00:00" };

  it("shows the days from Monday, all chosen, and says all day by default", () => {
    const { part } = showSettings({ activeHours: everyDay });
    const days = [...part("active-hours").querySelectorAll<HTMLButtonElement>("[data-day]")];
    expect(days.map((day) => day.textContent)).toEqual(["一", "二", "三", "四", "五", "六", "日"]);
    expect(days.every((day) => day.getAttribute("aria-pressed") === "true")).toBe(true);
    expect(days[0]!.getAttribute("aria-label")).toBe("周一");
    expect(part("active-hours").textContent).toContain("全天");
    expect(screen.getByRole("group", { name: "提醒的日子" })).toBeTruthy();
  });

  it.each([
    ["a day off", "周六", "sun,mon,tue,wed,thu,fri", "00:00", "00:00"],
    ["a start", "开始时间", "sun,mon,tue,wed,thu,fri,sat", "09:00", "00:00"],
    ["an end", "结束时间", "sun,mon,tue,wed,thu,fri,sat", "00:00", "18:30"],
  ])("sends %s at once", async (what, control, days, from, to) => {
    showSettings({ activeHours: everyDay });
    if (what === "a day off") {
      fireEvent.click(screen.getByRole("button", { name: control }));
    } else {
      fireEvent.change(screen.getByRole("combobox", { name: control }), {
        target: { value: what === "a start" ? from : to },
      });
    }
    await settle();
    const sent = vi
      .mocked(window.__calmora!.call)
      .mock.calls.filter(([name]) => name === "Calmora.SetActiveHours")
      .map(([, ...args]) => args);
    expect(sent).toEqual([[days, from, to]]);
  });

  it("keeps the last chosen day: a week needs one", async () => {
    showSettings({ activeHours: { days: "wed", from: "09:00", to: "18:00" } });
    fireEvent.click(screen.getByRole("button", { name: "周三" }));
    await settle();
    expect(vi.mocked(window.__calmora!.call).mock.calls.filter(([name]) => name === "Calmora.SetActiveHours"))
      .toEqual([["Calmora.SetActiveHours", "wed", "09:00", "18:00"]]);
    expect(screen.queryByText("全天")).toBeNull();
  });
});
