// The shell's page runtime (shell/gtk/pages/runtime.js), run as the shell runs it: at document
// start, in a window of its own (an iframe, so that every test gets a fresh global), with stand-ins
// for the two WebKit message handlers, for the page's address and for what jsdom lacks or what
// WebKit holds back in a hidden view (layout, resize observations, animation frames, timers).
import { act } from "@testing-library/react";
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import source from "../../shell/gtk/pages/runtime.js?raw";
import type { PageBridge } from "./bridge";
import type { CallMessage, PageReport } from "./webkit";

type PageWindow = Window & typeof globalThis;

/** Timers that run only when the test moves the clock on. */
function fakeClock() {
  let now = 0;
  let lastId = 0;
  const timers = new Map<number, { at: number; run: () => void }>();
  return {
    setTimeout(run: () => void, ms = 0) {
      timers.set(++lastId, { at: now + ms, run });
      return lastId;
    },
    clearTimeout(id?: number) {
      if (id !== undefined) timers.delete(id);
    },
    advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const [next] = [...timers].filter(([, t]) => t.at <= end).sort(([, a], [, b]) => a.at - b.at);
        if (!next) break;
        timers.delete(next[0]);
        now = next[1].at;
        next[1].run();
      }
      now = end;
    },
  };
}

// Block layout without an engine: an element is as tall as the test made it (restyled, which is no
// DOM mutation) or as its data-h attribute says, else as its children stacked; it starts where its
// previous siblings end.
const restyled = new WeakMap<Element, number>();

function heightOf(element: Element): number {
  const set = restyled.get(element);
  if (set !== undefined) return set;
  const own = element.getAttribute("data-h");
  if (own !== null) return Number(own);
  return [...element.children].reduce((sum, child) => sum + heightOf(child), 0);
}

function topOf(element: Element): number {
  let top = element.parentElement ? topOf(element.parentElement) : 0;
  for (let s = element.previousElementSibling; s; s = s.previousElementSibling) top += heightOf(s);
  return top;
}

const appLocation = { protocol: "calmora:", host: "app" };

let frames: HTMLIFrameElement[] = [];

/** Settles everything queued so far in the page: microtasks and mutation observers. */
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

interface PageOptions {
  location?: { protocol: string; host: string };
  handlers?: "both" | "calls only" | "reports only" | "none";
  reply?: (message: CallMessage) => Promise<unknown>;
  refuseReports?: boolean;
  /** The document is visible from its start (its window was shown before it loaded). */
  visible?: boolean;
}

/** A document at its start, with the runtime injected; the test drives its loading. */
async function openPage(options: PageOptions = {}) {
  const iframe = document.createElement("iframe");
  const loaded = new Promise((resolve) => iframe.addEventListener("load", resolve, { once: true }));
  document.body.append(iframe);
  frames.push(iframe);
  await loaded; // the blank document's own load, before the runtime listens for one
  const win = iframe.contentWindow as PageWindow;
  const doc = win.document;
  doc.body.replaceChildren();
  // Pages load in windows not shown yet, unless the test says otherwise.
  Object.defineProperty(doc, "visibilityState", {
    value: options.visible ? "visible" : "hidden",
    configurable: true,
  });

  const calls = vi.fn(options.reply ?? ((_message: CallMessage) => Promise.resolve("null")));
  const reports = vi.fn((_message: PageReport) =>
    options.refuseReports ? Promise.reject(new Error("refused")) : Promise.resolve(undefined),
  );
  const handlers = options.handlers ?? "both";
  if (handlers !== "none") {
    win.webkit = {
      messageHandlers: {
        ...(handlers !== "reports only" && { calmora: { postMessage: calls } }),
        ...(handlers !== "calls only" && { calmoraReport: { postMessage: reports } }),
      },
    };
  }

  const clock = fakeClock();
  let animationFrames: FrameRequestCallback[] = [];
  const resizeCallbacks: (() => void)[] = [];
  const errors = vi.fn();
  Object.assign(win, {
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    requestAnimationFrame: (callback: FrameRequestCallback) => animationFrames.push(callback),
    ResizeObserver: class {
      constructor(callback: () => void) {
        resizeCallbacks.push(callback);
      }
      observe() {}
      disconnect() {}
    },
  });
  win.console.error = errors;
  win.Element.prototype.getBoundingClientRect = function (this: Element) {
    const top = topOf(this);
    const height = heightOf(this);
    const bottom = top + height;
    return { x: 0, y: top, left: 0, top, width: 300, right: 300, height, bottom } as DOMRect;
  };

  new win.Function("location", source)(options.location ?? appLocation);

  return {
    win,
    doc,
    calls,
    reports,
    errors,
    clock,
    get bridge(): PageBridge {
      return win.__calmora!;
    },
    emit: (name: string, payload: string) => win.__calmoraEmit!(name, payload),
    /** Page content: a #root holding blocks of the given heights. */
    root(...heights: number[]) {
      const root = doc.createElement("div");
      root.id = "root";
      for (const h of heights) root.append(block(h));
      doc.body.append(root);
      return root;
    },
    block,
    /** A new height without a DOM mutation, as a style sheet that arrives late gives. */
    restyle: (element: Element, height: number) => restyled.set(element, height),
    contentLoaded: () => doc.dispatchEvent(new win.Event("DOMContentLoaded")),
    load: () => win.dispatchEvent(new win.Event("load")),
    /** What WebKit does once the window is visible: resize observations, then a frame. */
    shown() {
      for (const callback of resizeCallbacks) callback();
      const due = animationFrames;
      animationFrames = [];
      for (const callback of due) callback(0);
    },
    sent: () => reports.mock.calls.map(([message]) => message),
    /** The page's document turns visible or hidden, as its window is shown or hidden. */
    visibility(state: "visible" | "hidden") {
      Object.defineProperty(doc, "visibilityState", { value: state, configurable: true });
      doc.dispatchEvent(new win.Event("visibilitychange"));
    },
    /** Runs the animation frames requested so far (one frame drawn). */
    frame() {
      const due = animationFrames;
      animationFrames = [];
      for (const callback of due) callback(0);
    },
  };

  function block(height: number) {
    const element = doc.createElement("div");
    element.setAttribute("data-h", String(height));
    return element;
  }
}

