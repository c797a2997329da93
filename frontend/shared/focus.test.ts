import { afterEach, describe, expect, it } from "vitest";
import { focusFirst, followKeyboardUse, forgetKeyboardUse, keepTabInside, tabStops } from "./focus";

afterEach(() => {
  document.body.innerHTML = "";
  forgetKeyboardUse();
});

function page(html: string): HTMLElement {
  document.body.innerHTML = `<div id="page">${html}</div>`;
  return document.getElementById("page")!;
}

const ids = (elements: Element[]) => elements.map((element) => element.id);

describe("Tab stops", () => {
  it.each([
    ["controls in document order", '<input id="a"><select id="b"></select><textarea id="c"></textarea><a id="d" href="#">x</a>', ["a", "b", "c", "d"]],
    ["buttons, but not disabled ones", '<button id="a">1</button><button id="b" disabled>2</button>', ["a"]],
    ["a radio group's current option only", '<button id="a" tabindex="-1">1</button><button id="b" tabindex="0">2</button>', ["b"]],
    ["an element made focusable", '<div id="a" tabindex="0">x</div><div id="b" tabindex="-1">y</div>', ["a"]],
    ["nothing hidden, inert or hidden from assistive technology", '<div hidden><button id="a">1</button></div><div inert><button id="b">2</button></div><div aria-hidden="true"><button id="c">3</button></div><button id="d">4</button>', ["d"]],
    ["no hidden input and no link without an address", '<input id="a" type="hidden"><a id="b">x</a><input id="c">', ["c"]],
  ])("are %s", (_what, html, stops) => {
    expect(ids(tabStops(page(html)))).toEqual(stops);
  });

  it("focuses the first, or says there is none", () => {
    expect(focusFirst(page("<p>text</p>"))).toBe(false);
    expect(focusFirst(page('<p>text</p><button id="a">1</button><button id="b">2</button>'))).toBe(true);
    expect(document.activeElement?.id).toBe("a");
  });
});

describe("keepTabInside", () => {
  function press(shift: boolean) {
    const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey: shift, bubbles: true, cancelable: true });
    (document.activeElement ?? document.body).dispatchEvent(event);
    return event.defaultPrevented;
  }

  // [where the focus is, Shift held, where it goes (null: the engine moves it), whether claimed]
  it.each([
    ["c", false, "a", true],
    ["a", true, "c", true],
    ["a", false, null, false],
    ["b", false, null, false],
    ["b", true, null, false],
    ["c", true, null, false],
    [null, false, "a", true],
    [null, true, "c", true],
    ["outside", false, "a", true],
  ] as const)("from %s with Shift %s goes to %s", (from, shift, to, claimed) => {
    const root = page('<button id="a">1</button><button id="b">2</button><button id="c">3</button>');
    document.body.insertAdjacentHTML("beforeend", '<button id="outside">x</button>');
    const stop = keepTabInside(() => root);
    if (from) document.getElementById(from)!.focus();
    else (document.activeElement as HTMLElement | null)?.blur();
    expect(press(shift)).toBe(claimed);
    if (to) expect(document.activeElement?.id).toBe(to);
    else expect(document.activeElement?.id).toBe(from);
    stop();
  });

  it("claims Tab where there is nothing to go to, and no key but Tab", () => {
    const root = page("<p>text</p>");
    const stop = keepTabInside(() => root);
    expect(press(false)).toBe(true);
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    document.body.dispatchEvent(enter);
    expect(enter.defaultPrevented).toBe(false);
    stop();
    expect(press(false)).toBe(false);
  });
});

describe("followKeyboardUse", () => {
  const root = document.documentElement;
  const key = (name: string) => window.dispatchEvent(new KeyboardEvent("keydown", { key: name }));

  it.each([
    ["Tab", true],
    ["ArrowDown", true],
    ["Enter", true],
    ["a", true],
    ["Shift", false],
    ["Control", false],
    ["Alt", false],
    ["Meta", false],
  ])("marks the root at %s: %s", (name, marked) => {
    const stop = followKeyboardUse();
    key(name);
    expect(root.dataset.keyboard !== undefined).toBe(marked);
    stop();
  });

  it("ends at a press of the pointer, and when the page forgets it", () => {
    const stop = followKeyboardUse();
    key("Tab");
    window.dispatchEvent(new Event("pointerdown"));
    expect(root.dataset.keyboard).toBeUndefined();
    key("Tab");
    forgetKeyboardUse();
    expect(root.dataset.keyboard).toBeUndefined();
    stop();
    key("Tab");
    expect(root.dataset.keyboard).toBeUndefined();
  });
});
