// @ts-check
// The page side of the shell's script bridge. Injected at document start into
// the top frame of the app's own pages (calmora://app/...), before any page
// script runs. Defines window.__calmora and the event entry point that the
// shell calls; reports the document's readiness, its content height and an
// unhandled Escape key through a second message channel. Type checked against
// the pages' types (frontend/tsconfig.runtime.json).
//
// Ready: the shell shows a window, and hands the page the events it held for
// it, on the page's "ready" report, which carries the content height so that
// the window opens at its final size. The report goes out exactly once per
// document, once the content has been rendered: at DOMContentLoaded when the
// content already has a height, otherwise at the first DOM mutation in the body
// after which it has one. A mutation observer runs as a microtask after the
// mutations, so a framework's first render (React's commit is synchronous) is
// complete by then. The window is not mapped yet at that point, and WebKit
// holds back animation frames and resize observations in a view that is not
// visible, so the ready logic waits on neither: it measures with
// getBoundingClientRect, which lays the page out on demand. A page whose
// content never gets a height still reports ready, with what it measures then,
// a second after its load event, so that it is shown and gets its events.
// Should WebKit grant the hidden view a frame before then, a height found in
// that frame makes the page ready as well.
//
// Height: after the ready report, every change of the content height is
// reported at the next animation frame; none is reported before it.
//
// Painted: reported after the first frame drawn once the document has become
// visible, each time it does, or once it is ready if it was visible before.
//
// Escape: reported when the page did not prevent the key's default action.
(() => {
  "use strict";
  /** @typedef {import("../../../frontend/shared/bridge").PageBridge} PageBridge */
  /** @typedef {import("../../../frontend/shared/webkit").PageReport} PageReport */
  /** @typedef {{ listener: (payload: unknown) => void, removed: boolean }} ListenerRecord */

  if (location.protocol !== "calmora:" || location.host !== "app") return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const callChannel = handlers && handlers.calmora;
  const reportChannel = handlers && handlers.calmoraReport;
  if (!callChannel || !reportChannel || window.__calmora) return;

  // Captured now so that page scripts cannot change what the bridge uses.
  const post = callChannel.postMessage.bind(callChannel);
  const postReport = reportChannel.postMessage.bind(reportChannel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const defer = queueMicrotask.bind(window);

  // How long after the load event a page whose content has no height yet is
  // reported ready anyway.
  const READY_FALLBACK_MS = 1000;

  /** @param {PageReport} message */
  function report(message) {
    // Reports need no answer; a refused one changes nothing for the page.
    postReport(message).catch(() => {});
  }

  /** @param {unknown} error */
  function describe(error) {
    if (typeof error === "string") return error;
    const message = error && typeof error === "object" && "message" in error ? error.message : "";
    return String(message || error);
  }

  /**
   * @param {string} message
   * @param {string} method
   */
  function bridgeError(message, method) {
    return Object.assign(new Error(message), { method });
  }

  /** @type {PageBridge["call"]} */
  function call(method, ...args) {
    const name = String(method);
    let argsJson;
    try {
      argsJson = stringify(args);
    } catch (e) {
      return Promise.reject(bridgeError(describe(e), name));
    }
    return post({ method: name, args: argsJson }).then(
      (reply) => {
        if (typeof reply !== "string") return null;
        try {
          return parse(reply);
        } catch (e) {
          throw bridgeError(`undecodable reply: ${describe(e)}`, name);
        }
      },
      (e) => {
        throw bridgeError(describe(e), name);
      },
    );
  }

  // name -> array of listener records; arrays are copied on change so that an
  // emit keeps the list it started with. A removed record is marked as well,
  // so that a delivery already queued skips it.
  /** @type {Map<string, ListenerRecord[]>} */
  const listeners = new Map();

  /** @type {PageBridge["on"]} */
  function on(name, listener) {
    const key = String(name);
    if (typeof listener !== "function") return () => {};
    /** @type {ListenerRecord} */
    const record = { listener, removed: false };
    listeners.set(key, [...(listeners.get(key) || []), record]);
    return () => {
      if (record.removed) return;
      record.removed = true;
      const rest = (listeners.get(key) || []).filter((r) => r !== record);
      if (rest.length) listeners.set(key, rest);
      else listeners.delete(key);
    };
  }

  /** @type {PageBridge["once"]} */
  function once(name, listener) {
    if (typeof listener !== "function") return () => {};
    const off = on(name, (payload) => {
      off();
      listener(payload);
    });
    return off;
  }

  /**
   * Called by the shell with the event name and its JSON text.
   * @param {string} name
   * @param {string} payload
   */
  function emit(name, payload) {
    const records = listeners.get(String(name));
    if (!records) return;
    /** @type {unknown} */
    let value;
    try {
      value = parse(payload);
    } catch (e) {
      console.error("Calmora: undecodable event payload for", name, e);
      return;
    }
    defer(() => {
      for (const record of records) {
        if (record.removed) continue;
        try {
          record.listener(value);
        } catch (e) {
          console.error(e);
        }
      }
    });
  }

  /** @type {PageBridge} */
  const api = Object.freeze({ call, on, once, platform: "linux" });
  Object.defineProperty(window, "__calmora", { value: api, enumerable: false });
  Object.defineProperty(window, "__calmoraEmit", { value: emit, enumerable: false });

  // Content height for windows that fit their content. The content is the
  // element marked data-calmora-fit when there is one, else the extent of the
  // body's children; never html or body themselves, which may be as tall as the
  // window and would then never let it shrink.
  function contentHeight() {
    const marked = document.querySelector("[data-calmora-fit]");
    const boxes = marked ? [marked] : document.body ? [...document.body.children] : [];
    let bottom = 0;
    for (const box of boxes) {
      const rect = box.getBoundingClientRect();
      if (rect.width === 0 && rect.height === 0) continue;
      const margin = parseFloat(getComputedStyle(box).marginBottom) || 0;
      bottom = Math.max(bottom, rect.bottom + window.scrollY + margin);
    }
    return Math.ceil(bottom);
  }

  let readySent = false;
  let lastHeight = -1;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let readyFallback;

  // Waits for the first render: measures after each batch of mutations until
  // the content has a height.
  const readyWatch = new MutationObserver(() => {
    const height = contentHeight();
    if (height > 0) reportReady(height);
  });

  /** @param {number} height */
  function reportReady(height) {
    if (readySent) return;
    readySent = true;
    readyWatch.disconnect();
    clearTimeout(readyFallback);
    if (height > 0) lastHeight = height;
    report({ kind: "ready", height });
    if (document.visibilityState === "visible") reportPaintedSoon();
  }

  function reportPaintedSoon() {
    requestAnimationFrame(() => requestAnimationFrame(() => report({ kind: "painted" })));
  }

  let frameRequested = false;
  function measureSoon() {
    if (frameRequested) return;
    frameRequested = true;
    requestAnimationFrame(() => {
      frameRequested = false;
      const height = contentHeight();
      // Content that got its height without a DOM mutation (a late style
      // sheet, say) is ready at the first frame WebKit grants the view.
      if (!readySent) {
        if (height > 0) reportReady(height);
        return;
      }
      if (height > 0 && height !== lastHeight) {
        lastHeight = height;
        report({ kind: "height", value: height });
      }
    });
  }

  const resizes = new ResizeObserver(measureSoon);
  function observeContent() {
    resizes.disconnect();
    if (!document.body) return;
    resizes.observe(document.body);
    for (const child of document.body.children) resizes.observe(child);
    measureSoon();
  }

  document.addEventListener(
    "DOMContentLoaded",
    () => {
      const body = document.body;
      observeContent();
      if (body) new MutationObserver(observeContent).observe(body, { childList: true });
      const height = contentHeight();
      if (height > 0) {
        reportReady(height);
      } else if (body) {
        readyWatch.observe(body, {
          childList: true,
          subtree: true,
          attributes: true,
          characterData: true,
        });
      }
    },
    { once: true },
  );

  window.addEventListener(
    "load",
    () => {
      if (readySent) return;
      readyFallback = setTimeout(() => reportReady(contentHeight()), READY_FALLBACK_MS);
    },
    { once: true },
  );

  // Painted: each time the document becomes visible (its window has just been
  // shown), the report goes out once a frame has been drawn: the second
  // animation frame after the change runs after the first one was painted.
  // The shell keeps a window covered until then, so that it never shows an
  // empty or stale page. A document whose window was shown before it was
  // ready (a panel opened while its page still loads) is visible from its
  // start, so no change comes: it reports once the frames after its ready
  // report have been drawn, and not before, when they could show it empty.
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible" && readySent) reportPaintedSoon();
  });

  // Escape closes a panel unless the page handled the key. Page listeners run
  // after this one, so the check waits until the event has been dispatched.
  window.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || event.isComposing) return;
    setTimeout(() => {
      if (!event.defaultPrevented) report({ kind: "escape" });
    }, 0);
  });
})();