afterEach(async () => {
  // Emptied while the runtime can still see its document: a closing window empties its body too.
  for (const iframe of frames) iframe.contentDocument?.body.replaceChildren();
  await settle();
  for (const iframe of frames) iframe.remove();
  frames = [];
});

describe("call", () => {
  it.each([
    ["an object", '{"a":[1,2],"b":"二"}', { a: [1, 2], b: "二" }],
    ["a string", '"text"', "text"],
    ["null", "null", null],
    ["no text at all", undefined, null],
  ])("posts the method and its arguments as JSON and resolves with %s decoded", async (_what, reply, value) => {
    const page = await openPage({ reply: () => Promise.resolve(reply) });
    const result = page.bridge.call("Calmora.Dismiss", "done", { n: 1 }, null);
    await expect(result).resolves.toEqual(value);
    expect(page.calls).toHaveBeenCalledTimes(1);
    expect(page.calls).toHaveBeenCalledWith({
      method: "Calmora.Dismiss",
      args: '["done",{"n":1},null]',
    });
  });

  it.each([
    ["a refusal as text", () => Promise.reject("Calmora.NoSuchMethod: no such method"), "no such method"],
    ["a refusal as an error", () => Promise.reject(new Error("out of range")), "out of range"],
    ["a reply that is not JSON", () => Promise.resolve("{"), "undecodable reply"],
  ])("rejects with the message and the method name on %s", async (_what, reply, message) => {
    const page = await openPage({ reply });
    const error = await page.bridge.call("Calmora.SetIntervalMinutes", 0).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(page.win.Error);
    expect(error).toMatchObject({ method: "Calmora.SetIntervalMinutes" });
    expect((error as Error).message).toContain(message);
  });

  it.each([
    ["a BigInt", 1n],
    ["a cycle", (() => {
      const cycle: { self?: unknown } = {};
      cycle.self = cycle;
      return cycle;
    })()],
  ])("rejects arguments that have no JSON form (%s) without posting", async (_what, argument) => {
    const page = await openPage();
    const error = await page.bridge
      .call("Calmora.AddCustomItem", argument)
      .catch((e: unknown) => e);
    expect(error).toMatchObject({ method: "Calmora.AddCustomItem" });
    expect((error as Error).message).not.toBe("");
    expect(page.calls).not.toHaveBeenCalled();
  });
});

