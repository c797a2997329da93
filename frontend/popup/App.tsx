import { useEffect, useState } from "react";
import { Calmora, events } from "../shared/bridge";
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
 * falls back to the home view when the panel is hidden or loses the focus, so the panel always
 * reopens there; Escape does the same from any other view. On the home view the page leaves
 * Escape to the shell, which hides the panel.
 */
export function App() {
  const [view, setView] = useState<View>("main");
  const home = () => setView("main");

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
    const toHome = () => setView("main");
    const onVisibility = () => {
      if (document.visibilityState === "hidden") toHome();
    };
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("blur", toHome);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("blur", toHome);
    };
  }, []);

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
    <Panel full={view === "main" || view === "stats"}>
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
