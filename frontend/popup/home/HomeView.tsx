import { useSignals } from "@preact/signals-react/runtime";
import { text } from "../store";
import { IconButton } from "../ui/IconButton";
import { ChartNoAxesColumn, Settings2 } from "../ui/icons";
import { ItemGrid } from "./ItemGrid";
import { NextReminder } from "./NextReminder";

/** The view the panel opens on: the header, the next reminder and the grid of items. */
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
    </>
  );
}

function HomeHeader({ onStats, onSettings }: { onStats: () => void; onSettings: () => void }) {
  useSignals();
  return (
    <header className="flex h-header shrink-0 items-center gap-0.5 pr-2.5 pl-4.5">
      <span data-slot="wordmark" className="min-w-0 flex-1 font-serif text-lg italic">
        Calmora
      </span>
      <IconButton
        label={text("tabStats")}
        onClick={onStats}
        icon={<ChartNoAxesColumn size={17} />}
      />
      <IconButton label={text("settings")} onClick={onSettings} icon={<Settings2 size={17} />} />
    </header>
  );
}
