import "../shared/index.css";
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { Calmora, events } from "../shared/bridge";
import { lookupText, type TextKey } from "../shared/texts";
import type { State } from "../shared/types";

// A plain view of the state until the popup's own views arrive: it proves the page, the bridge
// and the broadcast work end to end.
function PopupPreview() {
  const [state, setState] = useState<State | null>(null);

  useEffect(() => {
    // Subscribe before fetching, so no broadcast sent while the first reply travels is lost.
    const stop = events.stateChanged.on(setState);
    Calmora.state().then(setState, (error: unknown) => {
      console.error("Failed to load state:", error);
    });
    return stop;
  }, []);

  const language = state?.language ?? "zh";
  const text = (key: TextKey) => lookupText(key, language);
  const enabled = state?.items.filter((item) => item.enabled).length ?? 0;
  let status = text("paused");
  if (state?.running && state.next) {
    const minutes = Math.max(1, Math.ceil((Date.parse(state.next.at) - Date.now()) / 60000));
    status = `${minutes} ${text("nextSuffix")}`;
  } else if (state?.running) {
    status = text("remindingNow");
  }

  return (
    <div className="pt-[7px]">
      <main className="popover flex w-[340px] flex-col gap-2 rounded-[14px] bg-panel p-[18px] text-ink shadow-[inset_0_0_0_0.5px_var(--panel-line)]">
        <h1 className="font-serif text-lg italic">Calmora</h1>
        <p data-slot="status" className="text-ink-2">
          {status} · {enabled}/{state?.items.length ?? 0} · {state?.intervalMinutes ?? 25}{" "}
          {text("minuteSuffix")}
        </p>
      </main>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <PopupPreview />
  </StrictMode>,
);
