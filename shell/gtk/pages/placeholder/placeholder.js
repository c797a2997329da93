// Stand-in for the notification card when the real pages were not built.
const query = new URLSearchParams(location.search);
document.getElementById("title").textContent = query.get("title") ?? "";
document.getElementById("subtitle").textContent = query.get("subtitle") ?? "";
window.addEventListener("keydown", (event) => {
  if (event.key === "Escape") event.preventDefault();
});
for (const action of ["skip", "done"]) {
  document.querySelector(`[data-slot=${action}]`).addEventListener("click", () => {
    window.__calmora.call("Calmora.Dismiss", action).catch(() => {});
  });
}
