import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { SegmentedControl } from "./SegmentedControl";

const languages = [
  ["zh", "中文"],
  ["en", "English"],
] as const;

function showControl(value: string, options: readonly (readonly [string, string])[] = languages) {
  const onChange = vi.fn();
  render(<SegmentedControl options={options} value={value} onChange={onChange} label="语言" />);
  return { onChange, radios: screen.getAllByRole("radio") };
}

describe("SegmentedControl", () => {
  it("is a named radio group with one radio per option, the value's one checked", () => {
    const { radios } = showControl("en");
    expect(screen.getByRole("radiogroup", { name: "语言" })).toBeTruthy();
    expect(radios.map((radio) => [radio.textContent, radio.getAttribute("aria-checked")])).toEqual([
      ["中文", "false"],
      ["English", "true"],
    ]);
    expect(radios[1]!.classList).toContain("bg-card-solid");
    expect(radios[0]!.classList).not.toContain("bg-card-solid");
  });

  it.each([
    ["another option", "English", "en"],
    ["the selected option again", "中文", "zh"],
  ])("calls onChange with the value of %s on a click", (_what, label, value) => {
    const { onChange } = showControl("zh");
    fireEvent.click(screen.getByRole("radio", { name: label }));
    expect(onChange.mock.calls).toEqual([[value]]);
  });

  it.each([
    ["ArrowRight", "today", "all"],
    ["ArrowDown", "today", "all"],
    ["ArrowLeft", "today", "all"], // wraps round
    ["ArrowLeft", "all", "today"],
    ["ArrowRight", "all", "today"],
  ])("chooses the neighbouring option on %s from %s", (key, from, to) => {
    const tabs = [
      ["today", "今天"],
      ["all", "全部"],
    ] as const;
    const { onChange, radios } = showControl(from, tabs);
    const current = radios.find((radio) => radio.getAttribute("aria-checked") === "true")!;
    fireEvent.keyDown(current, { key });
    expect(onChange.mock.calls).toEqual([[to]]);
    expect(document.activeElement?.textContent).toBe(tabs.find(([value]) => value === to)![1]);
  });

  it.each([
    ["the selected option", "en", [-1, 0]],
    ["the first option when none is selected", "fr", [0, -1]],
  ])("is one Tab stop: %s", (_what, value, tabIndexes) => {
    const { radios } = showControl(value);
    expect(radios.map((radio) => radio.tabIndex)).toEqual(tabIndexes);
  });
});
