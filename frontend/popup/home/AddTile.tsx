import { Plus } from "../ui/icons";

/** The last tile of the grid: opens the form for a new reminder. */
export function AddTile({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      data-slot="add"
      data-opens="add"
      aria-label={label}
      title={label}
      className="grid min-w-0 place-items-center rounded-tile border border-dashed border-ink-3 text-ink-2 transition duration-200 hover:bg-hover hover:text-ink"
      onClick={onClick}
    >
      <Plus size={20} />
    </button>
  );
}
