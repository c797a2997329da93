import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { popupBridge } from "../tests/popup";
import { arrowX, followArrow, Panel } from "./Panel";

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
