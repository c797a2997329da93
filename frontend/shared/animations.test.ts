import { describe, expect, it, vi } from "vitest";
import catalog from "../../store/catalog.json";
import { animations, freezeAnimation, playAnimation, restingMoments } from "./animations";

// The built-in items of the native catalog, each of which has a drawing.
const builtInKeys = catalog.map((item) => item.key).sort();

const cue = "var(--cue, #1F7A58)";
const svgNs = "http://www.w3.org/2000/svg";

function parse(key: string): SVGSVGElement {
  const doc = new DOMParser().parseFromString(animations[key] ?? "", "image/svg+xml");
  expect(doc.getElementsByTagName("parsererror"), key).toHaveLength(0);
  const root = doc.documentElement;
  expect(root.namespaceURI).toBe(svgNs);
  expect(root.localName).toBe("svg");
  return root as unknown as SVGSVGElement;
}

function styleText(svg: SVGSVGElement): string {
  const styles = svg.getElementsByTagName("style");
  expect(styles).toHaveLength(1);
  return (styles[0]?.textContent ?? "").replace(/\/\*[\s\S]*?\*\//g, "");
}

type Rule = { selectors: string[]; body: string };

// A small reader for the flat style sheets of the drawings: plain rules and @keyframes blocks.
function readSheet(css: string): { rules: Rule[]; keyframes: string[]; atRules: string[] } {
  const rules: Rule[] = [];
  const keyframes: string[] = [];
  const atRules: string[] = [];
  let rest = css.trim();
  while (rest.length > 0) {
    const open = rest.indexOf("{");
    if (open < 0) throw new Error(`unterminated rule: ${rest}`);
    const prelude = rest.slice(0, open).trim();
    let depth = 0;
    let close = open;
    for (; close < rest.length; close++) {
      if (rest[close] === "{") depth++;
      else if (rest[close] === "}" && --depth === 0) break;
    }
    const body = rest.slice(open + 1, close);
    const keyframesMatch = /^@keyframes\s+([\w-]+)$/.exec(prelude);
    if (keyframesMatch?.[1]) keyframes.push(keyframesMatch[1]);
    else if (prelude.startsWith("@")) atRules.push(prelude);
    else rules.push({ selectors: prelude.split(",").map((s) => s.trim()), body });
    rest = rest.slice(close + 1).trim();
  }
  return { rules, keyframes, atRules };
}

const drawings = builtInKeys.map((key) => ({ key, svg: parse(key) }));

function allElements(svg: SVGSVGElement): Element[] {
  return [svg, ...Array.from(svg.getElementsByTagName("*"))];
}

describe("animations table", () => {
  it("holds exactly the built-in keys", () => {
    expect(Object.keys(animations).sort()).toEqual(builtInKeys);
  });

  it.each(["custom-1712345678901", "custom-x", "constructor", "toString", "", "Blink"])(
    "finds nothing for %j",
    (key) => {
      expect(animations[key]).toBeUndefined();
    },
  );

  it("rests only the glass of water away from the start", () => {
    expect(restingMoments).toEqual({ hydration: 2 });
  });
});

describe.each(drawings)("drawing $key", ({ key, svg }) => {
  const root = `a-${key}`;

  it("is a self-contained 120 by 120 drawing under its own root class", () => {
    expect(svg.getAttribute("viewBox")).toBe("0 0 120 120");
    expect(svg.getAttribute("class")).toBe(root);
    expect(svg.getElementsByTagName("script")).toHaveLength(0);
    expect(svg.getElementsByTagName("foreignObject")).toHaveLength(0);
    expect(svg.getElementsByTagName("image")).toHaveLength(0);
    for (const el of allElements(svg)) {
      for (const attr of Array.from(el.attributes)) {
        expect(attr.name, `${el.localName} ${attr.name}`).not.toMatch(/^on/i);
        if (attr.localName === "href") expect(attr.value).toMatch(/^#/);
      }
    }
    for (const [, ref] of (animations[key] ?? "").matchAll(/url\(([^)]*)\)/g)) expect(ref).toMatch(/^#/);
  });

  it("scopes every style rule under its root class", () => {
    const { rules, atRules } = readSheet(styleText(svg));
    expect(atRules).toEqual([]);
    expect(rules.length).toBeGreaterThan(0);
    for (const rule of rules) {
      for (const selector of rule.selectors) {
        expect(selector.startsWith(`.${root}`), selector).toBe(true);
        expect(selector.slice(root.length + 1), selector).toMatch(/^($|[\s.:[>+~])/);
      }
    }
  });

  it("names its keyframes and ids after its key and uses only its own", () => {
    const { rules, keyframes } = readSheet(styleText(svg));
    for (const name of keyframes) expect(name.startsWith(`${key}-`), name).toBe(true);
    for (const rule of rules) {
      const animation = /(?:^|;)\s*animation\s*:\s*([\w-]+)/.exec(rule.body);
      if (animation?.[1]) expect(keyframes).toContain(animation[1]);
    }
    const ids = allElements(svg)
      .map((el) => el.getAttribute("id"))
      .filter((id): id is string => id !== null);
    for (const id of ids) expect(id.startsWith(`${key}-`), id).toBe(true);
    for (const [, ref] of (animations[key] ?? "").matchAll(/url\(#([^)]*)\)/g)) expect(ids).toContain(ref);
  });

  it("uses only the text colour and the cue colour", () => {
    const markup = animations[key] ?? "";
    const withoutCue = markup.split(cue).join("");
    expect(withoutCue).not.toMatch(/#[0-9a-f]{3,8}\b/i);
    expect(withoutCue).not.toMatch(/\b(rgba?|hsla?|hwb|lab|lch|oklab|oklch|color-mix|color)\(/i);
    expect(withoutCue).not.toMatch(/var\(/);
    const colourProperties = /(?<![\w-])(fill|stroke|color|stop-color|flood-color|lighting-color)\s*:\s*([^;}]+)/g;
    for (const [, property, value] of styleText(svg).matchAll(colourProperties)) {
      expect(["none", "currentColor", cue], `${property}: ${value}`).toContain(value?.trim());
    }
    for (const el of allElements(svg)) {
      for (const name of ["fill", "stroke", "color", "stop-color", "flood-color", "lighting-color"]) {
        const value = el.getAttribute(name);
        if (value !== null) expect(["none", "currentColor"], `${el.localName} ${name}`).toContain(value);
      }
    }
  });

  it("loops forever", () => {
    const { rules } = readSheet(styleText(svg));
    for (const rule of rules) {
      const animation = /(?:^|;)\s*animation\s*:\s*([^;]+)/.exec(rule.body);
      if (animation?.[1]) expect(animation[1]).toMatch(/\binfinite\b/);
    }
    for (const el of allElements(svg)) {
      if (["animate", "animateTransform", "animateMotion", "set"].includes(el.localName)) {
        expect(el.getAttribute("repeatCount"), el.outerHTML).toBe("indefinite");
      }
    }
  });

  it("times its SVG animation elements with the key splines of holds and movements", () => {
    const allowed = ["0 0 1 1", ".45 0 .55 1"];
    if (key === "hydration") allowed.push(".4 0 .4 1");
    if (key === "stair-climb") allowed.push(".3 0 .7 1");
    for (const el of Array.from(svg.getElementsByTagName("*"))) {
      if (!["animate", "animateTransform"].includes(el.localName)) continue;
      expect(el.getAttribute("calcMode")).toBe("spline");
      const keyTimes = (el.getAttribute("keyTimes") ?? "").split(";").map(Number);
      const values = (el.getAttribute("values") ?? "").split(";");
      const splines = (el.getAttribute("keySplines") ?? "").split(";").map((s) => s.trim());
      expect(keyTimes[0]).toBe(0);
      expect(keyTimes[keyTimes.length - 1]).toBe(1);
      expect(values).toHaveLength(keyTimes.length);
      expect(splines).toHaveLength(keyTimes.length - 1);
      for (const spline of splines) expect(allowed).toContain(spline);
    }
  });

  it("fills each hold timer from empty to full, starting at twelve o'clock", () => {
    for (const circle of Array.from(svg.getElementsByTagName("circle"))) {
      const dash = circle.getAttribute("stroke-dasharray");
      if (dash === null) continue;
      const [cx, cy, r] = ["cx", "cy", "r"].map((name) => circle.getAttribute(name));
      const circumference = (2 * Math.PI * Number(r)).toFixed(2);
      expect(dash).toBe(circumference);
      expect(circle.getAttribute("transform")).toBe(`rotate(-90 ${cx} ${cy})`);
      const offset = circle.getElementsByTagName("animate")[0];
      expect(offset?.getAttribute("attributeName")).toBe("stroke-dashoffset");
      const values = (offset?.getAttribute("values") ?? "").split(";");
      expect(values[0]).toBe(circumference);
      expect(values).toContain("0");
    }
  });
});

describe("drawings side by side", () => {
  it("share no keyframe name and no id", () => {
    const keyframes = drawings.flatMap(({ svg }) => readSheet(styleText(svg)).keyframes);
    expect(new Set(keyframes).size).toBe(keyframes.length);
    const ids = drawings.flatMap(({ svg }) =>
      allElements(svg)
        .map((el) => el.getAttribute("id"))
        .filter((id) => id !== null),
    );
    expect(ids).toEqual(["hydration-glass"]);
  });
});

type FakeAnimation = { pause: () => void; play: () => void; currentTime: number | null };

function fakeAnimation(target?: Element): FakeAnimation & { effect: { target?: Element } } {
  return { pause: vi.fn(), play: vi.fn(), currentTime: 500, effect: { target } };
}

function holder(key: string): { element: HTMLDivElement; svg: SVGSVGElement } {
  const element = document.createElement("div");
  element.innerHTML = animations[key] ?? "";
  const svg = element.querySelector("svg");
  if (!svg) throw new Error("no drawing");
  return { element, svg };
}

// An SVG clock that stands where it was last set, or one that keeps reporting 0 the way WebKit
// does for a clock paused and set before its document finished loading.
function fakeClock(svg: SVGSVGElement, animationsOfSvg: FakeAnimation[], stuckAtZero = false) {
  let time = 0;
  const clock = {
    pauseAnimations: vi.fn(),
    unpauseAnimations: vi.fn(),
    setCurrentTime: vi.fn((t: number) => {
      if (!stuckAtZero) time = t;
    }),
    getCurrentTime: vi.fn(() => time),
    getAnimations: vi.fn(() => animationsOfSvg),
  };
  Object.assign(svg, clock);
  return clock;
}

describe("freezeAnimation and playAnimation", () => {
  it.each([
    ["hydration", 2],
    ["blink", 0],
    ["deep-breath", 0],
    ["custom-1712345678901", 0],
    ["constructor", 0],
  ])("freeze %s stops the SVG clock and every CSS animation at %ss", (key, t) => {
    const { element, svg } = holder("hydration");
    const css = [fakeAnimation(), fakeAnimation()];
    const clock = fakeClock(svg, css);
    freezeAnimation(element, key);
    expect(clock.pauseAnimations).toHaveBeenCalledOnce();
    expect(clock.setCurrentTime).toHaveBeenCalledWith(t);
    expect(clock.getAnimations).toHaveBeenCalledWith({ subtree: true });
    for (const animation of css) {
      expect(animation.pause).toHaveBeenCalledOnce();
      expect(animation.currentTime).toBe(t * 1000);
      expect(animation.play).not.toHaveBeenCalled();
    }
  });

  it("play resumes the SVG clock and every CSS animation where they stand", () => {
    const { element, svg } = holder("blink");
    const css = [fakeAnimation(), fakeAnimation()];
    const clock = fakeClock(svg, css);
    freezeAnimation(element, "hydration");
    playAnimation(element);
    expect(clock.unpauseAnimations).toHaveBeenCalledOnce();
    expect(clock.setCurrentTime).toHaveBeenCalledTimes(1);
    for (const animation of css) {
      expect(animation.play).toHaveBeenCalledOnce();
      expect(animation.currentTime).toBe(2000);
    }
  });

  it("puts back a clock that lost the frozen moment before playing on", () => {
    const { element, svg } = holder("hydration");
    const clock = fakeClock(svg, [], true);
    freezeAnimation(element, "hydration");
    playAnimation(element);
    expect(clock.setCurrentTime.mock.calls).toEqual([[2], [2]]);
    const [, reseek] = clock.setCurrentTime.mock.invocationCallOrder;
    expect(reseek).toBeGreaterThan(clock.unpauseAnimations.mock.invocationCallOrder[0] ?? Infinity);
    playAnimation(element);
    expect(clock.setCurrentTime).toHaveBeenCalledTimes(2);
  });

  it("play without a freeze only resumes", () => {
    const { element, svg } = holder("hydration");
    const clock = fakeClock(svg, [], true);
    playAnimation(element);
    expect(clock.unpauseAnimations).toHaveBeenCalledOnce();
    expect(clock.setCurrentTime).not.toHaveBeenCalled();
  });

  it("uses only the first drawing inside the element", () => {
    const element = document.createElement("div");
    element.innerHTML = `${animations.blink}${animations.squat}`;
    const [first, second] = Array.from(element.querySelectorAll("svg"));
    if (!first || !second) throw new Error("two drawings expected");
    const firstClock = fakeClock(first, []);
    const secondClock = fakeClock(second, []);
    freezeAnimation(element, "blink");
    playAnimation(element);
    expect(firstClock.pauseAnimations).toHaveBeenCalledOnce();
    expect(firstClock.unpauseAnimations).toHaveBeenCalledOnce();
    expect(secondClock.pauseAnimations).not.toHaveBeenCalled();
    expect(secondClock.unpauseAnimations).not.toHaveBeenCalled();
  });

  it("asks the holding element when the drawing cannot list its animations, keeping its own", () => {
    const { element, svg } = holder("blink");
    const eye = svg.querySelector(".eye");
    if (!eye) throw new Error("no eye");
    const inside = fakeAnimation(eye);
    const outside = fakeAnimation(element);
    Object.assign(element, { getAnimations: vi.fn(() => [inside, outside]) });
    freezeAnimation(element, "blink");
    playAnimation(element);
    expect(inside.pause).toHaveBeenCalledOnce();
    expect(inside.currentTime).toBe(0);
    expect(inside.play).toHaveBeenCalledOnce();
    expect(outside.pause).not.toHaveBeenCalled();
    expect(outside.play).not.toHaveBeenCalled();
    expect(outside.currentTime).toBe(500);
  });

  it("does nothing for an element without a drawing", () => {
    const element = document.createElement("div");
    element.innerHTML = "<span>A</span>";
    const getAnimations = vi.fn(() => []);
    Object.assign(element, { getAnimations });
    expect(() => freezeAnimation(element, "hydration")).not.toThrow();
    expect(() => playAnimation(element)).not.toThrow();
    expect(getAnimations).not.toHaveBeenCalled();
    expect(element.innerHTML).toBe("<span>A</span>");
  });

  it.each(builtInKeys)("does not throw for %s where the DOM has no animation interfaces", (key) => {
    const { element } = holder(key);
    expect(() => freezeAnimation(element, key)).not.toThrow();
    expect(() => playAnimation(element)).not.toThrow();
  });
});
