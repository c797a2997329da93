// The page side of the shell's script bridge. Injected at document start into
// the top frame of the app's own pages (calmora://app/...), before any page
// script runs. Defines window.__calmora and the event entry point that the
// shell calls; reports the document's readiness, its content height and an
// unhandled Escape key through a second message channel.
(() => {
  "use strict";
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

  function report(message) {
    // Reports need no answer; a refused one changes nothing for the page.
    postReport(message).catch(() => {});
  }

  function bridgeError(message, method) {
    const error = new Error(message);
    error.method = method;
    return error;
  }

  function call(method, ...args) {
    const name = String(method);
    let argsJson;
    try {
      argsJson = stringify(args);
    } catch (e) {
      return Promise.reject(bridgeError(String((e && e.message) || e), name));
    }
    return post({ method: name, args: argsJson }).then(
      (reply) => (typeof reply === "string" ? parse(reply) : null),
      (e) => {
        throw bridgeError(typeof e === "string" ? e : String((e && e.message) || e), name);
      },
    );
  }

  // name -> array of listener records; arrays are copied on change so that an
  // emit in progress keeps the list it started with.
  const listeners = new Map();

  function on(name, listener) {
    const key = String(name);
    if (typeof listener !== "function") return () => {};
    const record = { listener };
    listeners.set(key, [...(listeners.get(key) || []), record]);
    let removed = false;
    return () => {
      if (removed) return;
      removed = true;
      const rest = (listeners.get(key) || []).filter((r) => r !== record);
      if (rest.length) listeners.set(key, rest);
      else listeners.delete(key);
    };
  }

  function once(name, listener) {
    if (typeof listener !== "function") return () => {};
    const off = on(name, (payload) => {
      off();
      listener(payload);
    });
    return off;
  }

  // Called by the shell with the event name and its JSON text.
  function emit(name, payload) {
    const records = listeners.get(String(name));
    if (!records) return;
    let value;
    try {
      value = parse(payload);
    } catch (e) {
      console.error("Calmora: undecodable event payload for", name, e);
      return;
    }
    defer(() => {
      for (const record of records) {
        try {
          record.listener(value);
        } catch (e) {
          console.error(e);
        }
      }
    });
  }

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

  let lastHeight = -1;
  let frameRequested = false;
  function measureSoon() {
    if (frameRequested) return;
    frameRequested = true;
    requestAnimationFrame(() => {
      frameRequested = false;
      const height = contentHeight();
      if (height > 0 && height !== lastHeight) {
        lastHeight = height;
        report({ kind: "height", value: height });
      }
    });
  }

  const observer = new ResizeObserver(measureSoon);
  function observeContent() {
    observer.disconnect();
    if (!document.body) return;
    observer.observe(document.body);
    for (const child of document.body.children) observer.observe(child);
    measureSoon();
  }

  document.addEventListener("DOMContentLoaded", () => {
    observeContent();
    new MutationObserver(observeContent).observe(document.body, { childList: true });
    // Measured at once as well: a hidden window draws no frames, and this
    // lets it open at the right height when the content is already there.
    const height = contentHeight();
    if (height > 0) lastHeight = height;
    report({ kind: "ready", height });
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