describe("events", () => {
  it("delivers decoded payloads after the emit returns, to every listener in order", async () => {
    const page = await openPage();
    const log: unknown[] = [];
    page.bridge.on("state:changed", (payload) => log.push(["first", payload]));
    page.bridge.on("state:changed", (payload) => log.push(["second", payload]));
    page.bridge.on("other", (payload) => log.push(["other", payload]));

    page.emit("state:changed", '{"n":1}');
    page.emit("state:changed", '{"n":2}');
    expect(log).toEqual([]);
    await settle();
    expect(log).toEqual([
      ["first", { n: 1 }],
      ["second", { n: 1 }],
      ["first", { n: 2 }],
      ["second", { n: 2 }],
    ]);
  });

  it("delivers nothing for an undecodable payload and goes on with the next", async () => {
    const page = await openPage();
    const listener = vi.fn();
    page.bridge.on("state:changed", listener);
    page.emit("state:changed", "{not json");
    page.emit("state:changed", "");
    await settle();
    expect(listener).not.toHaveBeenCalled();
    expect(page.errors).toHaveBeenCalledTimes(2);
    page.emit("state:changed", "3");
    await settle();
    expect(listener.mock.calls).toEqual([[3]]);
  });

  it("goes on with the other listeners when one throws", async () => {
    const page = await openPage();
    const failure = new Error("listener failed");
    const after = vi.fn();
    page.bridge.on("tick", () => {
      throw failure;
    });
    page.bridge.on("tick", after);
    page.emit("tick", "1");
    page.emit("tick", "2");
    await settle();
    expect(after.mock.calls).toEqual([[1], [2]]);
    expect(page.errors.mock.calls).toEqual([[failure], [failure]]);
  });

  it("ends exactly its own subscription with on's removal function", async () => {
    const page = await openPage();
    const listener = vi.fn();
    const offFirst = page.bridge.on("tick", listener);
    page.bridge.on("tick", listener);
    offFirst();
    offFirst(); // a second call must not end the other subscription of the same function
    page.emit("tick", "1");
    await settle();
    expect(listener.mock.calls).toEqual([[1]]);
  });

  it("skips a listener removed between the emit and the delivery", async () => {
    const page = await openPage();
    const listener = vi.fn();
    const off = page.bridge.on("tick", listener);
    page.emit("tick", "1");
    off();
    await settle();
    expect(listener).not.toHaveBeenCalled();
  });

  it("gives a listener added after an emit only the later events", async () => {
    const page = await openPage();
    const early = vi.fn();
    const late = vi.fn();
    page.bridge.on("tick", early);
    page.emit("tick", "1");
    page.bridge.on("tick", late);
    page.emit("tick", "2");
    await settle();
    expect(early.mock.calls).toEqual([[1], [2]]);
    expect(late.mock.calls).toEqual([[2]]);
  });

  it.each([
    ["one at a time", false],
    ["twice in a row", true],
  ])("runs a once listener only for the first payload when emitted %s", async (_what, inARow) => {
    const page = await openPage();
    const listener = vi.fn();
    const other = vi.fn();
    page.bridge.once("tick", listener);
    page.bridge.on("tick", other);
    page.emit("tick", "1");
    if (!inARow) await settle();
    page.emit("tick", "2");
    page.emit("tick", "3");
    await settle();
    expect(listener.mock.calls).toEqual([[1]]);
    expect(other.mock.calls).toEqual([[1], [2], [3]]);
  });

  it("never runs a once listener whose subscription was ended first", async () => {
    const page = await openPage();
    const listener = vi.fn();
    page.bridge.once("tick", listener)();
    page.emit("tick", "1");
    await settle();
    expect(listener).not.toHaveBeenCalled();
  });

  it("ignores an emit nobody listens to and a listener that is not a function", async () => {
    const page = await openPage();
    expect(() => page.emit("nobody", "{")).not.toThrow();
    const off = page.bridge.on("tick", "not a function" as unknown as () => void);
    expect(off).toBeTypeOf("function");
    expect(() => off()).not.toThrow();
    page.emit("tick", "1");
    await settle();
    expect(page.errors).not.toHaveBeenCalled();
  });
});

