import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Calmora, events } from "../shared/bridge";
import { focusFirst, forgetKeyboardUse, keepTabInside } from "../shared/focus";
import { forgetDeletion } from "./home/deletion";
import { HomeView } from "./home/HomeView";
import { Panel } from "./Panel";
import { applyState } from "./store";
import type { State } from "../shared/types";
import { NewReminderForm } from "./views/NewReminderForm";
import { SettingsView } from "./views/SettingsView";
import { StatsView } from "./views/StatsView";

export type View = "main" | "stats" | "settings" | "add";

/**
 * The popup page: takes the state from the native side and shows one view at a time. Any view
 * falls back to the home view when the panel is hidden, so the panel always reopens there;
 * Escape does the same from any other view. On the home view the page leaves Escape to the shell,
 * which hides the panel.
 *
 * The shell hides the panel when its window loses the focus to another window; the page sees that
 * as its document turning hidden. The window's own blur is no such sign: the focus also leaves the
 * web view for the window around it (Tab past the last control did), and the panel stays open.
 *
 * Focus: the panel opens with the focus on the first control of its view and forgets it (and any
 * ring) as it hides; Tab goes round inside the panel; a view that opens takes the focus to its
 * first control (the form to its title), and the home view gives it back to the button that
 * opened the view that closed.
 */
export function App() {
  const [view, setView] = useState<View>("main");
  const home = () => setView("main");
  const panel = useRef<HTMLElement>(null);

  useEffect(() => {
    // Subscribe before fetching, so that no broadcast sent while the first reply travels is
    // lost; whichever of the two comes last is what the page shows.
    // While the panel is hidden the page only keeps the newest broadcast and takes it as the
    // panel shows (before its first frame): a hidden page that took every state the day brings
    // kept memory with each one, and nobody sees it.
    let held: State | null = null;
    const take = (state: State) => {
      if (document.visibilityState === "hidden") held = state;
      else applyState(state);
    };
    const onShow = () => {
      if (document.visibilityState === "hidden" || held === null) return;
      const state = held;
      held = null;
      applyState(state);
    };
    document.addEventListener("visibilitychange", onShow);
    const unsubscribe = events.stateChanged.on(take);
    Calmora.state()
      .then((state) => {
        held = null;
        applyState(state);
      })
      .catch((error: unknown) => console.error("Failed to load state:", error));
    return () => {
      unsubscribe();
      document.removeEventListener("visibilitychange", onShow);
    };
  }, []);

  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === "hidden") {
        setView("main");
        forgetDeletion();
        const focused = document.activeElement;
        if (focused instanceof HTMLElement) focused.blur();
        forgetKeyboardUse();
      } else if (panel.current) {
        focusFirst(panel.current);
      }
    };
    document.addEventListener("visibilitychange", onVisibility);
    const stopTab = keepTabInside(() => panel.current);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      stopTab();
    };
  }, []);

  const shown = useRef<View>(view);
  useLayoutEffect(() => {
    const from = shown.current;
    shown.current = view;
    const container = panel.current;
    if (from === view || !container || document.visibilityState === "hidden") return;
    const opener = view === "main" && container.querySelector<HTMLElement>(`[data-opens="${from}"]`);
    if (opener) opener.focus({ preventScroll: true });
    // The control that opened the view has gone with its view: the focus is on nothing, unless
    // the new view took it itself.
    else if (!container.contains(document.activeElement)) focusFirst(container);
  }, [view]);

  useEffect(() => {
    if (view === "main") return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      setView("main");
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [view]);

  return (
    <Panel ref={panel} full={view === "main" || view === "stats"}>
      {view === "main" && (
        <HomeView
          onStats={() => setView("stats")}
          onSettings={() => setView("settings")}
          onAdd={() => setView("add")}
        />
      )}
      {view === "stats" && <StatsView onBack={home} />}
      {view === "settings" && <SettingsView onBack={home} />}
      {view === "add" && <NewReminderForm onClose={home} />}
    </Panel>
  );
}
