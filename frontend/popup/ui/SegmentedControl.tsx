import { useRef, type KeyboardEvent } from "react";
import { variants } from "./variants";

const segment = variants({
  base: "rounded-icon-button px-3.5 py-1 text-xs font-medium transition",
  variants: {
    selected: {
      true: "bg-card-solid text-ink shadow-segment",
      false: "text-ink-2",
    },
  },
  defaults: { selected: "false" },
});

const steps: Record<string, number> = { ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1 };

/**
 * A row of choices of which one is selected, as a radio group named `label`. A click on an option
 * calls `onChange` with its value, also when it is already the selected one. The group is one
 * stop for Tab; the arrow keys choose the previous or next option, as radio groups do.
 */
export function SegmentedControl<T extends string>({
  options,
  value,
  onChange,
  label,
}: {
  options: readonly (readonly [value: T, label: string])[];
  value: T;
  onChange: (value: T) => void;
  label: string;
}) {
  const group = useRef<HTMLDivElement>(null);
  const selectedIndex = options.findIndex(([option]) => option === value);
  // With no option selected the first one takes the focus.
  const focusIndex = Math.max(0, selectedIndex);

  function onKeyDown(event: KeyboardEvent<HTMLButtonElement>, index: number) {
    const step = steps[event.key];
    if (step === undefined || options.length === 0) return;
    event.preventDefault();
    const target = (index + step + options.length) % options.length;
    const option = options[target];
    if (!option) return;
    group.current?.querySelectorAll<HTMLButtonElement>("[role=radio]")[target]?.focus();
    onChange(option[0]);
  }

  return (
    <div
      ref={group}
      role="radiogroup"
      aria-label={label}
      className="inline-flex gap-0.5 rounded-segmented bg-track p-0.5"
    >
      {options.map(([option, optionLabel], index) => (
        <button
          key={option}
          type="button"
          role="radio"
          aria-checked={option === value}
          tabIndex={index === focusIndex ? 0 : -1}
          className={segment({ selected: option === value })}
          onClick={() => onChange(option)}
          onKeyDown={(event) => onKeyDown(event, index)}
        >
          {optionLabel}
        </button>
      ))}
    </div>
  );
}
