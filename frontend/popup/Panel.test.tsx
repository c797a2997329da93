import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { popupBridge } from "../tests/popup";
import { windows } from "../shared/contract";
import { arrowEdge, arrowFill, arrowX, followArrow, Panel } from "./Panel";

let stop = () => {};
afterEach(() => {
  stop();
  arrowX.value = undefined;
});

describe("Panel", () => {
  it.each([
    ["where the shell says", { x: 308 }, "308px", undefined],
    ["nowhere when the panel is not under the icon", { x: null }, "", "none"],
    ["nowhere for a place it cannot read", { x: "308" }, "", "none"],
  ])("draws its arrow %s", (_what, place, left, arrow) => {
    const page = popupBridge();
    stop = followArrow();
    const { container } = render(<Panel full={false}>view</Panel>);
    const sheet = container.querySelector("main")!;
    // Before the first placement: at the top centre (the stylesheet's default).
    expect(sheet.style.getPropertyValue("--arrow-x")).toBe("");
    expect(sheet.dataset.arrow).toBeUndefined();
    act(() => page.broadcast("panel:arrow", place));
    expect(sheet.style.getPropertyValue("--arrow-x")).toBe(left);
    expect(sheet.dataset.arrow).toBe(arrow);
    expect(sheet.querySelector('[data-slot="arrow"]') === null).toBe(arrow === "none");
  });

  it("draws the arrow in the outline the shell cuts the window to, and its edge inside it", () => {
    const { top, arrowHalfWidth } = windows.panel;
    const points = (path: string) =>
      Array.from(path.matchAll(/[ML](-?[\d.]+) (-?[\d.]+)/g), ([, x, y]) => [Number(x), Number(y)] as const);
    // Tip, then the two ends, in the arrow's own box: on the window's top edge, the sides
    // slanting out by arrowHalfWidth over top + 1 pixels, down one pixel past the panel's edge.
    const [left, tip, right] = points(arrowFill);
    const middle = tip![0];
    const slope = arrowHalfWidth / (top + 1);
    expect(tip![1]).toBe(0);
    for (const [x, y] of [left!, right!]) {
      expect(y).toBe(top + 2);
      expect(Math.abs(x - middle)).toBeCloseTo(slope * y, 3);
    }
    // The edge runs half a pixel inside both sides, down to the bottom of the panel's edge.
    for (const [x, y] of points(arrowEdge)) {
      expect(y).toBeLessThanOrEqual(top + 1);
      const inside = (slope * y - Math.abs(x - middle)) / Math.sqrt(1 + slope * slope);
      expect(inside).toBeCloseTo(0.5, 3);
    }

    stop = followArrow();
    const { container } = render(<Panel full>view</Panel>);
    const svg = container.querySelector<SVGElement>('[data-slot="arrow"]')!;
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.getAttribute("height")).toBe(String(top + 2));
    expect(svg.style.top).toBe(`-${top + 1}px`);
  });

  it("is a sheet in a room for its shadow, as wide as the window says", () => {
    const { container } = render(<Panel full={false}>view</Panel>);
    const sheet = container.querySelector("main")!;
    expect(sheet.classList).toContain("sheet");
    expect(sheet.classList).toContain("w-panel");
    expect(sheet.parentElement!.classList).toContain("room-panel");
  });

  it("remembers a placement made before it was drawn", () => {
    const page = popupBridge();
    stop = followArrow();
    page.broadcast("panel:arrow", { x: 120 });
    const { container } = render(<Panel full>view</Panel>);
    expect(container.querySelector("main")!.style.getPropertyValue("--arrow-x")).toBe("120px");
  });

  it("follows every placement", () => {
    const page = popupBridge();
    stop = followArrow();
    const { container } = render(<Panel full>view</Panel>);
    const sheet = container.querySelector("main")!;
    act(() => page.broadcast("panel:arrow", { x: null }));
    act(() => page.broadcast("panel:arrow", { x: 170 }));
    expect(sheet.style.getPropertyValue("--arrow-x")).toBe("170px");
    expect(sheet.dataset.arrow).toBeUndefined();
  });
});
