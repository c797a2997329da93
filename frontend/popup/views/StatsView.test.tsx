import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { item, state } from "../../tests/popup";
import type { NotifyItem, State, StatsData } from "../../shared/types";
import { applyState, initialState } from "../store";
import { barHeights, rankRows, rowMaximum } from "./ranking";
import { StatsView } from "./StatsView";

const zone = process.env.TZ;
// Wednesday 2025-03-05, 12:00 in Shanghai; the week shown runs from Thursday 2025-02-27.
const WEDNESDAY_NOON = Date.UTC(2025, 2, 5, 4, 0);
const week = ["2025-02-27", "2025-02-28", "2025-03-01", "2025-03-02", "2025-03-03", "2025-03-04", "2025-03-05"];
const TODAY = week[6]!;

beforeEach(() => {
  process.env.TZ = "Asia/Shanghai";
  vi.useFakeTimers({ now: WEDNESDAY_NOON, toFake: ["Date"] });
});

afterEach(() => {
  act(() => applyState(initialState));
  vi.useRealTimers();
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

const blink = item("blink", { name: "眨眼睛", backgroundColor: "#129450" });
const squat = item("squat", { name: "深蹲", backgroundColor: "#E84645" });
const water = item("hydration", { name: "喝水", enabled: false, backgroundColor: "#3A93B5" });

function showStats(fields: Partial<State>) {
  const view = render(<StatsView onBack={() => {}} />);
  act(() => applyState(state(fields)));
  const all = (slot: string) => [...view.container.querySelectorAll<HTMLElement>(`[data-slot="${slot}"]`)];
  const figures = () => all("figure").map((figure) => figure.firstElementChild!.textContent);
  const rows = () =>
    all("row").map((row) => [
      row.querySelector('[data-slot="name"]')!.textContent,
      row.querySelector('[data-slot="count"]')!.textContent,
      row.querySelector<HTMLElement>('[data-slot="fill"]')!.style.width,
    ]);
  const tab = (name: string) => fireEvent.click(screen.getByRole("radio", { name }));
  return { ...view, all, figures, rows, tab };
}

describe("rankRows", () => {
  const items = [blink, squat, water];
  it.each<[string, Record<string, number> | null | undefined, [string, number][]]>([
    ["no entry", undefined, []],
    ["a null entry", null, []],
    ["counts of 0 or less", { blink: 0, squat: -2 }, []],
    ["the largest count first", { blink: 3, squat: 5 }, [["squat", 5], ["blink", 3]]],
    ["ties in the entry's order", { squat: 2, hydration: 4, blink: 2 }, [["hydration", 4], ["squat", 2], ["blink", 2]]],
    ["ties the other way round", { blink: 2, squat: 2 }, [["blink", 2], ["squat", 2]]],
    ["deleted items summed into one last row, even when largest", { "custom-a": 6, blink: 1, "custom-b": 3 },
      [["blink", 1], ["(deleted)", 9]]],
    ["only deleted items", { "custom-a": 2 }, [["(deleted)", 2]]],
    ["a deleted item with nothing counted", { "custom-a": 0, blink: 1 }, [["blink", 1]]],
  ])("ranks %s", (_what, source, expected) => {
    const rows = rankRows(source, items).map((row) => [row.item?.key ?? "(deleted)", row.count]);
    expect(rows).toEqual(expected);
  });

  it.each([
    [[], 1],
    [[{ item: blink, count: 3 }], 3],
    [[{ item: blink, count: 3 }, { item: null, count: 9 }], 9],
  ] as const)("takes the largest row count, at least 1, as the full bar", (rows, max) => {
    expect(rowMaximum(rows)).toBe(max);
  });
});

describe("barHeights", () => {
  it.each([
    ["no completions", [0, 0, 0, 0, 0, 0, 0], [3, 3, 3, 3, 3, 3, 3]],
    ["a day of 4 under a maximum of 8", [0, 4, 8, 1, 0, 0, 2], [3, 48, 96, 12, 3, 3, 24]],
    ["a single completion", [0, 0, 0, 0, 0, 0, 1], [3, 3, 3, 3, 3, 3, 96]],
  ])("draws %s", (_what, counts, heights) => {
    expect(barHeights(counts)).toEqual(heights);
  });
});

describe("StatsView", () => {
  it("shows zeros, stubs and the empty line on both tabs with no completions", () => {
    const { figures, all, tab } = showStats({ items: [blink] });
    expect(figures()).toEqual(["0", "0", "0"]);
    expect(all("bar").map((bar) => bar.style.height)).toEqual(Array(7).fill("3px"));
    expect(all("bar").every((bar) => bar.classList.contains("bg-track"))).toBe(true);
    expect(screen.getByText("暂无数据")).toBeTruthy();
    tab("全部");
    expect(screen.getByText("暂无数据")).toBeTruthy();
    expect(all("row")).toEqual([]);
  });

  it("counts today, the last seven days and all time, deleted items included", () => {
    const stats: StatsData = {
      daily: {
        "2025-02-26": { blink: 50 }, // eight days ago: outside the week
        [week[0]!]: { blink: 1 },
        [week[3]!]: null,
        [week[5]!]: { squat: 4, "custom-gone": 4 },
        [TODAY]: { blink: 2, "custom-gone": 1 },
        "2025-03-06": { blink: 7 }, // tomorrow, in no figure but the total's
      },
      total: { blink: 60, squat: 4, "custom-gone": 5 },
    };
    const { figures, all } = showStats({ items: [blink, squat], stats });
    expect(figures()).toEqual(["3", "12", "69"]);
    const chart = screen.getByRole("img");
    expect(chart.getAttribute("aria-label")).toBe("近 7 天: 1, 0, 0, 0, 0, 8, 3");
    expect(all("bar").map((bar) => bar.style.height)).toEqual(["12px", "3px", "3px", "3px", "3px", "96px", "36px"]);
    const bars = all("bar");
    expect(bars[6]!.classList).toContain("bg-accent");
    expect(bars[5]!.classList).toContain("bg-mark");
    expect(bars[1]!.classList).toContain("bg-track");
  });

  it.each([
    ["en", ["T", "F", "S", "S", "M", "T", "W"]],
    ["zh", ["四", "五", "六", "日", "一", "二", "三"]],
  ] as const)("labels the days of a Wednesday's week in %s, today's in bold", (language, letters) => {
    const { all } = showStats({ language });
    const shown = all("letter");
    expect(shown.map((letter) => letter.textContent)).toEqual(letters);
    expect(shown.map((letter) => letter.classList.contains("font-semibold"))).toEqual([
      false, false, false, false, false, false, true,
    ]);
    expect(shown[6]!.classList).toContain("text-ink");
    expect(shown[0]!.classList).toContain("text-ink-2");
  });

  it("ranks today's items and all time's on their tabs", () => {
    const { rows, tab } = showStats({
      items: [blink, squat, water],
      stats: {
        daily: { [TODAY]: { blink: 3, squat: 5 }, [week[2]!]: { hydration: 9 } },
        total: { blink: 3, squat: 5, hydration: 9, "custom-gone": 12 },
      },
    });
    expect(screen.getByRole("radio", { name: "今天" }).getAttribute("aria-checked")).toBe("true");
    expect(rows()).toEqual([
      ["深蹲", "5", "100%"],
      ["眨眼睛", "3", "60%"],
    ]);
    tab("全部");
    // The deleted row stays last although it is the largest, and sets the full bar.
    expect(rows()).toEqual([
      ["喝水", "9", "75%"], // a disabled item is listed like any other
      ["深蹲", "5", `${(5 / 12) * 100}%`],
      ["眨眼睛", "3", "25%"],
      ["已删除", "12", "100%"],
    ]);
  });

  it("shows the empty line on today's tab when only earlier days have completions", () => {
    const { tab, rows } = showStats({
      items: [blink],
      stats: { daily: { [week[1]!]: { blink: 2 } }, total: { blink: 2 } },
    });
    expect(screen.getByText("暂无数据")).toBeTruthy();
    tab("全部");
    expect(screen.queryByText("暂无数据")).toBeNull();
    expect(rows()).toEqual([["眨眼睛", "2", "100%"]]);
  });

  it("draws each row in its item's tone, the deleted row in the secondary ink", () => {
    const { all } = showStats({
      items: [blink],
      stats: { daily: { [TODAY]: { blink: 1, "custom-gone": 1 } }, total: {} },
    });
    const [first, deleted] = all("row");
    expect(first!.style.getPropertyValue("--c")).toBe("#129450");
    expect(first!.classList).toContain("tone");
    expect(deleted!.style.getPropertyValue("--c")).toBe("var(--ink-2)");
    expect(within(deleted!).getByText("已删除").classList).toContain("text-ink-2");
    expect(deleted!.querySelector('[data-slot="count"]')!.classList).toContain("text-ink-2");
  });

  it.each([
    ["a long word", "W".repeat(40)],
    ["quotes and markup", `"Tea" <script>alert(1)</script>`],
    ["emoji and a line separator", "🧘‍♀️ Stretch\u2028then 🫖"],
  ])("keeps %s on one clipped line with the whole title in its tooltip", (_what, title) => {
    const custom = item("custom-long", { name: title, isCustom: true });
    const { all } = showStats({ items: [custom], stats: { daily: { [TODAY]: { "custom-long": 1 } }, total: {} } });
    const name = all("row")[0]!.querySelector<HTMLElement>('[data-slot="name"]')!;
    expect(name.textContent).toBe(title);
    expect(name.title).toBe(title);
    expect(name.classList).toContain("truncate");
    // The name's column takes what the dot, the bar and the count leave of the row.
    expect(all("row")[0]!.classList).toContain(
      "grid-cols-[8px_minmax(0,1fr)_var(--spacing-rank-bar)_minmax(30px,auto)]",
    );
    expect(document.querySelector("script")).toBeNull();
  });

  it("redraws titles, letters and labels when the language changes", () => {
    const both: NotifyItem = { ...blink, title: { zh: "眨眼睛", en: "Blink" } };
    const { all, rows } = showStats({ items: [both], stats: { daily: { [TODAY]: { blink: 1 } }, total: {} } });
    act(() => applyState(state({ items: [both], language: "en", stats: { daily: { [TODAY]: { blink: 1 } }, total: {} } })));
    expect(screen.getByRole("heading").textContent).toBe("Stats");
    expect(all("figure").map((figure) => figure.lastElementChild!.textContent)).toEqual(["Today", "7 days", "Total"]);
    expect(screen.getByRole("img").getAttribute("aria-label")).toBe("7 days: 0, 0, 0, 0, 0, 0, 1");
    expect(screen.getByRole("radiogroup").getAttribute("aria-label")).toBe("Stats");
    expect(screen.getAllByRole("radio").map((radio) => radio.textContent)).toEqual(["Today", "All"]);
    expect(all("letter").at(-1)!.textContent).toBe("W");
    expect(rows()).toEqual([["Blink", "1", "100%"]]);
    expect(screen.getByRole("button", { name: "Back" })).toBeTruthy();
  });
});