describe("the bridge as page scripts see it", () => {
  it("cannot be replaced, redefined, deleted or changed", async () => {
    const page = await openPage();
    const { win } = page;
    const api = win.__calmora;
    const emit = win.__calmoraEmit;
    const stranger = {
      call: () => Promise.resolve("stolen"),
      on: () => () => {},
      once: () => () => {},
      platform: "x",
    };
    for (const name of ["__calmora", "__calmoraEmit"] as const) {
      expect(Reflect.set(win, name, stranger)).toBe(false);
      expect(Reflect.defineProperty(win, name, { value: stranger })).toBe(false);
      expect(Reflect.deleteProperty(win, name)).toBe(false);
      expect(Object.keys(win)).not.toContain(name);
    }
    expect(win.__calmora).toBe(api);
    expect(win.__calmoraEmit).toBe(emit);
    expect(Object.isFrozen(api)).toBe(true);
    expect(Reflect.set(api!, "call", stranger.call)).toBe(false);
    expect(page.bridge.platform).toBe("linux");
  });

  it("keeps using the channels and the JSON functions it found at document start", async () => {
    const page = await openPage({ reply: () => Promise.resolve('{"ok":true}') });
    const { win } = page;
    const impostor = vi.fn(() => Promise.resolve('"impostor"'));
    win.webkit!.messageHandlers.calmora!.postMessage = impostor;
    win.JSON.parse = () => "forged";
    win.JSON.stringify = () => "forged";

    await expect(page.bridge.call("Calmora.State")).resolves.toEqual({ ok: true });
    expect(page.calls).toHaveBeenCalledWith({ method: "Calmora.State", args: "[]" });
    expect(impostor).not.toHaveBeenCalled();
    const listener = vi.fn();
    page.bridge.on("tick", listener);
    page.emit("tick", "[7]");
    await settle();
    expect(listener.mock.calls).toEqual([[[7]]]);
  });

  it.each<[string, PageOptions]>([
    ["another scheme", { location: { protocol: "https:", host: "app" } }],
    ["another host", { location: { protocol: "calmora:", host: "app.example" } }],
    ["a host with a port", { location: { protocol: "calmora:", host: "app:8080" } }],
    ["a file", { location: { protocol: "file:", host: "" } }],
    ["no WebKit handlers", { handlers: "none" }],
    ["no report channel", { handlers: "calls only" }],
    ["no call channel", { handlers: "reports only" }],
  ])("defines nothing and reports nothing on %s", async (_what, options) => {
    const page = await openPage(options);
    expect("__calmora" in page.win).toBe(false);
    expect("__calmoraEmit" in page.win).toBe(false);
    page.root(120);
    page.contentLoaded();
    page.load();
    page.clock.advance(5000);
    page.win.dispatchEvent(new page.win.KeyboardEvent("keydown", { key: "Escape" }));
    page.clock.advance(0);
    page.shown();
    await settle();
    expect(page.reports).not.toHaveBeenCalled();
  });
});

describe("the ready report", () => {
  it("goes out at DOMContentLoaded when the content already has a height", async () => {
    const page = await openPage();
    page.root(150, 62);
    expect(page.sent()).toEqual([]);
    page.contentLoaded();
    expect(page.sent()).toEqual([{ kind: "ready", height: 212 }]);
    page.load();
    page.clock.advance(5000);
    await settle();
    expect(page.sent()).toEqual([{ kind: "ready", height: 212 }]);
  });

  it("waits for the first mutation that gives the content a height, not for frames", async () => {
    const page = await openPage();
    const root = page.root();
    page.contentLoaded();
    page.shown(); // frames and resize observations before the content change nothing
    root.append(page.block(0)); // an empty element: still no height
    await settle();
    expect(page.sent()).toEqual([]);

    // A render commits all its nodes in one go; the report comes after the last of them.
    root.append(page.block(40));
    root.append(page.block(120));
    root.append(page.block(58));
    await settle();
    expect(page.sent()).toEqual([{ kind: "ready", height: 218 }]);

    root.append(page.block(30));
    await settle();
    expect(page.sent()).toEqual([{ kind: "ready", height: 218 }]);
  });

  it("carries the height of a whole first React render", async () => {
    const page = await openPage();
    const root = page.root();
    page.contentLoaded();
    const h = (height: number) => createElement("div", { "data-h": height });
    await act(async () => {
      createRoot(root).render(createElement("section", null, h(144), h(27), h(24), h(56)));
    });
    await settle();
    expect(page.sent()).toEqual([{ kind: "ready", height: 251 }]);
  });

  it("goes out a second after the load event when the content never gets a height", async () => {
    const page = await openPage();
    const root = page.root();
    page.contentLoaded();
    page.load();
    page.clock.advance(999);
    expect(page.sent()).toEqual([]);
    page.clock.advance(1);
    expect(page.sent()).toEqual([{ kind: "ready", height: 0 }]);

    // Content that comes later is a height report, not a second ready.
    root.append(page.block(90));
    await settle();
    page.shown();
    expect(page.sent()).toEqual([
      { kind: "ready", height: 0 },
      { kind: "height", value: 90 },
    ]);
  });

  it("is not sent again by the load fallback once the content has come", async () => {
    const page = await openPage();
    const root = page.root();
    page.contentLoaded();
    page.load();
    page.clock.advance(500);
    root.append(page.block(75));
    await settle();
    page.clock.advance(5000);
    expect(page.sent()).toEqual([{ kind: "ready", height: 75 }]);
  });

  it("goes out at the first frame that finds a height no mutation brought", async () => {
    const page = await openPage();
    const root = page.root(0);
    page.contentLoaded();
    page.restyle(root.firstElementChild!, 64);
    await settle();
    expect(page.sent()).toEqual([]);
    page.shown();
    expect(page.sent()).toEqual([{ kind: "ready", height: 64 }]);
    page.load();
    page.clock.advance(5000);
    page.shown();
    expect(page.sent()).toEqual([{ kind: "ready", height: 64 }]);
  });

  it("is followed by height reports only when the height changes", async () => {
    const page = await openPage();
    const root = page.root(150);
    page.contentLoaded();
    page.shown();
    expect(page.sent()).toEqual([{ kind: "ready", height: 150 }]);

    root.firstElementChild!.setAttribute("data-h", "260");
    page.shown();
    page.shown();
    root.firstElementChild!.setAttribute("data-h", "0");
    page.shown();
    expect(page.sent()).toEqual([
      { kind: "ready", height: 150 },
      { kind: "height", value: 260 },
    ]);
  });

  it("counts as sent when the shell refuses it", async () => {
    const page = await openPage({ refuseReports: true });
    page.root(40);
    page.contentLoaded();
    page.load();
    page.clock.advance(5000);
    await settle();
    expect(page.sent()).toEqual([{ kind: "ready", height: 40 }]);
  });
});

