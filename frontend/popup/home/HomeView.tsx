import { useSignals } from "@preact/signals-react/runtime";
import { text } from "../store";
import { IconButton } from "../ui/IconButton";
import { ChartNoAxesColumn, Settings2 } from "../ui/icons";
import { ItemGrid } from "./ItemGrid";
import { NextReminder } from "./NextReminder";
import { UndoBar } from "./UndoBar";

/**
 * The view the panel opens on: the header, the next reminder, the grid of items and, for a while
 * after a deletion, the offer to undo it.
 */
export function HomeView({
  onStats,
  onSettings,
  onAdd,
}: {
  onStats: () => void;
  onSettings: () => void;
  onAdd: () => void;
}) {
  return (
    <>
      <HomeHeader onStats={onStats} onSettings={onSettings} />
      <NextReminder />
      <ItemGrid onAdd={onAdd} />
      <UndoBar />
    </>
  );
}

function HomeHeader({ onStats, onSettings }: { onStats: () => void; onSettings: () => void }) {
  useSignals();
  return (
    <header className="flex h-header shrink-0 items-center gap-0.5 pr-gutter-header pl-gutter">
      <span data-slot="wordmark" className="min-w-0 flex-1 font-serif text-lg italic">
        Calmora
      </span>
      <IconButton
        label={text("tabStats")}
        onClick={onStats}
        opens="stats"
        icon={<ChartNoAxesColumn size={17} />}
      />
      <IconButton
        label={text("settings")}
        onClick={onSettings}
        opens="settings"
        icon={<Settings2 size={17} />}
      />
    </header>
  );
}
