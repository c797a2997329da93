// Test page: a block whose height the harness changes, for the window's
// fit-to-content sizing; records the events it receives.
window.received = [];
window.__calmora.on("test:event", (payload) => window.received.push(payload));
window.setContentHeight = (px) => {
  document.getElementById("content").style.height = `${px}px`;
};