describe("the painted report", () => {
  it("follows the first frame drawn after the document became visible, each time", async () => {
    const page = await openPage();
    const painted = () => page.sent().filter((m) => m.kind === "painted").length;
    page.root(100);
    page.contentLoaded();
    page.visibility("visible");
    expect(painted()).toBe(0);
    page.frame(); // the frame being drawn now
    expect(painted()).toBe(0);
    page.frame(); // the next one: the first has been painted
    expect(painted()).toBe(1);
    page.visibility("hidden");
    page.frame();
    page.frame();
    expect(painted()).toBe(1);
    page.visibility("visible");
    page.frame();
    page.frame();
    expect(painted()).toBe(2);
  });

  // A window shown while its page still loads: the document is visible from its start, or turns
  // visible before its content is rendered. Frames drawn before the ready report could show the
  // page empty; the report follows the first frame drawn after it.
  it.each([
    ["visible from its start", true],
    ["turned visible before it was ready", false],
  ])("waits for the content of a document %s", async (_what, visibleFromStart) => {
    const page = await openPage({ visible: visibleFromStart });
    const painted = () => page.sent().filter((m) => m.kind === "painted").length;
    const root = page.root();
    page.contentLoaded();
    if (!visibleFromStart) page.visibility("visible");
    page.frame();
    page.frame();
    page.frame();
    expect(painted()).toBe(0);
    root.append(page.block(80));
    await settle();
    expect(page.sent()).toEqual([{ kind: "ready", height: 80 }]);
    page.frame();
    expect(painted()).toBe(0);
    page.frame();
    expect(painted()).toBe(1);
    page.frame();
    page.frame();
    expect(painted()).toBe(1);
  });
});

describe("the Escape report", () => {
  it.each([
    ["an Escape the page leaves alone", { key: "Escape" }, false, true],
    ["an Escape the page prevents", { key: "Escape" }, true, false],
    ["an Escape while composing text", { key: "Escape", isComposing: true }, false, false],
    ["another key", { key: "Enter" }, false, false],
  ])("%s", async (_what, init, prevent, reported) => {
    const page = await openPage();
    // A page listener runs after the runtime's, as the page's scripts run after it.
    page.win.addEventListener("keydown", (event) => {
      if (prevent) event.preventDefault();
    });
    page.win.dispatchEvent(new page.win.KeyboardEvent("keydown", { ...init, cancelable: true }));
    expect(page.sent()).toEqual([]);
    page.clock.advance(0);
    expect(page.sent()).toEqual(reported ? [{ kind: "escape" }] : []);
  });
});
