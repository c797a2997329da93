import { useSignals } from "@preact/signals-react/runtime";
import { items, language, text } from "../store";
import { AddTile } from "./AddTile";
import { ItemTile } from "./ItemTile";

/** Every reminder item in the native side's order, then the add tile; scrolls when it must. */
export function ItemGrid({ onAdd }: { onAdd: () => void }) {
  useSignals();
  return (
    <div
      data-slot="grid"
      className="grid min-h-0 flex-1 auto-rows-[72px] grid-cols-4 content-start gap-1.5 overflow-y-auto px-3 pt-0.5 pb-3"
    >
      {items.value.map((item) => (
        <ItemTile key={item.key} item={item} language={language.value} />
      ))}
      <AddTile label={text("newReminder")} onClick={onAdd} />
    </div>
  );
}
