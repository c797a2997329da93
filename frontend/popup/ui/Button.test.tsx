import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Button, buttonStyle } from "./Button";
import { IconButton } from "./IconButton";
import { tileStyle } from "./tileStyle";

describe("button looks", () => {
  it.each([
    ["icon", ["size-icon-button", "rounded-icon-button", "text-ink-2", "hover:bg-hover"]],
    ["text", ["rounded-text-button", "text-ink-2", "hover:bg-hover"]],
    ["accentText", ["rounded-text-button", "font-semibold", "text-accent", "disabled:opacity-50"]],
    ["round", ["size-round-button", "rounded-full", "shadow-ring-panel", "active:scale-95"]],
    ["accentRound", ["size-round-button", "rounded-full", "bg-accent", "text-on-accent", "hover:brightness-105"]],
    ["danger", ["h-10", "w-full", "rounded-tile", "bg-card", "shadow-card", "text-danger", "hover:bg-danger-wash"]],
  ] as const)("gives the %s look its classes", (variant, classes) => {
    const list = buttonStyle({ variant }).split(" ");
    expect(list).toEqual(expect.arrayContaining([...classes]));
  });

  it("lets extra classes win over the look's own", () => {
    const list = buttonStyle({ variant: "icon" }, "text-accent").split(" ");
    expect(list).toContain("text-accent");
    expect(list).not.toContain("text-ink-2");
  });

  it("makes plain buttons, never submit buttons, unless told", () => {
    render(<Button variant="text">Cancel</Button>);
    expect(screen.getByRole("button", { name: "Cancel" }).getAttribute("type")).toBe("button");
  });

  it("names an icon button by its label, also as its tooltip", () => {
    const onClick = vi.fn();
    render(<IconButton label="统计" onClick={onClick} icon={<svg aria-hidden="true" />} />);
    const button = screen.getByRole("button", { name: "统计" });
    expect(button.title).toBe("统计");
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledOnce();
  });

  it.each([
    [true, ["bg-card", "shadow-tile", "hover:bg-card-solid"], ["shadow-ring-line"]],
    [false, ["shadow-ring-line", "hover:bg-hover"], ["bg-card", "shadow-tile"]],
  ])("draws a tile that is on: %s", (enabled, has, hasNot) => {
    const list = tileStyle(enabled).split(" ");
    expect(list).toEqual(expect.arrayContaining(["tone", "rounded-tile", "min-w-0", "active:scale-95", ...has]));
    for (const name of hasNot) expect(list).not.toContain(name);
  });
});
